// SPDX-License-Identifier: LGPL-2.1-or-later
// The shop faults scripted for the virtual printer: the queue of faults that
// received requests take in turn, the replies to lose by command, and the
// power cut counted in requests. Tests script them from their own threads;
// the device thread takes them as requests arrive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

#include "varek_sim/virtual_printer.h"

namespace varek::sim {

// What the plan holds for one received request: the fault its answer carries (a reply scripted
// to be lost folded in), and whether the power goes once the request has been dealt with.
struct PlannedFault {
  Fault fault;
  bool powerCutAfter = false;
};

class FaultPlan {
 public:
  void push(Fault fault);
  void clear();
  std::size_t pending() const;
  void loseReply(uint8_t command, std::optional<std::size_t> cutAfter);
  void powerCutAfter(std::size_t requests);

  // Every request the device receives goes through here once, well-formed or not (a bare line
  // feed is no request): it takes the oldest queued fault, a well-formed one also the reply
  // scripted to be lost for its command, and it counts towards a scripted power cut.
  PlannedFault takeFor(const Request& request);

 private:
  mutable std::mutex mutex_;  // guards the three below: scripted by tests, taken by the device
  std::deque<Fault> faults_;
  std::map<uint8_t, std::deque<std::optional<std::size_t>>> lostReplies_;  // by command
  std::optional<std::size_t> powerCutIn_;  // requests left before the power goes
};

}  // namespace varek::sim
