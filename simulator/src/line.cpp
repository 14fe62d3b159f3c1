// SPDX-License-Identifier: LGPL-2.1-or-later
#include "line.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>
#include <utility>

namespace varek::sim {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// The termios speed constant of a rate in bits per second; B0 for a rate without one.
speed_t speedConstant(int baud) {
  // Rates outside this table give B0, so runsAt reports a mismatch for them unless the line itself
  // is at B0.
  static const std::pair<int, speed_t> kRates[] = {
      {1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},
      {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
      {230400, B230400}, {460800, B460800}, {921600, B921600},
  };
  for (const auto& [rate, constant] : kRates)
    if (rate == baud) return constant;
  return B0;
}

}  // namespace

Line::Line(std::string linkPath, milliseconds writeTimeout)
    : linkPath_(std::move(linkPath)), writeTimeout_(writeTimeout) {
  // stopFd_ ends the thread and interrupts its waits, while wakeFd_ announces posted work; both
  // are non-blocking, so the drain loops stop once the counter is empty.
  stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stopFd_ < 0) throw std::system_error(errno, std::system_category(), "eventfd");
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Each failure closes everything opened before it, because the destructor does not run for a
  // throwing constructor.
  if (wakeFd_ < 0) {
    close(stopFd_);
    throw std::system_error(errno, std::system_category(), "eventfd");
  }
  try {
    pty_ = openPty();
    // portPath keeps returning this first path even after hangUp replaces pty_.
    firstSlavePath_ = pty_.slavePath;
    if (!linkPath_.empty()) pointLink(linkPath_, pty_.slavePath);
  } catch (...) {
    closePty(pty_);
    close(stopFd_);
    close(wakeFd_);
    throw;
  }
}

Line::~Line() {
  stop();
  if (!linkPath_.empty()) removeLinkTo(linkPath_, currentSlavePath());
  closePty(pty_);
  close(stopFd_);
  close(wakeFd_);
}

const std::string& Line::portPath() const {
  return linkPath_.empty() ? firstSlavePath_ : linkPath_;
}

std::string Line::currentSlavePath() const {
  std::lock_guard lock(mutex_);
  return pty_.slavePath;
}

void Line::start(LineListener& listener) {
  // A second start while running does nothing; draining clears a stop signal left over from
  // before, so the new thread does not exit at once.
  if (thread_.joinable()) return;
  listener_ = &listener;
  drainStop();
  thread_ = std::thread([this] { run(); });
}

void Line::stop() {
  if (!thread_.joinable()) return;
  uint64_t one = 1;
  // The counter is drained only after join, so the stop signal stays visible to every poll in the
  // thread until it exits.
  while (write(stopFd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
  thread_.join();
  drainStop();
}

bool Line::running() const {
  return thread_.joinable();
}

void Line::post(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    // Posted functions run later on the line's thread, in posting order; the wake is written after
    // the push, so runPosted cannot miss the new entry.
    posted_.push_back(std::move(fn));
  }
  uint64_t one = 1;
  while (write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

// ---- the line's thread ----

void Line::runPosted() {
  uint64_t value = 0;
  // The wake counter is cleared before the queue is taken, so a post that lands after the swap
  // leaves a fresh wake and runs on the next pass.
  while (read(wakeFd_, &value, sizeof value) > 0) {
  }
  std::deque<std::function<void()>> actions;
  {
    std::lock_guard lock(mutex_);
    actions.swap(posted_);
  }
  for (auto& action : actions)
    if (!dark_) action();
}

void Line::run() {
  std::array<uint8_t, 4096> buffer{};
  while (!dark_) {
    std::array<pollfd, 3> fds{
        {{pty_.master, POLLIN, 0}, {stopFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}}};
    int rc = poll(fds.data(), fds.size(), pollTimeout());
    if (rc < 0 && errno == EINTR) continue;
    // A stop signal wins over posted work and data, and any poll error other than EINTR ends the
    // thread.
    if (rc < 0 || fds[1].revents != 0) return;
    if (fds[2].revents != 0) {
      runPosted();
      continue;
    }
    if (rc == 0) {
      listener_->receiveTimedOut();
      continue;
    }
    ssize_t got = (fds[0].revents & POLLIN) ? read(pty_.master, buffer.data(), buffer.size()) : -1;
    if (got > 0) {
      listener_->received(buffer.data(), static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    // Hang-up or error on the line: wait a little instead of spinning on a poll that returns
    // at once.
    if (waitForStop(milliseconds(100))) return;
  }
}

int Line::pollTimeout() const {
  const auto deadline = listener_->receiveDeadline();
  if (!deadline) return -1;
  auto left = std::chrono::duration_cast<milliseconds>(*deadline - Clock::now());
  // The extra millisecond makes up for truncation: 2.7 ms left casts to 2 and polls for 3, so the
  // timeout fires after the deadline, not just before it.
  return left.count() > 0 ? static_cast<int>(left.count()) + 1 : 0;
}

// Returns true only when a stop is signalled; the signal is not consumed here.
bool Line::waitForStop(milliseconds duration) {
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

void Line::drainStop() {
  uint64_t value = 0;
  while (read(stopFd_, &value, sizeof value) > 0) {
  }
}

bool Line::runsAt(int baud) const {
  termios line{};
  if (tcgetattr(pty_.slave, &line) != 0) return true;
  return cfgetospeed(&line) == speedConstant(baud);
}

bool Line::writeAll(const std::vector<uint8_t>& bytes) {
  // One deadline covers the whole buffer, not each write; a stop signal during a wait abandons the
  // write and returns false.
  auto deadline = Clock::now() + writeTimeout_;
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

// With a pause, the line and its link are gone until the cable is plugged back.
void Line::hangUp(milliseconds pause) {
  // During the pause neither the line nor the link exists; a stop arriving then returns with pty_
  // closed and no new line opened.
  if (pause.count() > 0) {
    {
      std::lock_guard lock(mutex_);
      closePty(pty_);
    }
    if (!linkPath_.empty()) removeLinkTo(linkPath_, currentSlavePath());
    ++generation_;
    if (waitForStop(pause)) return;
  }
  PtyPair fresh;
  try {
    // A failed open leaves an empty pair, which closes the old line without moving the link.
    fresh = openPty();
  } catch (const std::system_error&) {
    fresh = PtyPair{};
  }
  // The link moves to the new line before the old one hangs up, so a client
  // that reconnects as soon as it sees the hang-up finds the new line.
  if (fresh.master >= 0 && !linkPath_.empty()) {
    try {
      pointLink(linkPath_, fresh.slavePath);
    } catch (const std::system_error&) {
    }
  }
  {
    std::lock_guard lock(mutex_);
    closePty(pty_);
    pty_ = fresh;
  }
  ++generation_;
}

void Line::goDark() {
  {
    std::lock_guard lock(mutex_);
    // Clearing the slave path makes currentSlavePath return empty, and dark_ is set last, so the
    // run loop and runPosted stop at their next check.
    closePty(pty_);
    pty_.slavePath.clear();
  }
  if (!linkPath_.empty()) unlink(linkPath_.c_str());
  ++generation_;
  dark_ = true;
}

}  // namespace varek::sim
