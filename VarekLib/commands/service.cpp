// SPDX-License-Identifier: LGPL-2.1-or-later
// Service and configuration: start of work, settings tables, the device
// clock, cash drawer, beeper, authorization, memory reads, line speed, service
// data, two bare commands and the paper feed; plus the host-clock helpers that
// produce the packed date and time these commands take.
#include <cstdint>

#include "VarekLib.h"
#include "commands/memory.h"
#include "platform/clock.h"
#include "platform/serial_port.h"
#include "protocol/exchange.h"

namespace {

using namespace varek::command;

// The device counts years from 2000.
constexpr int kYearBase = 2000;

struct PackedDateTime {
  int32_t year;       // calendar year - 2000
  uint32_t dayMonth;  // day << 8 | month
  uint32_t time;      // second << 16 | minute << 8 | hour
};

PackedDateTime packedHostNow() {
  const varek::platform::LocalDateTime now = varek::platform::localNow();
  auto byte = [](int value) { return static_cast<uint32_t>(value) & 0xFFu; };
  return {now.year - kYearBase, byte(now.day) << 8 | byte(now.month),
          byte(now.second) << 16 | byte(now.minute) << 8 | byte(now.hour)};
}

// Replaces the low bits selected by `mask` of *target with `value`, keeping the
// caller's high bits.
void writeLowBits(int* target, uint32_t value, uint32_t mask) {
  const uint32_t kept = static_cast<uint32_t>(*target) & ~mask;
  *target = static_cast<int>(kept | (value & mask));
}

int32_t sendDateTime(varek::Session& s, const varek::CommandSpec& spec, int year, int dayMonth,
                     int packedTime) {
  return exchange(s, varek::Request(spec).date(year, dayMonth).time(packedTime), spec.policy)
      .result;
}

ReplyRecord readSettingsTable(varek::Session& s, int tableNumber, int index) {
  const varek::Request request =
      varek::Request(kReadSettingsTable).byte(tableNumber).integer(index);
  return varek::replyRecord(s, exchange(s, request, kReadSettingsTable.policy).result);
}

int32_t writeSettingsTable(varek::Session& s, int tableNumber, int index, const char* valueText) {
  const varek::Request request =
      varek::Request(kWriteSettingsTable).byte(tableNumber).integer(index).text(valueText);
  return exchange(s, request, kWriteSettingsTable.policy).result;
}

int32_t authorization(varek::Session& s, int year, int dayMonth, int packedTime, const char* text) {
  const varek::Request request =
      varek::Request(kAuthorization).date(year, dayMonth).time(packedTime).text(text);
  return exchange(s, request, kAuthorization.policy).result;
}

// Only asks the device to change its speed: the library's own port keeps the
// speed it was opened with.
int32_t setSpeed(varek::Session& s, int speed) {
  return exchange(s, varek::Request(kSetSpeed).byte(speed), kSetSpeed.policy).result;
}

// The paper feed is the bare LF byte outside any frame: the device answers
// nothing, so nothing is read and nothing is logged.
int32_t writeLineFeed(varek::Session& s) {
  varek::clearTxFrame(s);
  s.txFrame[0] = varek::LF;
  s.txLength = 1;
  varek::clearRxFrame(s);
  if (!s.port.isOpen()) return VAREK_ERR_NO_PORT;
  const size_t written = varek::platform::writePort(
      s.port, s.txFrame, 1, varek::platform::monotonicNowMs() + varek::kWriteLimitMs);
  return written == 1 ? VAREK_OK : VAREK_ERR_WRITE;
}

}  // namespace

namespace varek {

ReplyRecord readMemoryBlock(Session& s, int32_t memoryKind, int32_t address, int32_t length) {
  const Request request =
      Request(command::kReadMemoryBlock).byte(memoryKind).integer(address).integer(length);
  return replyRecord(s, exchange(s, request, command::kReadMemoryBlock.policy).result);
}

}  // namespace varek

using varek::processSession;

extern "C" {

VAREK_API int libCommandStart(int year, int dayMonth, int packedTime) {
  return sendDateTime(processSession(), kCommandStart, year, dayMonth, packedTime);
}

VAREK_API ReplyRecord libReadSettingsTable(int tableNumber, int index) {
  return readSettingsTable(processSession(), tableNumber, index);
}

VAREK_API int libWriteSettingsTable(int tableNumber, int index, const char* valueText) {
  return writeSettingsTable(processSession(), tableNumber, index, valueText);
}

VAREK_API int libSetVarekDateTime(int year, int dayMonth, int packedTime) {
  return sendDateTime(processSession(), kSetDateTime, year, dayMonth, packedTime);
}

VAREK_API int libOpenCashDrawer(int value) {
  return varek::numberCommand(processSession(), kOpenCashDrawer, value);
}

VAREK_API int libBeep(int value) {
  return varek::numberCommand(processSession(), kBeep, value);
}

VAREK_API int libAuthorization(int year, int dayMonth, int packedTime, const char* text) {
  return authorization(processSession(), year, dayMonth, packedTime, text);
}

VAREK_API ReplyRecord libReadMemoryBlock(int memoryKind, int address, int length) {
  return varek::readMemoryBlock(processSession(), memoryKind, address, length);
}

VAREK_API int libSetSpeed(int speed) {
  return setSpeed(processSession(), speed);
}

VAREK_API int libPrintServiceData(void) {
  return varek::bareCommand(processSession(), kPrintServiceData);
}

VAREK_API int command0x9A(void) {
  return varek::bareCommand(processSession(), kCommand9A);
}

VAREK_API int command0x9B(void) {
  return varek::bareCommand(processSession(), kCommand9B);
}

VAREK_API int scrollPaper(void) {
  return writeLineFeed(processSession());
}

VAREK_API int commandStart(void) {
  const PackedDateTime now = packedHostNow();
  return libCommandStart(now.year, static_cast<int>(now.dayMonth), static_cast<int>(now.time));
}

// Fills only the bits that carry the date and time; the callers' higher bits
// stay as they were. A null pointer is skipped rather than written through.
VAREK_API int getCurMPTime(int* date, int* packedTime) {
  const PackedDateTime now = packedHostNow();
  if (date) {
    date[0] = now.year;
    writeLowBits(&date[1], now.dayMonth, 0xFFFFu);
  }
  if (packedTime) writeLowBits(packedTime, now.time, 0xFFFFFFu);
  return 0;
}

}  // extern "C"
