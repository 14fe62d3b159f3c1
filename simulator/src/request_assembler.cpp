// SPDX-License-Identifier: LGPL-2.1-or-later
#include "request_assembler.h"

#include <algorithm>
#include <string>

#include "varek_sim/wire.h"

namespace varek::sim {

using namespace wire;

namespace {
constexpr std::size_t kKeptHeader = 8;  // STX, password, packet id, command: enough to answer

// Splits "field FS field FS" into the fields; false when text follows the last separator.
bool splitFields(const std::vector<uint8_t>& frame, std::size_t first, std::size_t last,
                 std::vector<std::string>& fields) {
  // Bytes go into fields as they are, one char each. No decoding happens here.
  std::string current;
  for (std::size_t i = first; i < last; ++i) {
    if (frame[i] == wire::kFieldSeparator) {
      fields.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(static_cast<char>(frame[i]));
    }
  }
  // Empty text after the loop means the range ended on a separator, or was empty. With "AB<FS>C"
  // the "C" is left over and the frame counts as malformed.
  return current.empty();
}
}  // namespace

// Takes one byte at a time. In Block state the byte is handed to feedBlock, so byte-wise feeding
// and chunked feedBlock calls both fill the block.
RequestAssembler::Event RequestAssembler::feed(uint8_t byte) {
  switch (state_) {
    case State::Idle:
      // A line feed is an event only between frames. Inside a frame it is ordinary data.
      if (byte == kLineFeed) return Event::LineFeed;
      if (byte == kStx) {
        // A new STX restarts the buffer, so frame() from the last Frame or Overflow event stays
        // valid only until the next STX.
        frame_.assign(1, byte);
        state_ = State::Frame;
      }
      return Event::None;  // noise between frames
    case State::Frame:
      // A byte arrives when the buffer is already full. The frame is cut back to its header, so a
      // reply can still name the password, packet id and command, and the rest is skipped up to
      // ETX and the two trailer bytes. If that byte is itself ETX, trailer counting starts at
      // once.
      if (frame_.size() == kMaxFrame) {
        frame_.resize(kKeptHeader);
        state_ = byte == kEtx ? State::DiscardTrailer : State::Discard;
        // Two trailer bytes: the checksum characters after ETX.
        trailerLeft_ = 2;
        return Event::None;
      }
      frame_.push_back(byte);
      if (byte == kEtx) {
        state_ = State::Trailer;
        trailerLeft_ = 2;
      }
      return Event::None;
    case State::Trailer:
      frame_.push_back(byte);
      // The counter drops before the test: the first trailer byte leaves 1 and returns None, and
      // the second completes the frame.
      if (--trailerLeft_ > 0) return Event::None;
      state_ = State::Idle;
      return Event::Frame;
    case State::Discard:
      if (byte == kEtx) {
        state_ = State::DiscardTrailer;
        trailerLeft_ = 2;
      }
      return Event::None;
    case State::DiscardTrailer:
      // An oversized frame's trailer bytes are dropped, not stored. Overflow is reported after the
      // second one.
      if (--trailerLeft_ > 0) return Event::None;
      state_ = State::Idle;
      return Event::Overflow;
    case State::Block:
      feedBlock(&byte, 1);
      return Event::None;
  }
  return Event::None;
}

void RequestAssembler::expectBlock(std::size_t count, std::size_t keep) {
  state_ = State::Block;
  block_.clear();
  blockRemaining_ = count;
  blockKeep_ = keep;
  blockTruncated_ = false;
}

std::size_t RequestAssembler::feedBlock(const uint8_t* data, std::size_t size) {
  // Never takes more than the block still needs; the return value tells the caller where the frame
  // bytes resume. Example: 10 remaining, keep 4, a 6-byte chunk. All 6 are taken, 4 are stored,
  // the block is marked truncated, and 4 remain.
  std::size_t take = std::min(size, blockRemaining_);
  std::size_t room = blockKeep_ > block_.size() ? blockKeep_ - block_.size() : 0;
  std::size_t store = std::min(take, room);
  block_.insert(block_.end(), data, data + store);
  if (store < take) blockTruncated_ = true;
  blockRemaining_ -= take;
  return take;
}

std::vector<uint8_t> RequestAssembler::takeBlock() {
  std::vector<uint8_t> data;
  data.swap(block_);
  state_ = State::Idle;
  return data;
}

// blockKeep_ and trailerLeft_ are not cleared here, because entering their states sets them again.
void RequestAssembler::reset() {
  state_ = State::Idle;
  frame_.clear();
  block_.clear();
  blockRemaining_ = 0;
  blockTruncated_ = false;
}

Request decodeRequest(const std::vector<uint8_t>& frame) {
  Request request;
  request.frame = frame;
  std::size_t size = frame.size();
  // Rejects frames too short for the fixed offsets read below: 1 to 7, and size - 3.
  if (size < wire::kMinRequest) {
    request.frameError = errors::kMalformedFrame;
    return request;
  }
  // The last two characters carry the checksum in hex. A pair that is not hex and a wrong sum both
  // give kBadChecksum, and this is checked before the password.
  auto sum = wire::parseHexByte(frame[size - 2], frame[size - 1]);
  if (!sum || *sum != wire::xorChecksum(frame, 1, size - 2)) {
    request.frameError = errors::kBadChecksum;
    return request;
  }
  // Bytes 1 to 4 hold the password. Byte 5, the packet id, is not checked.
  if (std::string(frame.begin() + 1, frame.begin() + 5) != wire::kPassword) {
    request.frameError = errors::kWrongPassword;
    return request;
  }
  auto command = wire::parseHexByte(frame[6], frame[7]);
  // Fields span from index 8 up to size - 3, which stops before ETX and the checksum. Each field
  // must end with a separator.
  if (!command || !splitFields(frame, 8, size - 3, request.fields)) {
    request.frameError = errors::kMalformedFrame;
    return request;
  }
  request.command = *command;
  return request;
}

}  // namespace varek::sim
