// SPDX-License-Identifier: LGPL-2.1-or-later
// Feeds arbitrary bytes to the virtual printer as what a client sends it: the receiver that
// splits the stream into frames, line feeds and block data, the frame check and decoding, and
// the register behind them (its handlers, print mechanism and refusals), as the device runs them
// (minus the pseudo-terminal, the threads and the faults).
#include <cstddef>
#include <cstdint>

#include "cash_register.h"
#include "handlers.h"
#include "request_assembler.h"
#include "varek_sim/paper.h"
#include "varek_sim/register_model.h"
#include "varek_sim/wire.h"

namespace {

using namespace varek::sim;

// Block data kept per transfer: enough for any logo, small enough for a fuzzer.
constexpr std::size_t kBlockKeep = 1 << 16;

struct Device {
  Paper paper{"", "", 1 << 16};
  CashRegister cashRegister{"", paper};  // the device's own dispatch, with no state file
  RequestAssembler receiver;
  Request blockRequest;

  void reset() {
    cashRegister.withModel([](RegisterModel& model) { model = RegisterModel::factoryDefaults(); });
    paper.clear();
    receiver.reset();
  }

  void dispatch(const Request& request) {
    Reply reply = cashRegister.dispatch(request);
    wire::ReplyFrame frame;
    frame.fields = reply.fields;
    frame.rawPayload = reply.rawPayload;
    (void)wire::encodeReply(frame);
  }

  void finishBlock() {
    const bool truncated = receiver.blockTruncated();
    blockRequest.blockData = receiver.takeBlock();
    if (truncated) {
      cashRegister.refusal(errors::kBlockTooLarge);
    } else {
      dispatch(blockRequest);
    }
  }

  void handleFrame() {
    Request request = decodeRequest(receiver.frame());
    if (request.frameError != 0) {
      cashRegister.refusal(request.frameError);
      return;
    }
    const auto blockBytes = blockTransferBytes(request);
    if (!blockBytes) {
      dispatch(request);
      return;
    }
    blockRequest = std::move(request);
    receiver.expectBlock(*blockBytes, kBlockKeep);
    if (receiver.blockComplete()) finishBlock();
  }

  void feed(const uint8_t* data, std::size_t size) {
    std::size_t i = 0;
    while (i < size) {
      if (receiver.inBlock()) {
        i += receiver.feedBlock(data + i, size - i);
        if (receiver.blockComplete()) finishBlock();
        continue;
      }
      switch (receiver.feed(data[i++])) {
        case RequestAssembler::Event::Frame:
          handleFrame();
          break;
        case RequestAssembler::Event::LineFeed:
          cashRegister.feedLine();
          break;
        case RequestAssembler::Event::Overflow:
          cashRegister.refusal(errors::kFrameTooLong);
          break;
        case RequestAssembler::Event::None:
          break;
      }
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Device device;
  device.reset();
  device.feed(data, size);
  return 0;
}
