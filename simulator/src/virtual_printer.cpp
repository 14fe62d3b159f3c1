// SPDX-License-Identifier: LGPL-2.1-or-later
#include "varek_sim/virtual_printer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "fault_plan.h"
#include "handlers.h"
#include "mechanism.h"
#include "pty.h"
#include "refusal_texts.h"
#include "request_assembler.h"
#include "sale_model.h"
#include "state_file.h"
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

// The termios speed constant of a rate in bits per second; B0 for a rate without one.
speed_t speedConstant(int baud) {
  static const std::pair<int, speed_t> kRates[] = {
      {1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},
      {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
      {230400, B230400}, {460800, B460800}, {921600, B921600},
  };
  for (const auto& [rate, constant] : kRates)
    if (rate == baud) return constant;
  return B0;
}

std::string overlongPayload(std::size_t bytes) {
  if (bytes == 0) return {};
  std::string payload(bytes - 1, 'X');
  payload.push_back(static_cast<char>(wire::kFieldSeparator));
  return payload;
}

}  // namespace

class VirtualPrinter::Device {
 public:
  explicit Device(Options options)
      : options_(std::move(options)),
        paper_(options_.paperFile, options_.rawPaperFile, options_.paperBytes) {
    model_ = RegisterModel::factoryDefaults();
    if (!options_.stateFile.empty()) {
      stateFile_ = std::make_unique<StateFile>(options_.stateFile);
      stateFile_->load(model_);
    }
    DeviceContext context{model_, paper_};
    context_ = std::make_unique<DeviceContext>(context);
    registerAllHandlers(defaults_, *context_);
    baudRate_ = options_.baudRate;
    stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd_ < 0) throw std::system_error(errno, std::system_category(), "eventfd");
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
      close(stopFd_);
      throw std::system_error(errno, std::system_category(), "eventfd");
    }
    try {
      pty_ = openPty();
      firstSlavePath_ = pty_.slavePath;
      if (!options_.linkPath.empty()) pointLink(options_.linkPath, pty_.slavePath);
    } catch (...) {
      closePty(pty_);
      close(stopFd_);
      close(wakeFd_);
      throw;
    }
  }

  ~Device() {
    stop();
    if (!options_.linkPath.empty()) removeLinkTo(options_.linkPath, currentSlavePath());
    closePty(pty_);
    close(stopFd_);
    close(wakeFd_);
  }

  const std::string& portPath() const {
    return options_.linkPath.empty() ? firstSlavePath_ : options_.linkPath;
  }

  std::string currentSlavePath() const {
    std::lock_guard lock(ptyMutex_);
    return pty_.slavePath;
  }

  void start() {
    if (thread_.joinable()) return;
    drainStop();
    thread_ = std::thread([this] { run(); });
  }

  void stop() {
    if (!thread_.joinable()) return;
    uint64_t one = 1;
    while (write(stopFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread_.join();
    drainStop();
  }

  bool running() const { return thread_.joinable(); }

  // Shop faults.
  void loseReply(uint8_t command, std::optional<std::size_t> cutAfter) {
    faults_.loseReply(command, cutAfter);
  }
  void paperOutAfter(std::size_t lines) {
    withModel([&](RegisterModel& model) { mechanism_.paperOutAfter(lines, model, paper_); });
  }
  void openCoverAfter(std::size_t lines) {
    withModel([&](RegisterModel& model) { mechanism_.coverOpenAfter(lines, model, paper_); });
  }
  void setBusy(milliseconds delay) { busy_ = delay; }
  void setBaudRate(int baud) { baudRate_ = baud; }
  void unplug(milliseconds pause) {
    post([this, pause] { hangUp(pause); });
  }
  uint8_t keypadDocument(bool leaveOpen) {
    uint8_t refused = 0;
    withModel([&](RegisterModel&) {
      SaleModel sale(*context_);
      Reply reply = sale.open({static_cast<int>(DocumentKind::Service), 1, "KEYPAD", 0});
      if (reply.errorCode == 0) reply = sale.printText("MADE AT THE REGISTER");
      if (reply.errorCode == 0 && !leaveOpen) reply = sale.close();
      refused = reply.errorCode;
    });
    return refused;
  }
  void powerCutAfter(std::size_t requests) {
    if (requests == 0) {
      post([this] { powerCut(); });
      return;
    }
    faults_.powerCutAfter(requests);
  }

  // Handlers.
  void setHandler(uint8_t command, Handler handler) {
    std::lock_guard lock(handlersMutex_);
    overrides_[command] = std::move(handler);
  }
  void resetHandler(uint8_t command) { setHandler(command, nullptr); }

  // Faults.
  void pushFault(Fault fault) { faults_.push(std::move(fault)); }
  void clearFaults() { faults_.clear(); }
  std::size_t pendingFaults() const { return faults_.pending(); }

  // Transcript.
  std::vector<uint8_t> received() const { return transcript_.received(); }
  std::vector<Request> requests() const { return transcript_.requests(); }
  std::size_t requestCount() const { return transcript_.requestCount(); }
  bool waitForRequests(std::size_t count, milliseconds timeout) const {
    return transcript_.waitForRequests(count, timeout);
  }
  bool waitForReceived(std::size_t bytes, milliseconds timeout) const {
    return transcript_.waitForReceived(bytes, timeout);
  }
  void clearTranscript() { transcript_.clear(); }

  Paper& paper() { return paper_; }

  void withModel(const std::function<void(RegisterModel&)>& fn) {
    std::lock_guard lock(modelMutex_);
    fn(model_);
    if (stateFile_) stateFile_->save(model_);
  }

 private:
  // Runs fn on the device thread between two requests.
  void post(std::function<void()> fn) {
    {
      std::lock_guard lock(postedMutex_);
      posted_.push_back(std::move(fn));
    }
    uint64_t one = 1;
    while (write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }

  // ---- the device thread ----

  void runPosted() {
    uint64_t value = 0;
    while (read(wakeFd_, &value, sizeof value) > 0) {
    }
    std::deque<std::function<void()>> actions;
    {
      std::lock_guard lock(postedMutex_);
      actions.swap(posted_);
    }
    for (auto& action : actions)
      if (!dark_) action();
  }

  void run() {
    std::array<uint8_t, 4096> buffer{};
    while (!dark_) {
      std::array<pollfd, 3> fds{
          {{pty_.master, POLLIN, 0}, {stopFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}}};
      int rc = poll(fds.data(), fds.size(), pollTimeout());
      if (rc < 0 && errno == EINTR) continue;
      if (rc < 0 || fds[1].revents != 0) return;
      if (fds[2].revents != 0) {
        runPosted();
        continue;
      }
      if (rc == 0) {
        abandonPartial();
        continue;
      }
      ssize_t got =
          (fds[0].revents & POLLIN) ? read(pty_.master, buffer.data(), buffer.size()) : -1;
      if (got > 0) {
        process(buffer.data(), static_cast<std::size_t>(got));
        continue;
      }
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      // Hang-up or error on the line: wait a little instead of spinning on a poll that returns
      // at once.
      if (waitForStop(milliseconds(100))) return;
    }
  }

  int pollTimeout() const {
    if (!assembler_.busy()) return -1;
    auto left = std::chrono::duration_cast<milliseconds>(receiveDeadline_ - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) + 1 : 0;
  }

  // True when stop() was called during the wait.
  bool waitForStop(milliseconds duration) {
    auto deadline = Clock::now() + duration;
    while (true) {
      auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      pollfd fd{stopFd_, POLLIN, 0};
      int rc = poll(&fd, 1, static_cast<int>(left.count()));
      if (rc > 0) return true;
      if (rc < 0 && errno != EINTR) return false;
    }
  }

  void drainStop() {
    uint64_t value = 0;
    while (read(stopFd_, &value, sizeof value) > 0) {
    }
  }

  void process(const uint8_t* data, std::size_t size) {
    record(data, size);
    receiveDeadline_ = Clock::now() + options_.receiveTimeout;
    uint64_t line = lineGeneration_;
    std::size_t i = 0;
    while (i < size && line == lineGeneration_) {
      if (assembler_.inBlock()) {
        i += assembler_.feedBlock(data + i, size - i);
        if (assembler_.blockComplete()) finishBlock();
        continue;
      }
      switch (assembler_.feed(data[i++])) {
        case RequestAssembler::Event::None:
          break;
        case RequestAssembler::Event::LineFeed:
          feedLine();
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

  void feedLine() {
    std::lock_guard lock(modelMutex_);
    mechanism_.run(model_, paper_, false, [this] {
      paper_.feedLine();
      return Reply{};
    });
    if (stateFile_) stateFile_->save(model_);
  }

  bool lineSpeedMatches() const {
    const int own = baudRate_;
    if (own == 0) return true;
    termios line{};
    if (tcgetattr(pty_.slave, &line) != 0) return true;
    return cfgetospeed(&line) == speedConstant(own);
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

  // A refusal before any handler ran (a broken frame, an unknown command, a block too large),
  // kept for the extended error query like every other.
  Reply refusal(uint8_t code) {
    std::lock_guard lock(modelMutex_);
    recordRefusal(model_, code, false);
    if (stateFile_) stateFile_->save(model_);
    return Reply{code, {}, false, {}};
  }

  void refuseFrame(const Request& request) {
    const PlannedFault planned = faults_.takeFor(request);
    addRequest(request);
    const Reply reply = refusal(request.frameError);
    sendReply(echoOf(request.frame), reply, planned.fault);
    cutPowerIfPlanned(planned);
  }

  void finishBlock() {
    bool truncated = assembler_.blockTruncated();
    blockRequest_.blockData = assembler_.takeBlock();
    Reply reply = truncated ? refusal(errors::kBlockTooLarge) : dispatch(blockRequest_);
    answer(blockRequest_, reply, blockPlan_);
  }

  // A frame or block transfer that stalled: the device resets its receiver and answers nothing.
  void abandonPartial() {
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
    Handler handler;
    {
      std::lock_guard lock(handlersMutex_);
      handler =
          overrides_[request.command] ? overrides_[request.command] : defaults_[request.command];
    }
    if (!handler) return refusal(errors::kUnknownCommand);
    std::lock_guard lock(modelMutex_);
    const DeviceInfo& device = model_.device;
    const auto lastErrorBefore = std::pair(device.lastErrorCode, device.lastErrorText);
    const std::size_t linesBefore = paper_.lines();
    Reply reply;
    try {
      reply = mechanism_.run(model_, paper_, isDocumentCommand(request.command),
                             [&] { return handler(request); });
      reply = applyBatchMode(model_, request.command, reply);
    } catch (const std::exception&) {
      reply = Reply{errors::kInternalFault, {}, false, {}};
    }
    recordRefusal(model_, reply.errorCode,
                  lastErrorBefore != std::pair(device.lastErrorCode, device.lastErrorText));
    // Kept before the reply goes out, as a register writes its memory before it confirms.
    if (stateFile_) stateFile_->save(model_);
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
    {
      std::lock_guard lock(ptyMutex_);
      closePty(pty_);
      pty_.slavePath.clear();
    }
    if (!options_.linkPath.empty()) unlink(options_.linkPath.c_str());
    ++lineGeneration_;
    assembler_.reset();
    dark_ = true;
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
    waitForStop(std::chrono::duration_cast<milliseconds>(onLine + printing));
  }

  bool acknowledge(const Fault& fault) {
    if (fault.noAck) return false;
    if (fault.ackDelay.count() > 0 && waitForStop(fault.ackDelay)) return false;
    std::vector<uint8_t> bytes = fault.ackGarbage;
    bytes.push_back(wire::kAck);
    return writeAll(bytes);
  }

  void sendReply(const Echo& echo, const Reply& reply, const Fault& fault) {
    const milliseconds delay = fault.delay + busy_.load();
    if (delay.count() > 0 && waitForStop(delay)) return;
    if (fault.hangUp) {
      hangUp(fault.replugAfter);
      return;
    }
    if (fault.silence || reply.noReply) return;
    std::vector<uint8_t> frame = fault.raw ? *fault.raw : encode(echo, reply, fault);
    if (fault.cutAfter && *fault.cutAfter < frame.size()) frame.resize(*fault.cutAfter);
    std::vector<uint8_t> bytes = fault.noise;
    bytes.insert(bytes.end(), frame.begin(), frame.end());
    writeAll(bytes);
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

  // Writes everything or gives up after the write time-out (a client that stopped reading).
  bool writeAll(const std::vector<uint8_t>& bytes) {
    auto deadline = Clock::now() + options_.writeTimeout;
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = write(pty_.master, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) return false;
      auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      std::array<pollfd, 2> fds{{{pty_.master, POLLOUT, 0}, {stopFd_, POLLIN, 0}}};
      int rc = poll(fds.data(), fds.size(), static_cast<int>(left.count()));
      if (rc < 0 && errno != EINTR) return false;
      if (rc > 0 && fds[1].revents != 0) return false;
    }
    return true;
  }

  // The cable is pulled and plugged back: the client's open line hangs up (POLLHUP, EIO), and
  // the device comes back on a fresh line, which the symlink (if any) now names. With a pause,
  // the line and its link are gone until the cable is plugged back.
  void hangUp(milliseconds pause) {
    if (pause.count() > 0) {
      {
        std::lock_guard lock(ptyMutex_);
        closePty(pty_);
      }
      if (!options_.linkPath.empty()) removeLinkTo(options_.linkPath, currentSlavePath());
      ++lineGeneration_;
      assembler_.reset();
      if (waitForStop(pause)) return;
    }
    PtyPair fresh;
    try {
      fresh = openPty();
    } catch (const std::system_error&) {
      fresh = PtyPair{};
    }
    // The link moves to the new line before the old one hangs up, so a client
    // that reconnects as soon as it sees the hang-up finds the new line.
    if (fresh.master >= 0 && !options_.linkPath.empty()) {
      try {
        pointLink(options_.linkPath, fresh.slavePath);
      } catch (const std::system_error&) {
      }
    }
    {
      std::lock_guard lock(ptyMutex_);
      closePty(pty_);
      pty_ = fresh;
    }
    ++lineGeneration_;
    assembler_.reset();
  }

  void record(const uint8_t* data, std::size_t size) { transcript_.record(data, size); }
  void addRequest(const Request& request) { transcript_.addRequest(request); }

  Options options_;
  Paper paper_;

  // Guards the register model, its state file and the mechanism: the device thread carries out
  // commands on them while tests read and change them (withModel).
  mutable std::mutex modelMutex_;
  RegisterModel model_;
  std::unique_ptr<StateFile> stateFile_;  // set when the state is kept across restarts
  std::unique_ptr<DeviceContext> context_;

  // Guards the handlers: tests replace them while the device thread dispatches.
  mutable std::mutex handlersMutex_;
  HandlerTable defaults_;
  std::array<Handler, 256> overrides_;

  FaultPlan faults_;  // has its own lock
  std::atomic<milliseconds> busy_{milliseconds(0)};
  std::size_t printedLines_ = 0;  // by the last command, for pacing
  std::atomic<int> baudRate_{0};
  Mechanism mechanism_;  // guarded by modelMutex_

  std::mutex postedMutex_;  // guards posted_: other threads post, the device thread runs them
  std::deque<std::function<void()>> posted_;  // run on the device thread between requests
  int wakeFd_ = -1;

  Transcript transcript_{options_.transcriptBytes, options_.transcriptRequests};  // own lock

  mutable std::mutex ptyMutex_;  // guards pty_ against readers on other threads
  PtyPair pty_;
  std::string firstSlavePath_;
  int stopFd_ = -1;
  std::thread thread_;

  // Device thread only.
  RequestAssembler assembler_;
  Clock::time_point receiveDeadline_{};
  Request blockRequest_;
  PlannedFault blockPlan_;
  uint64_t lineGeneration_ = 0;
  bool dark_ = false;  // the power is off: the device thread has ended
};

// ---- Fault constructors ----

namespace {
template <typename Member, typename Value>
Fault faultWith(Member Fault::*member, Value value) {
  Fault fault;
  fault.*member = std::move(value);
  return fault;
}
}  // namespace

Fault Fault::Delay(milliseconds ms) {
  return faultWith(&Fault::delay, ms);
}
Fault Fault::Noise(std::vector<uint8_t> bytes) {
  return faultWith(&Fault::noise, std::move(bytes));
}
Fault Fault::WrongPacketId(uint8_t id) {
  return faultWith(&Fault::packetId, std::optional(id));
}
Fault Fault::WrongFirstChar(char c) {
  return faultWith(&Fault::firstCommandChar, std::optional(c));
}
Fault Fault::WrongSecondChar(char c) {
  return faultWith(&Fault::secondCommandChar, std::optional(c));
}
Fault Fault::BadChecksum() {
  return faultWith(&Fault::badChecksum, true);
}
Fault Fault::LowerCaseHex() {
  return faultWith(&Fault::lowerCaseHex, true);
}
Fault Fault::DeviceError(uint8_t code) {
  return faultWith(&Fault::errorCode, std::optional(code));
}
Fault Fault::Silence() {
  return faultWith(&Fault::silence, true);
}
Fault Fault::CutOff(std::size_t bytes) {
  return faultWith(&Fault::cutAfter, std::optional(bytes));
}
Fault Fault::OverlongReply(std::size_t payloadBytes) {
  return faultWith(&Fault::overlongPayload, std::optional(payloadBytes));
}
Fault Fault::Raw(std::vector<uint8_t> bytes) {
  return faultWith(&Fault::raw, std::optional(std::move(bytes)));
}
Fault Fault::HangUp() {
  return faultWith(&Fault::hangUp, true);
}
Fault Fault::Unplug(milliseconds pause) {
  Fault fault = HangUp();
  fault.replugAfter = pause;
  return fault;
}
Fault Fault::AckDelay(milliseconds ms) {
  return faultWith(&Fault::ackDelay, ms);
}
Fault Fault::AckGarbage(std::vector<uint8_t> bytes) {
  return faultWith(&Fault::ackGarbage, std::move(bytes));
}
Fault Fault::NoAck() {
  return faultWith(&Fault::noAck, true);
}

// ---- VirtualPrinter ----

VirtualPrinter::VirtualPrinter(Options options)
    : device_(std::make_unique<Device>(std::move(options))) {}
VirtualPrinter::~VirtualPrinter() = default;

const std::string& VirtualPrinter::portPath() const {
  return device_->portPath();
}
std::string VirtualPrinter::currentSlavePath() const {
  return device_->currentSlavePath();
}
void VirtualPrinter::start() {
  device_->start();
}
void VirtualPrinter::stop() {
  device_->stop();
}
bool VirtualPrinter::running() const {
  return device_->running();
}

void VirtualPrinter::setHandler(uint8_t command, Handler handler) {
  device_->setHandler(command, std::move(handler));
}
void VirtualPrinter::resetHandler(uint8_t command) {
  device_->resetHandler(command);
}
void VirtualPrinter::setReply(uint8_t command, Reply reply) {
  device_->setHandler(command, [reply = std::move(reply)](const Request&) { return reply; });
}
void VirtualPrinter::setPayload(uint8_t command, std::vector<std::string> fields) {
  Reply reply;
  reply.fields = std::move(fields);
  setReply(command, std::move(reply));
}

void VirtualPrinter::pushFault(Fault fault) {
  device_->pushFault(std::move(fault));
}
void VirtualPrinter::clearFaults() {
  device_->clearFaults();
}
std::size_t VirtualPrinter::pendingFaults() const {
  return device_->pendingFaults();
}

void VirtualPrinter::loseReply(uint8_t command, std::optional<std::size_t> cutAfter) {
  device_->loseReply(command, cutAfter);
}
void VirtualPrinter::paperOutAfter(std::size_t lines) {
  device_->paperOutAfter(lines);
}
void VirtualPrinter::loadPaper() {
  device_->withModel(Mechanism::loadPaper);
}
void VirtualPrinter::openCoverAfter(std::size_t lines) {
  device_->openCoverAfter(lines);
}
void VirtualPrinter::closeCover() {
  device_->withModel(Mechanism::closeCover);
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
  return device_->keypadDocument(leaveOpen);
}

std::vector<uint8_t> VirtualPrinter::received() const {
  return device_->received();
}
std::vector<Request> VirtualPrinter::requests() const {
  return device_->requests();
}
std::size_t VirtualPrinter::requestCount() const {
  return device_->requestCount();
}
bool VirtualPrinter::waitForRequests(std::size_t count, milliseconds timeout) const {
  return device_->waitForRequests(count, timeout);
}
bool VirtualPrinter::waitForReceived(std::size_t bytes, milliseconds timeout) const {
  return device_->waitForReceived(bytes, timeout);
}
void VirtualPrinter::clearTranscript() {
  device_->clearTranscript();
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
  device_->withModel(fn);
}

}  // namespace varek::sim
