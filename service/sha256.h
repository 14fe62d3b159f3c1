// SPDX-License-Identifier: LGPL-2.1-or-later
// SHA-256 of a byte string, as lowercase hexadecimal. The journal chains its records with it and
// the idempotency check compares request fingerprints with it.
#pragma once

#include <string>
#include <string_view>

namespace varekd {

std::string sha256Hex(std::string_view data);

}  // namespace varekd
