// SPDX-License-Identifier: LGPL-2.1-or-later
#include "platform/serial_port.h"

namespace varek::platform {

namespace {
WriteOverride activeWriteOverride = nullptr;
}

size_t writePort(PortHandle port, const uint8_t* data, size_t size, MonotonicTime deadline) {
  // With a hook set the deadline is ignored and writeDevice is never called; the hook's return
  // value is taken as the byte count.
  if (activeWriteOverride) return activeWriteOverride(port, data, size);
  return writeDevice(port, data, size, deadline);
}

void setWriteOverride(WriteOverride hook) {
  activeWriteOverride = hook;
}

}  // namespace varek::platform
