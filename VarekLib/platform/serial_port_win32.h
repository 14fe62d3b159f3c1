// SPDX-License-Identifier: LGPL-2.1-or-later
// Win32 side of the serial port: the line settings openSerialPort applies, and the seam through
// which a test sees them (Wine's serial driver keeps none of the DCB's flags, so what reaches
// SetCommState can only be checked here).
#pragma once

#include <windows.h>

namespace varek::platform {

// Sets what a binary protocol needs on a line read with GetCommState: the speed, 8 data bits, no
// parity, one stop bit, binary mode, and none of the flags that drop, replace or block bytes
// (fNull drops 0x00, fErrorChar and fParity replace bytes, fDsrSensitivity discards all input on
// a three-wire cable, fAbortOnError fails every read after one line error). Flow control and the
// XON/XOFF characters and limits stay as the port had them, as on POSIX.
void makeBinaryLine(DCB& settings, int baudRate);

// The two calls that read and apply a port's DCB. Tests replace them to see what openSerialPort
// applies; null members (and a default-constructed value) restore the system's own.
struct CommStateCalls {
  BOOL(WINAPI* get)(HANDLE, LPDCB) = nullptr;
  BOOL(WINAPI* set)(HANDLE, LPDCB) = nullptr;
};
void setCommStateCalls(const CommStateCalls& calls);

}  // namespace varek::platform
