// SPDX-License-Identifier: LGPL-2.1-or-later
#include "platform/clock.h"

#include <optional>

namespace varek::platform {

namespace {
std::optional<LocalDateTime> pinnedLocalTime;
}

LocalDateTime localNow() {
  // While a value is pinned the host clock is never read, so every call returns the same date and
  // time.
  if (pinnedLocalTime) return *pinnedLocalTime;
  return hostLocalNow();
}

void setLocalTimeOverride(const LocalDateTime* pinned) {
  if (pinned)
    pinnedLocalTime = *pinned;
  else
    pinnedLocalTime.reset();
}

}  // namespace varek::platform
