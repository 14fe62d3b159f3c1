// SPDX-License-Identifier: LGPL-2.1-or-later
// `varek log show` on an exchange log that the library really wrote: a device
// refusal, a register-table query (whose title text the library appends with
// no header) and a reply with a bad checksum, decoded as text and as JSON.
// Shared by the tests of the Linux tool and of varek.exe under Wine, where the
// library is VarekLib.dll and Windows writes the log.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "VarekLib.h"
#include "tool/tool_runner.h"
#include "varek_sim/virtual_printer.h"

namespace varek::test {

using ToolRunner = std::function<ToolRun(const std::vector<std::string>&)>;

// Runs in an empty current directory; `toolPort` is the printer's line as the
// tool names it.
inline void expectLogShowDecodesTheLibrarysLog(sim::VirtualPrinter& printer,
                                               const std::string& toolPort, const ToolRunner& run) {
  ASSERT_EQ(run({"cancel", "--port", toolPort, "--log"}).exitCode, 1);  // a refusal: 0x31
  ASSERT_EQ(run({"counters", "12", "--port", toolPort, "--log"}).exitCode, 0);
  // A reply with a bad checksum, logged before the library refused it.
  printer.pushFault(sim::Fault::BadChecksum());
  ASSERT_EQ(run({"drawer", "status", "--port", toolPort, "--log"}).exitCode, 1);
  // The parsed register-table query appends the table's title with no header.
  int values[VAREK_COUNTER_VALUES_SIZE] = {};
  ASSERT_EQ(openPort(printer.portPath().c_str(), 115200), VAREK_OK);
  setDebugLevel(1);
  ASSERT_EQ(getCountersAndRegisters(12, values), VAREK_OK);
  releasePort();

  const ToolRun text = run({"log", "show"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  for (const char* shown :
       {"send 0x32", "read 0x32", "device error 49", "register-table text", "checksum good", "bad"})
    EXPECT_NE(text.out.find(shown), std::string::npos) << shown << "\n" << text.out;

  const ToolRun json = run({"log", "show", "fr_varek.log", "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const auto entries = nlohmann::json::parse(json.out)["log"]["entries"];
  // Five requests (the refusal is followed by the tool's question what it means, 0x06), five
  // replies, one title text.
  ASSERT_EQ(entries.size(), 11u);
  EXPECT_EQ(entries[0]["kind"], "send");
  EXPECT_EQ(entries[0]["command"], 0x32);
  EXPECT_EQ(entries[1]["kind"], "read");
  EXPECT_EQ(entries[1]["errorCode"], 0x31);
  EXPECT_EQ(entries[1]["checksum"], "good");
  EXPECT_EQ(entries[2]["command"], 0x06);
  EXPECT_EQ(entries[7]["checksum"], "bad");
  EXPECT_EQ(entries[8]["kind"], "send");
  EXPECT_EQ(entries[10]["kind"], "text");
  EXPECT_EQ(entries[10]["bytes"], "TAX REGISTERS");

  const ToolRun missing = run({"log", "show", "no-such.log"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("no-such.log"), std::string::npos);
}

}  // namespace varek::test
