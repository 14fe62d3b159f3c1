// SPDX-License-Identifier: LGPL-2.1-or-later
// Feeds arbitrary bytes to the block transfer as what the device sends after the command frame:
// noise, the ACK (or none), then the reply that follows the data. The ACK wait must end within
// its bounds in time and bytes, and the reply must be checked against the command's own header.
//
// Input layout: byte 0 chooses the transfer (logo, receipt design, picture, picture in a
// document, or the ACK wait alone), byte 1 the amount of data; the rest is the "device".
#include <cstddef>
#include <cstdint>
#include <vector>

#include "VarekLib.h"
#include "commands/graphics.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  varek::fuzz::prepareDeviceTarget();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t transfer = data[0];
  // Up to 255 * 64 data bytes: several 4096-byte chunks.
  const int amount = data[1] * 64;
  static std::vector<uint8_t> picture(255 * 64, 0x5A);
  varek::processSession().debugLevel = (transfer & 0x80) ? 1 : 0;
  if (!varek::fuzz::attachDevice(data + 2, size - 2)) return 0;
  switch (transfer % 5) {
    case 0:
      (void)libLoadLogo(amount, picture.data());
      break;
    case 1:
      (void)libLoadReceiptDesign(amount, picture.data());
      break;
    case 2:
      (void)libLoadPicture(576, amount / 72, 1, "LOGO", 0, picture.data());
      break;
    case 3:
      (void)libPrintPictureInDocument(amount / 8, 8, 0, picture.data());
      break;
    default:
      (void)varek::waitForAck(varek::processSession());
      break;
  }
  varek::fuzz::detachDevice();
  return 0;
}
