// SPDX-License-Identifier: LGPL-2.1-or-later
// The exchange log "fr_varek.log": entries byte for byte, what is and is not
// logged around an exchange, whole entries of any length, and writers that
// meet on one file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "VarekLib.h"
#include "protocol/log.h"
#include "protocol/request.h"
#include "protocol/session.h"
#include "support/printer_fixture.h"

namespace {

using namespace varek::test;
using varek::processSession;
namespace sim = varek::sim;

// Reads in binary mode so every byte compares exactly, including control characters. A missing
// file gives an empty string.
std::string readLog() {
  std::ifstream in("fr_varek.log", std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// stat also succeeds when a directory has that name, so this tells whether the path exists, not
// whether it holds a log.
bool logExists() {
  struct stat info {};
  return stat("fr_varek.log", &info) == 0;
}

// A frame as the log shows it: zero bytes (the packet id) leave no trace.
std::string logged(std::string frame) {
  frame.erase(std::remove(frame.begin(), frame.end(), '\0'), frame.end());
  return frame;
}

// Each entry starts with a line feed and a header, and ends without one, so consecutive entries
// concatenate directly.
std::string sendEntry(uint8_t code, const std::vector<std::string>& fields) {
  return "\nSend:" + logged(requestFrame(code, fields));
}

// A logged reply is built with error code 0 and the given fields.
std::string readEntry(uint8_t code, const std::vector<std::string>& fields) {
  return "\nRead:" + logged(replyFrame(code, 0, fields));
}

// Framing alone writes the Send entry, as the tests below show; nothing else is needed to produce
// one.
void sealText(uint8_t code, const std::string& text) {
  varek::frameRequest(processSession(), varek::Request::raw(code).text(text.c_str()));
}

class LogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    VAREK_WHITE_BOX();
    // An empty path means no temporary directory was made; the relative "fr_varek.log" of every
    // test would then land somewhere shared.
    ASSERT_FALSE(dir.path().empty());
  }
  // The debug level belongs to the process session, so it is reset here; otherwise later tests
  // would keep logging.
  void TearDown() override { processSession().debugLevel = 0; }
  TempDir dir;
};

TEST_F(LogFile, SendEntryOfAFieldlessRequest) {
  processSession().debugLevel = 0;
  varek::frameRequest(processSession(), varek::Request::raw(0x32));
  // At level 0 the file is not even created.
  EXPECT_FALSE(logExists());

  processSession().debugLevel = 1;
  varek::frameRequest(processSession(), varek::Request::raw(0x32));
  // Line feed, "Send:", then STX, QZKV, "32", ETX and two checksum digits.
  const std::string log = readLog();
  // 1 line feed + 5 for "Send:" + STX + 4 password characters + 2 code digits + ETX + 2 checksum
  // digits = 16. The zero packet id adds nothing.
  EXPECT_EQ(log.size(), 16u);
  EXPECT_EQ(log, sendEntry(0x32, {}));
}

TEST_F(LogFile, EntriesOfAnyLengthAreWrittenWhole) {
  // Any nonzero level logs, not only 1.
  processSession().debugLevel = 7;
  const std::string longText(2000, 'T');
  sealText(0x40, longText);
  sealText(0x41, "short");
  // A 2000-byte text still makes one whole entry, followed directly by the next.
  EXPECT_EQ(readLog(), sendEntry(0x40, {longText}) + sendEntry(0x41, {"short"}));
}

TEST_F(LogFile, OnlyEverAppends) {
  { std::ofstream("fr_varek.log") << "EARLIER"; }
  processSession().debugLevel = 1;
  sealText(0x40, "A");
  // Free text is written as is, with no line feed or header.
  EXPECT_EQ(varek::logText("note"), VAREK_OK);
  EXPECT_EQ(readLog(), "EARLIER" + sendEntry(0x40, {"A"}) + "note");
}

TEST_F(LogFile, FailuresAreReportedToTheCallerOfTheLogOnly) {
  processSession().debugLevel = 1;
  // A directory in place of the file makes every open fail. Both the text and the frame writers
  // report this as an open error.
  ASSERT_EQ(mkdir("fr_varek.log", 0755), 0);  // cannot be opened as a file
  EXPECT_EQ(varek::logText("x"), VAREK_ERR_FILE_OPEN);
  EXPECT_EQ(varek::logFrame(processSession(), 3, varek::LogDirection::Send), VAREK_ERR_FILE_OPEN);
  ASSERT_EQ(rmdir("fr_varek.log"), 0);
  // Every write to /dev/full fails, so the open succeeds and the write error is reported instead.
  ASSERT_EQ(symlink("/dev/full", "fr_varek.log"), 0);  // every write fails
  EXPECT_EQ(varek::logText("x"), VAREK_ERR_LOG_WRITE);
}

// A writer that finds the file locked waits for the entry being written and
// then appends after it, instead of losing its own.
TEST_F(LogFile, WaitsForAnEntryBeingWritten) {
  std::promise<void> locked;
  // The holder takes the exclusive flock and signals. It then keeps the lock for 150 ms before
  // writing.
  std::thread holder([&] {
    int fd = open("fr_varek.log", O_WRONLY | O_APPEND | O_CREAT, 0644);
    flock(fd, LOCK_EX);
    locked.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(write(fd, "FIRST", 5), 5);
    close(fd);
  });
  // logText only starts once the lock is surely held, so it must meet the lock.
  locked.get_future().wait();
  EXPECT_EQ(varek::logText("SECOND"), VAREK_OK);
  holder.join();
  // "SECOND" after "FIRST" shows logText waited for the lock rather than writing past it or
  // dropping its entry.
  EXPECT_EQ(readLog(), "FIRSTSECOND");
}

// A lock that is never released costs a bounded wait and that one entry.
TEST_F(LogFile, GivesUpOnALockThatIsNeverReleased) {
  int fd = open("fr_varek.log", O_WRONLY | O_APPEND | O_CREAT, 0644);
  // flock locks on separate open descriptions conflict even within one process, so this blocks
  // logText just as another process would.
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  EXPECT_EQ(varek::logText("LOST"), VAREK_ERR_FILE_OPEN);
  // Closing the descriptor releases the lock; the next entry then goes through, and the refused
  // one never appears.
  close(fd);
  EXPECT_EQ(varek::logText("KEPT"), VAREK_OK);
  EXPECT_EQ(readLog(), "KEPT");
}

// Two processes log thousands of entries of varying length into one file:
// every entry arrives exactly once and none is mixed with another.
TEST_F(LogFile, TwoProcessesLoseAndMixNothing) {
  constexpr int kProcesses = 2;
  constexpr int kEntries = 3000;
  // Entry texts vary from 0 to 699 letters, with a letter for each process, so a torn or mixed
  // entry cannot match any expected line.
  auto textOfEntry = [](int process, int entry) {
    return "p" + std::to_string(process) + "-" + std::to_string(entry) + "-" +
           std::string(static_cast<size_t>(entry % 700), static_cast<char>('a' + process));
  };
  processSession().debugLevel = 1;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    // The child inherits a copy of the session, including the debug level set above, and writes to
    // the same file.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failures = 0;
      for (int i = 0; i < kEntries; ++i) {
        sealText(0x40, textOfEntry(p, i));  // logs the Send entry
        // The sealed request is copied into the reply buffer, so the Read entry logs the same
        // frame bytes as the Send entry.
        std::memcpy(processSession().rxFrame, processSession().txFrame,
                    sizeof processSession().rxFrame);
        failures += varek::logFrame(processSession(), processSession().txLength,
                                    varek::LogDirection::Read) != 0;
      }
      // _exit skips the test framework's teardown and exit handlers in the child; the exit status
      // carries the count of failed writes.
      _exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  // Each iteration expects two lines, the Send and the Read of the same frame.
  std::vector<std::string> expected;
  for (int p = 0; p < kProcesses; ++p) {
    for (int i = 0; i < kEntries; ++i) {
      const std::string frame = logged(requestFrame(0x40, {textOfEntry(p, i)}));
      expected.push_back("Send:" + frame);
      expected.push_back("Read:" + frame);
    }
  }
  std::vector<std::string> found;
  std::stringstream log(readLog());
  std::string line;
  // The log begins with the first entry's line feed; after it, getline splits at the line feeds
  // that open each later header. This works because no frame contains a line feed.
  ASSERT_EQ(log.get(), '\n');
  while (std::getline(log, line)) found.push_back(line);
  ASSERT_EQ(found.size(), expected.size());
  // The processes interleave in no fixed order, so both lists are sorted. Only the set of entries
  // is compared, not their order.
  std::sort(expected.begin(), expected.end());
  std::sort(found.begin(), found.end());
  auto mismatch = std::mismatch(found.begin(), found.end(), expected.begin());
  EXPECT_TRUE(mismatch.first == found.end())
      << "found \"" << *mismatch.first << "\"\nexpected \"" << *mismatch.second << '"';
}

// The same through the exports only, so that it runs against every build:
// two processes without a port log each request they seal (0x40, print a
// line of text).
TEST(SharedLog, TwoProcessesLogEveryRequestThroughTheExports) {
  constexpr int kProcesses = 2;
  constexpr int kEntries = 400;
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  auto textOfEntry = [](int process, int entry) {
    return "p" + std::to_string(process) + "-" + std::to_string(entry) + "-" +
           std::string(static_cast<size_t>(entry % 300), static_cast<char>('a' + process));
  };
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failures = 0;
      // The port open fails and prints a message, leaving no port; every command then fails before
      // any exchange.
      openPort((dir.path() + "/no-such-port").c_str(), 115200);  // prints its message
      setDebugLevel(1);
      for (int i = 0; i < kEntries; ++i)
        failures += libPrintString(textOfEntry(p, i).c_str(), 0) != VAREK_ERR_NO_PORT;
      // _exit does not flush stdio buffers, so the open-failure message is flushed here.
      std::fflush(stdout);
      _exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::vector<std::string> expected;
  for (int p = 0; p < kProcesses; ++p)
    for (int i = 0; i < kEntries; ++i)
      expected.push_back("Send:" + logged(requestFrame(0x40, {textOfEntry(p, i), "0"})));
  std::vector<std::string> found;
  std::stringstream log(readLog());
  // The same line-feed split as the fork test applies, with the whole sorted lists compared at
  // once.
  ASSERT_EQ(log.get(), '\n');
  for (std::string line; std::getline(log, line);) found.push_back(line);
  std::sort(expected.begin(), expected.end());
  std::sort(found.begin(), found.end());
  EXPECT_TRUE(found == expected) << found.size() << " entries found, " << expected.size()
                                 << " expected";
}

class ExchangeLog : public PrinterTest {
 protected:
  void SetUp() override {
    // The temporary directory is checked before the printer is set up, so a failed directory stops
    // the test before any exchange can log.
    ASSERT_FALSE(dir.path().empty());
    PrinterTest::SetUp();
  }
  TempDir dir;
};

TEST_F(ExchangeLog, NothingIsWrittenWhileLoggingIsOff) {
  printer.setPayload(0x00, {"1", "2", "3"});
  EXPECT_EQ(libGetStatusFlags().result, VAREK_OK);
  // Logging is off here, and a full exchange leaves no file.
  EXPECT_FALSE(logExists());
}

TEST_F(ExchangeLog, RequestThenReplyRawWithNoiseDropped) {
  setDebugLevel(1);
  printer.setPayload(0x00, {"1", "2", "3"});
  // The stray bytes come before the reply; the log shows only the reply frame, so noise is dropped
  // before logging.
  printer.pushFault(sim::Fault::Noise({0x06, 'z'}));
  EXPECT_EQ(libGetStatusFlags().result, VAREK_OK);
  printer.setPayload(0x02, {"5", "VAREK"});
  EXPECT_EQ(libGetKKTInfo(5).result, VAREK_OK);
  EXPECT_EQ(readLog(), sendEntry(0x00, {}) + readEntry(0x00, {"1", "2", "3"}) +
                           sendEntry(0x02, {"5"}) + readEntry(0x02, {"5", "VAREK"}));
}

TEST_F(ExchangeLog, ARejectedReplyIsLoggedBeforeItIsChecked) {
  setDebugLevel(1);
  printer.setPayload(0x04, {"0"});
  printer.pushFault(sim::Fault::BadChecksum());
  ReplyRecord record = libGetPrinterStatus();
  EXPECT_EQ(record.result, VAREK_ERR_CHECKSUM);
  // The Read entry holds the reply exactly as received, bad checksum included, so it is written
  // before the check rejects it.
  EXPECT_EQ(readLog(), sendEntry(0x04, {}) + "\nRead:" + logged(textOf(record)));
}

TEST_F(ExchangeLog, ARequestThatFindsNoPortIsStillLogged) {
  // openPort prints its failure message; capturing stdout keeps it out of the test output.
  testing::internal::CaptureStdout();
  EXPECT_EQ(openPort((dir.path() + "/no-such-port").c_str(), 115200), VAREK_ERR_PORT_OPEN);
  testing::internal::GetCapturedStdout();
  setDebugLevel(1);
  EXPECT_EQ(libGetStatusFlags().result, VAREK_ERR_NO_PORT);
  // Only the Send entry appears, because no reply is ever read.
  EXPECT_EQ(readLog(), sendEntry(0x00, {}));
}

TEST_F(ExchangeLog, AnUnwritableLogDoesNotDisturbTheExchange) {
  setDebugLevel(1);
  ASSERT_EQ(mkdir("fr_varek.log", 0755), 0);
  printer.setPayload(0x81, {"1"});
  int drawer = -1;
  // The log cannot be opened, yet the command succeeds with its value, so log failures do not
  // reach the exchange result.
  EXPECT_EQ(getCashDrawerStatus(&drawer), VAREK_OK);
  EXPECT_EQ(drawer, 1);
}

// Waits out the 10-second reply limit.
TEST_F(ExchangeLog, NoReadEntryAfterATimeOut) {
  setDebugLevel(1);
  printer.pushFault(sim::Fault::Silence());
  EXPECT_EQ(libGetStatusFlags().result, VAREK_ERR_TIMEOUT);
  // A timeout leaves the Send entry alone, with no Read entry after it.
  EXPECT_EQ(readLog(), sendEntry(0x00, {}));
}

}  // namespace
