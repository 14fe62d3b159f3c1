// SPDX-License-Identifier: LGPL-2.1-or-later
#include "platform/codepage.h"

#include <cstdint>

namespace varek::platform {

namespace {

bool isHighSurrogate(uint16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(uint16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

size_t encodeOemText(const uint16_t* units, size_t count, char* out) {
  size_t written = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint16_t unit = units[i];
    if (isHighSurrogate(unit) && i + 1 < count && isLowSurrogate(units[i + 1])) {
      // A character beyond the Basic Multilingual Plane: no single-byte code
      // page has it.
      ++i;
      out[written++] = kOemUnmappable;
      continue;
    }
    // U+0000 would end the text early; a lone surrogate is no character.
    const bool encodable = unit != 0 && !isHighSurrogate(unit) && !isLowSurrogate(unit);
    out[written++] = encodable ? oemByteOf(unit) : kOemUnmappable;
  }
  return written;
}

}  // namespace varek::platform
