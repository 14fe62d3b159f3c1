// SPDX-License-Identifier: LGPL-2.1-or-later
// Service and configuration commands: requests, batch behaviour, the bare
// paper feed, and the host-clock helpers with the clock pinned.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <ctime>

#include "VarekLib.h"
#include "platform/clock.h"
#include "platform/serial_port.h"
#include "protocol/session.h"
#include "support/command_cases.h"
#include "support/printer_fixture.h"

using namespace varek::test;
using varek::platform::LocalDateTime;

namespace {

// Each case gives a command, the call that sends it, its code and the request fields expected on
// the wire. Worked numbers: 0x503 packs day 5 over month 3, and 0x20709 packs hour 9 in the low
// byte, then minute 7 and second 2, giving "050314" and "090702". Set-clock 0x1F0C with 0x3B3B17
// gives "311214" and "235959", with the top byte dropped. Table 300 goes out as "44", block 262 as
// "6" and speed 511 as "255".
const std::vector<CommandCase>& serviceCases() {
  static const std::vector<CommandCase> cases = {
      {"start", [] { return libCommandStart(2014, 0x503, 0x20709); }, 0x10, {"050314", "090702"}},
      {"read settings, table 300",
       [] { return libReadSettingsTable(300, -1).result; },
       0x11,
       {"44", "-1"}},
      {"write settings",
       [] { return libWriteSettingsTable(2, 7, "HEADER LINE"); },
       0x12,
       {"2", "7", "HEADER LINE"}},
      {"write settings, empty value",
       [] { return libWriteSettingsTable(2, 7, ""); },
       0x12,
       {"2", "7", ""}},
      {"set clock, year 14, top byte of time ignored",
       [] { return libSetVarekDateTime(14, 0x1F0C, static_cast<int>(0xFF3B3B17)); },
       0x14,
       {"311214", "235959"}},
      {"open drawer", [] { return libOpenCashDrawer(300); }, 0x80, {"300"}},
      {"beep", [] { return libBeep(-2); }, 0x82, {"-2"}},
      {"authorization",
       [] { return libAuthorization(2015, 0x0102, 0x000A0B, "KEY-123"); },
       0x90,
       {"010215", "111000", "KEY-123"}},
      {"read memory",
       [] { return libReadMemoryBlock(262, 4096, 64).result; },
       0x91,
       {"6", "4096", "64"}},
      {"speed 511", [] { return libSetSpeed(511); }, 0x93, {"255"}},
      {"service data", [] { return libPrintServiceData(); }, 0x94, {}},
      {"0x9A", [] { return command0x9A(); }, 0x9A, {}},
      {"0x9B", [] { return command0x9B(); }, 0x9B, {}},
  };
  return cases;
}

class ServiceCommands : public PrinterTest {
 protected:
  // Both overrides are process-wide, so they are cleared after every test; otherwise a pinned
  // clock or a failing write would leak into later tests.
  void TearDown() override {
    varek::platform::setLocalTimeOverride(nullptr);
    varek::platform::setWriteOverride(nullptr);
  }
  void pinClock(LocalDateTime when) { varek::platform::setLocalTimeOverride(&when); }
};

// Packs to year 14, date 0x0503 and time 0x020709, and is sent as "050314" and "090702".
constexpr LocalDateTime kMorning{2014, 3, 5, 9, 7, 2};

}  // namespace

TEST_F(ServiceCommands, EachCommandSendsItsFieldsInOrder) {
  expectRequestsOnWire(printer, serviceCases());
}

TEST_F(ServiceCommands, OnlyTheBatchAwareCommandsSkipTheReplyInBatchMode) {
  expectBatchBehaviour(printer, serviceCases());
}

TEST_F(ServiceCommands, WithoutAPortNothingIsSent) {
  expectNoPortRefusal(printer, serviceCases());
  // Beside the table's calls, the bare feed, the argument-less start and the memory read must
  // refuse too.
  EXPECT_EQ(scrollPaper(), VAREK_ERR_NO_PORT);
  EXPECT_EQ(commandStart(), VAREK_ERR_NO_PORT);
  ReplyRecord record = libReadMemoryBlock(6, 0, 4);
  EXPECT_EQ(record.result, VAREK_ERR_NO_PORT);
  EXPECT_EQ(record.length, 0);
  int date[2] = {0, 0};
  int time = 0;
  EXPECT_EQ(getCurMPTime(date, &time), 0);  // the host clock needs no device
}

TEST_F(ServiceCommands, CommandStartSendsTheHostsLocalDateAndTime) {
  VAREK_WHITE_BOX();
  const struct {
    LocalDateTime now;
    std::vector<std::string> fields;
  } cases[] = {
      {kMorning, {"050314", "090702"}},
      {{2009, 12, 31, 23, 59, 59}, {"311209", "235959"}},
      {{2030, 1, 1, 0, 0, 0}, {"010130", "000000"}},
  };
  // Clearing the transcript per case leaves only this request in received(); the 2009 and 2030
  // cases show two-digit years and all-zero times.
  for (const auto& c : cases) {
    pinClock(c.now);
    printer.clearTranscript();
    EXPECT_EQ(commandStart(), VAREK_OK);
    EXPECT_EQ(textOf(printer.received()), requestFrame(0x10, c.fields));
  }
}

// The start command and the current time read the host's clock as it is (the
// test reads it before and after, to allow for a second ticking over).
TEST_F(ServiceCommands, CommandStartAndCurrentTimeReadTheHostsLocalClock) {
  // Formats the real local time the way the device fields do: ddmmyy for the date and HHMMSS for
  // the time.
  auto packed = [](bool date) {
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char text[16] = {};
    std::strftime(text, sizeof text, date ? "%d%m%y" : "%H%M%S", &local);
    return std::string(text);
  };
  printer.clearTranscript();
  const std::string dateBefore = packed(true), timeBefore = packed(false);
  EXPECT_EQ(commandStart(), VAREK_OK);
  // The clock is read on both sides of the call, so a tick in between still matches; the
  // fixed-width digit strings compare in time order.
  const std::string dateAfter = packed(true), timeAfter = packed(false);
  ASSERT_TRUE(waitForRequests(1));
  const std::vector<std::string> fields = printer.requests().back().fields;
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_TRUE(fields[0] == dateBefore || fields[0] == dateAfter) << fields[0];
  EXPECT_TRUE(fields[1] >= timeBefore && fields[1] <= timeAfter) << fields[1];

  int date[2] = {0, 0};
  int packedTime = 0;
  EXPECT_EQ(getCurMPTime(date, &packedTime), 0);
  tm local{};
  const time_t now = time(nullptr);
  localtime_r(&now, &local);
  // date[0] is the year less 2000, and date[1] is the day over the month, so 5 March is 0x0503.
  EXPECT_EQ(date[0], local.tm_year + 1900 - 2000);
  EXPECT_EQ(date[1], local.tm_mday << 8 | (local.tm_mon + 1));
}

TEST_F(ServiceCommands, CurrentTimeFillsOnlyTheLowBytesOfTheCallersInts) {
  VAREK_WHITE_BOX();
  pinClock(kMorning);
  // Starting from -1 makes every byte the call leaves alone show as 0xFF: date[0] is written
  // whole, date[1] only in its low two bytes, and time only in its low three.
  int date[2] = {-1, -1};
  int time = -1;
  EXPECT_EQ(getCurMPTime(date, &time), 0);
  EXPECT_EQ(date[0], 14);
  EXPECT_EQ(static_cast<unsigned>(date[1]), 0xFFFF0503u);
  EXPECT_EQ(static_cast<unsigned>(time), 0xFF020709u);

  // Other upper bits survive in the same way, because the call merges into the caller's ints.
  date[1] = 0x12340000;
  time = 0;
  getCurMPTime(date, &time);
  EXPECT_EQ(date[1], 0x12340503);
  EXPECT_EQ(time, 0x020709);

  // The packed values are exactly what the date and time commands take.
  printer.clearTranscript();
  // Fed back unchanged, the packed values give the same fields that commandStart sends for this
  // clock.
  EXPECT_EQ(libSetVarekDateTime(date[0], date[1], time), VAREK_OK);
  EXPECT_EQ(textOf(printer.received()), requestFrame(0x14, {"050314", "090702"}));
}

TEST_F(ServiceCommands, CurrentTimeSkipsNullPointers) {
  VAREK_WHITE_BOX();
  pinClock(kMorning);
  int time = 0;
  EXPECT_EQ(getCurMPTime(nullptr, &time), 0);
  EXPECT_EQ(time, 0x020709);
  int date[2] = {0, 0};
  EXPECT_EQ(getCurMPTime(date, nullptr), 0);
  EXPECT_EQ(date[0], 14);
}

TEST_F(ServiceCommands, ScrollPaperWritesOneBareLineFeedAndReadsNothing) {
  TempDir dir;
  // Logging is on so that the stat check below would find a log file if the feed were logged; it
  // is off again before the next exchange.
  setDebugLevel(1);
  printer.clearTranscript();
  EXPECT_EQ(scrollPaper(), VAREK_OK);
  ASSERT_TRUE(printer.waitForReceived(1, std::chrono::seconds(5)));
  EXPECT_EQ(printer.received(), std::vector<uint8_t>{0x0A});
  // The session counters are checked only when the calls do not go through the DLL: one byte out
  // and none in.
  if (!kThroughDll) {
    EXPECT_EQ(varek::processSession().txLength, 1);
    EXPECT_EQ(varek::processSession().rxLength, 0);
  }
  struct stat info {};
  EXPECT_NE(stat("fr_varek.log", &info), 0) << "the paper feed is not logged";
  setDebugLevel(0);

  // The device feeds a blank line and the next exchange is undisturbed.
  EXPECT_EQ(libBeep(1), VAREK_OK);
  EXPECT_NE(printer.paper().find('\n'), std::string::npos);
}

TEST_F(ServiceCommands, ScrollPaperReportsAShortWrite) {
  VAREK_WHITE_BOX();
  // Every write reports zero bytes, which scrollPaper turns into VAREK_ERR_WRITE.
  varek::platform::setWriteOverride(
      [](varek::platform::PortHandle, const uint8_t*, size_t) { return size_t{0}; });
  EXPECT_EQ(scrollPaper(), VAREK_ERR_WRITE);
}

TEST_F(ServiceCommands, RecordsHoldTheRawReplyAndReadMemoryWaitsInBatchMode) {
  printer.setPayload(0x91, {"00FF"});
  // Batch mode is on only around the memory read, which still waits for its reply and stores it.
  setBatchMode(printer, true);
  ReplyRecord record = libReadMemoryBlock(6, 0, 2);
  setBatchMode(printer, false);
  EXPECT_EQ(record.result, VAREK_OK);
  // The record holds the whole reply frame, with the error code and the fields included.
  EXPECT_EQ(textOf(record), replyFrame(0x91, 0, {"00FF"}));

  printer.setPayload(0x11, {"2", "7", "X"});
  record = libReadSettingsTable(2, 7);
  EXPECT_EQ(record.result, VAREK_OK);
  EXPECT_EQ(textOf(record), replyFrame(0x11, 0, {"2", "7", "X"}));
}
