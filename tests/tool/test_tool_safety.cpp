// SPDX-License-Identifier: LGPL-2.1-or-later
// The safety rules of varek: no printer unless one is named, confirmation for
// what cannot be undone (a real terminal in tmux for the question), progress
// bars only on a terminal, and no virtual printer or temporary file left
// behind when a signal or a closed pipe ends the tool.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "VarekLib.h"
#include "tool/tool_runner.h"
#include "varek_sim/virtual_printer.h"

namespace varek::test {
namespace {

const std::vector<std::vector<std::string>> kDeviceCommands = {
    {"status"},
    {"clock", "show"},
    {"clock", "sync"},
    {"start"},
    {"counters"},
    {"last-document"},
    {"report", "x"},
    {"report", "z", "--yes"},
    {"report", "fiscal", "--shifts", "1-2"},
    {"shift", "emergency-close", "--yes"},
    {"ect", "info", "1"},
    {"fiscalize", "a", "b", "c", "d", "--yes"},
    {"drawer", "open"},
    {"beep"},
    {"settings", "get", "1", "1"},
    {"memory", "read", "6", "0", "8"},
    {"print", "x"},
    {"cut"},
    {"feed"},
    {"logo", "delete"},
    {"logo", "save", "never.bmp"},
    {"raw", "0", "--yes"},
    {"cancel"},
};

// Subcommands that must be confirmed, and what each sends once it is.
const std::vector<std::vector<std::string>> kConfirmed = {
    {"report", "z"},     {"shift", "emergency-close"}, {"fiscalize", "a", "b", "c", "d"},
    {"ect", "activate"}, {"ect", "close-archive"},     {"settings", "set", "1", "1", "x"},
    {"raw", "0x9A"},
};

std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const auto& a : args) text += a + " ";
  return text;
}

TEST(ToolSafety, WithoutAPortNothingIsSentAndTheStatusIsTwo) {
  for (const auto& args : kDeviceCommands) {
    const ToolRun run = runTool(args);
    EXPECT_EQ(run.exitCode, 2) << joined(args) << run.err;
    EXPECT_NE(run.err.find("no printer named: give --port DEVICE (or set VAREK_PORT), or --sim"),
              std::string::npos)
        << joined(args) << run.err;
    EXPECT_EQ(run.out, "") << joined(args);
  }
}

TEST(ToolSafety, BadCommandLinesAreUsageErrors) {
  sim::VirtualPrinter printer;
  printer.start();
  const std::string port = printer.portPath();
  const std::vector<std::vector<std::string>> bad = {
      {"status", "--port"},                 // no value
      {"status", "extra", "--port", port},  // an argument too many
      {"status", "--sim", "--port", port},  // two printers
      {"counters", "15", "--port", port},   // selector out of range
      {"clock", "set", "2026-02-30", "10:00", "--port", port},
      {"report", "fiscal", "--port", port},  // neither --shifts nor --dates
      {"report", "fiscal", "--shifts", "1-2", "--dates", "2026-01-01", "2026-01-02", "--port",
       port},
      {"raw", "256", "--yes", "--port", port},
      {"nonsense"},
      {},
  };
  for (const auto& args : bad) {
    const ToolRun run = runTool(args);
    EXPECT_EQ(run.exitCode, 2) << joined(args) << run.out;
    EXPECT_FALSE(run.err.empty()) << joined(args);
  }
  EXPECT_TRUE(printer.received().empty());
}

TEST(ToolSafety, HelpAndVersionPerSubcommand) {
  const ToolRun version = runTool({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("varek ", 0), 0u) << version.out;
  for (const auto& args : kDeviceCommands) {
    std::vector<std::string> help;
    for (const auto& a : args) {
      if (a[0] == '-' || std::isdigit(static_cast<unsigned char>(a[0]))) break;
      help.push_back(a);
    }
    if (help.size() > 1 && (help[0] == "print" || help[0] == "fiscalize")) help.resize(1);
    help.push_back("--help");
    const ToolRun run = runTool(help);
    EXPECT_EQ(run.exitCode, 0) << joined(help);
    EXPECT_NE(run.out.find("--port"), std::string::npos) << joined(help) << run.out;
  }
}

TEST(ToolSafety, PortFromTheEnvironment) {
  sim::VirtualPrinter printer;
  printer.start();
  const ToolRun run = runTool({"drawer", "status"}, {"VAREK_PORT=" + printer.portPath()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(printer.requestCount(), 1u);
}

TEST(ToolSafety, IrreversibleCommandsNeedYesWithoutATerminal) {
  sim::VirtualPrinter printer;
  printer.start();
  for (auto args : kConfirmed) {
    args.insert(args.end(), {"--port", printer.portPath()});
    const ToolRun run = runTool(args);
    EXPECT_EQ(run.exitCode, 2) << joined(args);
    EXPECT_NE(run.err.find("add --yes"), std::string::npos) << run.err;
  }
  EXPECT_TRUE(printer.received().empty());
}

// A tmux server of its own, with one window running a command.
class Terminal {
 public:
  explicit Terminal(const std::string& command) {
    // A socket name of its own for every terminal: a server told to stop
    // may still be winding down on the old socket when the next one starts,
    // and a session created there would vanish with it.
    static int terminals = 0;
    socket_ = "varek-test-" + std::to_string(getpid()) + "-" + std::to_string(++terminals);
    tmux("-f /dev/null new-session -d -s t -x 200 -y 50 \"" + command +
         "; echo EXIT=\\$?; sleep 60\"");
  }
  ~Terminal() { tmux("kill-server"); }

  std::string screen() {
    std::string text;
    FILE* pipe = popen(("tmux -L " + socket_ + " capture-pane -p -t t 2>/dev/null").c_str(), "r");
    if (!pipe) return text;
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
    pclose(pipe);
    return text;
  }
  bool shows(const std::string& text) {
    return eventually([&] { return screen().find(text) != std::string::npos; },
                      std::chrono::seconds(30));
  }
  void type(const std::string& keys) { tmux("send-keys -t t " + keys); }

 private:
  void tmux(const std::string& args) {
    (void)!std::system(("tmux -L " + socket_ + " " + args + " >/dev/null 2>&1").c_str());
  }
  std::string socket_;
};

std::string toolCommand(const std::string& args) {
  return std::string("'") + VAREK_TOOL + "' " + args;
}

TEST(ToolSafety, TheQuestionOnATerminalDecides) {
  sim::VirtualPrinter printer;
  printer.start();
  {
    Terminal no(toolCommand("report z --port " + printer.portPath()));
    ASSERT_TRUE(no.shows("Go ahead? [y/N]")) << no.screen();
    no.type("n Enter");
    ASSERT_TRUE(no.shows("EXIT=2")) << no.screen();
    EXPECT_NE(no.screen().find("not confirmed; nothing was sent"), std::string::npos);
  }
  EXPECT_TRUE(printer.received().empty());
  Terminal yes(toolCommand("shift emergency-close --port " + printer.portPath()));
  ASSERT_TRUE(yes.shows("close the shift in an emergency")) << yes.screen();
  yes.type("y Enter");
  ASSERT_TRUE(yes.shows("EXIT=")) << yes.screen();
  // A new register has no shift to close: the refusal, then the one question what it means.
  ASSERT_EQ(printer.requestCount(), 2u);
  EXPECT_EQ(printer.requests()[0].command, 0xA0);
  EXPECT_EQ(printer.requests()[1].command, 0x06);
  EXPECT_NE(yes.screen().find("SHIFT CLOSED"), std::string::npos) << yes.screen();
}

TEST(ToolSafety, ProgressBarOnATerminalOnly) {
  sim::VirtualPrinter printer;
  printer.start();
  // A logo of 40 rows, uploaded through the library itself.
  ASSERT_EQ(openPort(printer.portPath().c_str(), 115200), VAREK_OK);
  std::vector<unsigned char> rows(40 * 72, 0xF0);
  ASSERT_EQ(libLoadLogo(static_cast<int>(rows.size()), rows.data()), VAREK_OK);
  releasePort();

  char dir[] = "/tmp/varek-bar-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/logo.bmp";
  Terminal terminal(toolCommand("logo save " + file + " --port " + printer.portPath()));
  ASSERT_TRUE(terminal.shows("EXIT=0")) << terminal.screen();
  EXPECT_NE(terminal.screen().find("[########################################] 40/40 rows"),
            std::string::npos)
      << terminal.screen();

  const ToolRun piped = runTool({"logo", "save", file, "--port", printer.portPath()});
  EXPECT_EQ(piped.exitCode, 0);
  EXPECT_EQ(piped.err.find("rows"), std::string::npos) << piped.err;
  std::remove(file.c_str());
  rmdir(dir);
}

// A directory of its own for the temporary files of the virtual printer that
// varek --sim starts, so that the test can find that printer's process and files.
class SimTemp {
 public:
  SimTemp() {
    char pattern[] = "/tmp/varek-simtemp-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~SimTemp() { (void)!std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string env() const { return "TMPDIR=" + path_; }
  std::vector<pid_t> simulators() const { return processesWith(path_ + "/varek-sim-"); }
  bool empty() const {
    DIR* dir = opendir(path_.c_str());
    int entries = 0;
    while (dirent* e = readdir(dir)) entries += e->d_name[0] != '.';
    closedir(dir);
    return entries == 0;
  }

 private:
  std::string path_;
};

TEST(ToolSafety, ClosedPipeStopsTheVirtualPrinterAndRemovesItsFiles) {
  SimTemp temp;
  ToolProcess process = startTool({"demo"}, {temp.env()});
  // Like `varek demo | head -3`: read three lines, then close the pipe.
  std::string lines;
  ASSERT_TRUE(eventually([&] {
    char c;
    while (std::count(lines.begin(), lines.end(), '\n') < 3 && read(process.out, &c, 1) == 1)
      lines.push_back(c);
    return std::count(lines.begin(), lines.end(), '\n') >= 3;
  }));
  close(process.out);
  process.out = -1;
  ToolRun run = finishTool(process);
  // The demo may have written its last line before the pipe closed.
  EXPECT_TRUE(run.signal == SIGPIPE || run.exitCode == 0) << run.signal << run.err;
  EXPECT_TRUE(temp.simulators().empty());
  EXPECT_TRUE(temp.empty());
}

TEST(ToolSafety, InterruptStopsTheVirtualPrinterAndRemovesItsFiles) {
  SimTemp temp;
  // A long read: 1024 exchanges.
  ToolProcess process = startTool({"--sim", "memory", "read", "4", "0", "65536"}, {temp.env()});
  ASSERT_TRUE(eventually([&] { return !temp.simulators().empty(); }));
  kill(process.pid, SIGINT);
  ToolRun run = finishTool(process);
  EXPECT_EQ(run.signal, SIGINT) << run.err;
  EXPECT_TRUE(temp.simulators().empty());
  EXPECT_TRUE(temp.empty());
}

TEST(ToolSafety, NormalEndStopsTheVirtualPrinterAndRemovesItsFiles) {
  SimTemp temp;
  const ToolRun run = runTool({"--sim", "status"}, {temp.env()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(temp.simulators().empty());
  EXPECT_TRUE(temp.empty());
}

}  // namespace
}  // namespace varek::test
