// SPDX-License-Identifier: LGPL-2.1-or-later
// What the fuzz targets that drive the library share: a "device" whose every byte comes from the
// fuzzer's input, and a scratch directory for the files the library writes.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/serial_port.h"
#include "protocol/session.h"

namespace varek::fuzz {

// What a pipe holds without blocking the writer (raised from the 64 KiB default); longer
// inputs are cut.
inline constexpr size_t kMaxDeviceBytes = 1 << 20;

// The port "takes" every request whole; nothing is written anywhere.
inline size_t acceptEverything(platform::PortHandle, const uint8_t*, size_t size) {
  return size;
}

// Puts `data` where the library reads the device's bytes: a pipe whose writer is closed, so the
// reader sees the bytes and then the end of the line, never a 10-second wait.
inline bool attachDevice(const uint8_t* data, size_t size) {
  int fds[2];
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return false;
  size = std::min(size, kMaxDeviceBytes);
  if (size > 65536) (void)fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(kMaxDeviceBytes));
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fds[1], data + done, size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fds[1]);
  processSession().port.value = fds[0];
  return true;
}

inline void detachDevice() {
  Session& s = processSession();
  if (s.port.isOpen()) close(static_cast<int>(s.port.value));
  s.port = {};
}

// A fresh directory under /tmp that becomes the current directory (the exchange log goes to the
// current directory) and is removed with everything in it when the fuzzer exits.
inline const std::string& enterScratchDirectory() {
  static std::string path;
  char pattern[] = "/tmp/varek-fuzz-XXXXXX";
  if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0) abort();
  path = pattern;
  atexit([] {
    const std::string command = "rm -rf '" + path + "'";
    (void)!system(command.c_str());
  });
  return path;
}

// The exchange log swallows everything without growing.
inline void logToNowhere() {
  if (symlink("/dev/null", "fr_varek.log") != 0) abort();
}

// What every target that drives the library through a device needs first: a scratch directory,
// a log that keeps nothing, and a port that takes every request.
inline void prepareDeviceTarget() {
  enterScratchDirectory();
  logToNowhere();
  platform::setWriteOverride(acceptEverything);
}

}  // namespace varek::fuzz
