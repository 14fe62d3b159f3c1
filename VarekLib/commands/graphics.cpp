// SPDX-License-Identifier: LGPL-2.1-or-later
// Graphics upload: logo, receipt design and pictures go to the device as raw
// data after an acknowledged command frame; the preloaded-picture print and the
// logo delete are ordinary commands.
#include "commands/graphics.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "VarekLib.h"
#include "platform/clock.h"
#include "platform/serial_port.h"
#include "protocol/exchange.h"

namespace varek {

namespace {

// The chunks overwrite txFrame; these many leading bytes of the command frame
// are kept aside and put back before the reply is read, so that the reply is
// checked against the command's own packet id and code.
constexpr size_t kBlockHeaderSaved = 40;
constexpr size_t kBitmapHeaderSaved = 70;
constexpr int32_t kChunkSize = static_cast<int32_t>(kFrameCapacity);

// Writes the data through txFrame, one chunk at a time, so that the memory a
// transfer needs does not grow with its size. Stops at the first short write.
int32_t sendChunks(Session& s, int32_t size, const uint8_t* data) {
  // 64-bit offset: the step past the last chunk of a size near 2^31 must not overflow.
  for (int64_t offset = 0; offset < size; offset += kChunkSize) {
    const auto length = static_cast<int32_t>(std::min<int64_t>(kChunkSize, size - offset));
    std::memcpy(s.txFrame, data + offset, static_cast<size_t>(length));
    s.txLength = length;
    clearRxFrame(s);
    const size_t written = platform::writePort(s.port, s.txFrame, static_cast<size_t>(length),
                                               platform::monotonicNowMs() + kWriteLimitMs);
    if (written != static_cast<size_t>(length)) return VAREK_ERR_WRITE;
  }
  return VAREK_OK;
}

int32_t transfer(Session& s, const Request& command, int32_t size, const uint8_t* data,
                 size_t savedBytes) {
  int32_t result = writeRequest(s, command);
  std::array<uint8_t, kBitmapHeaderSaved> saved{};
  std::memcpy(saved.data(), s.txFrame, savedBytes);
  if (result == VAREK_OK) result = waitForAck(s);
  if (result == VAREK_OK) result = sendChunks(s, size, data);
  std::memcpy(s.txFrame, saved.data(), savedBytes);
  if (result != VAREK_OK) return result;
  return receiveReply(s).result;
}

// (width * height) / 8 with the product wrapped to 32 bits as the device
// computes it; a product that is not positive announces no data.
int32_t bitmapByteCount(int32_t width, int32_t height) {
  const auto product = static_cast<int32_t>(
      static_cast<uint32_t>(static_cast<int64_t>(width) * static_cast<int64_t>(height)));
  return product / 8;
}

}  // namespace

int32_t waitForAck(Session& s) {
  clearRxFrame(s);
  const platform::MonotonicTime deadline = platform::monotonicNowMs() + kReplyLimitSeconds * 1000;
  for (int32_t dropped = 0; dropped <= kMaxBytesBeforeAck; ++dropped) {
    uint8_t byte = 0;
    if (platform::readPortByte(s.port, byte, deadline) != platform::ReadStatus::Byte)
      return VAREK_ERR_TIMEOUT;
    if (byte == ACK) return VAREK_OK;
  }
  return VAREK_ERR_TIMEOUT;
}

int32_t uploadBlock(Session& s, const Request& command, int32_t size, const uint8_t* data) {
  return transfer(s, command, size, data, kBlockHeaderSaved);
}

int32_t uploadBitmap(Session& s, const Request& command, int32_t width, int32_t height,
                     const uint8_t* data) {
  return transfer(s, command, bitmapByteCount(width, height), data, kBitmapHeaderSaved);
}

namespace {

using namespace command;

// The block uploads read their reply whatever batch mode holds.
static_assert(kLoadLogo.policy == ReplyPolicy::AlwaysRead);
static_assert(kLoadReceiptDesign.policy == ReplyPolicy::AlwaysRead);
static_assert(kLoadPicture.policy == ReplyPolicy::AlwaysRead);
static_assert(kPrintPictureInDocument.policy == ReplyPolicy::AlwaysRead);

int32_t loadLogo(Session& s, int32_t size, const uint8_t* data) {
  return uploadBlock(s, Request(kLoadLogo).integer(size), size, data);
}

int32_t loadReceiptDesign(Session& s, int32_t size, const uint8_t* data) {
  return uploadBlock(s, Request(kLoadReceiptDesign).integer(size), size, data);
}

int32_t loadPicture(Session& s, int32_t width, int32_t height, int32_t value3, const char* text,
                    int32_t value5, const uint8_t* data) {
  const Request request = Request(kLoadPicture)
                              .integer(width)
                              .integer(height)
                              .integer(value3)
                              .text(text)
                              .integer(value5);
  return uploadBitmap(s, request, width, height, data);
}

int32_t printPictureInDocument(Session& s, int32_t width, int32_t height, int32_t value3,
                               const uint8_t* data) {
  const Request request =
      Request(kPrintPictureInDocument).integer(width).integer(height).integer(value3);
  return uploadBitmap(s, request, width, height, data);
}

int32_t printPreloadedPicture(Session& s, int32_t value1, int32_t value2) {
  const Request request = Request(kPrintPreloadedPicture).integer(value1).integer(value2);
  return exchange(s, request, kPrintPreloadedPicture.policy).result;
}

}  // namespace

}  // namespace varek

using varek::processSession;

extern "C" {

VAREK_API int libLoadLogo(int size, const unsigned char* data) {
  return varek::loadLogo(processSession(), size, data);
}

VAREK_API int libDeleteLogo(void) {
  return varek::bareCommand(processSession(), varek::command::kDeleteLogo);
}

VAREK_API int libLoadReceiptDesign(int size, const unsigned char* data) {
  return varek::loadReceiptDesign(processSession(), size, data);
}

VAREK_API int libLoadPicture(int width, int height, int value3, const char* text, int value5,
                             const unsigned char* data) {
  return varek::loadPicture(processSession(), width, height, value3, text, value5, data);
}

VAREK_API int libPrintPictureInDocument(int width, int height, int value3,
                                        const unsigned char* data) {
  return varek::printPictureInDocument(processSession(), width, height, value3, data);
}

VAREK_API int libPrintPreloadedPicture(int value1, int value2) {
  return varek::printPreloadedPicture(processSession(), value1, value2);
}

}  // extern "C"
