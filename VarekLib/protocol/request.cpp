// SPDX-License-Identifier: LGPL-2.1-or-later
#include "protocol/request.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "protocol/log.h"

namespace varek {

namespace {

// The output has at least two digits. 7 becomes "07", but 123 keeps all three digits and -5 gives
// "-5".
std::string twoDigitsAtLeast(long value) {
  char text[24];
  std::snprintf(text, sizeof text, "%02ld", value);
  return text;
}

}  // namespace

void Request::add(FieldKind kind, std::string_view text) {
  // The table names the kinds of the command's fields; a body that sends
  // others disagrees with it.
  assert(command_ == nullptr ||
         (fieldCount_ < command_->fieldCount() && command_->fields[fieldCount_] == kind));
  (void)kind;
  // The field count advances even when the field is dropped, so the assertion keeps comparing
  // against the right position in the command's row.
  ++fieldCount_;
  if (overflow_) return;
  // The +1 makes room for the FS. length_ never exceeds the capacity, so the subtraction cannot
  // wrap.
  if (text.size() + 1 > kRequestFieldCapacity - length_) {
    overflow_ = true;
    return;
  }
  if (!text.empty()) std::memcpy(fields_ + length_, text.data(), text.size());
  fields_[length_ + text.size()] = FS;
  length_ += text.size() + 1;
}

Request& Request::byte(int32_t value) {
  add(FieldKind::Byte, std::to_string(value & 0xFF));
  return *this;
}

Request& Request::integer(int32_t value) {
  add(FieldKind::Integer, std::to_string(value));
  return *this;
}

Request& Request::text(const char* value) {
  add(FieldKind::Text, value ? std::string_view(value) : std::string_view());
  return *this;
}

Request& Request::fixed(int32_t value, int32_t decimals) {
  // Exact for every 32-bit value and any number of decimals: the digits of the
  // magnitude are split with text, not with a 32-bit power of ten.
  const bool negative = value < 0;
  // The value is widened first so that the int32 minimum keeps its magnitude, 2147483648.
  std::string digits = std::to_string(std::llabs(static_cast<long long>(value)));
  std::string text;
  if (decimals <= 0) {
    text = digits + ".0";
  } else if (static_cast<size_t>(decimals) >= kFrameCapacity) {
    ++fieldCount_;
    overflow_ = true;
    return *this;
  } else {
    size_t places = static_cast<size_t>(decimals);
    // For value -5 with 2 decimals, "5" is padded to "005" and split into "0" and "05", giving
    // "0.05", then "-0.05" below.
    if (digits.size() <= places) digits.insert(0, places + 1 - digits.size(), '0');
    text = digits.substr(0, digits.size() - places) + "." + digits.substr(digits.size() - places);
  }
  if (negative && value != 0) text.insert(0, "-");
  add(FieldKind::Fixed, text);
  return *this;
}

Request& Request::date(int32_t year, int32_t dayMonth) {
  // For example, dayMonth 0x0C05 gives day 12 and month 5. A year remainder under 100 gives two
  // digits, otherwise three.
  long day = (dayMonth >> 8) & 0xFF;
  long month = dayMonth & 0xFF;
  add(FieldKind::Date,
      twoDigitsAtLeast(day) + twoDigitsAtLeast(month) + twoDigitsAtLeast(year % 1000));
  return *this;
}

Request& Request::time(int32_t packedTime) {
  // For example, packedTime 0x1E0F09 gives hour 9, minute 15 and second 30, which is sent as
  // "091530".
  long hour = packedTime & 0xFF;
  long minute = (packedTime >> 8) & 0xFF;
  long second = (packedTime >> 16) & 0xFF;
  add(FieldKind::Time,
      twoDigitsAtLeast(hour) + twoDigitsAtLeast(minute) + twoDigitsAtLeast(second));
  return *this;
}

uint8_t frameChecksum(const uint8_t* bytes, int32_t count) {
  uint8_t sum = 0;
  for (int32_t i = 0; i < count; ++i) sum ^= bytes[i];
  return sum;
}

void frameRequest(Session& session, const Request& request) {
  clearTxFrame(session);
  char header[kRequestHeaderSize + 1];
  // A zero byte holds the packet id's place at index 5, so the formatted header is STX, "QZKV",
  // the placeholder and two uppercase hex digits: 8 bytes plus the terminator.
  std::snprintf(header, sizeof header, "%c%s%c%02X", STX, kPassword, 0, request.code());
  // The id is set after formatting because it may be any byte, zero included.
  header[5] = static_cast<char>(session.packetId);
  std::memcpy(session.txFrame, header, kRequestHeaderSize);
  const std::span<const uint8_t> fields = request.fields();
  if (!fields.empty())
    std::memcpy(session.txFrame + kRequestHeaderSize, fields.data(), fields.size());
  session.txLength = static_cast<int32_t>(kRequestHeaderSize + fields.size());
  // An overflowed request ends here. txLength covers only the header and the fields, with no ETX
  // and no log entry.
  if (request.overflowed()) return;

  uint8_t* frame = session.txFrame;
  frame[session.txLength++] = ETX;
  // The checksum covers every byte after STX, up to and including ETX.
  const uint8_t sum = frameChecksum(frame + 1, session.txLength - 1);
  char digits[3];
  std::snprintf(digits, sizeof digits, "%02X", sum);
  frame[session.txLength++] = static_cast<uint8_t>(digits[0]);
  frame[session.txLength++] = static_cast<uint8_t>(digits[1]);
  logFrame(session, session.txLength, LogDirection::Send);
}

}  // namespace varek
