// SPDX-License-Identifier: LGPL-2.1-or-later
#include "varek_sim/virtual_printer.h"

#include <atomic>
#include <optional>

#include "cash_register.h"
#include "fault_plan.h"
#include "handlers.h"
#include "line.h"
#include "mechanism.h"
#include "request_assembler.h"
#include "transcript.h"
#include "varek_sim/wire.h"

namespace varek::sim {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// Where a reply goes back to: the packet id and command characters as the request carried them.
struct Echo {
  uint8_t packetId = 0;
  char first = '0';
  char second = '0';
};

Echo echoOf(const std::vector<uint8_t>& frame) {
  Echo echo;
  if (frame.size() > 5) echo.packetId = frame[5];
  if (frame.size() > 6) echo.first = static_cast<char>(frame[6]);
  if (frame.size() > 7) echo.second = static_cast<char>(frame[7]);
  return echo;
}

// What a receiver set to another speed makes of the bytes: every one arrives with its high bit
// set (the idle line reads as ones), so no STX or ETX survives.
std::vector<uint8_t> garbled(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> out;
  out.reserve(bytes.size());
  for (uint8_t b : bytes) out.push_back(static_cast<uint8_t>(0x80 | ((b << 1) ^ 0x55)));
  return out;
}

std::string overlongPayload(std::size_t bytes) {
  if (bytes == 0) return {};
  std::string payload(bytes - 1, 'X');
  payload.push_back(static_cast<char>(wire::kFieldSeparator));
  return payload;
}

}  // namespace

// The device composes the parts and speaks the protocol on the line's thread: it splits what
// arrives into requests, hands each to the fault plan and the register, and answers as the fault
// says: acknowledgements, replies, pacing, hang-ups and power cuts.
class VirtualPrinter::Device : LineListener {
 public:
  explicit Device(Options options)
      : options_(std::move(options)),
        paper_(options_.paperFile, options_.rawPaperFile, options_.paperBytes),
        register_(options_.stateFile, paper_),
        line_(options_.linkPath, options_.writeTimeout),
        baudRate_(options_.baudRate) {}

  ~Device() { line_.stop(); }

  // The parts, which the printer's calls go to.
  Line& line() { return line_; }
  CashRegister& cashRegister() { return register_; }
  FaultPlan& faults() { return faults_; }
  Transcript& transcript() { return transcript_; }
  Paper& paper() { return paper_; }

  void start() { line_.start(*this); }

  // Shop faults that the device plays itself.
  void setBusy(milliseconds delay) { busy_ = delay; }
  void setBaudRate(int baud) { baudRate_ = baud; }
  void unplug(milliseconds pause) {
    line_.post([this, pause] { hangUp(pause); });
  }
  void powerCutAfter(std::size_t requests) {
    if (requests == 0) {
      line_.post([this] { powerCut(); });
      return;
    }
    faults_.powerCutAfter(requests);
  }

 private:
  // ---- the device thread ----

  std::optional<Clock::time_point> receiveDeadline() const override {
    if (!assembler_.busy()) return std::nullopt;
    return receiveDeadline_;
  }

  void received(const uint8_t* data, std::size_t size) override {
    record(data, size);
    receiveDeadline_ = Clock::now() + options_.receiveTimeout;
    uint64_t line = line_.generation();
    std::size_t i = 0;
    while (i < size && line == line_.generation()) {
      if (assembler_.inBlock()) {
        i += assembler_.feedBlock(data + i, size - i);
        if (assembler_.blockComplete()) finishBlock();
        continue;
      }
      switch (assembler_.feed(data[i++])) {
        case RequestAssembler::Event::None:
          break;
        case RequestAssembler::Event::LineFeed:
          register_.feedLine();
          break;
        case RequestAssembler::Event::Frame:
          if (lineSpeedMatches()) {
            handleFrame(assembler_.frame());
          } else {
            answerGarbled(assembler_.frame());
          }
          break;
        case RequestAssembler::Event::Overflow: {
          Request request;
          request.frame = assembler_.frame();
          request.frameError = errors::kFrameTooLong;
          refuseFrame(request);
          break;
        }
      }
    }
  }

  bool lineSpeedMatches() const {
    const int own = baudRate_;
    if (own == 0) return true;
    return line_.runsAt(own);
  }

  // The line runs at another speed than the printer: the request arrives as noise, so nothing
  // is carried out, and the refusal goes back as noise too.
  // Like any malformed request it takes the oldest fault; what that leaves of the reply goes
  // out garbled.
  void answerGarbled(const std::vector<uint8_t>& frame) {
    Request request;
    request.frame = frame;
    request.frameError = errors::kMalformedFrame;
    PlannedFault planned = faults_.takeFor(request);
    addRequest(request);
    Reply reply;
    reply.errorCode = request.frameError;
    Fault& fault = planned.fault;
    fault.raw = garbled(fault.raw ? *fault.raw : encode(echoOf(frame), reply, fault));
    sendReply(echoOf(frame), reply, fault);
    cutPowerIfPlanned(planned);
  }

  void handleFrame(const std::vector<uint8_t>& frame) {
    Request request = decodeRequest(frame);
    if (request.frameError != 0) {
      refuseFrame(request);
      return;
    }
    PlannedFault planned = faults_.takeFor(request);
    auto blockBytes = blockTransferBytes(request);
    if (!blockBytes) {
      answer(request, dispatch(request), planned);
      return;
    }
    blockPlan_ = std::move(planned);
    if (!acknowledge(blockPlan_.fault)) {
      addRequest(request);
      cutPowerIfPlanned(blockPlan_);
      return;
    }
    blockRequest_ = std::move(request);
    assembler_.expectBlock(*blockBytes, options_.maxBlockBytes);
    if (assembler_.blockComplete()) finishBlock();
  }

  void refuseFrame(const Request& request) {
    const PlannedFault planned = faults_.takeFor(request);
    addRequest(request);
    const Reply reply = register_.refusal(request.frameError);
    sendReply(echoOf(request.frame), reply, planned.fault);
    cutPowerIfPlanned(planned);
  }

  void finishBlock() {
    bool truncated = assembler_.blockTruncated();
    blockRequest_.blockData = assembler_.takeBlock();
    Reply reply = truncated ? register_.refusal(errors::kBlockTooLarge) : dispatch(blockRequest_);
    answer(blockRequest_, reply, blockPlan_);
  }

  // A frame or block transfer that stalled: the device resets its receiver and answers nothing.
  void receiveTimedOut() override {
    if (assembler_.inBlock()) {
      blockRequest_.blockData = assembler_.takeBlock();
      addRequest(blockRequest_);
      assembler_.reset();
      cutPowerIfPlanned(blockPlan_);
      return;
    }
    assembler_.reset();
  }

  Reply dispatch(const Request& request) {
    const std::size_t linesBefore = paper_.lines();
    Reply reply = register_.dispatch(request);
    printedLines_ = paper_.lines() - linesBefore;
    return reply;
  }

  void answer(const Request& request, const Reply& reply, const PlannedFault& planned) {
    addRequest(request);
    pace(request, reply);
    sendReply(echoOf(request.frame), reply, planned.fault);
    cutPowerIfPlanned(planned);
  }

  // A scripted power cut comes once its request has been dealt with: answered, refused, or
  // dropped with a block transfer that stalled or was never acknowledged.
  void cutPowerIfPlanned(const PlannedFault& planned) {
    if (planned.powerCutAfter) powerCut();
  }

  // The power goes between two requests. What the register keeps is what the state file already
  // holds: it is written after every command, before the reply.
  void powerCut() {
    if (options_.onPowerCut) options_.onPowerCut();
    line_.goDark();
    assembler_.reset();
  }

  // The time a real device would take: both frames on the line, and the printing.
  void pace(const Request& request, const Reply& reply) {
    if (options_.paceBaud <= 0) return;
    wire::ReplyFrame frame;
    frame.errorCode = reply.errorCode;
    frame.fields = reply.fields;
    frame.rawPayload = reply.rawPayload;
    const std::size_t bytes =
        request.frame.size() + request.blockData.size() + wire::encodeReply(frame).size();
    const auto onLine =
        std::chrono::microseconds(static_cast<int64_t>(bytes) * 10 * 1'000'000 / options_.paceBaud);
    const auto printing = options_.lineTime * static_cast<int64_t>(printedLines_);
    printedLines_ = 0;
    line_.waitForStop(std::chrono::duration_cast<milliseconds>(onLine + printing));
  }

  bool acknowledge(const Fault& fault) {
    if (fault.noAck) return false;
    if (fault.ackDelay.count() > 0 && line_.waitForStop(fault.ackDelay)) return false;
    std::vector<uint8_t> bytes = fault.ackGarbage;
    bytes.push_back(wire::kAck);
    return line_.writeAll(bytes);
  }

  void sendReply(const Echo& echo, const Reply& reply, const Fault& fault) {
    const milliseconds delay = fault.delay + busy_.load();
    if (delay.count() > 0 && line_.waitForStop(delay)) return;
    if (fault.hangUp) {
      hangUp(fault.replugAfter);
      return;
    }
    if (fault.silence || reply.noReply) return;
    std::vector<uint8_t> frame = fault.raw ? *fault.raw : encode(echo, reply, fault);
    if (fault.cutAfter && *fault.cutAfter < frame.size()) frame.resize(*fault.cutAfter);
    std::vector<uint8_t> bytes = fault.noise;
    bytes.insert(bytes.end(), frame.begin(), frame.end());
    line_.writeAll(bytes);
  }

  static std::vector<uint8_t> encode(const Echo& echo, const Reply& reply, const Fault& fault) {
    wire::ReplyFrame frame;
    frame.packetId = fault.packetId.value_or(echo.packetId);
    frame.firstCommandChar = fault.firstCommandChar.value_or(echo.first);
    frame.secondCommandChar = fault.secondCommandChar.value_or(echo.second);
    frame.errorCode = fault.errorCode.value_or(reply.errorCode);
    frame.fields = reply.fields;
    frame.rawPayload = reply.rawPayload;
    if (fault.overlongPayload) frame.rawPayload = overlongPayload(*fault.overlongPayload);
    frame.lowerCaseHex = fault.lowerCaseHex;
    frame.badChecksum = fault.badChecksum;
    return wire::encodeReply(frame);
  }

  // The cable is pulled and plugged back: the client's open line hangs up (POLLHUP, EIO), and
  // the device comes back on a fresh line, which the symlink (if any) now names.
  void hangUp(milliseconds pause) {
    line_.hangUp(pause);
    assembler_.reset();
  }

  void record(const uint8_t* data, std::size_t size) { transcript_.record(data, size); }
  void addRequest(const Request& request) { transcript_.addRequest(request); }

  const Options options_;

  // The parts. Each one that other threads share guards itself with one lock of its own; the
  // device takes none.
  Paper paper_;
  CashRegister register_;  // built before the line: a bad state file opens no line
  FaultPlan faults_;
  Transcript transcript_{options_.transcriptBytes, options_.transcriptRequests};
  Line line_;

  // Set by tests, read by the device thread.
  std::atomic<milliseconds> busy_{milliseconds(0)};
  std::atomic<int> baudRate_{0};

  // Device thread only.
  std::size_t printedLines_ = 0;  // by the last command, for pacing
  RequestAssembler assembler_;
  Clock::time_point receiveDeadline_{};
  Request blockRequest_;
  PlannedFault blockPlan_;
};

// ---- VirtualPrinter ----

VirtualPrinter::VirtualPrinter(Options options)
    : device_(std::make_unique<Device>(std::move(options))) {}
VirtualPrinter::~VirtualPrinter() = default;

const std::string& VirtualPrinter::portPath() const {
  return device_->line().portPath();
}
std::string VirtualPrinter::currentSlavePath() const {
  return device_->line().currentSlavePath();
}
void VirtualPrinter::start() {
  device_->start();
}
void VirtualPrinter::stop() {
  device_->line().stop();
}
bool VirtualPrinter::running() const {
  return device_->line().running();
}

void VirtualPrinter::setHandler(uint8_t command, Handler handler) {
  device_->cashRegister().setHandler(command, std::move(handler));
}
void VirtualPrinter::resetHandler(uint8_t command) {
  setHandler(command, nullptr);
}
void VirtualPrinter::setReply(uint8_t command, Reply reply) {
  setHandler(command, [reply = std::move(reply)](const Request&) { return reply; });
}
void VirtualPrinter::setPayload(uint8_t command, std::vector<std::string> fields) {
  Reply reply;
  reply.fields = std::move(fields);
  setReply(command, std::move(reply));
}

void VirtualPrinter::pushFault(Fault fault) {
  device_->faults().push(std::move(fault));
}
void VirtualPrinter::clearFaults() {
  device_->faults().clear();
}
std::size_t VirtualPrinter::pendingFaults() const {
  return device_->faults().pending();
}

void VirtualPrinter::loseReply(uint8_t command, std::optional<std::size_t> cutAfter) {
  device_->faults().loseReply(command, cutAfter);
}
void VirtualPrinter::paperOutAfter(std::size_t lines) {
  device_->cashRegister().paperOutAfter(lines);
}
void VirtualPrinter::loadPaper() {
  withModel(Mechanism::loadPaper);
}
void VirtualPrinter::openCoverAfter(std::size_t lines) {
  device_->cashRegister().openCoverAfter(lines);
}
void VirtualPrinter::closeCover() {
  withModel(Mechanism::closeCover);
}
void VirtualPrinter::setBusy(milliseconds delay) {
  device_->setBusy(delay);
}
void VirtualPrinter::setBaudRate(int baud) {
  device_->setBaudRate(baud);
}
void VirtualPrinter::unplug(milliseconds pause) {
  device_->unplug(pause);
}
void VirtualPrinter::powerCutAfter(std::size_t requests) {
  device_->powerCutAfter(requests);
}
uint8_t VirtualPrinter::keypadDocument(bool leaveOpen) {
  return device_->cashRegister().keypadDocument(leaveOpen);
}

std::vector<uint8_t> VirtualPrinter::received() const {
  return device_->transcript().received();
}
std::vector<Request> VirtualPrinter::requests() const {
  return device_->transcript().requests();
}
std::size_t VirtualPrinter::requestCount() const {
  return device_->transcript().requestCount();
}
bool VirtualPrinter::waitForRequests(std::size_t count, milliseconds timeout) const {
  return device_->transcript().waitForRequests(count, timeout);
}
bool VirtualPrinter::waitForReceived(std::size_t bytes, milliseconds timeout) const {
  return device_->transcript().waitForReceived(bytes, timeout);
}
void VirtualPrinter::clearTranscript() {
  device_->transcript().clear();
}

std::string VirtualPrinter::paper() const {
  return device_->paper().text();
}
std::string VirtualPrinter::rawPaper() const {
  return device_->paper().rawText();
}
void VirtualPrinter::clearPaper() {
  device_->paper().clear();
}

void VirtualPrinter::withModel(const std::function<void(RegisterModel&)>& fn) {
  device_->cashRegister().withModel(fn);
}

}  // namespace varek::sim
