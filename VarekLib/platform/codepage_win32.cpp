// SPDX-License-Identifier: LGPL-2.1-or-later
#include <windows.h>

#include "platform/codepage.h"

namespace varek::platform {

// The code page the system is set to for OEM text (866 on a Russian Windows).
// No best-fit replacement: a character the code page lacks is printed as '?',
// not as a look-alike, and one that would take two bytes (an East Asian code
// page) is refused as well, so the text keeps one byte per character.
char oemByteOf(uint16_t character) {
  const wchar_t wide = static_cast<wchar_t>(character);
  char encoded[4] = {};
  BOOL usedDefault = FALSE;
  const int length = WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, &wide, 1, encoded,
                                         sizeof encoded, &kOemUnmappable, &usedDefault);
  if (length != 1 || usedDefault) return kOemUnmappable;
  return encoded[0];
}

}  // namespace varek::platform
