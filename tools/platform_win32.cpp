// SPDX-License-Identifier: LGPL-2.1-or-later
// Windows side of the tool's platform interface. The virtual printer needs a
// pseudo-terminal, which Windows does not have, so every simulator call is
// refused here and the tool talks only to a real printer on a COM port.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "platform.h"

namespace varek::tool::platform {

namespace {

constexpr const char* kNoSimulator =
    "the virtual printer (varek-sim) runs on Linux only; name the printer's port instead, "
    "e.g. --port COM3 (or set VAREK_PORT)";

DWORD standardHandleOf(Stream stream) {
  switch (stream) {
    case Stream::Input:
      return STD_INPUT_HANDLE;
    case Stream::Output:
      return STD_OUTPUT_HANDLE;
    case Stream::Error:
      return STD_ERROR_HANDLE;
  }
  return STD_ERROR_HANDLE;
}

}  // namespace

// Only a console has a console mode. _isatty() would also call the NUL device
// a terminal, and a prompt or a progress bar written there helps nobody.
bool isTerminal(Stream stream) {
  const HANDLE handle = GetStdHandle(standardHandleOf(stream));
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

std::string whySimulatorUnavailable() {
  return kNoSimulator;
}

std::string findSimulator(const std::string&) {
  return {};
}

bool startSimulator(const std::string&, SimulatorProcess&, std::string& error) {
  error = kNoSimulator;
  return false;
}

// Nothing was started, so there is nothing to stop and no temporary file to
// remove; an interrupt can use Windows' own handling, which ends the process
// and closes the port.
void stopSimulator() {}

std::string systemErrorText(int error) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
  std::string message = length > 0 && text ? std::string(text, length) : std::string();
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  return message.empty() ? "system error " + std::to_string(error) : message;
}

int descriptorOf(std::FILE* stream) {
  return _fileno(stream);
}

int duplicateDescriptor(int descriptor) {
  return _dup(descriptor);
}

bool redirectDescriptor(int source, int target) {
  return _dup2(source, target) == 0;
}

void closeDescriptor(int descriptor) {
  _close(descriptor);
}

void runInstead(const std::string&, const std::vector<std::string>&, std::string& error) {
  error = kNoSimulator;
}

}  // namespace varek::tool::platform
