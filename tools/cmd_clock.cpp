// SPDX-License-Identifier: LGPL-2.1-or-later
// varek clock show|set|sync and varek start: the printer's clock, and the
// start of a working day with the host's time.
#include <string>

#include "tool.h"

namespace varek::tool {

namespace {

// The host's current date and time in the packed form that the library's date calls take; only
// hostNow fills it.
struct HostNow {
  PackedDate date;
  int time;
};

HostNow hostNow() {
  // Zeroed first, so anything getCurMPTime leaves unwritten reads as 0. Of its results, date[0] is
  // kept whole, date[1] is cut to its low 16 bits as dayMonth, and time is cut to its low 24 bits.
  int date[2] = {0, 0};
  int time = 0;
  getCurMPTime(date, &time);
  return {{date[0], date[1] & 0xFFFF}, time & 0xFFFFFF};
}

// Builds the argument text shown in the call log: year in decimal, the other two in hex, e.g. year
// 5, dayMonth 0x1A, time 0xFF give "5, 0x1A, 0xFF".
std::string dateTimeArgs(const PackedDate& date, int time) {
  char text[64];
  std::snprintf(text, sizeof text, "%d, 0x%X, 0x%X", date.year, date.dayMonth, time);
  return text;
}

// A failed read is reported and ends with kExitDevice. On success the raw fields always go out,
// and "clock" only when deviceClockText makes text of them.
int showClock(Device& device, Output& out) {
  const ReplyRecord reply = device.check("libGetVarekDateTime()", libGetVarekDateTime());
  if (reply.result != VAREK_OK) {
    device.reportFailure("the clock could not be read", reply.result);
    return kExitDevice;
  }
  const auto fields = replyFields(reply);
  out.value("fields", fields, "device clock (date DDMMYY, time HHMMSS)");
  const std::string clock = deviceClockText(fields);
  if (!clock.empty()) out.value("clock", clock, "device clock");
  return kExitOk;
}

int setClock(Device& device, Output& out, const PackedDate& date, int time) {
  // Written before the library call, so the report names the requested time even when setting it
  // fails; device.outcome then picks the exit status.
  out.value("set", formatDate(date) + " " + formatTime(time), "clock set to");
  const int result = libSetVarekDateTime(date.year, date.dayMonth, time);
  return device.outcome("libSetVarekDateTime(" + dateTimeArgs(date, time) + ")", result);
}

int startWork(Device& device, Output& out) {
  // Read once, so the time printed is exactly the time sent.
  const HostNow now = hostNow();
  out.value("started", formatDate(now.date) + " " + formatTime(now.time), "start of work at");
  const int result = libCommandStart(now.date.year, now.date.dayMonth, now.time);
  return device.outcome("libCommandStart(" + dateTimeArgs(now.date, now.time) + ")", result);
}

}  // namespace

void addClockCommands(CLI::App& app, Tool& tool) {
  auto* clock = app.add_subcommand("clock", "show or set the printer's clock");
  clock->require_subcommand(1);
  tool.onDevice(clock->add_subcommand("show", "show the printer's clock"), "clock show", showClock);

  auto* set = clock->add_subcommand("set", "set the printer's clock");
  // Static because the capture-less callbacks below run after parsing and cannot reach locals;
  // CLI11 writes the parsed values here.
  static std::string date, time;
  set->add_option("DATE", date, "YYYY-MM-DD")->required()->check(kDate);
  set->add_option("TIME", time, "HH:MM or HH:MM:SS")->required()->check(kTime);
  tool.onDevice(set, "clock set", [](Device& device, Output& out) {
    return setClock(device, out, parseDate(date), parseTime(time));
  });

  tool.onDevice(clock->add_subcommand("sync", "set the printer's clock to the host's"),
                "clock sync", [](Device& device, Output& out) {
                  // The host clock is read when the command runs, not when it is registered.
                  const HostNow now = hostNow();
                  return setClock(device, out, now.date, now.time);
                });

  tool.onDevice(app.add_subcommand("start", "start of work, with the host's date and time"),
                "start", startWork);
}

}  // namespace varek::tool
