// SPDX-License-Identifier: LGPL-2.1-or-later
#include "connection_limit.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

namespace varekd {

namespace {

// A refusal takes a moment for a client that sends its request at once; one that connects and
// sends nothing holds a refusal thread until the library's keep-alive time-out (5 s). When these
// threads are all busy too, the accept loop waits until a thread of either kind is free: the
// connections wait in the listening socket's backlog, and the next one may well be served.
constexpr size_t kRefusalThreads = 4;
constexpr auto kNoteInterval = std::chrono::minutes(1);  // refusals are logged this often at most

thread_local bool onRefusalThread = false;

}  // namespace

ConnectionLimit::ConnectionLimit(size_t limit) {
  start(served_, limit, false);
  start(refused_, kRefusalThreads, true);
}

ConnectionLimit::~ConnectionLimit() {
  shutdown();
}

void ConnectionLimit::start(Lane& lane, size_t threads, bool refusal) {
  for (size_t i = 0; i < threads; ++i)
    lane.threads.emplace_back([this, &lane, refusal] { serve(lane, refusal); });
}

bool ConnectionLimit::overLimit() {
  return onRefusalThread;
}

void ConnectionLimit::enqueue(std::function<void()> connection) {
  std::unique_lock lock(mutex_);
  room_.wait(lock, [this] {
    return served_.held < served_.threads.size() || refused_.held < refused_.threads.size();
  });
  Lane& lane = served_.held < served_.threads.size() ? served_ : refused_;
  if (&lane == &refused_) noteRefusal();
  ++lane.held;
  lane.waiting.push_back(std::move(connection));
  lane.ready.notify_one();
}

void ConnectionLimit::serve(Lane& lane, bool refusal) {
  onRefusalThread = refusal;
  for (;;) {
    std::function<void()> connection;
    {
      std::unique_lock lock(mutex_);
      lane.ready.wait(lock, [&] { return !lane.waiting.empty() || stopping_; });
      if (lane.waiting.empty()) return;
      connection = std::move(lane.waiting.front());
      lane.waiting.pop_front();
    }
    connection();  // serves the connection's requests and closes its socket
    {
      std::lock_guard lock(mutex_);
      --lane.held;
    }
    room_.notify_one();
  }
}

void ConnectionLimit::shutdown() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  served_.ready.notify_all();
  refused_.ready.notify_all();
  for (Lane* lane : {&served_, &refused_})
    for (auto& thread : lane->threads) thread.join();
}

// Called with the mutex held. The first refusal is logged at once; later ones are counted and
// logged with the next refusal a minute or more after the last line.
void ConnectionLimit::noteRefusal() {
  ++refusedSinceNote_;
  const auto now = std::chrono::steady_clock::now();
  if (lastNote_ != std::chrono::steady_clock::time_point{} && now - lastNote_ < kNoteInterval)
    return;
  std::fprintf(stderr,
               "varekd: refused %zu connection(s) with 503: %zu open, as many as "
               "--max-connections allows\n",
               refusedSinceNote_, served_.held);
  refusedSinceNote_ = 0;
  lastNote_ = now;
}

void refuseOverLimit(httplib::Response& res) {
  static const std::string body = nlohmann::json{
      {"error", "too-many-connections"},
      {"message", "the service has as many connections open as it may; try again in a moment"},
      {"field", ""}}.dump();
  res.status = 503;
  res.set_header("Retry-After", "1");
  res.set_header("Connection", "close");
  // The library keeps a connection open for as long as its client does, whatever the answer
  // says. A content provider that reports a failure once it has written the whole body is how a
  // handler makes it close the connection right after the answer.
  res.set_content_provider(body.size(), "application/json",
                           [](size_t offset, size_t length, httplib::DataSink& sink) {
                             sink.write(body.data() + offset, length);
                             return false;
                           });
}

}  // namespace varekd
