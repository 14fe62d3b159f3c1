// SPDX-License-Identifier: LGPL-2.1-or-later
// What the virtual printer received, for tests to read and wait on: the bytes
// off the line and the requests made of them, both bounded (the oldest are
// dropped), with running totals that only a clear resets.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "varek_sim/virtual_printer.h"

namespace varek::sim {

class Transcript {
 public:
  Transcript(std::size_t maxBytes, std::size_t maxRequests)
      : maxBytes_(maxBytes), maxRequests_(maxRequests) {}

  // The device thread adds what it receives.
  void record(const uint8_t* data, std::size_t size);
  void addRequest(const Request& request);

  std::vector<uint8_t> received() const;
  std::vector<Request> requests() const;
  std::size_t requestCount() const;
  bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
  bool waitForReceived(std::size_t bytes, std::chrono::milliseconds timeout) const;
  void clear();

 private:
  const std::size_t maxBytes_;
  const std::size_t maxRequests_;
  // Guards the four below: the device thread writes them, test threads read and wait on them.
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<uint8_t> received_;
  std::deque<Request> requests_;
  std::size_t receivedTotal_ = 0;
  std::size_t requestTotal_ = 0;
};

}  // namespace varek::sim
