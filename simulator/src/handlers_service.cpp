// SPDX-License-Identifier: LGPL-2.1-or-later
// Service and configuration commands (0x10-0x14, 0x80, 0x82, 0x90, 0x91, 0x93, 0x94, 0x9A,
// 0x9B).
#include <ctime>

#include "handlers.h"

namespace varek::sim {

namespace {

constexpr int64_t kMaxMemoryRead = 1024;  // bytes; the hex reply must fit a 4096-byte frame

// Takes count characters from pos; a span running past the end gives nothing, e.g. digits("1503",
// 2, 4) fails because 2 + 4 exceeds 4.
std::optional<int> digits(const std::string& text, std::size_t pos, std::size_t count) {
  if (pos + count > text.size()) return std::nullopt;
  auto value = parseInteger(std::string_view(text).substr(pos, count));
  if (!value) return std::nullopt;
  return static_cast<int>(*value);
}

// A date field "DDMMYY" (the year may have three digits) and a time field "HHMMSS" as the
// broken-down time they name; nothing when they are not a valid date and time.
std::optional<std::tm> parseDateTime(const std::string& date, const std::string& time) {
  auto day = digits(date, 0, 2), month = digits(date, 2, 2);
  // The year is every character after the month, so a 6-character date has a two-digit year and a
  // 7-character one a three-digit year; "150324" gives year 24, stored below as tm_year 124.
  auto year =
      date.size() >= 5 && date.size() <= 7 ? digits(date, 4, date.size() - 4) : std::nullopt;
  auto hour = digits(time, 0, 2), minute = digits(time, 2, 2), second = digits(time, 4, 2);
  // The time must be exactly six characters, so "120000" passes and "1200000" is refused even
  // though its first six digits are valid.
  if (!day || !month || !year || !hour || !minute || !second || time.size() != 6)
    return std::nullopt;
  if (*day < 1 || *day > 31 || *month < 1 || *month > 12 || *hour > 23 || *minute > 59 ||
      *second > 59)
    return std::nullopt;
  std::tm tm{};
  tm.tm_mday = *day;
  tm.tm_mon = *month - 1;
  tm.tm_year = 100 + *year;  // years count from 2000
  tm.tm_hour = *hour;
  tm.tm_min = *minute;
  tm.tm_sec = *second;
  return tm;
}

Reply setClock(ServiceState& service, const Request& r) {
  auto wanted = parseDateTime(r.fields[0], r.fields[1]);
  if (!wanted) return refuse(errors::kBadFieldValue);
  // Reading both sides through timegm makes the time zone cancel, so setting 12:00:00 while the
  // host shows 11:59:30 stores an offset of +30 s; the host clock itself is not changed.
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Both sides as if they were UTC: the difference is the offset between the clocks.
  service.clockOffset = std::chrono::seconds(timegm(&*wanted) - timegm(&local));
  return ok();
}

// Each byte becomes two uppercase hex digits, and addresses past the end of memory read as zero;
// e.g. memory {0x1F, 0xA0} read from address 1 for 3 bytes gives "A00000".
std::string hexBytes(const std::vector<uint8_t>& memory, int64_t address, int64_t length) {
  std::string text;
  for (int64_t i = 0; i < length; ++i) {
    auto at = static_cast<std::size_t>(address + i);
    uint8_t byte = at < memory.size() ? memory[at] : 0;
    const char* hex = "0123456789ABCDEF";
    text.push_back(hex[byte >> 4]);
    text.push_back(hex[byte & 0x0F]);
  }
  return text;
}

Reply readMemory(const ServiceState& service, const Request& r) {
  auto kind = intField(r, 0), address = intField(r, 1), length = intField(r, 2);
  // These bounds keep address + i from overflowing and cap the reply at kMaxMemoryRead bytes.
  if (!kind || !address || !length || *address < 0 || *address > INT32_MAX || *length < 0 ||
      *length > kMaxMemoryRead)
    return refuse(errors::kBadFieldValue);
  auto found = service.memory.find(static_cast<int>(*kind));
  // An unknown memory kind is not refused: it reads as zeros for the requested length.
  static const std::vector<uint8_t> empty;
  Reply reply = ok();
  reply.rawPayload =
      hexBytes(found == service.memory.end() ? empty : found->second, *address, *length);
  return reply;
}

void registerSettings(HandlerTable& table, ServiceState& service) {
  table.define(0x11, 2, [&service](const Request& r) {
    auto tableNumber = intField(r, 0), index = intField(r, 1);
    if (!tableNumber || !index) return refuse(errors::kBadFieldValue);
    auto found = service.settings.find({static_cast<int>(*tableNumber), static_cast<int>(*index)});
    // A setting never written reads as "0", and the reply echoes the table and index fields as
    // sent.
    return ok({r.fields[0], r.fields[1],
               found == service.settings.end() ? std::string("0") : found->second});
  });
  table.define(0x12, 3, [&service](const Request& r) {
    auto tableNumber = intField(r, 0), index = intField(r, 1);
    if (!tableNumber || !index) return refuse(errors::kBadFieldValue);
    // The value is stored verbatim, with no check of its form, replacing any earlier value.
    service.settings[{static_cast<int>(*tableNumber), static_cast<int>(*index)}] = r.fields[2];
    return ok();
  });
}

void registerDevice(HandlerTable& table, DeviceContext& ctx) {
  ServiceState& service = ctx.model.service;
  table.define(0x80, 1, [&service](const Request&) {
    service.drawerOpen = true;
    return ok();
  });
  table.define(0x82, 1, [&service](const Request&) {
    ++service.beeps;
    return ok();
  });
  table.define(0x93, 1, [&service](const Request& r) {
    auto code = intField(r, 0);
    if (!code) return refuse(errors::kBadFieldValue);
    service.speedCode = static_cast<int>(*code);
    return ok();
  });
  table.define(0x94, 0, [&ctx](const Request&) {
    ctx.paper.printLine("*** SERVICE DATA ***");
    // device.info is an ordered map, so the lines come out by ascending key.
    for (const auto& [key, text] : ctx.model.device.info)
      ctx.paper.printLine(std::to_string(key) + ": " + text);
    return ok();
  });
  // These commands are accepted and change nothing.
  table.define(0x9A, 0, [](const Request&) { return ok(); });
  table.define(0x9B, 0, [](const Request&) { return ok(); });
}

}  // namespace

void registerServiceHandlers(HandlerTable& table, DeviceContext& ctx) {
  ServiceState& service = ctx.model.service;
  table.define(0x10, 2, [&service](const Request& r) {
    Reply reply = setClock(service, r);
    // Only 0x10 marks work as started, and only when the clock was set; 0x14 sets the same clock
    // without marking it.
    if (reply.errorCode == 0) service.workStarted = true;
    return reply;
  });
  table.define(0x14, 2, [&service](const Request& r) { return setClock(service, r); });
  table.define(0x90, 3, [&service](const Request& r) {
    // The date and time are only validated here, not applied to the clock; the third field is not
    // examined.
    if (!parseDateTime(r.fields[0], r.fields[1])) return refuse(errors::kBadFieldValue);
    service.authorized = true;
    return ok();
  });
  table.define(0x91, 3, [&service, &graphics = ctx.model.graphics](const Request& r) {
    Reply reply = readMemory(service, r);
    // Logo bytes are laid over the read bytes only after a successful read, so a refused read
    // stays refused.
    if (reply.errorCode == 0 && reply.rawPayload) overlayLogoMemory(graphics, r, *reply.rawPayload);
    return reply;
  });
  registerSettings(table, service);
  registerDevice(table, ctx);
}

}  // namespace varek::sim
