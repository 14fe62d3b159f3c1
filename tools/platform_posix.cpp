// SPDX-License-Identifier: LGPL-2.1-or-later
// POSIX side of the tool's platform interface: isatty, posix_spawn of
// varek-sim, a temporary directory under /tmp, and signal handlers that stop
// the virtual printer and remove the directory whatever ends this process.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform.h"

extern char** environ;

namespace varek::tool::platform {

namespace {

constexpr int kStartLimitMs = 10'000;  // for the simulator to report its port
constexpr int kStopLimitMs = 3'000;    // for it to end after SIGTERM
constexpr size_t kPathCapacity = 512;

// What the signal handlers need, kept in plain memory: they may only make
// async-signal-safe calls (kill, waitpid, nanosleep, unlink, rmdir).
volatile sig_atomic_t simulatorPid = 0;
char tempDir[kPathCapacity];
char paperPath[kPathCapacity];
int simulatorOutput = -1;  // read end of the simulator's standard output

void pauseMs(long ms) {
  timespec pause{0, ms * 1'000'000L};
  nanosleep(&pause, nullptr);
}

// Ends the simulator: SIGTERM, a bounded wait, then SIGKILL. Signal-safe.
void endSimulatorProcess() {
  const pid_t pid = static_cast<pid_t>(simulatorPid);
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  for (int waited = 0; waited < kStopLimitMs; waited += 10) {
    if (waitpid(pid, &status, WNOHANG) != 0) {
      simulatorPid = 0;
      return;
    }
    pauseMs(10);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  simulatorPid = 0;
}

// Removes the paper file and the temporary directory. Signal-safe.
void removeTemporaryFiles() {
  if (paperPath[0] != '\0') unlink(paperPath);
  if (tempDir[0] != '\0') rmdir(tempDir);
  paperPath[0] = '\0';
  tempDir[0] = '\0';
}

extern "C" void cleanUpAndDie(int signal) {
  endSimulatorProcess();
  removeTemporaryFiles();
  // Die of the same signal, so that the shell sees what ended the tool.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  raise(signal);
}

void cleanUpOnSignals() {
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    struct sigaction action {};
    action.sa_handler = cleanUpAndDie;
    sigemptyset(&action.sa_mask);
    for (int other : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&action.sa_mask, other);
    sigaction(signal, &action, nullptr);
  }
}

// The caller has made sure that the path fits.
void copyPath(char (&target)[kPathCapacity], const std::string& path) {
  std::memcpy(target, path.c_str(), path.size() + 1);
}

bool isExecutable(const std::string& path) {
  return !path.empty() && access(path.c_str(), X_OK) == 0;
}

std::string ownDirectory() {
  char buffer[4096];
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return {};
  std::string path(buffer, static_cast<size_t>(length));
  return path.substr(0, path.find_last_of('/'));
}

std::string onPath(const char* program) {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
    if (isExecutable(candidate)) return candidate;
  }
  return {};
}

// Reads the first line the simulator prints (its port), waiting at most timeoutMs.
bool readFirstLine(int fd, std::string& line, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  line.clear();
  while (line.size() < kPathCapacity) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd pfd{fd, POLLIN, 0};
    int ready = poll(&pfd, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char c = 0;
    ssize_t got = read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    if (c == '\n') return !line.empty();
    line.push_back(c);
  }
  return false;
}

std::vector<char*> argumentVector(std::vector<std::string>& strings) {
  std::vector<char*> args;
  for (auto& arg : strings) args.push_back(arg.data());
  args.push_back(nullptr);
  return args;
}

bool spawnSimulator(const std::string& program, std::string& error) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  std::vector<std::string> argStrings = {program, "--paper", paperPath};
  std::vector<char*> args = argumentVector(argStrings);
  // The caller holds the stop signals back; the child starts with none blocked.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, args.data(), environ);
  if (spawned == 0) simulatorPid = static_cast<sig_atomic_t>(pid);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  simulatorOutput = pipeFds[0];
  if (spawned != 0) {
    error = "cannot start " + program + ": " + std::strerror(spawned);
    return false;
  }
  return true;
}

}  // namespace

bool isTerminal(Stream stream) {
  const int fd = stream == Stream::Input    ? STDIN_FILENO
                 : stream == Stream::Output ? STDOUT_FILENO
                                            : STDERR_FILENO;
  return isatty(fd) != 0;
}

std::string whySimulatorUnavailable() {
  return {};
}

std::string findSimulator(const std::string& explicitPath) {
  if (!explicitPath.empty()) return isExecutable(explicitPath) ? explicitPath : std::string();
  std::string dir = ownDirectory();
  for (const char* relative : {"/varek-sim", "/../simulator/varek-sim"}) {
    if (!dir.empty() && isExecutable(dir + relative)) return dir + relative;
  }
  return onPath("varek-sim");
}

std::string systemErrorText(int error) {
  return std::strerror(error);
}

int descriptorOf(std::FILE* stream) {
  return fileno(stream);
}

int duplicateDescriptor(int descriptor) {
  return dup(descriptor);
}

bool redirectDescriptor(int source, int target) {
  return dup2(source, target) >= 0;
}

void closeDescriptor(int descriptor) {
  close(descriptor);
}

// Holds the stop signals back for its lifetime, so that the handlers never see
// a directory or a child half recorded.
class StopSignalsHeld {
 public:
  StopSignalsHeld() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&stopSignals, signal);
    sigprocmask(SIG_BLOCK, &stopSignals, &previous_);
  }
  ~StopSignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_;
};

bool startSimulator(const std::string& program, SimulatorProcess& started, std::string& error) {
  cleanUpOnSignals();
  {
    StopSignalsHeld held;
    const char* tmp = std::getenv("TMPDIR");
    std::string dirTemplate = std::string(tmp && *tmp ? tmp : "/tmp") + "/varek-sim-XXXXXX";
    if (dirTemplate.size() + sizeof "/paper.txt" > kPathCapacity || !mkdtemp(dirTemplate.data())) {
      error = std::string("cannot create a temporary directory: ") + std::strerror(errno);
      return false;
    }
    copyPath(tempDir, dirTemplate);
    copyPath(paperPath, dirTemplate + "/paper.txt");
    if (!spawnSimulator(program, error)) {
      stopSimulator();
      return false;
    }
  }
  if (!readFirstLine(simulatorOutput, started.port, kStartLimitMs)) {
    error = program + " did not report its port";
    stopSimulator();
    return false;
  }
  started.paperFile = paperPath;
  return true;
}

void stopSimulator() {
  endSimulatorProcess();
  if (simulatorOutput >= 0) {
    close(simulatorOutput);
    simulatorOutput = -1;
  }
  removeTemporaryFiles();
}

void runInstead(const std::string& program, const std::vector<std::string>& args,
                std::string& error) {
  std::vector<std::string> argStrings = {program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv = argumentVector(argStrings);
  std::fflush(stdout);
  execv(program.c_str(), argv.data());
  error = "cannot run " + program + ": " + std::strerror(errno);
}

}  // namespace varek::tool::platform
