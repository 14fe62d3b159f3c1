// SPDX-License-Identifier: LGPL-2.1-or-later
// Texts for the printer on Windows: the command line's ANSI code page to UTF-16, then to the
// printer's code page with no best-fit mapping, so that a character the printer cannot print
// is refused and named rather than sent as a look-alike or '?'.
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "platform.h"

namespace varek::tool::platform {

namespace {

// "CP866", "IBM866" or "866" as the code page number 866; 0 for a name without one.
UINT codePageNumber(const std::string& name) {
  size_t digits = name.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) --digits;
  if (digits == name.size() || name.size() - digits > 5) return 0;
  return static_cast<UINT>(std::stoul(name.substr(digits)));
}

// One UTF-16 character (one or two units) in the printer's code page; false when it has none.
bool encodeCharacter(UINT codePage, const wchar_t* character, int units, std::string& out) {
  char bytes[8];
  BOOL usedDefault = FALSE;
  const bool utf8 = codePage == CP_UTF8;
  const int written =
      WideCharToMultiByte(codePage, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, character, units, bytes,
                          sizeof bytes, nullptr, utf8 ? nullptr : &usedDefault);
  if (written <= 0 || usedDefault) return false;
  out.append(bytes, static_cast<size_t>(written));
  return true;
}

std::string describeCharacter(const wchar_t* character, int units) {
  char shown[8] = {};
  WideCharToMultiByte(CP_UTF8, 0, character, units, shown, sizeof shown - 1, nullptr, nullptr);
  const unsigned long codePoint =
      units == 2 ? 0x10000ul + ((character[0] - 0xD800ul) << 10) + (character[1] - 0xDC00ul)
                 : character[0];
  char number[16];
  std::snprintf(number, sizeof number, "U+%04lX", codePoint);
  return std::string("'") + shown + "' (" + number + ")";
}

}  // namespace

bool toCodePage(const std::string& text, const std::string& codepage, std::string& converted,
                std::string& error) {
  const UINT target = codePageNumber(codepage);
  if (target == 0 || !IsValidCodePage(target)) {
    error = "unknown code page " + codepage;
    return false;
  }
  converted.clear();
  if (text.empty()) return true;
  const int units = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(),
                                        static_cast<int>(text.size()), nullptr, 0);
  if (units <= 0) {
    error = "the text is not valid in the system's ANSI code page";
    return false;
  }
  std::wstring wide(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                      wide.data(), units);
  for (size_t i = 0; i < wide.size();) {
    const int length = IS_HIGH_SURROGATE(wide[i]) && i + 1 < wide.size() ? 2 : 1;
    if (!encodeCharacter(target, &wide[i], length, converted)) {
      error =
          describeCharacter(&wide[i], length) + " is not in the printer's code page " + codepage;
      return false;
    }
    i += static_cast<size_t>(length);
  }
  return true;
}

}  // namespace varek::tool::platform
