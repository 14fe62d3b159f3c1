// SPDX-License-Identifier: LGPL-2.1-or-later
// English texts for result codes, so that a caller can report a failure in words
// instead of a bare number.
#include "VarekLib.h"

namespace {

// Each entry pairs a result code with a fixed English text.
struct ResultText {
  int code;
  const char* text;
};

// The table is searched from the start and the first matching code wins.
constexpr ResultText kResultTexts[] = {
    {VAREK_OK, "success"},
    {VAREK_ERR_NO_STX, "the reply does not begin with STX"},
    {VAREK_ERR_PACKET_ID, "the reply's packet id differs from the request's"},
    {VAREK_ERR_COMMAND_CHAR1, "the reply's first command character differs from the request's"},
    {VAREK_ERR_COMMAND_CHAR2, "the reply's second command character differs from the request's"},
    {VAREK_ERR_NO_ETX, "the reply has no ETX before its checksum"},
    {VAREK_ERR_CHECKSUM, "the reply's checksum is wrong"},
    {VAREK_ERR_WRITE, "the port did not take the whole request"},
    {VAREK_ERR_SHORT_REPLY, "the reply is too short"},
    {VAREK_ERR_TIMEOUT, "no complete reply within 10 seconds"},
    {VAREK_ERR_FIELD_COUNT, "the reply's fields are missing or out of range"},
    {VAREK_ERR_COUNTER_TYPE, "counter or register type outside 1 to 14"},
    {VAREK_ERR_FRAME_TOO_LONG, "the request does not fit the 4096-byte frame"},
    {VAREK_ERR_REPLY_TOO_LONG, "the reply does not end within 4096 bytes"},
    {VAREK_ERR_ERROR_CODE, "the reply's error code is not two hexadecimal digits"},
    {VAREK_ERR_BATCH_NO_REPLY, "batch mode is on: no reply was read"},
    {VAREK_ERR_FILE_OPEN, "a file could not be opened or created"},
    {VAREK_ERR_NO_MEMORY, "out of memory"},
    {VAREK_ERR_FILE_WRITE, "the file was not written in full"},
    {VAREK_ERR_LOG_WRITE, "the log was not written in full"},
    {VAREK_ERR_NO_PORT, "no port is open"},
    {VAREK_ERR_PORT_OPEN, "the port could not be opened"},
    {VAREK_ERR_PORT_GET_CONFIG, "the port's settings could not be read"},
    {VAREK_ERR_PORT_SET_CONFIG, "the port's settings could not be applied"},
};

// "device error 1" to "device error 255", built once at compile time so that
// every text is a constant the caller may keep.
struct DeviceErrorTexts {
  // The rows are indexed by the code itself. 20 bytes hold the 13-character prefix, up to three
  // digits and the terminator. Rows below the minimum stay zero, which makes them empty strings.
  char text[VAREK_DEVICE_ERROR_MAX + 1][20];
  constexpr DeviceErrorTexts() : text{} {
    for (int code = VAREK_DEVICE_ERROR_MIN; code <= VAREK_DEVICE_ERROR_MAX; ++code) {
      const char prefix[] = "device error ";
      int at = 0;
      // The prefix array includes its terminating zero, and that zero is skipped.
      for (char c : prefix) {
        if (c != '\0') text[code][at++] = c;
      }
      // For 205 the digits written are '2', then 205 / 10 % 10 = 0, then '5'. For 7 only the last
      // line writes a digit.
      if (code >= 100) text[code][at++] = static_cast<char>('0' + code / 100);
      if (code >= 10) text[code][at++] = static_cast<char>('0' + code / 10 % 10);
      text[code][at++] = static_cast<char>('0' + code % 10);
      text[code][at] = '\0';
    }
  }
};

constexpr DeviceErrorTexts kDeviceErrorTexts;

}  // namespace

extern "C" VAREK_API const char* getResultText(int code) {
  // The device range is checked first, so a code inside it never reaches the table search.
  if (code >= VAREK_DEVICE_ERROR_MIN && code <= VAREK_DEVICE_ERROR_MAX) {
    return kDeviceErrorTexts.text[code];
  }
  for (const ResultText& entry : kResultTexts) {
    if (entry.code == code) return entry.text;
  }
  // Any code in neither set gets this constant text, so the result is never null.
  return "unknown result code";
}
