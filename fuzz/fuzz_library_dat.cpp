// SPDX-License-Identifier: LGPL-2.1-or-later
// Feeds arbitrary bytes to Ostrel as the content of "library.dat" in its lib directory, read
// from a real file as the launcher reads it, and as the path of the program that lib_dir is
// derived from: everything the launcher does with them before the Python runtime starts.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "paths.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  varek::fuzz::enterScratchDirectory();
  if (mkdir("lib", 0700) != 0) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::FILE* file = std::fopen("lib/library.dat", "wb");
  if (file == nullptr) abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) abort();
  std::fclose(file);

  const ostrel::LibraryDat read = ostrel::readLibraryDat("lib");
  const ostrel::LibraryDat direct = ostrel::libraryDatFrom(bytes);
  // The file and the bytes must be judged alike; a usable entry is the file's content exactly.
  if (read.state != direct.state || read.content != direct.content) abort();
  if (read.state == ostrel::LibraryDatState::usable && read.content != bytes) abort();

  (void)ostrel::libDirOf(std::string(bytes));
  return 0;
}
