// SPDX-License-Identifier: LGPL-2.1-or-later
// The electronic control tape (ECT): the register's write-once journal of
// documents. These commands activate it, close its archive, print from it and
// read information out of it.
#include "VarekLib.h"
#include "protocol/exchange.h"

namespace varek {

namespace {

using namespace command;

// Information requests 10 to 13 name what they ask for with a first number;
// request 13 needs a second one. The kind travels as a byte, so only its low
// byte decides.
constexpr uint8_t kFirstKindWithValue = 10;
constexpr uint8_t kLastKindWithValue = 13;
constexpr uint8_t kKindWithTwoValues = 13;

int32_t reportByShifts(Session& s, int32_t reportKind, int32_t firstShift, int32_t lastShift) {
  const Request request =
      Request(kEctReportByShifts).byte(reportKind).integer(firstShift).integer(lastShift);
  return exchange(s, request, kEctReportByShifts.policy).result;
}

int32_t reportByDate(Session& s, int32_t reportKind, int32_t startYear, int32_t startDayMonth,
                     int32_t endYear, int32_t endDayMonth) {
  const Request request = Request(kEctReportByDate)
                              .byte(reportKind)
                              .date(startYear, startDayMonth)
                              .date(endYear, endDayMonth);
  return exchange(s, request, kEctReportByDate.policy).result;
}

ReplyRecord getInfo(Session& s, int32_t requestKind, int32_t value1, int32_t value2) {
  const auto kind = static_cast<uint8_t>(requestKind & 0xFF);
  Request request(kEctInfo);
  request.byte(requestKind);
  if (kind >= kFirstKindWithValue && kind <= kLastKindWithValue) request.integer(value1);
  if (kind == kKindWithTwoValues) request.integer(value2);
  return replyRecord(s, exchange(s, request, kEctInfo.policy).result);
}

}  // namespace

}  // namespace varek

using varek::processSession;
using namespace varek::command;

extern "C" {

VAREK_API int libActivizationECT(void) {
  return varek::bareCommand(processSession(), kEctActivate);
}

VAREK_API int libCloseArchiveECT(void) {
  return varek::bareCommand(processSession(), kEctCloseArchive);
}

VAREK_API int libPrintControlTapeFromECT(int number) {
  return varek::numberCommand(processSession(), kEctPrintControlTape, number);
}

VAREK_API int libPrintDocumentFromECT(int documentNumber) {
  return varek::numberCommand(processSession(), kEctPrintDocument, documentNumber);
}

VAREK_API int libPrintReportFromECTByShifts(int reportKind, int firstShift, int lastShift) {
  return varek::reportByShifts(processSession(), reportKind, firstShift, lastShift);
}

VAREK_API int libPrintReportFromECTByDate(int reportKind, int startYear, int startDayMonth,
                                          int endYear, int endDayMonth) {
  return varek::reportByDate(processSession(), reportKind, startYear, startDayMonth, endYear,
                             endDayMonth);
}

VAREK_API int libPrintReportActivizationECT(void) {
  return varek::bareCommand(processSession(), kEctActivationReport);
}

VAREK_API int libPrintReportFromECTByShift(int shiftNumber) {
  return varek::numberCommand(processSession(), kEctShiftReport, shiftNumber);
}

VAREK_API ReplyRecord libGetInfoFromECT(int requestKind, int value1, int value2) {
  return varek::getInfo(processSession(), requestKind, value1, value2);
}

VAREK_API int libEnableServiceChannelToECT(void) {
  return varek::bareCommand(processSession(), kEctServiceChannel);
}

}  // extern "C"
