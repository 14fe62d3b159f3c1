// SPDX-License-Identifier: LGPL-2.1-or-later
// Hexadecimal digits as the printer writes them, in either letter case: the command code and
// error code of a frame, its checksum, the contents of a memory read.
#pragma once

#include <cstdint>
#include <optional>

namespace varek::tool {

inline std::optional<uint8_t> hexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  return std::nullopt;
}

// The byte of two hexadecimal digits, or nothing when either is not one.
inline std::optional<uint8_t> hexPair(char high, char low) {
  const auto h = hexDigit(high);
  const auto l = hexDigit(low);
  if (!h || !l) return std::nullopt;
  return static_cast<uint8_t>(*h << 4 | *l);
}

}  // namespace varek::tool
