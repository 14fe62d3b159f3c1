// SPDX-License-Identifier: LGPL-2.1-or-later
// The bound on concurrent HTTP connections. Each connection the HTTP library accepts holds a
// thread for as long as it is open (idle keep-alive included), so the number of connections is
// the number of threads: at most `limit` are served at once. A connection over the limit is not
// dropped (the library hands it over with its socket, which only running it closes) but served
// on one of a few refusal threads, where every request gets 503 and the connection is closed.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace varekd {

class ConnectionLimit final : public httplib::TaskQueue {
 public:
  explicit ConnectionLimit(size_t limit);
  ~ConnectionLimit() override;
  ConnectionLimit(const ConnectionLimit&) = delete;
  ConnectionLimit& operator=(const ConnectionLimit&) = delete;

  // Called by the accept loop with each accepted connection. Waits only while the limit is
  // reached and the refusal threads are all busy as well.
  void enqueue(std::function<void()> connection) override;
  // Serves the connections already handed over, then ends the threads.
  void shutdown() override;

  // True on a thread serving a connection that came over the limit.
  static bool overLimit();

 private:
  // Threads and the connections handed to them, never more than there are threads.
  struct Lane {
    size_t held = 0;
    std::deque<std::function<void()>> waiting;
    std::condition_variable ready;
    std::vector<std::thread> threads;
  };

  void start(Lane& lane, size_t threads, bool refusal);
  void serve(Lane& lane, bool refusal);
  void noteRefusal();

  std::mutex mutex_;
  std::condition_variable room_;  // a lane can take a connection again
  bool stopping_ = false;
  Lane served_;
  Lane refused_;
  size_t refusedSinceNote_ = 0;
  std::chrono::steady_clock::time_point lastNote_{};
};

// The answer to every request on a connection over the limit: 503 "too-many-connections" with
// Retry-After, and the connection closed once it is written.
void refuseOverLimit(httplib::Response& res);

}  // namespace varekd
