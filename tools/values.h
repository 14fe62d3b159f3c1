// SPDX-License-Identifier: LGPL-2.1-or-later
// Dates, times, numbers and shift ranges as a technician types them, and the
// command-line validators for them.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace varek::tool {

// Dates and times as the device takes them: year (the library sends it modulo
// 1000), day << 8 | month, and hour | minute << 8 | second << 16.
struct PackedDate {
  int year;
  int dayMonth;
};
// "2026-03-05"; throws UsageError for anything else.
PackedDate parseDate(const std::string& text);
// "14:05" or "14:05:30"; throws UsageError for anything else.
int parseTime(const std::string& text);
std::string formatDate(const PackedDate& date);  // "2026-03-05"
std::string formatTime(int packedTime);          // "14:05:30"
// The device clock's reply (date DDMMYY, time HHMMSS, the formats of the
// protocol's date and time fields) as "2026-03-05 14:05:30"; empty otherwise.
std::string deviceClockText(const std::vector<std::string>& fields);
// A whole number, decimal or 0x-hexadecimal; throws UsageError otherwise.
int parseNumber(const std::string& text, const std::string& what);

// A range of shifts "FIRST-LAST"; throws UsageError for anything else.
struct ShiftRange {
  int first;
  int last;
};
ShiftRange parseShiftRange(const std::string& text);

// The range options of the fiscal-memory and tape reports: --shifts A-B or
// --dates D1 D2 (exactly one), and --full.
struct RangeOptions {
  std::string shifts;
  std::vector<std::string> dates;
  bool full = false;
  // Adds the options; returns their group (which requires exactly one).
  CLI::Option_group* add(CLI::App* sub);
  int kind() const;  // the report kind the device takes: 1 with --full, else 0
};

// Command-line validators for the above.
extern const CLI::Validator kDate;
extern const CLI::Validator kTime;
extern const CLI::Validator kNumber;
extern const CLI::Validator kShiftRange;

}  // namespace varek::tool
