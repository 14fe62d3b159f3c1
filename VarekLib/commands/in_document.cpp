// SPDX-License-Identifier: LGPL-2.1-or-later
// The other commands of a document: free text, bar codes, cash in and out,
// requisites, department and tax sums, a receipt copy and zeroing the drawer
// cash. Department sums, tax sums and the receipt copy always read their reply,
// also inside a batch-mode document; the rest are batch-aware.
#include <cstdint>

#include "VarekLib.h"
#include "protocol/exchange.h"

namespace varek {

namespace {

using namespace command;

// Fields go into the frame in the order of the builder calls, so the text comes before the byte
// here and reordering the calls changes the packet the device receives. This command is
// batch-aware: inside a batch-mode document only the request is written and the result reports
// just that write.
int32_t printString(Session& s, const char* text, uint8_t byteParam) {
  return exchange(s, Request(kPrintString).text(text).byte(byteParam), kPrintString.policy).result;
}

int32_t printBarCode(Session& s, uint8_t byteParam1, uint8_t byteParam2, uint8_t byteParam3,
                     uint8_t byteParam4, const char* barcodeText) {
  const Request request = Request(kPrintBarCode)
                              .byte(byteParam1)
                              .byte(byteParam2)
                              .byte(byteParam3)
                              .byte(byteParam4)
                              .text(barcodeText);
  return exchange(s, request, kPrintBarCode.policy).result;
}

// The caller's integer is encoded as a fixed-point field using the session's amountDecimals, read
// at each call, so a change to that setting affects the next call.
int32_t cashInOut(Session& s, const char* text, int32_t amount) {
  const Request request = Request(kCashInOut).text(text).fixed(amount, s.amountDecimals);
  return exchange(s, request, kCashInOut.policy).result;
}

// The four texts are sent in argument order after the two bytes, one text field each.
int32_t printRequisite(Session& s, uint8_t byteParam1, uint8_t byteParam2, const char* text1,
                       const char* text2, const char* text3, const char* text4) {
  const Request request = Request(kPrintRequisite)
                              .byte(byteParam1)
                              .byte(byteParam2)
                              .text(text1)
                              .text(text2)
                              .text(text3)
                              .text(text4);
  return exchange(s, request, kPrintRequisite.policy).result;
}

// The amount is encoded as in cashInOut, after both selector bytes, and the reply is read even
// inside a batch-mode document.
int32_t registerSumToDepartment(Session& s, uint8_t byteParam1, uint8_t byteParam2,
                                int32_t amount) {
  const Request request = Request(kRegisterSumToDepartment)
                              .byte(byteParam1)
                              .byte(byteParam2)
                              .fixed(amount, s.amountDecimals);
  return exchange(s, request, kRegisterSumToDepartment.policy).result;
}

// A single selector byte precedes the fixed-point amount; like the department sum, it always reads
// the device's reply.
int32_t registerTaxSum(Session& s, uint8_t byteParam, int32_t amount) {
  const Request request = Request(kRegisterTaxSum).byte(byteParam).fixed(amount, s.amountDecimals);
  return exchange(s, request, kRegisterTaxSum.policy).result;
}

// Opens a copy of an earlier receipt: the fields of a document open, a second
// integer, then the original's date and time. It never touches batch mode.
int32_t openCopyReceipt(Session& s, uint8_t byteParam1, uint8_t byteParam2, const char* text,
                        int32_t value1, int32_t value2, int32_t year, int32_t dayMonth,
                        int32_t packedTime) {
  const Request request = Request(kOpenCopyReceipt)
                              .byte(byteParam1)
                              .byte(byteParam2)
                              .text(text)
                              .integer(value1)
                              .integer(value2)
                              .date(year, dayMonth)
                              .time(packedTime);
  // The result is the exchange's code under the command's own policy, so a device refusal reaches
  // the caller even during batch mode.
  return exchange(s, request, kOpenCopyReceipt.policy).result;
}

}  // namespace

}  // namespace varek

using varek::processSession;

extern "C" {

// Every exported function here runs on processSession(), the same session whose batch-mode flag
// libOpenDocument sets and the close, cancel and postpone clear. Their results depend on that
// flag.
VAREK_API int libPrintString(const char* text, unsigned char byteParam) {
  return varek::printString(processSession(), text, byteParam);
}

VAREK_API int libPrintBarCode(unsigned char byteParam1, unsigned char byteParam2,
                              unsigned char byteParam3, unsigned char byteParam4,
                              const char* barcodeText) {
  return varek::printBarCode(processSession(), byteParam1, byteParam2, byteParam3, byteParam4,
                             barcodeText);
}

VAREK_API int libCashInOut(const char* text, int amount) {
  return varek::cashInOut(processSession(), text, amount);
}

// Forwards to printRequisite with the arguments unchanged and in the same order.
VAREK_API int libPrintRequsit(unsigned char byteParam1, unsigned char byteParam2, const char* text1,
                              const char* text2, const char* text3, const char* text4) {
  return varek::printRequisite(processSession(), byteParam1, byteParam2, text1, text2, text3,
                               text4);
}

VAREK_API int libRegisterSumToDepart(unsigned char byteParam1, unsigned char byteParam2,
                                     int amount) {
  return varek::registerSumToDepartment(processSession(), byteParam1, byteParam2, amount);
}

VAREK_API int libRegisterTaxSum(unsigned char byteParam, int amount) {
  return varek::registerTaxSum(processSession(), byteParam, amount);
}

// The date travels as year plus a combined day-month value and the time as one packed integer,
// both passed through without checks.
VAREK_API int libOpenCopyReceipt(unsigned char byteParam1, unsigned char byteParam2,
                                 const char* text, int value1, int value2, int year, int dayMonth,
                                 int packedTime) {
  return varek::openCopyReceipt(processSession(), byteParam1, byteParam2, text, value1, value2,
                                year, dayMonth, packedTime);
}

// A field-less command sent through bareCommand like the other plain commands, so it follows the
// batch-mode rule for batch-aware commands.
VAREK_API int libSetToZeroCashInCashDrawer(void) {
  return varek::bareCommand(processSession(), varek::command::kZeroDrawerCash);
}

}  // extern "C"
