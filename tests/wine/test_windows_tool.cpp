// SPDX-License-Identifier: LGPL-2.1-or-later
// varek.exe, the Windows build of the tool, under Wine: `status` on a COM port
// that leads to the virtual printer, `log show` on the log that VarekLib.dll
// wrote, and the refusal of the virtual printer, which Windows does not have.
// The Linux tool's own tests fix what it must send and say; here varek.exe is
// held to the same, byte for byte where the device can tell.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dll_client.h"
#include "support/printer_fixture.h"
#include "tool/log_show_check.h"
#include "tool/tool_runner.h"
#include "varek_sim/virtual_printer.h"

namespace varek::test {
namespace {

constexpr const char* kWineLoader = "/usr/lib/wine/wine64";
const char* const kNoSimulator = "the virtual printer (varek-sim) runs on Linux only";

// Runs varek.exe (named by VAREK_TOOL_EXE) under Wine with `args`.
ToolRun runWindowsTool(const std::vector<std::string>& args) {
  const char* exe = std::getenv("VAREK_TOOL_EXE");
  if (exe == nullptr) {
    ADD_FAILURE() << "VAREK_TOOL_EXE is not set";
    return {};
  }
  std::vector<std::string> command = {exe};
  command.insert(command.end(), args.begin(), args.end());
  return runTool(command, {}, kWineLoader);
}

// A status report without what differs between two runs: the port's name and
// the device clock's reading.
nlohmann::json withoutPortAndClock(nlohmann::json status) {
  status.erase("port");
  status.erase("clock");
  for (auto& query : status["queries"]) {
    if (query["query"] == "clock") query.erase("fields");
  }
  return status;
}

TEST(WindowsTool, StatusOnAComPortSendsAndReportsWhatTheLinuxToolDoes) {
  sim::VirtualPrinter linuxPrinter;
  sim::VirtualPrinter windowsPrinter;
  linuxPrinter.start();
  windowsPrinter.start();
  const std::string com = wine::portNameFor(windowsPrinter.portPath().c_str());
  ASSERT_EQ(com.rfind("COM", 0), 0u) << com;

  const ToolRun native = runTool({"status", "--json", "--port", linuxPrinter.portPath()});
  const ToolRun windows = runWindowsTool({"status", "--json", "--port", com});
  ASSERT_EQ(native.exitCode, 0) << native.err;
  ASSERT_EQ(windows.exitCode, 0) << windows.out << windows.err;

  const auto sent = windowsPrinter.requests();
  const auto expected = linuxPrinter.requests();
  ASSERT_EQ(sent.size(), expected.size());
  for (size_t i = 0; i < sent.size(); ++i)
    EXPECT_EQ(sent[i].frame, expected[i].frame) << "request " << i;

  const auto report = nlohmann::json::parse(windows.out);
  EXPECT_EQ(report["port"], com);
  EXPECT_EQ(withoutPortAndClock(report), withoutPortAndClock(nlohmann::json::parse(native.out)));

  const ToolRun text = runWindowsTool({"status", "--port", com});
  EXPECT_EQ(text.exitCode, 0) << text.err;
  for (const std::string& shown : {"Opening " + com + " at 115200 baud", std::string("VAREK-FP"),
                                   std::string("device clock: 20")})
    EXPECT_NE(text.out.find(shown), std::string::npos) << shown << "\n" << text.out;
}

TEST(WindowsTool, LogShowDecodesTheLogTheDllWrote) {
  TempDir dir;
  sim::VirtualPrinter printer;
  printer.start();
  const std::string com = wine::portNameFor(printer.portPath().c_str());
  expectLogShowDecodesTheLibrarysLog(printer, com, runWindowsTool);
}

TEST(WindowsTool, VirtualPrinterIsRefusedAsAUsageError) {
  const std::vector<std::vector<std::string>> commands = {
      {"--sim", "status"}, {"status", "--sim", "--json"}, {"demo"}, {"sim"}};
  for (const auto& args : commands) {
    const ToolRun run = runWindowsTool(args);
    EXPECT_EQ(run.exitCode, 2) << args[0] << run.out << run.err;
    EXPECT_NE(run.err.find(kNoSimulator), std::string::npos) << args[0] << run.err;
    if (args.back() == "--json") {
      EXPECT_EQ(nlohmann::json::parse(run.out)["exitStatus"], 2);
    }
  }
  // Without any printer named the message leads to the port, not to --sim.
  const ToolRun unnamed = runWindowsTool({"status"});
  EXPECT_EQ(unnamed.exitCode, 2);
  EXPECT_NE(unnamed.err.find("--port"), std::string::npos) << unnamed.err;
  EXPECT_EQ(unnamed.err.find("--sim"), std::string::npos) << unnamed.err;
}

TEST(WindowsTool, ComPortWithNoDeviceIsALineFailure) {
  const std::string com = wine::portNameFor("/no/such/device");
  const ToolRun run = runWindowsTool({"status", "--port", com});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("cannot open " + com), std::string::npos) << run.err;
  // The library's own message is kept off standard output and quoted in the error, after
  // FormatMessage's words for the error.
  EXPECT_EQ(run.out.find("CreateFile failed"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("; CreateFile failed with error 2.)"), std::string::npos) << run.err;
  const ToolRun json = runWindowsTool({"status", "--port", com, "--json"});
  const auto document = nlohmann::json::parse(json.out);
  EXPECT_EQ(document["detail"], "CreateFile failed with error 2.");
  EXPECT_EQ(document["systemError"]["number"], 2);
  EXPECT_FALSE(document["systemError"]["text"].get<std::string>().empty());
}

}  // namespace
}  // namespace varek::test
