// SPDX-License-Identifier: LGPL-2.1-or-later
// UTF-8 to the printer's CP866 through the C library's iconv, with nothing transliterated: a
// character the code page lacks is refused, never printed as something else.
#include "text_encoding.h"

#include <iconv.h>

#include <algorithm>

namespace varekd {

namespace {

// FS or ETX inside a field would end it on the device's side; no control character is a text.
bool holdsControlCharacter(std::string_view utf8) {
  return std::any_of(utf8.begin(), utf8.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

}  // namespace

std::optional<std::string> toPrinterText(std::string_view utf8) {
  if (holdsControlCharacter(utf8)) return std::nullopt;
  iconv_t converter = iconv_open("CP866", "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out(utf8.size(), '\0');         // CP866 never takes more bytes than UTF-8
  char* in = const_cast<char*>(utf8.data());  // iconv's interface; it does not write there
  size_t inLeft = utf8.size();
  char* outAt = out.data();
  size_t outLeft = out.size();
  // Malformed UTF-8 (overlong, surrogate, cut off) and a character CP866 lacks both fail here.
  const bool failed =
      iconv(converter, &in, &inLeft, &outAt, &outLeft) == static_cast<size_t>(-1) ||
      iconv(converter, nullptr, nullptr, &outAt, &outLeft) == static_cast<size_t>(-1);
  iconv_close(converter);
  if (failed) return std::nullopt;
  out.resize(out.size() - outLeft);
  return out;
}

size_t codePointCount(std::string_view utf8) {
  size_t count = 0;
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}

}  // namespace varekd
