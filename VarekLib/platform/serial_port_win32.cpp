// SPDX-License-Identifier: LGPL-2.1-or-later
#include "platform/serial_port_win32.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "platform/serial_port.h"

namespace varek::platform {

namespace {

HANDLE handleOf(PortHandle port) {
  return reinterpret_cast<HANDLE>(port.value);
}

// "COM" and a number names a serial port, but only COM1 to COM9 are known by
// that bare name everywhere: COM10 and above must be opened through the device
// namespace. "\\.\COM10" and any other name are used as given.
std::string deviceName(const char* name) {
  const std::string given = name ? name : "";
  const bool comPrefix = given.size() > 3 && _strnicmp(given.c_str(), "COM", 3) == 0;
  const bool allDigits = std::all_of(given.begin() + (comPrefix ? 3 : 0), given.end(),
                                     [](char c) { return std::isdigit(static_cast<uint8_t>(c)); });
  return comPrefix && allDigits ? "\\\\.\\" + given : given;
}

// Milliseconds until `deadline` as a port time-out: 0 when it has passed,
// capped well below the "wait forever" value.
DWORD millisecondsLeft(MonotonicTime deadline) {
  return static_cast<DWORD>(std::clamp<MonotonicTime>(deadline - monotonicNowMs(), 0, 60'000));
}

// The longest single read (see readPortByte).
constexpr DWORD kReadSliceMs = 50;

// Sets the port's time-outs unless they are already in force: a change costs
// a call into the driver, and most reads use the same values as the last.
struct AppliedTimeouts {
  HANDLE handle = INVALID_HANDLE_VALUE;
  COMMTIMEOUTS timeouts{};
} applied;

void applyTimeouts(HANDLE handle, const COMMTIMEOUTS& timeouts) {
  if (handle == applied.handle && std::memcmp(&timeouts, &applied.timeouts, sizeof timeouts) == 0)
    return;
  // Fails on what is not a serial port; reads and writes then go as they are.
  COMMTIMEOUTS wanted = timeouts;
  applied.handle = SetCommTimeouts(handle, &wanted) ? handle : INVALID_HANDLE_VALUE;
  applied.timeouts = timeouts;
}

// Read time-outs that make a read return at once with what has arrived.
COMMTIMEOUTS immediateRead() {
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  return timeouts;
}

int lastError() {
  return static_cast<int>(GetLastError());
}

CommStateCalls commState;

BOOL readCommState(HANDLE handle, DCB* settings) {
  return commState.get ? commState.get(handle, settings) : GetCommState(handle, settings);
}

BOOL applyCommState(HANDLE handle, DCB* settings) {
  return commState.set ? commState.set(handle, settings) : SetCommState(handle, settings);
}

}  // namespace

void setCommStateCalls(const CommStateCalls& calls) {
  commState = calls;
}

void makeBinaryLine(DCB& settings, int baudRate) {
  settings.BaudRate = static_cast<DWORD>(baudRate);
  settings.ByteSize = 8;
  settings.Parity = NOPARITY;
  settings.StopBits = ONESTOPBIT;
  settings.fBinary = TRUE;
  settings.fParity = FALSE;
  settings.fNull = FALSE;
  settings.fErrorChar = FALSE;
  settings.fDsrSensitivity = FALSE;
  settings.fAbortOnError = FALSE;
}

// The port is opened without sharing, so no other program (or second opener
// in this one) can use the line while the session holds it. The line is made
// fit for a binary protocol (makeBinaryLine); flow control stays as the port
// was set up.
PortOpenResult openSerialPort(const char* name, int baudRate) {
  PortOpenResult result;
  HANDLE handle = CreateFileA(deviceName(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    result.error = lastError();
    return result;
  }
  result.handle.value = reinterpret_cast<intptr_t>(handle);

  DCB settings;
  ZeroMemory(&settings, sizeof settings);
  settings.DCBlength = sizeof settings;
  if (!readCommState(handle, &settings)) {
    result.stage = PortOpenStage::ReadConfigFailed;
    result.error = lastError();
    return result;
  }
  makeBinaryLine(settings, baudRate);
  if (!applyCommState(handle, &settings)) {
    result.stage = PortOpenStage::ApplyConfigFailed;
    result.error = lastError();
    return result;
  }
  result.stage = PortOpenStage::Opened;
  return result;
}

void closeSerialPort(PortHandle port) {
  if (!port.isOpen()) return;
  CloseHandle(handleOf(port));
  if (applied.handle == handleOf(port)) applied.handle = INVALID_HANDLE_VALUE;  // may be reused
}

// Each write call is bounded by a write time-out of the time left, so a port
// held back by flow control gives up at the deadline with what it took.
size_t writeDevice(PortHandle port, const uint8_t* data, size_t size, MonotonicTime deadline) {
  const HANDLE handle = handleOf(port);
  size_t written = 0;
  while (written < size) {
    COMMTIMEOUTS timeouts = immediateRead();
    timeouts.WriteTotalTimeoutConstant = millisecondsLeft(deadline);
    if (timeouts.WriteTotalTimeoutConstant == 0) break;
    applyTimeouts(handle, timeouts);
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - written, 1u << 30));
    DWORD taken = 0;
    const bool ok = WriteFile(handle, data + written, chunk, &taken, nullptr);
    written += taken;
    if (!ok || taken == 0) break;
  }
  return written;
}

// One byte, or nothing once `deadline` has passed. The port's error state
// says how many bytes wait to be read; a port that has gone (a USB adapter
// pulled out, the other end of a virtual line closed) can no longer report it.
// A byte that waits is read at once; otherwise the read waits for one. Some
// serial drivers (Wine's among them) let a read on a line that hangs up while
// it waits run on to its time-out, busy all the while, so each wait is a short
// slice: a hang-up is noticed within one slice.
ReadStatus readPortByte(PortHandle port, uint8_t& byte, MonotonicTime deadline) {
  const HANDLE handle = handleOf(port);
  for (;;) {
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(handle, &errors, &status)) return ReadStatus::HungUp;
    COMMTIMEOUTS timeouts = immediateRead();
    if (status.cbInQue == 0) {
      timeouts.ReadIntervalTimeout = 0;
      timeouts.ReadTotalTimeoutConstant = std::min(millisecondsLeft(deadline), kReadSliceMs);
      if (timeouts.ReadTotalTimeoutConstant == 0) return ReadStatus::TimedOut;
    }
    applyTimeouts(handle, timeouts);
    DWORD received = 0;
    if (!ReadFile(handle, &byte, 1, &received, nullptr)) return ReadStatus::HungUp;
    if (received == 1) return ReadStatus::Byte;
  }
}

void discardInput(PortHandle port) {
  if (port.isOpen()) PurgeComm(handleOf(port), PURGE_RXCLEAR);
}

}  // namespace varek::platform
