// SPDX-License-Identifier: LGPL-2.1-or-later
// Feeds arbitrary bytes to the logo export as everything the device answers: the descriptor, the
// logo header and the rows, as one stream of replies that the export's memory reads take in
// turn. Whatever the replies say (addresses, row counts, lengths, digits), the export must stay
// within its buffer and release it, and write a file only after every read succeeded.
//
// Input layout: byte 0 chooses the variant (bit 0: with a progress callback, bit 1: the picture
// buffer cannot be allocated, bit 2: logging on); the rest is what the "device" sends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "VarekLib.h"
#include "commands/logo_export.h"
#include "fuzz_support.h"

namespace {

void* noMemory(size_t) {
  return nullptr;
}

void countRows(int done, int all, void* context) {
  if (done < 0 || done > all || all > 255) abort();  // progress is never out of range
  ++*static_cast<int*>(context);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  varek::fuzz::prepareDeviceTarget();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t variant = data[0];
  varek::processSession().debugLevel = (variant & 4) ? 1 : 0;
  varek::setPictureAllocator((variant & 2) ? noMemory : nullptr);
  if (!varek::fuzz::attachDevice(data + 1, size - 1)) return 0;
  int calls = 0;
  if (variant & 1)
    (void)saveLogoToFileWithProgress("logo.bmp", countRows, &calls);
  else
    (void)saveLogoToFile("logo.bmp");
  varek::fuzz::detachDevice();
  return 0;
}
