// SPDX-License-Identifier: LGPL-2.1-or-later
// Every function of the public header, run by VarekLib.dll under Wine. Test
// programs built with through_dll.h call these (as dll_NAME) in place of the
// Linux library's. Arguments go over as they are, with two translations: a
// port given as a Linux device path becomes a COM port of the Wine prefix
// that leads to it, and an absolute file path its name on drive Z:.
#include <map>
#include <string>

#include "VarekLib.h"
#include "dll_client.h"
#include "through_dll.h"

using namespace varek::wine;

namespace {

// The data a block transfer sends: as many bytes as it announces.
size_t byteCount(int size) {
  // Zero or a negative size sends no bytes, so -5 gives 0 instead of a huge count after the cast
  // to size_t.
  return size > 0 ? static_cast<size_t>(size) : 0;
}

// A picture is (width * height) / 8 bytes, the product wrapped to 32 bits.
size_t bitmapBytes(int width, int height) {
  // The product is formed in 64 bits, cut to its low 32 bits and read as signed. 576 by 20 gives
  // 11520, while 65536 by 65536 wraps to exactly 0.
  const auto product = static_cast<int32_t>(
      static_cast<uint32_t>(static_cast<int64_t>(width) * static_cast<int64_t>(height)));
  // Division truncates toward zero and byteCount turns a negative product into 0. So 576 by 20
  // sends 1440 bytes, 3 by 3 sends 1, and 65536 by 65536 sends none.
  return byteCount(product / 8);
}

// The texts stay valid for the life of the process, as the DLL's own do.
const char* runForText(Request& request) {
  // A std::map never moves its nodes, so every pointer handed out earlier stays valid as new texts
  // are added.
  static std::map<std::string, std::string> texts;
  const std::string hex = request.run().at(0);
  // The host answers "-" when the library returned a null text.
  if (hex == "-") return nullptr;
  std::string text;
  // Decodes the "x"-prefixed hex exactly as bytesOf does, dropping a lone trailing digit.
  for (size_t i = 1; i + 1 < hex.size(); i += 2)
    text += static_cast<char>(std::stoul(hex.substr(i, 2), nullptr, 16));
  // emplace keeps the existing entry for a text seen before, so asking twice for the same text
  // returns the same pointer.
  return texts.emplace(text, text).first->second.c_str();
}

}  // namespace

extern "C" {

VAREK_API int openPort(const char* portName, int baudRate) {
  Request request("openPort");
  // The translated name is computed even for null, but then null itself goes over, as "-".
  const std::string name = portNameFor(portName);
  // The baud rate follows the name as a plain decimal token, unchecked on this side.
  request << (portName ? name.c_str() : nullptr) << baudRate;
  return runForInt(request);
}

VAREK_API int closePort(void) {
  // A call without arguments sends only its name; the first field of the answer is the library's
  // result.
  Request request("closePort");
  return runForInt(request);
}

VAREK_API int releasePort(void) {
  Request request("releasePort");
  return runForInt(request);
}

VAREK_API int getLastPortError(void) {
  Request request("getLastPortError");
  return runForInt(request);
}

VAREK_API const char* getResultText(int code) {
  // The code goes as a decimal token; the text that comes back is interned by runForText and
  // outlives this call.
  Request request("getResultText");
  request << code;
  return runForText(request);
}

VAREK_API const char* getCommandName(int commandCode) {
  Request request("getCommandName");
  request << commandCode;
  return runForText(request);
}

VAREK_API const char* getCommandFunction(int commandCode) {
  Request request("getCommandFunction");
  request << commandCode;
  return runForText(request);
}

VAREK_API int setDebugLevel(int level) {
  // The level goes over as it is; this side passes the library's answer back without looking at
  // it.
  Request request("setDebugLevel");
  request << level;
  return runForInt(request);
}

VAREK_API int getDriverVersion(void) {
  Request request("getDriverVersion");
  return runForInt(request);
}

VAREK_API int setAmountDecimalPlaces(int places) {
  Request request("setAmountDecimalPlaces");
  request << places;
  return runForInt(request);
}

VAREK_API int setQuantityDecimalPlaces(int places) {
  Request request("setQuantityDecimalPlaces");
  request << places;
  return runForInt(request);
}

VAREK_API int setPercentageDecimalPlaces(int places) {
  Request request("setPercentageDecimalPlaces");
  request << places;
  return runForInt(request);
}

VAREK_API int getAmountDecimalPlaces(void) {
  Request request("getAmountDecimalPlaces");
  return runForInt(request);
}

VAREK_API int getQuantityDecimalPlaces(void) {
  Request request("getQuantityDecimalPlaces");
  return runForInt(request);
}

VAREK_API int getPercentageDecimalPlaces(void) {
  Request request("getPercentageDecimalPlaces");
  return runForInt(request);
}

VAREK_API ReplyRecord libGetStatusFlags(void) {
  // A record call returns result, length and raw reply bytes, rebuilt into a zeroed ReplyRecord
  // here.
  Request request("libGetStatusFlags");
  return runForRecord(request);
}

VAREK_API int getStatusFlags(int* flags1, int* flags2, int* flags3) {
  Request request("getStatusFlags");
  // Each flag pointer is one in/out int, sent with its current value and written back after the
  // call. A null pointer goes as "-" and is not written.
  request << InOutInts{flags1, 1} << InOutInts{flags2, 1} << InOutInts{flags3, 1};
  return runForInt(request);
}

VAREK_API ReplyRecord libGetKKTInfo(int infoType) {
  Request request("libGetKKTInfo");
  request << infoType;
  return runForRecord(request);
}

VAREK_API int getKKTInfo(int infoType, char* infoText) {
  Request request("getKKTInfo");
  // The caller's buffer must hold VAREK_KKT_INFO_TEXT_SIZE bytes: that many are read before the
  // call, and up to that many are copied back.
  request << infoType << InOutChars{infoText, VAREK_KKT_INFO_TEXT_SIZE};
  return runForInt(request);
}

VAREK_API ReplyRecord libGetReceiptData(int dataType) {
  Request request("libGetReceiptData");
  request << dataType;
  return runForRecord(request);
}

VAREK_API ReplyRecord libGetPrinterStatus(void) {
  Request request("libGetPrinterStatus");
  return runForRecord(request);
}

VAREK_API ReplyRecord libGetServiceInfo(int infoType) {
  Request request("libGetServiceInfo");
  request << infoType;
  return runForRecord(request);
}

VAREK_API ReplyRecord libGetExErrorInfo(int infoType) {
  Request request("libGetExErrorInfo");
  request << infoType;
  return runForRecord(request);
}

VAREK_API ReplyRecord libGetVarekDateTime(void) {
  Request request("libGetVarekDateTime");
  return runForRecord(request);
}

VAREK_API ReplyRecord libGetCashDrawerStatus(void) {
  Request request("libGetCashDrawerStatus");
  return runForRecord(request);
}

VAREK_API int getCashDrawerStatus(int* drawerStatus) {
  Request request("getCashDrawerStatus");
  // The drawer status is an in/out int, so its value before the call is sent as well.
  request << InOutInts{drawerStatus, 1};
  return runForInt(request);
}

VAREK_API ReplyRecord libGetCountersAndRegisters(int counterType) {
  Request request("libGetCountersAndRegisters");
  request << counterType;
  return runForRecord(request);
}

VAREK_API int getCountersAndRegisters(int counterType, int* values) {
  Request request("getCountersAndRegisters");
  // values must have room for VAREK_COUNTER_VALUES_SIZE ints: all are sent, and as many as the
  // answer lists are written back.
  request << counterType << InOutInts{values, VAREK_COUNTER_VALUES_SIZE};
  return runForInt(request);
}

VAREK_API int getCounterLayout(int counterType, int* valueCount, int* kinds) {
  Request request("getCounterLayout");
  // The order of the two in/out arguments here is the order of the trailing fields the answer
  // carries back.
  request << counterType << InOutInts{valueCount, 1} << InOutInts{kinds, VAREK_COUNTER_VALUES_SIZE};
  return runForInt(request);
}

VAREK_API int libOpenDocument(unsigned char documentType, unsigned char byteParam, const char* text,
                              int value) {
  Request request("libOpenDocument");
  // The unsigned char arguments reach the int overload by promotion, so a document type of 2 goes
  // as " 2"; a null text goes as "-".
  request << documentType << byteParam << text << value;
  return runForInt(request);
}

VAREK_API ReplyRecord libCloseDocument(unsigned char byteParam) {
  Request request("libCloseDocument");
  request << byteParam;
  // The single byte parameter goes as a decimal number, and the closing reply comes back as a full
  // record.
  return runForRecord(request);
}

VAREK_API int libCancelDocument(void) {
  Request request("libCancelDocument");
  return runForInt(request);
}

VAREK_API int libPostponeDocument(const char* text) {
  Request request("libPostponeDocument");
  // A null text is sent as "-", so the host can pass null on to the library.
  request << text;
  return runForInt(request);
}

VAREK_API int libCutDocument(void) {
  Request request("libCutDocument");
  return runForInt(request);
}

VAREK_API int libAddPosition(const char* text1, const char* text2, int quantity, int amount,
                             unsigned char byteParam1, unsigned char byteParam2,
                             unsigned char byteParam3) {
  Request request("libAddPosition");
  // Tokens go in the exported signature's order: two texts, quantity, amount and three byte
  // parameters. The host reads them by position, so reordering breaks the call.
  request << text1 << text2 << quantity << amount << byteParam1 << byteParam2 << byteParam3;
  return runForInt(request);
}

VAREK_API int libDelPosition(const char* text1, const char* text2, int quantity, int amount,
                             unsigned char byteParam1, unsigned char byteParam2,
                             unsigned char byteParam3) {
  Request request("libDelPosition");
  // Same layout as libAddPosition, token for token.
  request << text1 << text2 << quantity << amount << byteParam1 << byteParam2 << byteParam3;
  return runForInt(request);
}

VAREK_API int libSubTotal(void) {
  Request request("libSubTotal");
  return runForInt(request);
}

VAREK_API int libAddDiscount(unsigned char valueKind, const char* text, int amountOrPercent) {
  Request request("libAddDiscount");
  // The value kind comes first, then the text, then the amount or percent as one integer.
  request << valueKind << text << amountOrPercent;
  return runForInt(request);
}

VAREK_API int libAddMargin(unsigned char valueKind, const char* text, int amountOrPercent) {
  Request request("libAddMargin");
  request << valueKind << text << amountOrPercent;
  return runForInt(request);
}

VAREK_API int libAddPayment(unsigned char byteParam, int amount, const char* text) {
  Request request("libAddPayment");
  // Here the amount precedes the text, unlike libCashInOut, where the text comes first.
  request << byteParam << amount << text;
  return runForInt(request);
}

VAREK_API int libCompareSum(int amount) {
  Request request("libCompareSum");
  request << amount;
  return runForInt(request);
}

VAREK_API int libPrintString(const char* text, unsigned char byteParam) {
  Request request("libPrintString");
  request << text << byteParam;
  return runForInt(request);
}

VAREK_API int libPrintBarCode(unsigned char byteParam1, unsigned char byteParam2,
                              unsigned char byteParam3, unsigned char byteParam4,
                              const char* barcodeText) {
  Request request("libPrintBarCode");
  request << byteParam1 << byteParam2 << byteParam3 << byteParam4 << barcodeText;
  return runForInt(request);
}

VAREK_API int libCashInOut(const char* text, int amount) {
  Request request("libCashInOut");
  request << text << amount;
  return runForInt(request);
}

VAREK_API int libPrintRequsit(unsigned char byteParam1, unsigned char byteParam2, const char* text1,
                              const char* text2, const char* text3, const char* text4) {
  Request request("libPrintRequsit");
  // Each of the four texts may be null on its own and then goes as its own "-".
  request << byteParam1 << byteParam2 << text1 << text2 << text3 << text4;
  return runForInt(request);
}

VAREK_API int libRegisterSumToDepart(unsigned char byteParam1, unsigned char byteParam2,
                                     int amount) {
  Request request("libRegisterSumToDepart");
  request << byteParam1 << byteParam2 << amount;
  // Both byte parameters are sent as decimals before the amount.
  return runForInt(request);
}

VAREK_API int libRegisterTaxSum(unsigned char byteParam, int amount) {
  Request request("libRegisterTaxSum");
  request << byteParam << amount;
  return runForInt(request);
}

VAREK_API int libOpenCopyReceipt(unsigned char byteParam1, unsigned char byteParam2,
                                 const char* text, int value1, int value2, int year, int dayMonth,
                                 int packedTime) {
  Request request("libOpenCopyReceipt");
  // Eight arguments go over as the caller packed them, with no date or time conversion here.
  request << byteParam1 << byteParam2 << text << value1 << value2 << year << dayMonth << packedTime;
  return runForInt(request);
}

VAREK_API int libSetToZeroCashInCashDrawer(void) {
  Request request("libSetToZeroCashInCashDrawer");
  return runForInt(request);
}

VAREK_API int libPrintXReport(const char* text) {
  Request request("libPrintXReport");
  request << text;
  return runForInt(request);
}

VAREK_API int libPrintZReport(const char* text, int option) {
  Request request("libPrintZReport");
  // The text and the option are sent in that order; a null text goes as "-".
  request << text << option;
  return runForInt(request);
}

VAREK_API int libEmergencyCloseShift(void) {
  Request request("libEmergencyCloseShift");
  return runForInt(request);
}

VAREK_API int libPrintCopyLastZReport(void) {
  Request request("libPrintCopyLastZReport");
  return runForInt(request);
}

VAREK_API int libPrintCopyReportFiscalization(void) {
  Request request("libPrintCopyReportFiscalization");
  return runForInt(request);
}

VAREK_API int libFiscalization(const char* text1, const char* text2, const char* text3,
                               const char* text4) {
  Request request("libFiscalization");
  // Four texts, each hex-encoded or "-" when null.
  request << text1 << text2 << text3 << text4;
  return runForInt(request);
}

VAREK_API int libPrintFiscalReportByShifts(int reportKind, int firstShift, int lastShift,
                                           const char* text) {
  Request request("libPrintFiscalReportByShifts");
  // The report kind and the shift range go as plain integers, followed by the text.
  request << reportKind << firstShift << lastShift << text;
  return runForInt(request);
}

VAREK_API int libPrintFiscalReportByDate(int reportKind, int startYear, int startDayMonth,
                                         int endYear, int endDayMonth, const char* text) {
  Request request("libPrintFiscalReportByDate");
  // Both dates stay in the caller's year and day-month form.
  request << reportKind << startYear << startDayMonth << endYear << endDayMonth << text;
  return runForInt(request);
}

VAREK_API int libActivizationECT(void) {
  Request request("libActivizationECT");
  return runForInt(request);
}

VAREK_API int libCloseArchiveECT(void) {
  Request request("libCloseArchiveECT");
  return runForInt(request);
}

VAREK_API int libPrintControlTapeFromECT(int number) {
  Request request("libPrintControlTapeFromECT");
  request << number;
  return runForInt(request);
}

VAREK_API int libPrintDocumentFromECT(int documentNumber) {
  Request request("libPrintDocumentFromECT");
  request << documentNumber;
  return runForInt(request);
}

VAREK_API int libPrintReportFromECTByShifts(int reportKind, int firstShift, int lastShift) {
  Request request("libPrintReportFromECTByShifts");
  // The shift range is passed through as given.
  request << reportKind << firstShift << lastShift;
  return runForInt(request);
}

VAREK_API int libPrintReportFromECTByDate(int reportKind, int startYear, int startDayMonth,
                                          int endYear, int endDayMonth) {
  Request request("libPrintReportFromECTByDate");
  request << reportKind << startYear << startDayMonth << endYear << endDayMonth;
  return runForInt(request);
}

VAREK_API int libPrintReportActivizationECT(void) {
  Request request("libPrintReportActivizationECT");
  return runForInt(request);
}

VAREK_API int libPrintReportFromECTByShift(int shiftNumber) {
  Request request("libPrintReportFromECTByShift");
  request << shiftNumber;
  return runForInt(request);
}

VAREK_API ReplyRecord libGetInfoFromECT(int requestKind, int value1, int value2) {
  Request request("libGetInfoFromECT");
  // Three integers go over, and a full reply record comes back.
  request << requestKind << value1 << value2;
  return runForRecord(request);
}

VAREK_API int libEnableServiceChannelToECT(void) {
  Request request("libEnableServiceChannelToECT");
  return runForInt(request);
}

VAREK_API int libCommandStart(int year, int dayMonth, int packedTime) {
  Request request("libCommandStart");
  // Year, day-month and packed time go as three integers; nothing is converted here.
  request << year << dayMonth << packedTime;
  return runForInt(request);
}

VAREK_API ReplyRecord libReadSettingsTable(int tableNumber, int index) {
  Request request("libReadSettingsTable");
  request << tableNumber << index;
  return runForRecord(request);
}

VAREK_API int libWriteSettingsTable(int tableNumber, int index, const char* valueText) {
  Request request("libWriteSettingsTable");
  // The value text is hex-encoded, so spaces and other bytes in it do not break the request line.
  request << tableNumber << index << valueText;
  return runForInt(request);
}

VAREK_API int libSetVarekDateTime(int year, int dayMonth, int packedTime) {
  Request request("libSetVarekDateTime");
  request << year << dayMonth << packedTime;
  return runForInt(request);
}

VAREK_API int libOpenCashDrawer(int value) {
  Request request("libOpenCashDrawer");
  request << value;
  return runForInt(request);
}

VAREK_API int libBeep(int value) {
  Request request("libBeep");
  request << value;
  return runForInt(request);
}

VAREK_API int libAuthorization(int year, int dayMonth, int packedTime, const char* text) {
  Request request("libAuthorization");
  request << year << dayMonth << packedTime << text;
  return runForInt(request);
}

VAREK_API ReplyRecord libReadMemoryBlock(int memoryKind, int address, int length) {
  Request request("libReadMemoryBlock");
  // The memory kind, address and length are sent as decimals, and the block comes back in the
  // record's raw bytes.
  request << memoryKind << address << length;
  return runForRecord(request);
}

VAREK_API int libSetSpeed(int speed) {
  Request request("libSetSpeed");
  request << speed;
  return runForInt(request);
}

VAREK_API int libPrintServiceData(void) {
  Request request("libPrintServiceData");
  return runForInt(request);
}

VAREK_API int command0x9A(void) {
  Request request("command0x9A");
  return runForInt(request);
}

VAREK_API int command0x9B(void) {
  Request request("command0x9B");
  return runForInt(request);
}

VAREK_API int scrollPaper(void) {
  Request request("scrollPaper");
  return runForInt(request);
}

VAREK_API int commandStart(void) {
  Request request("commandStart");
  return runForInt(request);
}

VAREK_API int getCurMPTime(int* date, int* packedTime) {
  Request request("getCurMPTime");
  // date takes two ints and packedTime one, so two list fields come back, in that order.
  request << InOutInts{date, 2} << InOutInts{packedTime, 1};
  return runForInt(request);
}

VAREK_API int libLoadLogo(int size, const unsigned char* data) {
  Request request("libLoadLogo");
  // The size goes first as a number, then byteCount(size) bytes of data. A negative size still
  // travels as itself while no data bytes go.
  request << size << Bytes{data, byteCount(size)};
  return runForInt(request);
}

VAREK_API int libDeleteLogo(void) {
  Request request("libDeleteLogo");
  return runForInt(request);
}

VAREK_API int libLoadReceiptDesign(int size, const unsigned char* data) {
  Request request("libLoadReceiptDesign");
  // Same layout as libLoadLogo: the size and then that many bytes.
  request << size << Bytes{data, byteCount(size)};
  return runForInt(request);
}

VAREK_API int libLoadPicture(int width, int height, int value3, const char* text, int value5,
                             const unsigned char* data) {
  Request request("libLoadPicture");
  // The data length comes from bitmapBytes, so a 576 by 20 picture sends 1440 bytes of data.
  request << width << height << value3 << text << value5 << Bytes{data, bitmapBytes(width, height)};
  return runForInt(request);
}

VAREK_API int libPrintPictureInDocument(int width, int height, int value3,
                                        const unsigned char* data) {
  Request request("libPrintPictureInDocument");
  // The number of data bytes is computed the same way as for libLoadPicture.
  request << width << height << value3 << Bytes{data, bitmapBytes(width, height)};
  return runForInt(request);
}

VAREK_API int libPrintPreloadedPicture(int value1, int value2) {
  Request request("libPrintPreloadedPicture");
  request << value1 << value2;
  return runForInt(request);
}

VAREK_API int saveLogoToFile(const char* path) {
  Request request("saveLogoToFile");
  // An absolute path becomes its drive Z: name. A relative path resolves against the host's
  // directory, which call() has just set to match this process's.
  const std::string name = windowsPathOf(path);
  request << (path ? name.c_str() : nullptr);
  return runForInt(request);
}

// The progress callback stays on this side: the host reports each row and it
// is called from here.
VAREK_API int saveLogoToFileWithProgress(const char* path, VarekProgressCallback progress,
                                         void* context) {
  Request request("saveLogoToFileWithProgress");
  const std::string name = windowsPathOf(path);
  // The 1 or 0 tells the host whether to report progress rows at all.
  request << (path ? name.c_str() : nullptr) << (progress ? 1 : 0);
  // Runs the request with the callback, so each "~" line calls it on this side before the result
  // arrives as the first remaining field.
  return std::stoi(request.run(progress, context).at(0));
}

VAREK_API int getReplyFieldText(const ReplyRecord* reply, int index, char* text, int size) {
  Request request("getReplyFieldText");
  // The whole record goes as raw bytes. The text buffer of size bytes (none when size is not
  // positive) is sent and written back, and size itself follows as a number.
  request << Bytes{reply, sizeof(ReplyRecord)} << index
          << InOutChars{text, size > 0 ? static_cast<size_t>(size) : 0} << size;
  return runForInt(request);
}

VAREK_API int getReplyFieldInt(const ReplyRecord* reply, int index, int* value) {
  Request request("getReplyFieldInt");
  // The reply is sent whole, and the value is an in/out int written back after the call.
  request << Bytes{reply, sizeof(ReplyRecord)} << index << InOutInts{value, 1};
  return runForInt(request);
}

VAREK_API int getReplyFieldAmount(const ReplyRecord* reply, int index, int* value) {
  Request request("getReplyFieldAmount");
  // Same layout as getReplyFieldInt: record bytes, index, one in/out int.
  request << Bytes{reply, sizeof(ReplyRecord)} << index << InOutInts{value, 1};
  return runForInt(request);
}

}  // extern "C"
