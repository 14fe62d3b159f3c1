// SPDX-License-Identifier: LGPL-2.1-or-later
#include "fault_plan.h"

#include <utility>

namespace varek::sim {

using std::chrono::milliseconds;

// ---- Fault constructors ----

namespace {
// Builds a default Fault and sets the one member named by the pointer-to-member, so each factory
// below yields a fault of exactly one kind.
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
// Starts from HangUp, so an unplug is a hang-up that also carries the pause before the cable comes
// back.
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

// Faults are taken from the front by takeFor: the first one pushed applies to the next received
// request, one fault per request.
void FaultPlan::push(Fault fault) {
  std::lock_guard lock(mutex_);
  faults_.push_back(std::move(fault));
}

void FaultPlan::clear() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

std::size_t FaultPlan::pending() const {
  std::lock_guard lock(mutex_);
  return faults_.size();
}

// Each call queues one more loss for the command, so two calls for 0x30 lose the replies of the
// next two well-formed 0x30 requests.
void FaultPlan::loseReply(uint8_t command, std::optional<std::size_t> cutAfter) {
  std::lock_guard lock(mutex_);
  lostReplies_[command].push_back(cutAfter);
}

// A later call replaces any count still pending.
void FaultPlan::powerCutAfter(std::size_t requests) {
  std::lock_guard lock(mutex_);
  powerCutIn_ = requests;
}

// The queued fault and a lost reply can both apply to one request; the lost reply is folded into
// the taken fault, not queued after it.
PlannedFault FaultPlan::takeFor(const Request& request) {
  std::lock_guard lock(mutex_);
  PlannedFault planned;
  if (!faults_.empty()) {
    planned.fault = std::move(faults_.front());
    faults_.pop_front();
  }
  // A request with a frame error leaves the scripted losses untouched, so a broken frame cannot
  // use one up.
  auto lost = request.frameError == 0 ? lostReplies_.find(request.command) : lostReplies_.end();
  if (lost != lostReplies_.end()) {
    const std::optional<std::size_t> cutAfter = lost->second.front();
    lost->second.pop_front();
    if (lost->second.empty()) lostReplies_.erase(lost);
    // With a cut, only the first bytes of the reply go out; without one, nothing goes out. The
    // empty per-command queue was erased above, so the map only holds commands with losses still
    // to come.
    if (cutAfter) {
      planned.fault.cutAfter = cutAfter;
    } else {
      planned.fault.silence = true;
    }
  }
  // Counts down once per request. After powerCutAfter(3), the third request takes it from 1 to 0,
  // gets the flag, and the count is reset so the cut happens once.
  if (powerCutIn_ && --*powerCutIn_ == 0) {
    powerCutIn_.reset();
    planned.powerCutAfter = true;
  }
  return planned;
}

}  // namespace varek::sim
