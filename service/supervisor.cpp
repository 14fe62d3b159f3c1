// SPDX-License-Identifier: LGPL-2.1-or-later
#include "supervisor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

// Runs one worker process per configured printer, this same program started with "worker" and the
// printer's settings, and keeps each alive from its own thread. That thread reads newline-ended
// JSON status lines from the worker's standard output, stores the latest one and bumps a shared
// generation counter, waking waitForChange; when the worker exits it is reaped and respawned after
// a doubling back-off. wake writes one byte to a worker's standard input. Optional simulators are
// spawned first, each reporting its port on one line, and join the printer list. start is called
// once before stop; mutex_ guards slot state, generation_ and stopping_.
extern char** environ;

namespace varekd {

namespace {

constexpr int kFirstBackoffMs = 500;
constexpr int kMaxBackoffMs = 30'000;
// Back-off doubles from 500 ms (1000, 2000, ... 16000) and is then capped at 30000 ms; a run
// longer than this drops it back to 500 ms.
constexpr auto kHealthyRun = std::chrono::seconds(60);  // a worker that ran this long starts afresh
constexpr int kSimStartLimitMs = 10'000;
constexpr int kStopLimitMs = 3'000;
constexpr size_t kMaxStatusLine = 64 * 1024;

// The pointers point into `strings`, so it must outlive the returned vector and stay unresized.
std::vector<char*> argumentVector(std::vector<std::string>& strings) {
  std::vector<char*> args;
  for (auto& arg : strings) args.push_back(arg.data());
  args.push_back(nullptr);
  return args;
}

// posix_spawn with the given standard input and output; the child starts with no signal blocked
// (the supervisor blocks the stop signals for its signal thread).
pid_t spawn(const std::string& program, std::vector<std::string> args, int input, int output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input >= 0) posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  if (output >= 0) posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // With the flag set on the next line, the child's mask is replaced by the empty set rather than
  // inherited.
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  args.insert(args.begin(), program);
  auto argv = argumentVector(args);
  pid_t pid = -1;
  // posix_spawn returns an error number instead of setting errno; any failure is reported as -1.
  const int error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

// Ends a child: SIGTERM, a bounded wait, then SIGKILL.
void endProcess(pid_t pid, int limitMs) {
  // A simulator whose spawn failed is never recorded, so this only guards against a non-positive
  // pid reaching kill.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  // Checks every 10 ms, so a 3000 ms limit allows about 300 non-blocking waits before SIGKILL.
  for (int waited = 0; waited < limitMs; waited += 10) {
    if (waitpid(pid, &status, WNOHANG) != 0) return;
    usleep(10'000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
}

// Reads one line from `fd` within `timeoutMs`.
bool readLine(int fd, std::string& line, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  line.clear();
  // A line of 4096 bytes or more is treated as a failure, like a timeout or end of file.
  while (line.size() < 4096) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd pfd{fd, POLLIN, 0};
    // Once the deadline has passed the poll is non-blocking, so one last ready byte can still be
    // read.
    const int ready = poll(&pfd, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char c = 0;
    const ssize_t got = read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    if (c == '\n') return true;
    line.push_back(c);
  }
  return false;
}

}  // namespace

struct Supervisor::WorkerSlot {
  PrinterConfig printer;
  pid_t pid = -1;
  int wakeFd = -1;    // write end of the worker's standard input
  int reportFd = -1;  // read end of its standard output
  nlohmann::json status = {{"online", false}, {"offline_reason", "worker starting"}};
  bool running = false;
  std::thread thread;
};

// Empty when the link cannot be read; the spawn then fails and supervise retries after the
// back-off.
std::string ownProgram() {
  char buffer[4096];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

Supervisor::Supervisor(std::vector<PrinterConfig> printers, SupervisorOptions options)
    : printers_(std::move(printers)), options_(std::move(options)) {}

Supervisor::~Supervisor() {
  stop();
}

void Supervisor::start(int simulators) {
  if (simulators > 0) startSimulators(simulators);
  for (const auto& printer : printers_) {
    auto slot = std::make_unique<WorkerSlot>();
    slot->printer = printer;
    WorkerSlot& ref = *slot;
    slots_[printer.name] = std::move(slot);
    // The slot lives behind a unique_ptr, so the reference stays valid however the map changes.
    ref.thread = std::thread([this, &ref] { supervise(ref); });
  }
}

void Supervisor::startSimulators(int count) {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/varekd-sim-XXXXXX";
  if (!mkdtemp(dir.data()))
    throw std::runtime_error("cannot create a directory for the virtual printers");
  simDirectory_ = dir;
  for (int i = 1; i <= count; ++i) {
    const std::string base = dir + "/sim" + std::to_string(i);
    int fds[2];
    // Close-on-exec keeps this pipe out of other children; the dup2 onto standard output clears
    // the flag in the simulator.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = spawn(
        options_.simProgram,
        {"--paper", base + ".paper", "--state", base + ".state", "--control", base + ".control"},
        -1, fds[1]);
    // The parent drops its write end so readLine sees end of file if the simulator exits without a
    // port.
    close(fds[1]);
    std::string port;
    const bool started = pid > 0 && readLine(fds[0], port, kSimStartLimitMs) && !port.empty();
    close(fds[0]);
    // Recorded even when startup failed, so stop still ends the process.
    if (pid > 0) simulators_.push_back(pid);
    if (!started)
      throw std::runtime_error("cannot start the virtual printer " + options_.simProgram);
    // Simulators join printers_ before start builds the slots, so each gets a supervised worker
    // like a real printer.
    printers_.push_back({"sim" + std::to_string(i), port, 115200});
    std::fprintf(stderr,
                 "varekd: virtual printer sim%d on %s (paper: %s.paper, control: %s.control)\n", i,
                 port.c_str(), base.c_str(), base.c_str());
  }
}

bool Supervisor::spawnWorker(WorkerSlot& slot) {
  int wake[2], report[2];
  if (pipe2(wake, O_CLOEXEC) != 0) return false;
  if (pipe2(report, O_CLOEXEC) != 0) {
    close(wake[0]);
    close(wake[1]);
    return false;
  }
  const PrinterConfig& p = slot.printer;
  const pid_t pid = spawn(
      ownProgram(),
      {"worker", "--name", p.name, "--device", p.device, "--baud", std::to_string(p.baudRate),
       "--journal", options_.journal, "--wait-limit", std::to_string(options_.waitLimitSeconds)},
      wake[0], report[1]);
  close(wake[0]);
  // With the child's ends closed here, the worker's exit is the only thing that ends the report
  // pipe, ending the read loop below.
  close(report[1]);
  if (pid <= 0) {
    close(wake[1]);
    close(report[0]);
    return false;
  }
  // Non-blocking so wake never stalls while holding the mutex: if the pipe is full, a wake-up byte
  // is already waiting.
  fcntl(wake[1], F_SETFL, O_NONBLOCK);  // a full pipe already holds a wake-up
  std::lock_guard lock(mutex_);
  slot.pid = pid;
  slot.wakeFd = wake[1];
  slot.running = true;
  slot.reportFd = report[0];
  slot.status["worker"] = "running";
  return true;
}

void Supervisor::supervise(WorkerSlot& slot) {
  int backoffMs = kFirstBackoffMs;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    const auto started = std::chrono::steady_clock::now();
    if (spawnWorker(slot)) {
      const int reportFd = slot.reportFd;
      std::string pending;
      char buffer[4096];
      for (;;) {
        const ssize_t got = read(reportFd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        pending.append(buffer, static_cast<size_t>(got));
        size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
          // Parsed without exceptions; a malformed line yields a non-object and is skipped, though
          // waiters are still woken.
          auto line = nlohmann::json::parse(pending.substr(0, end), nullptr, false);
          pending.erase(0, end + 1);
          std::lock_guard lock(mutex_);
          if (line.is_object() && line.value("type", "") == "status") {
            line.erase("type");
            line["worker"] = "running";
            slot.status = line;
          }
          ++generation_;
          changed_.notify_all();
        }
        // Text without a newline is dropped after 64 KiB so a worker cannot grow this buffer
        // without bound.
        if (pending.size() > kMaxStatusLine) pending.clear();
      }
      close(reportFd);
      slot.reportFd = -1;
      int status = 0;
      // Reaps the worker only after its output closed, so the pid is not reused while the slot
      // still holds it.
      waitpid(slot.pid, &status, 0);
      std::lock_guard lock(mutex_);
      close(slot.wakeFd);
      slot.wakeFd = -1;
      slot.pid = -1;
      slot.running = false;
      slot.status["online"] = false;
      slot.status["worker"] = "restarting";
      slot.status["offline_reason"] = "worker ended";
      ++generation_;
      changed_.notify_all();
      // Checked after the slot is cleared, so stop's join returns with no worker left behind.
      if (stopping_) return;
      std::fprintf(stderr, "varekd: worker of %s ended (status %d); restarting\n",
                   slot.printer.name.c_str(), status);
    }
    if (std::chrono::steady_clock::now() - started > kHealthyRun) backoffMs = kFirstBackoffMs;
    std::unique_lock lock(mutex_);
    // Sleeps the back-off but returns at once when stop sets stopping_; other notifications only
    // re-check the predicate.
    changed_.wait_for(lock, std::chrono::milliseconds(backoffMs), [this] { return stopping_; });
    backoffMs = std::min(kMaxBackoffMs, backoffMs * 2);
  }
}

bool Supervisor::has(const std::string& printer) const {
  return slots_.count(printer) != 0;
}

nlohmann::json Supervisor::status(const std::string& printer) {
  std::lock_guard lock(mutex_);
  return slots_.at(printer)->status;
}

void Supervisor::wake(const std::string& printer) {
  std::lock_guard lock(mutex_);
  const int fd = slots_.at(printer)->wakeFd;
  if (fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t ignored = write(fd, &byte, 1);
  }
}

void Supervisor::waitForChange(std::chrono::steady_clock::time_point until) {
  std::unique_lock lock(mutex_);
  // Any status line or worker exit after this snapshot ends the wait, as do stop and the deadline.
  const uint64_t seen = generation_;
  changed_.wait_until(lock, until, [&] { return generation_ != seen || stopping_; });
}

void Supervisor::stop() {
  std::vector<pid_t> workers;
  {
    std::lock_guard lock(mutex_);
    // Makes a second call, such as the one from the destructor after an explicit stop, do nothing.
    if (stopping_ && slots_.empty() && simulators_.empty()) return;
    stopping_ = true;
    for (auto& [name, slot] : slots_)
      if (slot->pid > 0) kill(slot->pid, SIGTERM);
    changed_.notify_all();
  }
  // Each worker finishes its task in hand and exits; its thread reaps it.
  for (auto& [name, slot] : slots_)
    if (slot->thread.joinable()) slot->thread.join();
  // Cleared only after every thread has joined, since each thread holds a reference into its slot.
  slots_.clear();
  for (pid_t pid : simulators_) endProcess(pid, kStopLimitMs);
  simulators_.clear();
  if (!simDirectory_.empty()) {
    // Removes every file a simulator may have left, including the state file's temporary, before
    // the directory itself.
    for (size_t i = 1; i <= printers_.size(); ++i)
      for (const char* suffix : {".paper", ".state", ".state.tmp", ".control"})
        unlink((simDirectory_ + "/sim" + std::to_string(i) + suffix).c_str());
    rmdir(simDirectory_.c_str());
    simDirectory_.clear();
  }
}

}  // namespace varekd
