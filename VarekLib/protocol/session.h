// SPDX-License-Identifier: LGPL-2.1-or-later
// The state of one conversation with a printer: the port, the request and
// reply frames, the decimal places of fixed-point numbers, the log switch and
// the batch-mode flag. Protocol and command code take the session they work on
// as a parameter; the exported C interface has one session per process, and
// only its wrappers reach for it (processSession).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/serial_port.h"

namespace varek {

inline constexpr size_t kFrameCapacity = 4096;
inline constexpr int32_t kDriverVersion = 1001;

struct Session {
  // The last request as it went to the port; a reply is checked against its
  // packet id and command characters.
  uint8_t txFrame[kFrameCapacity];
  int32_t txLength;
  // The last reply as it came from the port. The fields of a Reply point here.
  uint8_t rxFrame[kFrameCapacity];
  int32_t rxLength;
  int32_t amountDecimals;
  int32_t quantityDecimals;
  int32_t percentDecimals;
  int32_t debugLevel;
  uint8_t packetId;
  uint8_t batchMode;
  platform::PortHandle port;
};

// The session of the exported C interface. It lives as long as the process
// and releases its port when the library is unloaded.
Session& processSession();

void clearTxFrame(Session& session);
void clearRxFrame(Session& session);

// Opens the port (after releasing any held so far) with batch mode and the log
// off and the decimal places at 2 for amounts and 3 for quantities and
// percentages, whether or not the port opens. Returns 0 or the code of the
// step that failed.
int32_t openSession(Session& session, const char* portName, int baudRate);
// Releases the port and its lock; exchanges give 2000 until the next open.
void releaseSessionPort(Session& session);

}  // namespace varek
