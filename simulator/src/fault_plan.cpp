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

Fault FaultPlan::takeFault() {
  std::lock_guard lock(mutex_);
  Fault fault;
  if (!faults_.empty()) {
    fault = std::move(faults_.front());
    faults_.pop_front();
  }
  return fault;
}

void FaultPlan::loseReplyIfScripted(uint8_t command, Fault& fault) {
  std::lock_guard lock(mutex_);
  auto found = lostReplies_.find(command);
  if (found == lostReplies_.end()) return;
  std::optional<std::size_t> cutAfter = found->second.front();
  found->second.pop_front();
  if (found->second.empty()) lostReplies_.erase(found);
  if (cutAfter) {
    fault.cutAfter = cutAfter;
  } else {
    fault.silence = true;
  }
}

bool FaultPlan::countTowardsPowerCut() {
  std::lock_guard lock(mutex_);
  if (!powerCutIn_ || --*powerCutIn_ > 0) return false;
  powerCutIn_.reset();
  return true;
}

}  // namespace varek::sim
