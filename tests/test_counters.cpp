// SPDX-License-Identifier: LGPL-2.1-or-later
// Counters and registers against the virtual printer: every selector class,
// the selector check, the untouched array on failure and the register table's
// text in the exchange log.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "VarekLib.h"
#include "protocol/session.h"
#include "support/printer_fixture.h"

namespace {

using namespace varek::test;
namespace sim = varek::sim;

// Fill pattern for output arrays, so any slot the code writes, or fails to write, shows up.
constexpr int kUntouched = 0x5A5A5A5A;

// How a reply's values are read: all integers, all amounts scaled by the decimals in force, or a
// table that starts with a text field and then alternates integer and amount.
enum class Kind { Integers, Amounts, Table };

struct Selector {
  int type;
  Kind kind;
  // Number of values after the selector field (and after the text field for a table); at most 16,
  // matching the output arrays.
  int values;
};

const Selector kSelectors[] = {
    {1, Kind::Integers, 1},  {2, Kind::Integers, 1},  {3, Kind::Amounts, 16},
    {4, Kind::Integers, 16}, {5, Kind::Amounts, 16},  {6, Kind::Integers, 16},
    {7, Kind::Integers, 6},  {8, Kind::Amounts, 4},   {9, Kind::Amounts, 4},
    {10, Kind::Amounts, 6},  {11, Kind::Amounts, 6},  {12, Kind::Table, 12},
    {13, Kind::Amounts, 16}, {14, Kind::Amounts, 16},
};

// A reply for the selector with distinct values, and the values the parse must
// yield with two amount decimals.
struct Scripted {
  std::vector<std::string> fields;
  std::vector<int> expected;
};

// For selector 12 the fields come out as "12", "TAX REGISTERS", "-100", "1.29", "-26", "3.29", and
// so on, and the expected values as -100, 129, -26, 329.
Scripted scriptFor(const Selector& selector) {
  Scripted s;
  s.fields.push_back(std::to_string(selector.type));
  if (selector.kind == Kind::Table) s.fields.push_back("TAX REGISTERS");
  for (int i = 0; i < selector.values; ++i) {
    const bool amount =
        selector.kind == Kind::Amounts || (selector.kind == Kind::Table && i % 2 == 1);
    if (amount) {
      s.fields.push_back(std::to_string(i) + ".29");  // .29 is where a double loses a cent
      s.expected.push_back(i * 100 + 29);
    } else {
      s.fields.push_back(std::to_string(i * 37 - 100));
      s.expected.push_back(i * 37 - 100);
    }
  }
  return s;
}

std::vector<int> untouchedArray() {
  return std::vector<int>(16, kUntouched);
}

// Read in binary, so the log's bytes are compared exactly as written.
std::string readLog() {
  std::ifstream in("fr_varek.log", std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// The register table's text is logged whatever the debug level, so every
// test runs in a directory of its own.
class Counters : public PrinterTest {
 protected:
  // With the library linked directly, batch mode lives in the process session; it is reset here so
  // a test that sets it does not carry it into the next one.
  void TearDown() override {
    if (!kThroughDll) varek::processSession().batchMode = 0;
  }
  TempDir dir;
};

TEST_F(Counters, EverySelectorWritesItsValuesAndNoMore) {
  for (const auto& selector : kSelectors) {
    SCOPED_TRACE(selector.type);
    const Scripted script = scriptFor(selector);
    printer.setPayload(0x01, script.fields);
    std::vector<int> values = untouchedArray();
    ASSERT_EQ(getCountersAndRegisters(selector.type, values.data()), VAREK_OK);
    EXPECT_EQ(lastRequestFrame(), requestFrame(0x01, {std::to_string(selector.type)}));
    for (int i = 0; i < 16; ++i) {
      // Slots past the selector's count must keep the fill pattern, so the parse writes exactly
      // `values` entries.
      EXPECT_EQ(values[i], i < selector.values ? script.expected[i] : kUntouched) << i;
    }
  }
}

TEST_F(Counters, TheDeviceModelAnswersEverySelector) {
  for (const auto& selector : kSelectors) {
    std::vector<int> values = untouchedArray();
    EXPECT_EQ(getCountersAndRegisters(selector.type, values.data()), VAREK_OK) << selector.type;
    // Only the last slot the selector fills is checked, e.g. index 0 for selector 1 and index 15
    // for selector 4.
    EXPECT_EQ(values[selector.values - 1] != kUntouched, true) << selector.type;
  }
}

TEST_F(Counters, AmountsFollowTheDecimalsInForce) {
  printer.setPayload(0x01, {"3", "12.5", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0",
                            "0", "0", "-0.999"});
  // Amounts are cut toward zero: -0.999 gives -99 with 2 decimals and 0 with none, while 12.5
  // gives 1250, 12500 and 12.
  for (auto [decimals, first, last] : {std::tuple{2, 1250, -99}, {3, 12500, -999}, {0, 12, 0}}) {
    setAmountDecimalPlaces(decimals);
    std::vector<int> values = untouchedArray();
    ASSERT_EQ(getCountersAndRegisters(3, values.data()), VAREK_OK);
    EXPECT_EQ(values[0], first) << decimals;
    EXPECT_EQ(values[15], last) << decimals;
  }
}

// The table the parsed form works from, for a caller that labels the values by kind.
TEST_F(Counters, LayoutGivesTheNumberAndKindOfEveryValue) {
  for (const auto& selector : kSelectors) {
    SCOPED_TRACE(selector.type);
    int count = kUntouched;
    std::vector<int> kinds = untouchedArray();
    ASSERT_EQ(getCounterLayout(selector.type, &count, kinds.data()), VAREK_OK);
    EXPECT_EQ(count, selector.values);
    for (int i = 0; i < 16; ++i) {
      const bool amount =
          selector.kind == Kind::Amounts || (selector.kind == Kind::Table && i % 2 == 1);
      EXPECT_EQ(kinds[i], i >= selector.values ? kUntouched
                          : amount             ? VAREK_VALUE_AMOUNT
                                               : VAREK_VALUE_INTEGER)
          << i;
    }
  }
  // On a bad selector, neither the count nor the kinds array may be written.
  for (int type : {0, 15, -1}) {
    int count = kUntouched;
    std::vector<int> kinds = untouchedArray();
    EXPECT_EQ(getCounterLayout(type, &count, kinds.data()), VAREK_ERR_COUNTER_TYPE) << type;
    EXPECT_EQ(count, kUntouched);
    EXPECT_EQ(kinds, untouchedArray());
  }
  EXPECT_TRUE(printer.received().empty()) << "the layout asks the printer nothing";
}

TEST_F(Counters, SelectorsOutsideOneToFourteenSendNothing) {
  // 256 is refused rather than cut to its low byte 0, so the range check comes before any
  // encoding.
  for (int type : {0, 15, -1, 256, 201}) {
    std::vector<int> values = untouchedArray();
    EXPECT_EQ(getCountersAndRegisters(type, values.data()), VAREK_ERR_COUNTER_TYPE) << type;
    EXPECT_EQ(values, untouchedArray());
  }
  // The next request is the first thing the device ever received.
  libGetStatusFlags();
  // The status request serves as a probe: if it is the only frame received, the refused calls
  // wrote nothing.
  EXPECT_EQ(takeReceived(), requestFrame(0x00, {}));
}

TEST_F(Counters, FailuresLeaveTheArrayUntouched) {
  // Selector 4 needs 17 fields, the selector and 16 values, so both 16 and 18 fields are refused;
  // 2147483648 is one past the largest 32-bit int and is reported the same way.
  struct Case {
    const char* name;
    std::function<void(sim::VirtualPrinter&)> prepare;
    int expected;
  } cases[] = {
      {"sixteen fields for selector 4",
       [](sim::VirtualPrinter& p) { p.setPayload(0x01, std::vector<std::string>(16, "1")); },
       VAREK_ERR_FIELD_COUNT},
      {"eighteen fields for selector 4",
       [](sim::VirtualPrinter& p) { p.setPayload(0x01, std::vector<std::string>(18, "1")); },
       VAREK_ERR_FIELD_COUNT},
      {"a value beyond 32 bits in the last field",
       [](sim::VirtualPrinter& p) {
         std::vector<std::string> fields(17, "1");
         fields.back() = "2147483648";
         p.setPayload(0x01, fields);
       },
       VAREK_ERR_FIELD_COUNT},
      {"device error", [](sim::VirtualPrinter& p) { p.pushFault(sim::Fault::DeviceError(0x0B)); },
       11},
      {"wrong echo", [](sim::VirtualPrinter& p) { p.pushFault(sim::Fault::WrongSecondChar('2')); },
       VAREK_ERR_COMMAND_CHAR2},
  };
  for (const auto& c : cases) {
    c.prepare(printer);
    std::vector<int> values = untouchedArray();
    EXPECT_EQ(getCountersAndRegisters(4, values.data()), c.expected) << c.name;
    EXPECT_EQ(values, untouchedArray()) << c.name;
  }
  // The failed open prints to standard output, which is captured and dropped; it leaves the
  // session without a port.
  testing::internal::CaptureStdout();
  openPort("/nonexistent/varek-port", 115200);
  testing::internal::GetCapturedStdout();
  std::vector<int> values = untouchedArray();
  EXPECT_EQ(getCountersAndRegisters(4, values.data()), VAREK_ERR_NO_PORT);
  EXPECT_EQ(values, untouchedArray());
}

TEST_F(Counters, RegisterTableTextGoesToTheLogWhateverTheDebugLevel) {
  // Index 11 is selector 12, the only table selector.
  const Scripted script = scriptFor(kSelectors[11]);
  printer.setPayload(0x01, script.fields);
  std::vector<int> values = untouchedArray();
  ASSERT_EQ(getCountersAndRegisters(12, values.data()), VAREK_OK);
  // With no debug level set, the log holds just the table text, with no line end after it.
  EXPECT_EQ(readLog(), "TAX REGISTERS");

  // With logging on, the text runs on directly after the Read entry.
  setDebugLevel(1);
  ASSERT_EQ(getCountersAndRegisters(12, values.data()), VAREK_OK);
  auto logged = [](std::string frame) {
    // Frames carry NUL bytes, which the log entries do not contain.
    frame.erase(std::remove(frame.begin(), frame.end(), '\0'), frame.end());
    return frame;
  };
  EXPECT_EQ(readLog(), "TAX REGISTERS\nSend:" + logged(requestFrame(0x01, {"12"})) + "\nRead:" +
                           logged(replyFrame(0x01, 0, script.fields)) + "TAX REGISTERS");
}

TEST_F(Counters, RawFormSendsAnySelectorAndReturnsTheReply) {
  printer.setPayload(0x01, {"x"});
  // The raw form checks no range, so 0 and 200 are sent just like 5.
  for (int type : {0, 200, 5}) {
    ReplyRecord record = libGetCountersAndRegisters(type);
    EXPECT_EQ(lastRequestFrame(), requestFrame(0x01, {std::to_string(type)}));
    EXPECT_EQ(record.result, VAREK_OK);
    EXPECT_EQ(textOf(record), replyFrame(0x01, 0, {"x"}));
  }
}

TEST_F(Counters, BatchModeStillReadsTheReply) {
  setBatchMode(printer, true);
  printer.setPayload(0x01, {"2", "41"});
  // Unlike the batch-aware status queries, both counter forms read their reply in batch mode, so
  // no silence fault is pushed.
  EXPECT_EQ(libGetCountersAndRegisters(2).result, VAREK_OK);
  std::vector<int> values = untouchedArray();
  EXPECT_EQ(getCountersAndRegisters(2, values.data()), VAREK_OK);
  EXPECT_EQ(values[0], 41);
}

}  // namespace
