// SPDX-License-Identifier: LGPL-2.1-or-later
// Request frame encoding: the bytes each field kind adds and the sealed frame.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>

#include "VarekLib.h"
#include "protocol/exchange.h"
#include "protocol/request.h"
#include "protocol/session.h"

using namespace varek;

namespace {

// Copies the encoded field bytes, separators included, into a string so cases compare as text.
std::string fieldsOf(const Request& request) {
  return std::string(request.fields().begin(), request.fields().end());
}

// Builds a request with code 0x10, lets add put in one field and returns only the field bytes, so
// the frame header plays no part.
std::string encodeOne(const std::function<void(Request&)>& add) {
  Request request = Request::raw(0x10);
  add(request);
  return fieldsOf(request);
}

// The request as framed into the process's session (which has no port here).
const Session& framed(const Request& request) {
  // The process session is shared: each call overwrites the previous frame, so a reference taken
  // earlier sees the latest one.
  frameRequest(processSession(), request);
  return processSession();
}

// Every encoded field ends with this one-character separator, which the loop below appends to each
// expected value.
const std::string FSs(1, static_cast<char>(FS));

struct FieldCase {
  const char* name;
  std::function<void(Request&)> add;
  std::string expected;
};

}  // namespace

// Bytes keep the low 8 bits: 300 - 256 = 44 and -1 becomes 255. Fixed values put the last places
// digits after a point and pad with zeros, so 5/2 is 0.05; zero or negative places still give one
// zero decimal, and INT_MIN keeps a single sign. Dates take the day from bits 8-15 and the month
// from bits 0-7, with the year as its offset from 2000, so 2100 gives 100; times take hour, minute
// and second from the three low bytes.
TEST(RequestEncoding, FieldsAreEncodedExactly) {
  const FieldCase cases[] = {
      {"byte 300 keeps the low 8 bits", [](Request& r) { r.byte(300); }, "44"},
      {"byte 256", [](Request& r) { r.byte(256); }, "0"},
      {"byte -1", [](Request& r) { r.byte(-1); }, "255"},
      {"byte 65 is decimal text", [](Request& r) { r.byte(65); }, "65"},
      {"int -5", [](Request& r) { r.integer(-5); }, "-5"},
      {"int min", [](Request& r) { r.integer(INT_MIN); }, "-2147483648"},
      {"text", [](Request& r) { r.text("Milk 1L"); }, "Milk 1L"},
      {"empty text", [](Request& r) { r.text(""); }, ""},
      {"null text is an empty field", [](Request& r) { r.text(nullptr); }, ""},
      {"fixed 12345/2", [](Request& r) { r.fixed(12345, 2); }, "123.45"},
      {"fixed 5/2", [](Request& r) { r.fixed(5, 2); }, "0.05"},
      {"fixed 100/2", [](Request& r) { r.fixed(100, 2); }, "1.00"},
      {"fixed 0/3", [](Request& r) { r.fixed(0, 3); }, "0.000"},
      {"fixed 1/3", [](Request& r) { r.fixed(1, 3); }, "0.001"},
      {"fixed 123456/3", [](Request& r) { r.fixed(123456, 3); }, "123.456"},
      {"fixed 50/0", [](Request& r) { r.fixed(50, 0); }, "50.0"},
      {"fixed 7/-2", [](Request& r) { r.fixed(7, -2); }, "7.0"},
      {"fixed -5/2 sign in front", [](Request& r) { r.fixed(-5, 2); }, "-0.05"},
      {"fixed -12345/2", [](Request& r) { r.fixed(-12345, 2); }, "-123.45"},
      {"fixed -7/0", [](Request& r) { r.fixed(-7, 0); }, "-7.0"},
      {"fixed min/2", [](Request& r) { r.fixed(INT_MIN, 2); }, "-21474836.48"},
      {"fixed 10 decimals", [](Request& r) { r.fixed(123, 10); }, "0.0000000123"},
      {"fixed 12 decimals max", [](Request& r) { r.fixed(INT_MAX, 12); }, "0.002147483647"},
      {"date 2014-03-05", [](Request& r) { r.date(2014, 0x0503); }, "050314"},
      {"date 31.12.2009", [](Request& r) { r.date(2009, (31 << 8) | 12); }, "311209"},
      {"date year 2000", [](Request& r) { r.date(2000, 0x0101); }, "010100"},
      {"date year 14", [](Request& r) { r.date(14, 0x0503); }, "050314"},
      {"date year 2100 three digits", [](Request& r) { r.date(2100, 0x0A03); }, "1003100"},
      {"date high bits ignored", [](Request& r) { r.date(2024, 0x7FFF0A03); }, "100324"},
      {"time 09:05:07", [](Request& r) { r.time(9 | 5 << 8 | 7 << 16); }, "090507"},
      {"time 0", [](Request& r) { r.time(0); }, "000000"},
      {"time top byte ignored", [](Request& r) { r.time(static_cast<int32_t>(0xFF1E0D09)); },
       "091330"},
  };
  for (const auto& c : cases) EXPECT_EQ(encodeOne(c.add), c.expected + FSs) << c.name;
}

// An empty frame is STX, five fixed bytes, the command as two hex digits, ETX and two checksum
// digits: 11 bytes.
TEST(RequestEncoding, EmptyRequestIsElevenBytesWithChecksum) {
  const Session& s = framed(Request::raw(0x32));
  ASSERT_EQ(s.txLength, 11);
  const uint8_t expectedHead[] = {STX, 'Q', 'Z', 'K', 'V', 0x00, '3', '2', ETX};
  EXPECT_EQ(0, std::memcmp(s.txFrame, expectedHead, sizeof expectedHead));
  uint8_t sum = 0;
  // The checksum is the XOR of bytes 1 to 8, everything after STX up to and including ETX, written
  // as two upper-case hex digits.
  for (int i = 1; i <= 8; ++i) sum ^= s.txFrame[i];
  char digits[3];
  std::snprintf(digits, sizeof digits, "%02X", sum);
  EXPECT_EQ(s.txFrame[9], digits[0]);
  EXPECT_EQ(s.txFrame[10], digits[1]);
}

TEST(RequestEncoding, CommandCodeAndChecksumAreUpperCaseWithLeadingZero) {
  const Session& s = framed(Request::raw(0x9A));
  EXPECT_EQ(s.txFrame[6], '9');
  EXPECT_EQ(s.txFrame[7], 'A');
  // Find a request whose checksum is below 0x10 and check its leading zero.
  for (int value = 0; value < 256; ++value) {
    // Varying the one byte field changes the checksum; s refers to the shared session, so it holds
    // each new frame, and frameChecksum skips STX and the two checksum digits.
    framed(Request::raw(0x00).byte(value));
    if (frameChecksum(s.txFrame + 1, s.txLength - 3) < 0x10) {
      EXPECT_EQ(s.txFrame[s.txLength - 2], '0');
      return;
    }
  }
  // Reached only if none of the 256 values gives a checksum below 0x10.
  FAIL() << "no request with a checksum below 0x10 found";
}

TEST(RequestEncoding, FramingClearsThePreviousRequest) {
  // A 100-byte text makes this frame far longer, so bytes it left past offset 11 would show in the
  // loop below.
  framed(Request::raw(0x40).text(std::string(100, 'x').c_str()));
  const Session& s = framed(Request::raw(0x32));
  EXPECT_EQ(s.txLength, 11);
  for (size_t i = 11; i < kFrameCapacity; ++i) ASSERT_EQ(s.txFrame[i], 0) << "offset " << i;
}

// A request whose fields do not fit the frame is refused with 1012: nothing is
// written past the buffer and nothing goes to the port.
TEST(RequestEncoding, OversizedRequestIsRefusedNotCut) {
  Session& s = processSession();
  // 11 bytes of empty frame plus 1 for the field's FS, so the text fills the frame exactly.
  const std::string fits(kFrameCapacity - 11 - 1, 'a');  // leaves room for FS and the trailer
  const Request full = Request::raw(0x40).text(fits.c_str());
  EXPECT_FALSE(full.overflowed());
  EXPECT_EQ(framed(full).txLength, static_cast<int32_t>(kFrameCapacity));

  // One byte more than fits; the byte(1) added after the overflow is dropped as well.
  const std::string tooLong(kFrameCapacity - 11, 'a');
  const Request over = Request::raw(0x40).text(tooLong.c_str()).byte(1);
  EXPECT_TRUE(over.overflowed());
  EXPECT_TRUE(over.fields().empty()) << "a field that does not fit adds nothing";
  EXPECT_EQ(exchange(s, over, ReplyPolicy::AlwaysRead).result, VAREK_ERR_FRAME_TOO_LONG);
  // Framing stops after the 8 header bytes, before ETX and the checksum.
  EXPECT_EQ(s.txLength, 8) << "an overflowed request is not sealed";
  // The session has no port here, so getting the no-port error shows the refused request left
  // nothing that blocks the next one.
  EXPECT_EQ(bareCommand(s, command::kCancelDocument), VAREK_ERR_NO_PORT)
      << "the next request starts afresh";

  // A reply record built from a refused exchange carries the error and no reply bytes.
  const Reply reply =
      exchange(s, Request::raw(0x40).text(tooLong.c_str()), ReplyPolicy::AlwaysRead);
  ReplyRecord record = replyRecord(s, reply.result);
  EXPECT_EQ(record.result, VAREK_ERR_FRAME_TOO_LONG);
  EXPECT_EQ(record.length, 0);

  // A field that alone is larger than the frame.
  EXPECT_EQ(exchange(s, Request::raw(0x40).fixed(1, 100000), ReplyPolicy::AlwaysRead).result,
            VAREK_ERR_FRAME_TOO_LONG);
}
