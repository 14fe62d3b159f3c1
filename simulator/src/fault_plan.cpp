// SPDX-License-Identifier: LGPL-2.1-or-later
#include "fault_plan.h"

#include <utility>

namespace varek::sim {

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

void FaultPlan::loseReply(uint8_t command, std::optional<std::size_t> cutAfter) {
  std::lock_guard lock(mutex_);
  lostReplies_[command].push_back(cutAfter);
}

void FaultPlan::powerCutAfter(std::size_t requests) {
  std::lock_guard lock(mutex_);
  powerCutIn_ = requests;
}

PlannedFault FaultPlan::takeFor(const Request& request) {
  std::lock_guard lock(mutex_);
  PlannedFault planned;
  if (!faults_.empty()) {
    planned.fault = std::move(faults_.front());
    faults_.pop_front();
  }
  auto lost = request.frameError == 0 ? lostReplies_.find(request.command) : lostReplies_.end();
  if (lost != lostReplies_.end()) {
    const std::optional<std::size_t> cutAfter = lost->second.front();
    lost->second.pop_front();
    if (lost->second.empty()) lostReplies_.erase(lost);
    if (cutAfter) {
      planned.fault.cutAfter = cutAfter;
    } else {
      planned.fault.silence = true;
    }
  }
  if (powerCutIn_ && --*powerCutIn_ == 0) {
    powerCutIn_.reset();
    planned.powerCutAfter = true;
  }
  return planned;
}

}  // namespace varek::sim
