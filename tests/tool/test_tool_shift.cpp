// SPDX-License-Identifier: LGPL-2.1-or-later
// A technician's whole shift with varek alone, on one virtual printer: start of
// work, clock sync, a sale (the demo), X report, counters, Z report, a
// fiscal-memory report, the logo uploaded and exported, and the exchange log read.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/printer_fixture.h"
#include "tool/tool_runner.h"
#include "varek_sim/virtual_printer.h"

namespace varek::test {
namespace {

TEST(ToolShift, AWholeShiftFromTheToolAlone) {
  TempDir dir;  // the exchange log goes to the current directory
  sim::VirtualPrinter printer;
  printer.start();
  const std::string port = printer.portPath();
  auto varek = [&](std::vector<std::string> args) {
    args.insert(args.end(), {"--port", port, "--log"});
    return runTool(args);
  };
  auto ok = [&](std::vector<std::string> args) {
    const ToolRun run = varek(args);
    EXPECT_EQ(run.exitCode, 0) << args[0] << "\n" << run.out << run.err;
    return run;
  };

  auto counter = [&](const char* selector) {
    const auto json = nlohmann::json::parse(ok({"counters", selector, "--json"}).out);
    return json["counters"][selector][0].get<int>();
  };
  ok({"start"});
  ok({"clock", "sync"});
  const int documentsBefore = counter("2");
  const ToolRun sale = ok({"demo", "--yes"});
  EXPECT_NE(sale.out.find("Demo finished: both sales were printed."), std::string::npos);
  ok({"report", "x"});

  const auto counters = nlohmann::json::parse(ok({"counters", "--json"}).out);
  EXPECT_EQ(counters["counters"].size(), 14u);
  EXPECT_EQ(counters["counters"]["2"][0], documentsBefore + 2);  // the two receipts
  EXPECT_EQ(counters["counters"]["3"].size(), 16u);
  const int shift = counters["counters"]["1"][0];

  ok({"report", "z", "--yes"});
  ok({"report", "fiscal", "--shifts", "1-1", "--full"});
  const std::string paper = printer.paper();
  for (const char* printed : {"FISCAL RECEIPT", "X REPORT", "Z REPORT 1", "SHIFT 1"})
    EXPECT_NE(paper.find(printed), std::string::npos) << printed << "\n" << paper;

  EXPECT_EQ(counter("1"), shift + 1);  // the Z report moved the shift on

  // The shop's logo: a grey picture of 20 rows as a binary PGM.
  std::string pgm = "P5\n576 20\n255\n";
  for (int dot = 0; dot < 576 * 20; ++dot) pgm.push_back(dot % 576 < 288 ? '\x20' : '\xE0');
  std::ofstream("shop.pgm", std::ios::binary) << pgm;
  ok({"logo", "load", "shop.pgm"});
  ok({"logo", "save", "logo.bmp"});
  std::ifstream bitmap("logo.bmp", std::ios::binary | std::ios::ate);
  EXPECT_EQ(static_cast<long>(bitmap.tellg()), 62 + 20 * 72);

  const ToolRun log = runTool({"log", "show", "--json"});
  ASSERT_EQ(log.exitCode, 0) << log.err;
  std::vector<int> sent;
  const auto decoded = nlohmann::json::parse(log.out);
  for (const auto& entry : decoded["log"]["entries"]) {
    if (entry["kind"] == "send") sent.push_back(entry["command"].get<int>());
  }
  for (int command : {0x10, 0x14, 0x30, 0x20, 0x21, 0x61, 0x15})
    EXPECT_NE(std::find(sent.begin(), sent.end(), command), sent.end()) << command;
}

}  // namespace
}  // namespace varek::test
