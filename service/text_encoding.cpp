// SPDX-License-Identifier: LGPL-2.1-or-later
#include "text_encoding.h"

#include <cstdint>

#include "platform/codepage.h"  // the library's CP866 table, compiled in (no OS call in it)

namespace varekd {

namespace {

// Decodes one UTF-8 sequence at `pos`; returns 0 for a malformed one (overlong, surrogate, cut).
char32_t decodeOne(std::string_view text, size_t& pos) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  int extra = 0;
  char32_t cp = 0;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    cp = lead & 0x07;
  } else {
    return 0;
  }
  if (pos + static_cast<size_t>(extra) >= text.size()) return 0;
  for (int i = 1; i <= extra; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(pos + i) & 0x3F);
  }
  static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kSmallest[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  pos += static_cast<size_t>(extra) + 1;
  return cp;
}

}  // namespace

std::optional<std::string> toPrinterText(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size()) {
    const char32_t cp = decodeOne(utf8, pos);
    if (cp < 0x20 || cp == 0x7F || cp > 0xFFFF) return std::nullopt;  // also a malformed one
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
      continue;
    }
    const char byte = varek::platform::oemByteOf(static_cast<uint16_t>(cp));
    if (byte == varek::platform::kOemUnmappable) return std::nullopt;
    out.push_back(byte);
  }
  return out;
}

size_t codePointCount(std::string_view utf8) {
  size_t count = 0;
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}

}  // namespace varekd
