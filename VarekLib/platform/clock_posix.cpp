// SPDX-License-Identifier: LGPL-2.1-or-later
#include <ctime>

#include "platform/clock.h"

namespace varek::platform {

MonotonicTime monotonicNowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The sub-millisecond rest is dropped: 3 s and 2,500,000 ns give 3002 ms.
  return static_cast<MonotonicTime>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

LocalDateTime hostLocalNow() {
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  // tm counts years from 1900 and months from 0, so 114 and 0 become 2014 and 1.
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour,        local.tm_min,     local.tm_sec};
}

}  // namespace varek::platform
