// SPDX-License-Identifier: LGPL-2.1-or-later
// Shift reports (X and Z), emergency shift close, report copies, the
// fiscal-memory reports and fiscalization. The register keeps the shift and
// the fiscal memory; these commands only carry the caller's values to it.
#include "VarekLib.h"
#include "protocol/exchange.h"

namespace varek {

namespace {

using namespace command;

// The Z report carries a second field only for this option; every other value
// (also one whose low byte is 11) sends the text alone.
constexpr int kZReportOptionWithField = 11;

// Sends the text as the only field; the reply handling, batch-aware or always read, follows the
// policy of the command's table entry.
int32_t printXReport(Session& s, const char* text) {
  return exchange(s, Request(kXReport).text(text), kXReport.policy).result;
}

int32_t printZReport(Session& s, const char* text, int32_t option) {
  Request request(kZReport);
  request.text(text);
  // The appended integer is the constant itself, so the second field, when present, is always the
  // text "11" and the caller's value is never sent.
  if (option == kZReportOptionWithField) request.integer(kZReportOptionWithField);
  return exchange(s, request, kZReport.policy).result;
}

int32_t fiscalization(Session& s, const char* text1, const char* text2, const char* text3,
                      const char* text4) {
  // The four texts go out in argument order; the device tells them apart only by position.
  return exchange(s, Request(kFiscalization).text(text1).text(text2).text(text3).text(text4),
                  kFiscalization.policy)
      .result;
}

int32_t fiscalReportByShifts(Session& s, int32_t reportKind, int32_t firstShift, int32_t lastShift,
                             const char* text) {
  // The report kind is sent as a byte field, so only its low 8 bits count: 256 goes out as 0, 300
  // as 44. The shift numbers go out as signed decimals, unchecked for order.
  return exchange(s,
                  Request(kFiscalReportByShifts)
                      .byte(reportKind)
                      .integer(firstShift)
                      .integer(lastShift)
                      .text(text),
                  kFiscalReportByShifts.policy)
      .result;
}

int32_t fiscalReportByDate(Session& s, int32_t reportKind, int32_t startYear, int32_t startDayMonth,
                           int32_t endYear, int32_t endDayMonth, const char* text) {
  // Each date becomes one DDMMYY field from its year modulo 1000 and packed dayMonth: year 2014
  // with 0x0503 goes out as "050314". Start and end are not checked against each other.
  return exchange(s,
                  Request(kFiscalReportByDate)
                      .byte(reportKind)
                      .date(startYear, startDayMonth)
                      .date(endYear, endDayMonth)
                      .text(text),
                  kFiscalReportByDate.policy)
      .result;
}

}  // namespace

}  // namespace varek

using varek::processSession;
using namespace varek::command;

extern "C" {

// Each export binds the one process-wide session, so calls must not overlap.
VAREK_API int libPrintXReport(const char* text) {
  return varek::printXReport(processSession(), text);
}

VAREK_API int libPrintZReport(const char* text, int option) {
  return varek::printZReport(processSession(), text, option);
}

// The three field-less commands go through bareCommand with their table entry, which supplies the
// code and the reply policy.
VAREK_API int libEmergencyCloseShift(void) {
  return varek::bareCommand(processSession(), kEmergencyCloseShift);
}

VAREK_API int libPrintCopyLastZReport(void) {
  return varek::bareCommand(processSession(), kCopyLastZReport);
}

VAREK_API int libPrintCopyReportFiscalization(void) {
  return varek::bareCommand(processSession(), kCopyFiscalizationReport);
}

VAREK_API int libFiscalization(const char* text1, const char* text2, const char* text3,
                               const char* text4) {
  return varek::fiscalization(processSession(), text1, text2, text3, text4);
}

VAREK_API int libPrintFiscalReportByShifts(int reportKind, int firstShift, int lastShift,
                                           const char* text) {
  return varek::fiscalReportByShifts(processSession(), reportKind, firstShift, lastShift, text);
}

VAREK_API int libPrintFiscalReportByDate(int reportKind, int startYear, int startDayMonth,
                                         int endYear, int endDayMonth, const char* text) {
  // Arguments are passed in the order the fields are sent, the text last.
  return varek::fiscalReportByDate(processSession(), reportKind, startYear, startDayMonth, endYear,
                                   endDayMonth, text);
}

}  // extern "C"
