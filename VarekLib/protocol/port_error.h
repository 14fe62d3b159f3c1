// SPDX-License-Identifier: LGPL-2.1-or-later
// The system's error number of the last openPort (0 when it succeeded), kept for getLastPortError.
#pragma once

namespace varek {

void recordPortError(int error);

}  // namespace varek
