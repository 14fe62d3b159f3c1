// SPDX-License-Identifier: LGPL-2.1-or-later
// The Linux side of the DLL host: starts dll_host.exe under Wine on first use
// (one per process, a fresh one in a forked child) and runs calls through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "VarekLib.h"

namespace varek::wine {

// In/out arguments: sent as they are before the call, written back after it.
struct InOutInts {
  int* values;
  size_t count;
};
struct InOutChars {
  char* bytes;
  size_t count;
};
struct Bytes {
  const void* data;
  size_t count;
};

class Request {
 public:
  explicit Request(const char* name) : line_(name) {}
  Request& operator<<(int value);
  Request& operator<<(const char* text);
  Request& operator<<(const std::string& text) { return *this << text.c_str(); }
  Request& operator<<(Bytes data);
  Request& operator<<(InOutInts values);
  Request& operator<<(InOutChars buffer);
  // A token as it is, for the host's own requests.
  void appendToken(const std::string& token) { line_ += " " + token; }

  // Runs the call; fills the in/out arguments and returns the answer's fields
  // after them removed: the result (for a record: result, length, raw hex).
  std::vector<std::string> run(VarekProgressCallback progress = nullptr, void* context = nullptr);

 private:
  std::string line_;
  std::vector<std::variant<InOutInts, InOutChars>> outs_;
};

int runForInt(Request& request);
ReplyRecord runForRecord(Request& request);

// Processor time used so far by the process that runs the DLL.
double hostCpuSeconds();

// The Windows name under which a Linux path is known in the Wine prefix:
// a serial device gets a COM port of its own ("COM" and a number), any
// other absolute path its name on drive Z:.
std::string portNameFor(const char* path);
std::string windowsPathOf(const char* path);

}  // namespace varek::wine
