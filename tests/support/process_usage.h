// SPDX-License-Identifier: LGPL-2.1-or-later
// What this process holds of the system, read from /proc: open descriptors and resident memory.
// A soak over many reconnects checks that neither grows.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>

namespace varek::test {

// Entries of /proc/self/fd, the directory's own descriptor included.
inline std::size_t openDescriptors() {
  std::size_t count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
  }
  return count;
}

inline long residentKiB() {
  long pages = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace varek::test
