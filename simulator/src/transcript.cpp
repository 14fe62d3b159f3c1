// SPDX-License-Identifier: LGPL-2.1-or-later
#include "transcript.h"

namespace varek::sim {

// Past maxBytes_, only the newest maxBytes_/2 bytes are kept: with a limit of 1000 and 1010 bytes
// held, the oldest 510 go. receivedTotal_ still counts every byte, so waits measure bytes
// received, not bytes kept.
void Transcript::record(const uint8_t* data, std::size_t size) {
  std::lock_guard lock(mutex_);
  received_.insert(received_.end(), data, data + size);
  if (received_.size() > maxBytes_)
    received_.erase(received_.begin(),
                    received_.end() - static_cast<std::ptrdiff_t>(maxBytes_ / 2));
  receivedTotal_ += size;
  changed_.notify_all();
}

// requestTotal_ also counts dropped requests, and requestCount returns it rather than the number
// held.
void Transcript::addRequest(const Request& request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(request);
  while (requests_.size() > maxRequests_) requests_.pop_front();
  ++requestTotal_;
  changed_.notify_all();
}

std::vector<uint8_t> Transcript::received() const {
  std::lock_guard lock(mutex_);
  return {received_.begin(), received_.end()};
}

std::vector<Request> Transcript::requests() const {
  std::lock_guard lock(mutex_);
  return {requests_.begin(), requests_.end()};
}

std::size_t Transcript::requestCount() const {
  std::lock_guard lock(mutex_);
  return requestTotal_;
}

// False only when the timeout passes before the total reaches count.
bool Transcript::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return requestTotal_ >= count; });
}

bool Transcript::waitForReceived(std::size_t bytes, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return receivedTotal_ >= bytes; });
}

// Later waits count again from zero.
void Transcript::clear() {
  std::lock_guard lock(mutex_);
  received_.clear();
  requests_.clear();
  receivedTotal_ = requestTotal_ = 0;
}

}  // namespace varek::sim
