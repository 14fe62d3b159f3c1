// SPDX-License-Identifier: LGPL-2.1-or-later
// Runs the real varek program as a child process, its standard input on
// /dev/null (so never a terminal), and collects its output and how it ended.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace varek::test {

struct ToolRun {
  int exitCode = -1;  // -1 when a signal ended it
  int signal = 0;
  std::string out;
  std::string err;
};

// The environment of this process without VAREK_PORT, plus `extra` ("NAME=value").
inline std::vector<std::string> toolEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "VAREK_PORT=", 11) != 0) env.emplace_back(*e);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

inline std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (auto& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Starts varek (or another `program`, such as Wine's loader with varek.exe
// as the first argument) with `args`; its standard output and error go to the
// returned pipes' read ends.
struct ToolProcess {
  pid_t pid = -1;
  int out = -1;
  int err = -1;
};

inline ToolProcess startTool(const std::vector<std::string>& args,
                             const std::vector<std::string>& extraEnv = {},
                             const std::string& program = VAREK_TOOL) {
  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = toolEnvironment(extraEnv);
  auto argp = pointersTo(argv);
  auto envp = pointersTo(env);
  ToolProcess process;
  if (posix_spawn(&process.pid, program.c_str(), &actions, nullptr, argp.data(), envp.data()) != 0)
    process.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(outPipe[1]);
  close(errPipe[1]);
  process.out = outPipe[0];
  process.err = errPipe[0];
  return process;
}

// Reads both pipes to their end (at most `limit`), then reaps the process.
inline ToolRun finishTool(ToolProcess& process,
                          std::chrono::seconds limit = std::chrono::seconds(90)) {
  ToolRun run;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string* sinks[2] = {&run.out, &run.err};
  int fds[2] = {process.out, process.err};
  while ((fds[0] >= 0 || fds[1] >= 0) && std::chrono::steady_clock::now() < deadline) {
    pollfd pfds[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
    if (poll(pfds, 2, 100) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i] < 0 || pfds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t got = read(fds[i], buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(got));
      } else {
        close(fds[i]);
        fds[i] = -1;
      }
    }
  }
  for (int fd : fds) {
    if (fd >= 0) close(fd);
  }
  if (fds[0] >= 0 || fds[1] >= 0) kill(process.pid, SIGKILL);  // out of time
  int status = 0;
  waitpid(process.pid, &status, 0);
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
}

inline ToolRun runTool(const std::vector<std::string>& args,
                       const std::vector<std::string>& extraEnv = {},
                       const std::string& program = VAREK_TOOL) {
  ToolProcess process = startTool(args, extraEnv, program);
  return finishTool(process);
}

// The command line of a process, empty when it has ended meanwhile. Read with
// plain read(): a process that exits while it is read makes the read fail with
// ESRCH, which a stream would throw as an exception.
inline std::string commandLine(pid_t pid) {
  std::string text;
  const int fd = open(("/proc/" + std::to_string(pid) + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  close(fd);
  return got < 0 ? std::string() : text;
}

// Process ids of running programs whose command line contains `needle`.
inline std::vector<pid_t> processesWith(const std::string& needle) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0 || pid == getpid()) continue;
    if (commandLine(pid).find(needle) != std::string::npos) found.push_back(pid);
  }
  closedir(proc);
  return found;
}

// Waits (bounded) until `condition` holds.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    usleep(10'000);
  }
  return condition();
}

}  // namespace varek::test
