// SPDX-License-Identifier: LGPL-2.1-or-later
// The virtual printer's end of the serial line: the pseudo-terminal that stands in for the cable,
// the symlink that names it (when one was asked for), and the device thread's event loop on it.
// The loop reads what the client sends, runs the work other threads post between two reads, and
// wakes for the receiver's time-out; it sleeps in poll the rest of the time. The cable can be
// pulled and plugged back (a fresh pty behind the same link), and the power can go (the loop ends).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pty.h"

namespace varek::sim {

// What the line's thread calls back into: the device behind the line.
class LineListener {
 public:
  // Bytes from the client, in the order they came.
  virtual void received(const uint8_t* data, std::size_t size) = 0;
  // When receiveTimedOut() is due: while a frame or block transfer is under way; none otherwise.
  virtual std::optional<std::chrono::steady_clock::time_point> receiveDeadline() const = 0;
  virtual void receiveTimedOut() = 0;

 protected:
  ~LineListener() = default;
};

class Line {
 public:
  // Opens the pty and points linkPath (if not empty) at it. Throws std::system_error.
  Line(std::string linkPath, std::chrono::milliseconds writeTimeout);
  ~Line();  // stops the thread, removes the link and closes the pty
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  // The path a client opens: the symlink if one was asked for, else the first slave device.
  const std::string& portPath() const;
  // The slave device now in use (another one after a hang-up; none once the power is off).
  std::string currentSlavePath() const;

  // The thread that runs the event loop and calls the listener.
  void start(LineListener& listener);
  void stop();
  bool running() const;

  // Runs fn on the line's thread between two reads (never once the power is off).
  void post(std::function<void()> fn);

  // ---- on the line's thread ----

  // Writes everything or gives up after the write time-out (a client that stopped reading).
  bool writeAll(const std::vector<uint8_t>& bytes);
  // Waits for this long; true when stop() was called during the wait, which ends it early.
  bool waitForStop(std::chrono::milliseconds duration);
  // True when the client set the line to this speed, or when its speed cannot be read.
  bool runsAt(int baud) const;
  // The cable is pulled and plugged back after `pause`: the client's open line hangs up and the
  // device comes back on a fresh line, which the symlink (if any) then names.
  void hangUp(std::chrono::milliseconds pause);
  // The power goes: the line hangs up, the link goes, the event loop ends.
  void goDark();
  // Moves on whenever the line is replaced or goes dark: bytes read from the old line are void.
  uint64_t generation() const { return generation_; }

 private:
  void run();
  void runPosted();
  int pollTimeout() const;
  void drainStop();

  std::string linkPath_;
  std::chrono::milliseconds writeTimeout_;
  LineListener* listener_ = nullptr;

  // Guards what other threads share with the line's thread: the work they post to it, and the
  // pty, which only the line's thread replaces (so it reads it without the lock) and whose slave
  // path the others read.
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> posted_;
  PtyPair pty_;

  std::string firstSlavePath_;
  int stopFd_ = -1;  // stop() writes it: ends the event loop and every wait on the line's thread
  int wakeFd_ = -1;  // post() writes it: wakes the event loop for the posted work
  std::thread thread_;

  // The line's thread only.
  uint64_t generation_ = 0;
  bool dark_ = false;  // the power is off: the event loop has ended
};

}  // namespace varek::sim
