// SPDX-License-Identifier: LGPL-2.1-or-later
// openPort and the session settings on real pseudo-terminals.
#include <asm/termbits.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "VarekLib.h"
#include "platform/serial_port.h"
#include "protocol/command_table.h"
#include "protocol/exchange.h"
#include "protocol/session.h"
#include "support/printer_fixture.h"

namespace {

using varek::test::kThroughDll;

// A pseudo-terminal pair; the slave's path stands in for a serial device.
struct Pty {
  int master = -1;
  int slave = -1;
  std::string path;
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    path = ptsname(master);
    slave = open(path.c_str(), O_RDWR | O_NOCTTY);
  }
  ~Pty() {
    close(master);
    close(slave);
  }
};

struct termios2 settingsOf(const std::string& path) {
  struct termios2 settings {};
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ioctl(fd, TCGETS2, &settings);
  close(fd);
  return settings;
}

std::string openPortOutput(const char* name, int baud, int& result) {
  testing::internal::CaptureStdout();
  result = openPort(name, baud);
  return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(Session, BeforeAnyOpenPort) {
  EXPECT_EQ(getAmountDecimalPlaces(), 0);
  EXPECT_EQ(getQuantityDecimalPlaces(), 0);
  EXPECT_EQ(getPercentageDecimalPlaces(), 0);
  EXPECT_EQ(getDriverVersion(), 1001);
  EXPECT_EQ(getLastPortError(), 0) << "no openPort has failed yet";
  EXPECT_EQ(closePort(), 0);
  EXPECT_EQ(libCancelDocument(), VAREK_ERR_NO_PORT);
  EXPECT_EQ(libGetStatusFlags().result, VAREK_ERR_NO_PORT);
  EXPECT_EQ(libGetStatusFlags().length, 0);
}

TEST(Session, SettersStoreAnyValueAndOpenPortResetsThem) {
  EXPECT_EQ(setAmountDecimalPlaces(4), 4);
  EXPECT_EQ(setQuantityDecimalPlaces(-7), -7);
  EXPECT_EQ(setPercentageDecimalPlaces(12), 12);
  EXPECT_EQ(setDebugLevel(-1), -1);
  if (!kThroughDll) varek::processSession().batchMode = 1;
  Pty pty;
  ASSERT_EQ(openPort(pty.path.c_str(), 9600), 0);
  EXPECT_EQ(getAmountDecimalPlaces(), 2);
  EXPECT_EQ(getQuantityDecimalPlaces(), 3);
  EXPECT_EQ(getPercentageDecimalPlaces(), 3);
  if (!kThroughDll) {
    EXPECT_EQ(varek::processSession().debugLevel, 0);
    EXPECT_EQ(varek::processSession().batchMode, 0);
  }
  EXPECT_EQ(setAmountDecimalPlaces(4), 4);
  EXPECT_EQ(getAmountDecimalPlaces(), 4);
}

// Each failing step has its code and its message with the system's error
// number, which getLastPortError() gives too; the settings are reset whatever
// the outcome.
TEST(Session, OpenFailuresReportTheirStepAndErrorNumber) {
  Pty pty;
  struct Case {
    std::string name;
    int baud;
    int code;
    const char* step;
    int error;
    bool underWine = true;
  } cases[] = {
      // The error numbers are the system's: errno here, GetLastError on Windows
      // (2 is "not found" on both).
      {"/dev/does-not-exist", 9600, VAREK_ERR_PORT_OPEN, "CreateFile", ENOENT},
      {"/dev/null", 9600, VAREK_ERR_PORT_GET_CONFIG, "GetCommState", kThroughDll ? 6 : ENOTTY},
      // Wine applies any rate without complaint.
      {pty.path, 0, VAREK_ERR_PORT_SET_CONFIG, "SetCommState", EINVAL, false},
      {pty.path, -9600, VAREK_ERR_PORT_SET_CONFIG, "SetCommState", EINVAL, false},
  };
  for (const auto& c : cases) {
    if (kThroughDll && !c.underWine) continue;
    setAmountDecimalPlaces(5);
    setDebugLevel(1);
    if (!kThroughDll) varek::processSession().batchMode = 1;
    int result = 0;
    std::string output = openPortOutput(c.name.c_str(), c.baud, result);
    EXPECT_EQ(result, c.code) << c.name;
    EXPECT_EQ(output, std::string(c.step) + " failed with error " + std::to_string(c.error) + ".\n")
        << c.name;
    EXPECT_EQ(getLastPortError(), c.error) << c.name;
    EXPECT_EQ(getAmountDecimalPlaces(), 2) << c.name;
    if (!kThroughDll) {
      EXPECT_EQ(varek::processSession().debugLevel, 0) << c.name;
      EXPECT_EQ(varek::processSession().batchMode, 0) << c.name;
    }
  }
  // After a failed open there is no port; after a configuration failure the
  // port is held (and the device path is never created). A paper feed is one
  // byte written and no reply read.
  int result = 0;
  openPortOutput("/dev/does-not-exist", 9600, result);
  EXPECT_EQ(scrollPaper(), VAREK_ERR_NO_PORT);
  EXPECT_NE(access("/dev/does-not-exist", F_OK), 0);
  openPortOutput("/dev/null", 9600, result);
  EXPECT_EQ(scrollPaper(), VAREK_OK);
  ASSERT_EQ(openPort(pty.path.c_str(), 9600), VAREK_OK);
  EXPECT_EQ(getLastPortError(), 0) << "an open that succeeds leaves no error behind";
}

TEST(Session, PortIsConfiguredRawEightNOneWithFlowControlKept) {
  Pty pty;
  struct termios2 before = settingsOf(pty.path);
  before.c_cflag |= CRTSCTS | PARENB | CSTOPB;
  before.c_iflag |= IXON | IXOFF | ICRNL;
  before.c_lflag |= ICANON | ECHO | ISIG;
  ioctl(pty.slave, TCSETS2, &before);

  ASSERT_EQ(openPort(pty.path.c_str(), 19200), 0);
  struct termios2 after = settingsOf(pty.path);
  EXPECT_EQ(after.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(after.c_cflag & (PARENB | CSTOPB), 0u);
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(after.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK), 0u);
  EXPECT_EQ(after.c_oflag & OPOST, 0u);
  EXPECT_EQ(after.c_cflag & CRTSCTS, static_cast<tcflag_t>(CRTSCTS)) << "flow control kept";
  EXPECT_EQ(after.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
  EXPECT_EQ(after.c_cflag & CBAUD, static_cast<tcflag_t>(B19200));
}

// A rate without a speed_t constant goes through the kernel's custom rate.
TEST(Session, RateWithoutAStandardValueIsSetExactly) {
  VAREK_NOT_UNDER_WINE("a rate without a standard value is accepted but reads back as 38400");
  Pty pty;
  ASSERT_EQ(openPort(pty.path.c_str(), 250000), 0);
  struct termios2 after = settingsOf(pty.path);
  EXPECT_EQ(after.c_ospeed, 250000u);
  EXPECT_EQ(after.c_cflag & CBAUD, static_cast<tcflag_t>(BOTHER));
}

TEST(Session, PortIsExclusiveAndOpenPortReconnects) {
  VAREK_NOT_UNDER_WINE("a second CreateFileA of the same COM port succeeds (no exclusive open)");
  Pty pty;
  ASSERT_EQ(openPort(pty.path.c_str(), 9600), 0);

  // Any other handle, in this process or another, is refused.
  auto other = varek::platform::openSerialPort(pty.path.c_str(), 9600);
  EXPECT_EQ(other.stage, varek::platform::PortOpenStage::OpenFailed);
  EXPECT_TRUE(other.error == EWOULDBLOCK || other.error == EBUSY) << other.error;

  pid_t child = fork();
  if (child == 0) {
    auto attempt = varek::platform::openSerialPort(pty.path.c_str(), 9600);
    _exit(attempt.stage == varek::platform::PortOpenStage::OpenFailed ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another process was let in";

  // Opening the same device again releases the old handle first.
  EXPECT_EQ(openPort(pty.path.c_str(), 9600), 0);
  EXPECT_EQ(openPort(pty.path.c_str(), 115200), 0);
  EXPECT_EQ(closePort(), 0);
  EXPECT_TRUE(varek::processSession().port.isOpen()) << "closePort keeps the port";
}

// releasePort lets another process have the line at once; exchanges then give
// 2000 until the next openPort.
TEST(Session, ReleasePortHandsTheLineToAnotherProcess) {
  Pty pty;
  ASSERT_EQ(openPort(pty.path.c_str(), 9600), 0);
  EXPECT_EQ(releasePort(), 0);
  EXPECT_EQ(scrollPaper(), VAREK_ERR_NO_PORT);

  pid_t child = fork();
  if (child == 0) _exit(openPort(pty.path.c_str(), 9600) == VAREK_OK ? 0 : 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the port was still held";

  EXPECT_EQ(releasePort(), 0) << "releasing twice is harmless";
  EXPECT_EQ(openPort(pty.path.c_str(), 9600), 0);
  EXPECT_EQ(scrollPaper(), VAREK_OK);
}

TEST(Session, EveryResultCodeHasAText) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {0, "success"},
      {1, "device error 1"},
      {0x31, "device error 49"},
      {255, "device error 255"},
      {1009, "no complete reply within 10 seconds"},
      {2000, "no port is open"},
      {256, "unknown result code"},
      {-1, "unknown result code"},
  };
  for (const auto& c : cases) EXPECT_STREQ(getResultText(c.code), c.text) << c.code;
  for (int code : {1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1010, 1011, 1012,
                   1013, 1014, 1015, 1100, 1101, 1102, 1103, 2001, 2002, 2003}) {
    EXPECT_STRNE(getResultText(code), "unknown result code") << code;
  }
}

// Programs name commands from the library's own table, never from a copy of it.
TEST(Session, CommandNamesByCode) {
  const struct {
    int code;
    const char* name;  // null: no such command
    const char* function;
  } cases[] = {
      {0x00, "status flags", "libGetStatusFlags"},
      {0x42, "add position", "libAddPosition"},
      {0x31, "close document", "libCloseDocument"},
      {0xA3, "copy of fiscalization report", "libPrintCopyReportFiscalization"},
      {0x92, nullptr, nullptr},  // a gap in the command set
      {0xFF, nullptr, nullptr},
      {-1, nullptr, nullptr},
      {256, nullptr, nullptr},
      {0x142, nullptr, nullptr},  // not taken modulo 256
  };
  const auto shown = [](const char* text) { return std::string(text ? text : "(null)"); };
  for (const auto& c : cases) {
    EXPECT_EQ(shown(getCommandName(c.code)), shown(c.name)) << c.code;
    EXPECT_EQ(shown(getCommandFunction(c.code)), shown(c.function)) << c.code;
  }
  // Every code: names exactly where the command table has a row, and that row's.
  for (int code = 0; code <= 0xFF; ++code) {
    const varek::CommandSpec* spec = varek::findCommandSpec(static_cast<uint8_t>(code));
    EXPECT_EQ(shown(getCommandName(code)), shown(spec ? spec->name : nullptr)) << code;
    EXPECT_EQ(shown(getCommandFunction(code)), shown(spec ? spec->function : nullptr)) << code;
  }
}

// Unloading the library releases the port it held.
TEST(Session, UnloadingTheLibraryReleasesThePort) {
  VAREK_WHITE_BOX();
  Pty pty;
  void* library = dlopen(VAREKLIB_SO, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto open = reinterpret_cast<int (*)(const char*, int)>(dlsym(library, "openPort"));
  ASSERT_NE(open, nullptr);
  ASSERT_EQ(open(pty.path.c_str(), 9600), 0);
  EXPECT_EQ(varek::platform::openSerialPort(pty.path.c_str(), 9600).stage,
            varek::platform::PortOpenStage::OpenFailed);
  dlclose(library);
  auto reopened = varek::platform::openSerialPort(pty.path.c_str(), 9600);
  EXPECT_EQ(reopened.stage, varek::platform::PortOpenStage::Opened) << reopened.error;
  varek::platform::closeSerialPort(reopened.handle);
}

// The line discipline handles XOFF and XON from the device asynchronously:
// probe with one-byte writes on our own descriptor until output is stopped
// (the write is refused) or flows again (bounded: 5 s).
bool waitUntilOutputStopped(int slave, bool stopped) {
  fcntl(slave, F_SETFL, fcntl(slave, F_GETFL) | O_NONBLOCK);
  for (int attempt = 0; attempt < 500; ++attempt) {
    const char probe = 'p';
    bool refused = write(slave, &probe, 1) < 0 && errno == EAGAIN;
    if (refused == stopped) return true;
    usleep(10'000);
  }
  return false;
}

// Flow control holds the line (the device sent XOFF): the write gives up after
// its 10-second bound with 1007 instead of hanging the register. Waits 10 s.
TEST(Session, WriteHeldByFlowControlGivesUpWith1007) {
  Pty pty;
  struct termios2 settings = settingsOf(pty.path);
  settings.c_iflag |= IXON;
  ioctl(pty.slave, TCSETS2, &settings);
  ASSERT_EQ(openPort(pty.path.c_str(), 9600), 0);

  const char xoff = 0x13;
  ASSERT_EQ(write(pty.master, &xoff, 1), 1);
  ASSERT_TRUE(waitUntilOutputStopped(pty.slave, true)) << "XOFF was not taken";
  // A paper feed: one byte written, no reply read (nobody answers on this line).
  EXPECT_EQ(scrollPaper(), VAREK_ERR_WRITE);

  const char xon = 0x11;
  ASSERT_EQ(write(pty.master, &xon, 1), 1);
  ASSERT_TRUE(waitUntilOutputStopped(pty.slave, false)) << "XON was not taken";
  EXPECT_EQ(scrollPaper(), VAREK_OK) << "the line flows again";
}
