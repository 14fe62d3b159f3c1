// SPDX-License-Identifier: LGPL-2.1-or-later
// Dates, times and numbers as a technician types them, turned into the packed
// forms the library's operations take.
#include <cstdio>
#include <regex>
#include <string>

#include "tool.h"

namespace varek::tool {

namespace {

// Years are kept as an offset from 2000: parseDate accepts only 2000 to 2099, so the stored year
// is 0 to 99, and formatDate adds the base back.
constexpr int kYearBase = 2000;

// February is listed with 29 days, so the leap-year test is needed only for the 29th: 2024-02-29
// passes (divisible by 4, not by 100), 2023-02-29 fails. The month is checked before it indexes
// the table.
bool validDay(int year, int month, int day) {
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  if (month == 2 && day == 29) return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1];
}

}  // namespace

// For example, "2026-03-05" gives year 26 and dayMonth 5 << 8 | 3 = 1283. The regex needs exactly
// four, two and two digits, and every failed check falls through to the throw.
PackedDate parseDate(const std::string& text) {
  static const std::regex kIsoDate(R"((\d{4})-(\d{2})-(\d{2}))");
  std::smatch match;
  if (std::regex_match(text, match, kIsoDate)) {
    const int year = std::stoi(match[1]);
    const int month = std::stoi(match[2]);
    const int day = std::stoi(match[3]);
    if (year >= kYearBase && year < kYearBase + 100 && validDay(year, month, day))
      return {year - kYearBase, day << 8 | month};
  }
  throw UsageError("\"" + text + "\" is not a date YYYY-MM-DD between 2000 and 2099");
}

// The hour may have one digit and the seconds default to 0. For example, "14:05:30" packs as 14 |
// 5 << 8 | 30 << 16 = 1967374.
int parseTime(const std::string& text) {
  static const std::regex kTimePattern(R"((\d{1,2}):(\d{2})(?::(\d{2}))?)");
  std::smatch match;
  if (std::regex_match(text, match, kTimePattern)) {
    const int hour = std::stoi(match[1]);
    const int minute = std::stoi(match[2]);
    const int second = match[3].matched ? std::stoi(match[3]) : 0;
    if (hour < 24 && minute < 60 && second < 60) return hour | minute << 8 | second << 16;
  }
  throw UsageError("\"" + text + "\" is not a time HH:MM or HH:MM:SS");
}

// The low byte of dayMonth is the month and the next byte is the day, so 1283 prints as month 03,
// then day 05.
std::string formatDate(const PackedDate& date) {
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", kYearBase + date.year, date.dayMonth & 0xFF,
                date.dayMonth >> 8 & 0xFF);
  return text;
}

// Byte 0 is the hour, byte 1 the minute and byte 2 the second, the same layout parseTime builds.
std::string formatTime(int packedTime) {
  char text[48];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", packedTime & 0xFF, packedTime >> 8 & 0xFF,
                packedTime >> 16 & 0xFF);
  return text;
}

// Each bound has at most nine digits, so stoi never goes beyond the int range.
ShiftRange parseShiftRange(const std::string& text) {
  static const std::regex kRange(R"((\d{1,9})-(\d{1,9}))");
  std::smatch match;
  if (std::regex_match(text, match, kRange)) return {std::stoi(match[1]), std::stoi(match[2])};
  throw UsageError("\"" + text + "\" is not a range of shifts FIRST-LAST");
}

// Only the field lengths are checked, not the digits. For example, "050326" and "140530" become
// "2026-03-05 14:05:30".
std::string deviceClockText(const std::vector<std::string>& fields) {
  if (fields.size() != 2 || fields[0].size() != 6 || fields[1].size() != 6) return {};
  const std::string& d = fields[0];
  const std::string& t = fields[1];
  return "20" + d.substr(4, 2) + "-" + d.substr(2, 2) + "-" + d.substr(0, 2) + " " +
         t.substr(0, 2) + ":" + t.substr(2, 2) + ":" + t.substr(4, 2);
}

// Hex is chosen only when "0x" is followed by more characters. A bare "0x" parses as 0 with one
// character used, so it is rejected. Trailing characters, values outside int32 and stoll's own
// exceptions all end in the UsageError.
int parseNumber(const std::string& text, const std::string& what) {
  try {
    size_t used = 0;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const long long value = std::stoll(text, &used, hex ? 16 : 10);
    if (used == text.size() && value >= INT32_MIN && value <= INT32_MAX)
      return static_cast<int>(value);
  } catch (const std::exception&) {
  }
  throw UsageError(what + " must be a whole number, not \"" + text + "\"");
}

// Validators that reject a bad value while the command line is parsed, so that
// a usage error never reaches the printer.
namespace {

// An empty string tells CLI11 that the value is valid. A UsageError becomes the validator's
// message, and the parsed value is discarded.
CLI::Validator checkedBy(const std::string& name,
                         const std::function<void(const std::string&)>& parse) {
  return CLI::Validator(
      [parse](std::string& text) -> std::string {
        try {
          parse(text);
          return {};
        } catch (const UsageError& error) {
          return error.what();
        }
      },
      name);
}

}  // namespace

const CLI::Validator kDate = checkedBy("DATE", [](const std::string& t) { parseDate(t); });
const CLI::Validator kTime = checkedBy("TIME", [](const std::string& t) { parseTime(t); });
const CLI::Validator kShiftRange =
    checkedBy("FIRST-LAST", [](const std::string& t) { parseShiftRange(t); });
// "the value" is the subject of the message, giving "the value must be a whole number, not \"x\"".
const CLI::Validator kNumber =
    checkedBy("NUMBER", [](const std::string& t) { parseNumber(t, "the value"); });

}  // namespace varek::tool
