// SPDX-License-Identifier: LGPL-2.1-or-later
// Texts for the printer: JSON brings UTF-8, the printer prints single-byte CP866 (its native
// Cyrillic DOS code page). A text the code page cannot hold is refused, never printed as '?'.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varekd {

// The CP866 bytes of a UTF-8 text, or nothing when the text is not valid UTF-8, holds a control
// character (FS or ETX would break the frame on the device's side) or a character CP866 lacks.
std::optional<std::string> toPrinterText(std::string_view utf8);

// Characters (code points) in a UTF-8 text, as JSON Schema's maxLength counts them.
size_t codePointCount(std::string_view utf8);

}  // namespace varekd
