// SPDX-License-Identifier: LGPL-2.1-or-later
//
// Reads of the device's memory, shared by the memory-read export and the logo
// export.
#pragma once

#include <cstdint>

#include "VarekLib.h"
#include "protocol/session.h"

namespace varek {

// Command 0x91: `length` bytes of memory `memoryKind` from `address`, as the
// whole reply (the memory as hexadecimal text, two characters per byte).
ReplyRecord readMemoryBlock(Session& session, int32_t memoryKind, int32_t address, int32_t length);

}  // namespace varek
