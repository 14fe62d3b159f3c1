// SPDX-License-Identifier: LGPL-2.1-or-later
// Request frames. A request is STX, the password "QZKV", the packet id, the
// command code as two hexadecimal digits, the fields (each followed by FS),
// ETX and a two-digit hexadecimal XOR checksum. A Request value holds the
// command and its fields; the exchange frames it with the session's packet id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "protocol/command_table.h"
#include "protocol/session.h"

namespace varek {

inline constexpr uint8_t STX = 0x02;
inline constexpr uint8_t ETX = 0x03;
inline constexpr uint8_t ACK = 0x06;
inline constexpr uint8_t LF = 0x0A;
inline constexpr uint8_t FS = 0x1C;
inline constexpr char kPassword[] = "QZKV";

// STX, the password, the packet id and the two command characters.
inline constexpr size_t kRequestHeaderSize = 8;
// ETX and the two checksum digits.
inline constexpr size_t kRequestTrailerSize = 3;
// Room for the fields (their FS included) in a frame of kFrameCapacity.
inline constexpr size_t kRequestFieldCapacity =
    kFrameCapacity - kRequestHeaderSize - kRequestTrailerSize;

class Request {
 public:
  // A command of the table; in a build with assertions each field is checked
  // against the kinds its row names.
  explicit Request(const CommandSpec& command) : code_(command.code), command_(&command) {}
  // Any command code, with fields of any kind (the raw command export).
  static Request raw(uint8_t code) { return Request(code); }

  // The low 8 bits of value, as an unsigned decimal (300 is sent as 44).
  Request& byte(int32_t value);
  Request& integer(int32_t value);
  // A null text is sent as an empty field.
  Request& text(const char* value);
  // value / 10^decimals with exactly `decimals` fraction digits and the sign in
  // front ("-0.05" for -5 with 2); decimals of 0 or less give "value.0".
  Request& fixed(int32_t value, int32_t decimals);
  // DDMMYY: day from bits 8-15 and month from bits 0-7 of dayMonth, year % 1000.
  Request& date(int32_t year, int32_t dayMonth);
  // HHMMSS: hour from bits 0-7, minute from 8-15, second from 16-23.
  Request& time(int32_t packedTime);

  uint8_t code() const { return code_; }
  // The fields, each followed by FS.
  std::span<const uint8_t> fields() const { return {fields_, length_}; }
  // True when a field did not fit the frame; such a request is refused
  // instead of being cut or written past the buffer.
  bool overflowed() const { return overflow_; }

 private:
  explicit Request(uint8_t code) : code_(code) {}
  // A field that does not fit whole marks the request as overflowed and adds
  // nothing: the frame is never cut.
  void add(FieldKind kind, std::string_view text);

  uint8_t code_;
  const CommandSpec* command_ = nullptr;
  size_t fieldCount_ = 0;
  size_t length_ = 0;
  bool overflow_ = false;
  uint8_t fields_[kRequestFieldCapacity];
};

uint8_t frameChecksum(const uint8_t* bytes, int32_t count);

// Frames `request` into the session's txFrame: the header with the session's
// packet id, the fields, and (unless the request overflowed) ETX and the
// checksum, with the Send entry of the log. An overflowed request stays
// unsealed and unlogged, as it is never sent.
void frameRequest(Session& session, const Request& request);

}  // namespace varek
