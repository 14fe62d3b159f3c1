// SPDX-License-Identifier: LGPL-2.1-or-later
#include <windows.h>

#include "platform/clock.h"

namespace varek::platform {

// Milliseconds since the system started: never set back, never wraps (64 bits).
MonotonicTime monotonicNowMs() {
  return static_cast<MonotonicTime>(GetTickCount64());
}

LocalDateTime hostLocalNow() {
  SYSTEMTIME local{};
  GetLocalTime(&local);
  return {local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
}

}  // namespace varek::platform
