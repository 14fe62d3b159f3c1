// SPDX-License-Identifier: LGPL-2.1-or-later
// What openPort applies to a Windows port, seen through the platform layer's seam: Wine's serial
// driver keeps none of the DCB's flags, so a read-back would not show them. The port is a plain
// file (any handle does, since the seam answers GetCommState and SetCommState); the DCB it
// "held" is one that another program left with every flag that corrupts a binary protocol.
// A Windows program of its own, run under Wine by ctest.
#include <windows.h>

#include <cstdio>
#include <string>

#include "VarekLib.h"
#include "platform/serial_port.h"
#include "platform/serial_port_win32.h"

namespace {

int failures = 0;

void check(bool ok, const char* what) {
  if (!ok) {
    std::printf("FAIL: %s\n", what);
    ++failures;
  }
}

DCB leftBehind;  // what GetCommState answers
DCB applied;     // what SetCommState was given
int applyCalls = 0;
DWORD applyError = 0;

BOOL WINAPI fakeGet(HANDLE, LPDCB settings) {
  *settings = leftBehind;
  return TRUE;
}

BOOL WINAPI fakeSet(HANDLE, LPDCB settings) {
  applied = *settings;
  ++applyCalls;
  if (applyError == 0) return TRUE;
  SetLastError(applyError);
  return FALSE;
}

// A DCB as a terminal program might leave it: text mode, 7E2 at 9600, NUL stripping, parity
// replacement, abort on error, DSR sensitivity, and hardware and XON/XOFF flow control.
DCB messyLine() {
  DCB dcb;
  ZeroMemory(&dcb, sizeof dcb);
  dcb.DCBlength = sizeof dcb;
  dcb.BaudRate = 9600;
  dcb.ByteSize = 7;
  dcb.Parity = EVENPARITY;
  dcb.StopBits = TWOSTOPBITS;
  dcb.fBinary = FALSE;
  dcb.fParity = TRUE;
  dcb.fNull = TRUE;
  dcb.fErrorChar = TRUE;
  dcb.ErrorChar = '?';
  dcb.fDsrSensitivity = TRUE;
  dcb.fAbortOnError = TRUE;
  dcb.fOutxCtsFlow = TRUE;
  dcb.fOutxDsrFlow = TRUE;
  dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
  dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
  dcb.fOutX = TRUE;
  dcb.fInX = TRUE;
  dcb.fTXContinueOnXoff = TRUE;
  dcb.XonChar = 0x11;
  dcb.XoffChar = 0x13;
  dcb.XonLim = 100;
  dcb.XoffLim = 200;
  return dcb;
}

std::string scratchFile() {
  char directory[MAX_PATH];
  char path[MAX_PATH];
  GetTempPathA(MAX_PATH, directory);
  GetTempFileNameA(directory, "vrk", 0, path);
  return path;
}

void binaryLineFromAMessyOne(const std::string& port) {
  leftBehind = messyLine();
  applyCalls = 0;
  const varek::platform::PortOpenResult opened =
      varek::platform::openSerialPort(port.c_str(), 115200);
  check(opened.stage == varek::platform::PortOpenStage::Opened, "the port opens");
  check(applyCalls == 1, "SetCommState is called once");
  check(applied.BaudRate == 115200 && applied.ByteSize == 8 && applied.Parity == NOPARITY &&
            applied.StopBits == ONESTOPBIT,
        "115200 8N1");
  check(applied.fBinary, "binary mode set");
  check(!applied.fNull, "fNull cleared: 0x00 bytes are kept");
  check(!applied.fParity && !applied.fErrorChar,
        "fParity and fErrorChar cleared: no byte replaced");
  check(!applied.fDsrSensitivity, "fDsrSensitivity cleared: input kept on a three-wire cable");
  check(!applied.fAbortOnError, "fAbortOnError cleared: one line error does not stop reads");
  check(applied.fOutxCtsFlow && applied.fOutxDsrFlow &&
            applied.fDtrControl == DTR_CONTROL_HANDSHAKE &&
            applied.fRtsControl == RTS_CONTROL_HANDSHAKE,
        "hardware flow control kept");
  check(applied.fOutX && applied.fInX && applied.fTXContinueOnXoff && applied.XonChar == 0x11 &&
            applied.XoffChar == 0x13 && applied.XonLim == 100 && applied.XoffLim == 200,
        "XON/XOFF flow control kept");
  varek::platform::closeSerialPort(opened.handle);
}

void noFlowControlIsAdded(const std::string& port) {
  ZeroMemory(&leftBehind, sizeof leftBehind);
  leftBehind.DCBlength = sizeof leftBehind;
  const varek::platform::PortOpenResult opened =
      varek::platform::openSerialPort(port.c_str(), 9600);
  check(opened.stage == varek::platform::PortOpenStage::Opened, "the port opens");
  check(applied.fBinary && !applied.fOutxCtsFlow && !applied.fOutX && !applied.fInX &&
            applied.fRtsControl == RTS_CONTROL_DISABLE &&
            applied.fDtrControl == DTR_CONTROL_DISABLE,
        "a line without flow control gets none");
  varek::platform::closeSerialPort(opened.handle);
}

// The public interface: SetCommState refused gives 2003, and getLastPortError() its error.
void refusedSettingsReportTheSystemError(const std::string& port) {
  leftBehind = messyLine();
  applyError = ERROR_INVALID_PARAMETER;
  check(openPort(port.c_str(), 115200) == VAREK_ERR_PORT_SET_CONFIG,
        "2003 when SetCommState fails");
  check(getLastPortError() == ERROR_INVALID_PARAMETER, "getLastPortError() gives its error");
  applyError = 0;
  check(openPort(port.c_str(), 115200) == VAREK_OK, "then the port opens");
  check(getLastPortError() == 0, "and no error is left behind");
  releasePort();
}

}  // namespace

int main() {
  const std::string port = scratchFile();
  varek::platform::setCommStateCalls({fakeGet, fakeSet});
  binaryLineFromAMessyOne(port);
  noFlowControlIsAdded(port);
  refusedSettingsReportTheSystemError(port);
  varek::platform::setCommStateCalls({});
  DeleteFileA(port.c_str());
  std::printf("%s\n", failures == 0 ? "line settings OK" : "line settings FAILED");
  return failures == 0 ? 0 : 1;
}
