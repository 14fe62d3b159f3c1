// SPDX-License-Identifier: LGPL-2.1-or-later
//
// The device's command set in one table: for each command its code, a short
// name, the export that sends it, whether the export reads the reply while
// batch mode is on, and the kinds of its request fields in order. This is the
// one place these facts are written: the library builds its requests from
// these rows and gives their names through getCommandName() and
// getCommandFunction() (with which the tool's exchange-log decoder names
// commands), the tests check the library against them and the reference
// documentation lists them.
//
// Self-contained (no other header of the library), so that the generator of
// the reference's command page can include it on its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace varek {

// When the reply is read. In a batch-mode document the device answers only
// some commands; the others it carries out silently, and reading a reply that
// never comes would cost the 10-second limit on every call.
enum class ReplyPolicy : uint8_t {
  FollowBatchMode,  // read the reply unless batch mode is on
  AlwaysRead,       // read the reply whatever batch mode holds
};

// How a request field is written on the wire. Each field is followed by FS.
enum class FieldKind : uint8_t {
  None,     // marks the unused slots of a row
  Byte,     // the low 8 bits of a number, in unsigned decimal
  Integer,  // a signed decimal number
  Text,     // text as given; a null text is an empty field
  Fixed,    // a fixed-point number: an amount, quantity or percentage
  Date,     // DDMMYY
  Time,     // HHMMSS
};

inline constexpr size_t kMaxRequestFields = 7;

struct CommandSpec {
  uint8_t code;
  const char* name;
  const char* function;  // the export that sends the command
  ReplyPolicy policy;
  std::array<FieldKind, kMaxRequestFields> fields;
  // Fields after this many are sent only for some arguments (the Z report's
  // option, the numbers of some control-tape information requests).
  int8_t requiredFields = -1;  // -1: all of them

  constexpr size_t fieldCount() const {
    size_t count = 0;
    while (count < fields.size() && fields[count] != FieldKind::None) ++count;
    return count;
  }
  constexpr size_t minimumFields() const {
    return requiredFields < 0 ? fieldCount() : static_cast<size_t>(requiredFields);
  }
};

namespace command {

using enum ReplyPolicy;
using enum FieldKind;

// Device information.
inline constexpr CommandSpec kStatusFlags{
    0x00, "status flags", "libGetStatusFlags", FollowBatchMode, {}};
inline constexpr CommandSpec kCountersAndRegisters{
    0x01, "counters and registers", "libGetCountersAndRegisters", AlwaysRead, {Byte}};
inline constexpr CommandSpec kKktInfo{
    0x02, "device information", "libGetKKTInfo", AlwaysRead, {Byte}};
inline constexpr CommandSpec kReceiptData{
    0x03, "receipt data", "libGetReceiptData", AlwaysRead, {Byte}};
inline constexpr CommandSpec kPrinterStatus{
    0x04, "printer status", "libGetPrinterStatus", FollowBatchMode, {}};
inline constexpr CommandSpec kServiceInfo{
    0x05, "service information", "libGetServiceInfo", AlwaysRead, {Byte}};
inline constexpr CommandSpec kExErrorInfo{
    0x06, "extended error information", "libGetExErrorInfo", AlwaysRead, {Byte}};

// Service and configuration.
inline constexpr CommandSpec kCommandStart{
    0x10, "start of work", "libCommandStart", AlwaysRead, {Date, Time}};
inline constexpr CommandSpec kReadSettingsTable{
    0x11, "read settings table", "libReadSettingsTable", FollowBatchMode, {Byte, Integer}};
inline constexpr CommandSpec kWriteSettingsTable{
    0x12, "write settings table", "libWriteSettingsTable", AlwaysRead, {Byte, Integer, Text}};
inline constexpr CommandSpec kGetDateTime{
    0x13, "read date and time", "libGetVarekDateTime", FollowBatchMode, {}};
inline constexpr CommandSpec kSetDateTime{
    0x14, "set date and time", "libSetVarekDateTime", AlwaysRead, {Date, Time}};

// Graphics: the uploads send their data after the device's ACK.
inline constexpr CommandSpec kLoadLogo{0x15, "load logo", "libLoadLogo", AlwaysRead, {Integer}};
inline constexpr CommandSpec kDeleteLogo{0x16, "delete logo", "libDeleteLogo", FollowBatchMode, {}};
inline constexpr CommandSpec kLoadReceiptDesign{
    0x17, "load receipt design", "libLoadReceiptDesign", AlwaysRead, {Integer}};
inline constexpr CommandSpec kLoadPicture{
    0x18, "load picture", "libLoadPicture", AlwaysRead, {Integer, Integer, Integer, Text, Integer}};

// Shift reports.
inline constexpr CommandSpec kXReport{0x20, "X report", "libPrintXReport", AlwaysRead, {Text}};
inline constexpr CommandSpec kZReport{0x21,       "Z report",      "libPrintZReport",
                                      AlwaysRead, {Text, Integer}, 1};

// The document lifecycle.
inline constexpr CommandSpec kOpenDocument{
    0x30, "open document", "libOpenDocument", AlwaysRead, {Byte, Byte, Text, Integer}};
inline constexpr CommandSpec kCloseDocument{
    0x31, "close document", "libCloseDocument", AlwaysRead, {Byte}};
inline constexpr CommandSpec kCancelDocument{
    0x32, "cancel document", "libCancelDocument", FollowBatchMode, {}};
inline constexpr CommandSpec kPostponeDocument{
    0x33, "postpone document", "libPostponeDocument", AlwaysRead, {Text}};
inline constexpr CommandSpec kCutDocument{
    0x34, "cut document", "libCutDocument", FollowBatchMode, {}};

// The content of a document.
inline constexpr CommandSpec kPrintString{
    0x40, "print string", "libPrintString", FollowBatchMode, {Text, Byte}};
inline constexpr CommandSpec kPrintBarCode{
    0x41, "print bar code", "libPrintBarCode", FollowBatchMode, {Byte, Byte, Byte, Byte, Text}};
inline constexpr CommandSpec kAddPosition{0x42,
                                          "add position",
                                          "libAddPosition",
                                          FollowBatchMode,
                                          {Text, Text, Fixed, Fixed, Byte, Byte, Byte}};
inline constexpr CommandSpec kDelPosition{0x43,
                                          "delete position",
                                          "libDelPosition",
                                          FollowBatchMode,
                                          {Text, Text, Fixed, Fixed, Byte, Byte, Byte}};
inline constexpr CommandSpec kSubTotal{0x44, "subtotal", "libSubTotal", FollowBatchMode, {}};
inline constexpr CommandSpec kAddDiscount{
    0x45, "discount", "libAddDiscount", FollowBatchMode, {Byte, Text, Fixed}};
inline constexpr CommandSpec kAddMargin{
    0x46, "margin", "libAddMargin", FollowBatchMode, {Byte, Text, Fixed}};
inline constexpr CommandSpec kAddPayment{
    0x47, "payment", "libAddPayment", FollowBatchMode, {Byte, Fixed, Text}};
inline constexpr CommandSpec kCashInOut{
    0x48, "cash in or out", "libCashInOut", FollowBatchMode, {Text, Fixed}};
inline constexpr CommandSpec kPrintRequisite{0x49,
                                             "print requisite",
                                             "libPrintRequsit",
                                             FollowBatchMode,
                                             {Byte, Byte, Text, Text, Text, Text}};
inline constexpr CommandSpec kRegisterSumToDepartment{
    0x50, "register sum to department", "libRegisterSumToDepart", AlwaysRead, {Byte, Byte, Fixed}};
inline constexpr CommandSpec kRegisterTaxSum{
    0x51, "register tax sum", "libRegisterTaxSum", AlwaysRead, {Byte, Fixed}};
inline constexpr CommandSpec kCompareSum{
    0x52, "compare sum", "libCompareSum", FollowBatchMode, {Fixed}};
inline constexpr CommandSpec kOpenCopyReceipt{0x53,
                                              "open copy of receipt",
                                              "libOpenCopyReceipt",
                                              AlwaysRead,
                                              {Byte, Byte, Text, Integer, Integer, Date, Time}};
inline constexpr CommandSpec kZeroDrawerCash{
    0x54, "zero cash in drawer", "libSetToZeroCashInCashDrawer", FollowBatchMode, {}};
inline constexpr CommandSpec kPrintPictureInDocument{0x55,
                                                     "print picture in document",
                                                     "libPrintPictureInDocument",
                                                     AlwaysRead,
                                                     {Integer, Integer, Integer}};
inline constexpr CommandSpec kPrintPreloadedPicture{
    0x56, "print preloaded picture", "libPrintPreloadedPicture", AlwaysRead, {Integer, Integer}};

// Fiscal memory.
inline constexpr CommandSpec kFiscalization{
    0x60, "fiscalization", "libFiscalization", AlwaysRead, {Text, Text, Text, Text}};
inline constexpr CommandSpec kFiscalReportByShifts{0x61,
                                                   "fiscal report by shifts",
                                                   "libPrintFiscalReportByShifts",
                                                   AlwaysRead,
                                                   {Byte, Integer, Integer, Text}};
inline constexpr CommandSpec kFiscalReportByDate{0x62,
                                                 "fiscal report by dates",
                                                 "libPrintFiscalReportByDate",
                                                 AlwaysRead,
                                                 {Byte, Date, Date, Text}};

// The electronic control tape.
inline constexpr CommandSpec kEctActivate{
    0x70, "ECT activation", "libActivizationECT", FollowBatchMode, {}};
inline constexpr CommandSpec kEctCloseArchive{
    0x71, "close ECT archive", "libCloseArchiveECT", FollowBatchMode, {}};
inline constexpr CommandSpec kEctPrintControlTape{
    0x72, "control tape from ECT", "libPrintControlTapeFromECT", AlwaysRead, {Integer}};
inline constexpr CommandSpec kEctPrintDocument{
    0x73, "document from ECT", "libPrintDocumentFromECT", AlwaysRead, {Integer}};
inline constexpr CommandSpec kEctReportByShifts{0x74,
                                                "ECT report by shifts",
                                                "libPrintReportFromECTByShifts",
                                                AlwaysRead,
                                                {Byte, Integer, Integer}};
inline constexpr CommandSpec kEctReportByDate{
    0x75, "ECT report by dates", "libPrintReportFromECTByDate", AlwaysRead, {Byte, Date, Date}};
inline constexpr CommandSpec kEctActivationReport{
    0x76, "ECT activation report", "libPrintReportActivizationECT", FollowBatchMode, {}};
inline constexpr CommandSpec kEctShiftReport{
    0x77, "ECT report of a shift", "libPrintReportFromECTByShift", AlwaysRead, {Integer}};
inline constexpr CommandSpec kEctInfo{
    0x78, "ECT information", "libGetInfoFromECT", FollowBatchMode, {Byte, Integer, Integer}, 1};

// Cash drawer and beeper.
inline constexpr CommandSpec kOpenCashDrawer{
    0x80, "open cash drawer", "libOpenCashDrawer", AlwaysRead, {Integer}};
inline constexpr CommandSpec kCashDrawerStatus{
    0x81, "cash drawer status", "libGetCashDrawerStatus", FollowBatchMode, {}};
inline constexpr CommandSpec kBeep{0x82, "beep", "libBeep", AlwaysRead, {Integer}};

// Service.
inline constexpr CommandSpec kAuthorization{
    0x90, "authorization", "libAuthorization", AlwaysRead, {Date, Time, Text}};
inline constexpr CommandSpec kReadMemoryBlock{
    0x91, "read memory block", "libReadMemoryBlock", AlwaysRead, {Byte, Integer, Integer}};
inline constexpr CommandSpec kSetSpeed{0x93, "set line speed", "libSetSpeed", AlwaysRead, {Byte}};
inline constexpr CommandSpec kPrintServiceData{
    0x94, "print service data", "libPrintServiceData", FollowBatchMode, {}};
inline constexpr CommandSpec kCommand9A{0x9A, "command 0x9A", "command0x9A", FollowBatchMode, {}};
inline constexpr CommandSpec kCommand9B{0x9B, "command 0x9B", "command0x9B", FollowBatchMode, {}};
inline constexpr CommandSpec kEmergencyCloseShift{
    0xA0, "emergency close of shift", "libEmergencyCloseShift", FollowBatchMode, {}};
inline constexpr CommandSpec kCopyLastZReport{
    0xA1, "copy of last Z report", "libPrintCopyLastZReport", FollowBatchMode, {}};
inline constexpr CommandSpec kEctServiceChannel{
    0xA2, "ECT service channel", "libEnableServiceChannelToECT", FollowBatchMode, {}};
inline constexpr CommandSpec kCopyFiscalizationReport{
    0xA3, "copy of fiscalization report", "libPrintCopyReportFiscalization", FollowBatchMode, {}};

}  // namespace command

// Every command, in code order.
inline constexpr const CommandSpec* kCommandTable[] = {
    &command::kStatusFlags,
    &command::kCountersAndRegisters,
    &command::kKktInfo,
    &command::kReceiptData,
    &command::kPrinterStatus,
    &command::kServiceInfo,
    &command::kExErrorInfo,
    &command::kCommandStart,
    &command::kReadSettingsTable,
    &command::kWriteSettingsTable,
    &command::kGetDateTime,
    &command::kSetDateTime,
    &command::kLoadLogo,
    &command::kDeleteLogo,
    &command::kLoadReceiptDesign,
    &command::kLoadPicture,
    &command::kXReport,
    &command::kZReport,
    &command::kOpenDocument,
    &command::kCloseDocument,
    &command::kCancelDocument,
    &command::kPostponeDocument,
    &command::kCutDocument,
    &command::kPrintString,
    &command::kPrintBarCode,
    &command::kAddPosition,
    &command::kDelPosition,
    &command::kSubTotal,
    &command::kAddDiscount,
    &command::kAddMargin,
    &command::kAddPayment,
    &command::kCashInOut,
    &command::kPrintRequisite,
    &command::kRegisterSumToDepartment,
    &command::kRegisterTaxSum,
    &command::kCompareSum,
    &command::kOpenCopyReceipt,
    &command::kZeroDrawerCash,
    &command::kPrintPictureInDocument,
    &command::kPrintPreloadedPicture,
    &command::kFiscalization,
    &command::kFiscalReportByShifts,
    &command::kFiscalReportByDate,
    &command::kEctActivate,
    &command::kEctCloseArchive,
    &command::kEctPrintControlTape,
    &command::kEctPrintDocument,
    &command::kEctReportByShifts,
    &command::kEctReportByDate,
    &command::kEctActivationReport,
    &command::kEctShiftReport,
    &command::kEctInfo,
    &command::kOpenCashDrawer,
    &command::kCashDrawerStatus,
    &command::kBeep,
    &command::kAuthorization,
    &command::kReadMemoryBlock,
    &command::kSetSpeed,
    &command::kPrintServiceData,
    &command::kCommand9A,
    &command::kCommand9B,
    &command::kEmergencyCloseShift,
    &command::kCopyLastZReport,
    &command::kEctServiceChannel,
    &command::kCopyFiscalizationReport,
};

// The row of `code`, or null for a code the command set does not have.
constexpr const CommandSpec* findCommandSpec(uint8_t code) {
  for (const CommandSpec* spec : kCommandTable) {
    if (spec->code == code) return spec;
  }
  return nullptr;
}

namespace detail {
constexpr bool commandTableIsOrdered() {
  for (size_t i = 1; i < std::size(kCommandTable); ++i) {
    if (kCommandTable[i - 1]->code >= kCommandTable[i]->code) return false;
  }
  return true;
}
}  // namespace detail
static_assert(detail::commandTableIsOrdered(), "one row per code, in code order");

}  // namespace varek
