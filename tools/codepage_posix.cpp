// SPDX-License-Identifier: LGPL-2.1-or-later
// Texts for the printer on POSIX: iconv from the locale's encoding (nl_langinfo) through UTF-8
// to the printer's code page, with nothing transliterated, so that a character the printer
// cannot print is refused and named rather than sent as something else.
#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform.h"

namespace varek::tool::platform {

namespace {

// The plain C locale claims ASCII; its arguments come from a terminal that sends UTF-8 these
// days, so they are read as UTF-8 (as Python does in that locale).
std::string localeEncoding() {
  const std::string codeset = nl_langinfo(CODESET);
  return codeset.empty() || codeset == "ANSI_X3.4-1968" ? "UTF-8" : codeset;
}

enum class Outcome { Converted, BadCharacter, UnknownEncoding };

// `text` from one encoding to another; `failedAt` is the offset of the first byte that could
// not be converted.
Outcome convert(const std::string& text, const std::string& from, const std::string& to,
                std::string& out, size_t& failedAt) {
  iconv_t converter = iconv_open(to.c_str(), from.c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return Outcome::UnknownEncoding;
  out.assign(text.size() * 4 + 4, '\0');      // no encoding here takes more than 4 bytes a byte
  char* in = const_cast<char*>(text.data());  // iconv's interface; it does not write there
  size_t inLeft = text.size();
  char* outAt = out.data();
  size_t outLeft = out.size();
  const bool failed =
      iconv(converter, &in, &inLeft, &outAt, &outLeft) == static_cast<size_t>(-1) ||
      iconv(converter, nullptr, nullptr, &outAt, &outLeft) == static_cast<size_t>(-1);
  iconv_close(converter);
  out.resize(out.size() - outLeft);
  failedAt = static_cast<size_t>(in - text.data());
  return failed ? Outcome::BadCharacter : Outcome::Converted;
}

// The UTF-8 character that begins at `at`, and its code point as U+XXXX.
std::string describeCharacter(const std::string& utf8, size_t at) {
  const auto lead = static_cast<unsigned char>(utf8[at]);
  const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  unsigned long codePoint = length == 1 ? lead : lead & (0x3Fu >> (length - 1));
  for (size_t i = 1; i < length && at + i < utf8.size(); ++i)
    codePoint = codePoint << 6 | (static_cast<unsigned char>(utf8[at + i]) & 0x3Fu);
  char number[16];
  std::snprintf(number, sizeof number, "U+%04lX", codePoint);
  return "'" + utf8.substr(at, length) + "' (" + number + ")";
}

}  // namespace

bool toCodePage(const std::string& text, const std::string& codepage, std::string& converted,
                std::string& error) {
  const std::string encoding = localeEncoding();
  std::string utf8;
  size_t at = 0;
  if (convert(text, encoding, "UTF-8", utf8, at) != Outcome::Converted) {
    error = "the text is not valid " + encoding + " (the locale's encoding) at byte " +
            std::to_string(at + 1);
    return false;
  }
  switch (convert(utf8, "UTF-8", codepage, converted, at)) {
    case Outcome::Converted:
      return true;
    case Outcome::UnknownEncoding:
      error = "unknown code page " + codepage;
      return false;
    case Outcome::BadCharacter:
      error = describeCharacter(utf8, at) + " is not in the printer's code page " + codepage;
      return false;
  }
  return false;
}

}  // namespace varek::tool::platform
