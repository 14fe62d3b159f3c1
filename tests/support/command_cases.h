// SPDX-License-Identifier: LGPL-2.1-or-later
// Table-driven checks for commands of the driver: the exact request on the
// wire, whether a command reads its reply while batch mode is on, and what it
// does without a port. Each case names one call of the public interface; the
// library's command table says how many fields its request carries and which
// reply policy it follows, and these checks hold the calls to that.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "VarekLib.h"
#include "protocol/command_table.h"
#include "protocol/session.h"
#include "support/printer_fixture.h"
#include "varek_sim/virtual_printer.h"

namespace varek::test {

struct CommandCase {
  const char* name;
  std::function<int()> call;  // the result code (a record's result for raw queries)
  uint8_t code;
  std::vector<std::string> fields;
};

// The row of the command table for a case's code; every code the library
// sends has one.
inline const CommandSpec& specOf(const CommandCase& c) {
  const CommandSpec* spec = findCommandSpec(c.code);
  EXPECT_NE(spec, nullptr) << c.name << ": code missing from the command table";
  static const CommandSpec kMissing{};
  return spec ? *spec : kMissing;
}

// Each call puts exactly its request on the wire and returns the device's answer.
inline void expectRequestsOnWire(sim::VirtualPrinter& printer,
                                 const std::vector<CommandCase>& cases) {
  for (const auto& c : cases) {
    printer.setReply(c.code, sim::Reply{});
    printer.clearTranscript();
    EXPECT_EQ(c.call(), VAREK_OK) << c.name;
    EXPECT_EQ(textOf(printer.received()), requestFrame(c.code, c.fields)) << c.name;
    const CommandSpec& spec = specOf(c);
    EXPECT_GE(c.fields.size(), spec.minimumFields()) << c.name << ": fewer fields than the table's";
    EXPECT_LE(c.fields.size(), spec.fieldCount()) << c.name << ": more fields than the table's";
    printer.resetHandler(c.code);
  }
}

// With batch mode on, batch-aware commands return 0 right after writing (the
// device stays silent here, as it does in that mode); the others still wait
// for the reply and pass on the device's error code.
inline void expectBatchBehaviour(sim::VirtualPrinter& printer,
                                 const std::vector<CommandCase>& cases) {
  constexpr uint8_t kDeviceError = 0x4D;
  for (const auto& c : cases) {
    setBatchMode(printer, true);
    printer.setReply(c.code, sim::Reply{});
    const bool batchAware = specOf(c).policy == ReplyPolicy::FollowBatchMode;
    printer.pushFault(batchAware ? sim::Fault::Silence() : sim::Fault::DeviceError(kDeviceError));
    const int result = c.call();
    EXPECT_EQ(result, batchAware ? 0 : int{kDeviceError}) << c.name;
    EXPECT_TRUE(printer.waitForRequests(1, std::chrono::seconds(5))) << c.name;
    EXPECT_EQ(printer.requestCount(), 1u) << c.name;
    if (!kThroughDll) {
      EXPECT_EQ(processSession().rxLength, batchAware ? 0 : 9) << c.name;
    }
    printer.clearFaults();
    printer.resetHandler(c.code);
    setBatchMode(printer, false);
  }
}

// Without a port every command returns 2000 and sends nothing.
inline void expectNoPortRefusal(sim::VirtualPrinter& printer,
                                const std::vector<CommandCase>& cases) {
  ASSERT_EQ(openPort("/nonexistent/varek-port", 115200), VAREK_ERR_PORT_OPEN);
  for (const auto& c : cases) EXPECT_EQ(c.call(), VAREK_ERR_NO_PORT) << c.name;
  EXPECT_TRUE(printer.received().empty());
}

}  // namespace varek::test
