// varek-sim: the virtual Varek printer as a program. Prints the path of its serial line on the
// first line of standard output and plays the device until SIGINT or SIGTERM. Shop faults are
// given with --fault at start, or as lines written to the control FIFO while it runs.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <system_error>
#include <vector>

#include "varek_sim/control.h"
#include "varek_sim/virtual_printer.h"

namespace {

struct Arguments {
  varek::sim::Options options;
  std::string baud;
  std::string controlPath;
  std::vector<std::string> faults;
};

void usage(std::FILE* out) {
  std::fprintf(
      out,
      "usage: varek-sim [--link PATH] [--paper FILE] [--state FILE] [--baud RATE]\n"
      "                 [--control FIFO] [--fault LINE]... [--pace BAUD [--line-time MS]]\n"
      "  --link PATH     also reach the printer through a symlink at PATH\n"
      "  --paper FILE    append everything printed to FILE\n"
      "  --state FILE    keep the register's state in FILE across restarts\n"
      "  --baud RATE     the printer's own line speed (default: it follows the line)\n"
      "  --control FIFO  create FIFO and take control lines from it while running\n"
      "  --fault LINE    a control line applied at start (repeatable)\n"
      "  --pace BAUD     answer as slowly as a real device: 10 bits per byte at BAUD,\n"
      "                  plus --line-time MS (default 20) per printed line\n"
      "control lines:\n%s",
      varek::sim::kControlHelp);
}

// Fills the arguments from the command line; returns false on a bad argument.
bool parseArguments(int argc, char** argv, Arguments& arguments) {
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (i + 1 >= argc) return false;
    std::string value = argv[++i];
    if (argument == "--link") {
      arguments.options.linkPath = value;
    } else if (argument == "--paper") {
      arguments.options.paperFile = value;
    } else if (argument == "--state") {
      arguments.options.stateFile = value;
    } else if (argument == "--baud") {
      arguments.faults.push_back("baud " + value);
    } else if (argument == "--control") {
      arguments.controlPath = value;
    } else if (argument == "--pace") {
      arguments.options.paceBaud = std::atoi(value.c_str());
      if (arguments.options.paceBaud <= 0) return false;
    } else if (argument == "--line-time") {
      arguments.options.lineTime = std::chrono::milliseconds(std::atoi(value.c_str()));
    } else if (argument == "--fault") {
      arguments.faults.push_back(value);
    } else {
      return false;
    }
  }
  return true;
}

// The control FIFO: created unless a FIFO is already there (left by a power cut), opened for
// reading and writing so that it never reports end of file between two writers.
int openControl(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0 || !S_ISFIFO(info.st_mode)) {
    if (mkfifo(path.c_str(), 0600) != 0)
      throw std::system_error(errno, std::system_category(), "mkfifo " + path);
  }
  int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::system_category(), "open " + path);
  return fd;
}

// Applies a control line and says so on standard output, where a script can wait for it.
void control(varek::sim::VirtualPrinter& printer, const std::string& line) {
  std::string problem = varek::sim::applyControl(printer, line);
  if (problem.empty()) {
    std::printf("ok %s\n", line.c_str());
  } else {
    std::printf("error %s: %s\n", line.c_str(), problem.c_str());
  }
  std::fflush(stdout);
}

// Takes the complete lines out of what the FIFO delivered.
void readControl(int fd, std::string& pending, varek::sim::VirtualPrinter& printer) {
  std::array<char, 512> buffer{};
  ssize_t got = 0;
  while ((got = read(fd, buffer.data(), buffer.size())) > 0) {
    pending.append(buffer.data(), static_cast<std::size_t>(got));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) control(printer, line);
    }
    if (pending.size() > 4096) pending.clear();  // not a control line
  }
}

// Serves until SIGINT or SIGTERM, taking control lines from the FIFO (if any) meanwhile.
void serve(varek::sim::VirtualPrinter& printer, const sigset_t& stopSignals, int controlFd) {
  int signals = signalfd(-1, &stopSignals, SFD_CLOEXEC);
  if (signals < 0) throw std::system_error(errno, std::system_category(), "signalfd");
  std::string pending;
  while (true) {
    std::array<pollfd, 2> fds{{{signals, POLLIN, 0}, {controlFd, POLLIN, 0}}};
    int rc = poll(fds.data(), controlFd >= 0 ? 2 : 1, -1);
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0 || fds[0].revents != 0) break;
    if (fds[1].revents != 0) readControl(controlFd, pending, printer);
  }
  close(signals);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    usage(stdout);
    return 0;
  }
  Arguments arguments;
  if (!parseArguments(argc, argv, arguments)) {
    usage(stderr);
    return 2;
  }
  // A power cut kills the process on the spot: nothing more is written, the link and the
  // control FIFO stay behind, as after a real one.
  arguments.options.onPowerCut = [] { kill(getpid(), SIGKILL); };
  // Block the stop signals before any thread starts, so that only the signalfd receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  int controlFd = -1;
  int status = 0;
  try {
    varek::sim::VirtualPrinter printer(arguments.options);
    for (const auto& line : arguments.faults) {
      std::string problem = varek::sim::applyControl(printer, line);
      if (!problem.empty()) {
        std::fprintf(stderr, "varek-sim: --fault %s: %s\n", line.c_str(), problem.c_str());
        return 2;
      }
    }
    if (!arguments.controlPath.empty()) controlFd = openControl(arguments.controlPath);
    printer.start();
    std::printf("%s\n", printer.portPath().c_str());
    std::fflush(stdout);
    serve(printer, stopSignals, controlFd);
    printer.stop();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "varek-sim: %s\n", error.what());
    status = 1;
  }
  if (controlFd >= 0) {
    close(controlFd);
    unlink(arguments.controlPath.c_str());
  }
  return status;
}
