// SPDX-License-Identifier: LGPL-2.1-or-later
// varek-sim as a process of its own, as a shop runs it: started with a link, a paper file, a
// state file and a control FIFO in a directory of the test's, scripted by writing control lines
// to the FIFO (each acknowledged on its standard output), and killed or stopped by signal.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace varek::test {

class SimProcess {
 public:
  // dir: where the link ("line"), the paper, the state and the control FIFO live.
  SimProcess(std::string dir, std::vector<std::string> extraArguments = {})
      : dir_(std::move(dir)), extra_(std::move(extraArguments)) {}
  ~SimProcess() {
    stop();
    unlink(controlPath().c_str());  // left behind when the process was killed
    unlink(linkPath().c_str());
  }
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  std::string linkPath() const { return dir_ + "/line"; }
  std::string paperPath() const { return dir_ + "/paper.txt"; }
  std::string statePath() const { return dir_ + "/register.state"; }
  std::string controlPath() const { return dir_ + "/control"; }

  // Starts the printer and waits (bounded) for the path of its line.
  bool start() {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    std::vector<std::string> arguments = {VAREK_SIM_EXE, "--link",    linkPath(),
                                          "--paper",     paperPath(), "--state",
                                          statePath(),   "--control", controlPath()};
    arguments.insert(arguments.end(), extra_.begin(), extra_.end());
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      std::vector<char*> argv;
      for (auto& a : arguments) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(VAREK_SIM_EXE, argv.data());
      _exit(127);
    }
    close(out[1]);
    out_ = out[0];
    return pid_ > 0 && readLine() == linkPath();
  }

  // Writes one control line and waits (bounded) for its acknowledgement.
  bool control(const std::string& line) { return send(line) && readLine() == "ok " + line; }

  // Writes one control line without waiting: a power cut may come before the acknowledgement.
  bool send(const std::string& line) {
    int fd = open(controlPath().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    std::string text = line + "\n";
    bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return written;
  }

  // The power goes: SIGKILL, nothing saved beyond what the register already kept.
  void powerCut() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    reap();
  }

  // Waits (bounded) until the process has ended by itself; true when it did.
  bool waitForExit(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        closeOutput();
        return true;
      }
      usleep(10000);
    }
    return pid_ <= 0;
  }

  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (!waitForExit(std::chrono::seconds(10))) powerCut();
  }

  std::string paper() const {
    std::ifstream file(paperPath());
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

 private:
  void reap() {
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    closeOutput();
  }
  void closeOutput() {
    if (out_ >= 0) close(out_);
    out_ = -1;
  }

  // One line of the printer's standard output, waiting at most 10 seconds.
  std::string readLine() {
    std::string line;
    char c = 0;
    pollfd fd{out_, POLLIN, 0};
    while (poll(&fd, 1, 10000) > 0 && read(out_, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
  }

  std::string dir_;
  std::vector<std::string> extra_;
  pid_t pid_ = -1;
  int out_ = -1;
};

}  // namespace varek::test
