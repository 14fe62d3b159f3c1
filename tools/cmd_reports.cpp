// SPDX-License-Identifier: LGPL-2.1-or-later
// varek report x|z|fiscal|copy-z|copy-fiscalization, varek shift
// emergency-close and varek fiscalize: the shift reports and the commands that
// write the fiscal memory.
#include <string>
#include <vector>

#include "tool.h"

namespace varek::tool {

namespace {

// The report kind of the fiscal-memory and tape reports: 0 totals only, 1 a
// line per shift as well.
constexpr int kReportTotals = 0;
constexpr int kReportFull = 1;

}  // namespace

// Adds the shifts-or-dates group to `sub` and returns it. `--full` goes on the subcommand itself,
// not on the group, so `require_option(1)` counts only `--shifts` and `--dates`, and `--full` may
// come with either.
CLI::Option_group* RangeOptions::add(CLI::App* sub) {
  // Exactly one of --shifts and --dates.
  auto* group = sub->add_option_group("range", "the shifts or dates the report covers");
  group->add_option("--shifts", shifts, "range of shift numbers, FIRST-LAST")->check(kShiftRange);
  // `expected(2)` makes `--dates` take exactly two values, and `kDate` checks each of them. The
  // fiscal report later reads them with `at(0)` and `at(1)`.
  group->add_option("--dates", dates, "first and last date, YYYY-MM-DD YYYY-MM-DD")
      ->expected(2)
      ->check(kDate);
  group->require_option(1);
  sub->add_flag("--full", full, "a line per shift, not the totals alone");
  return group;
}

// The first argument of both fiscal-memory report calls: with `--full` it is 1, otherwise 0.
int RangeOptions::kind() const {
  return full ? kReportFull : kReportTotals;
}

// `require_subcommand(1)` lets only one report run per invocation, so several subcommands can bind
// their options to the same statics without clashing.
void addReportCommands(CLI::App& app, Tool& tool) {
  auto* report = app.add_subcommand("report", "print shift and fiscal-memory reports");
  report->require_subcommand(1);
  // The callbacks are lambdas without captures, so the value they read has to be static. `x`, `z`
  // and `fiscal` all bind their header text to this one string.
  static std::string text;

  auto* x = report->add_subcommand("x", "print the X report (the shift so far; ends nothing)");
  x->add_option("TEXT", text, "text for the report's header");
  tool.onDevice(x, "report x", [](Device& device, Output&) {
    return device.outcome("libPrintXReport(" + quotedText(text) + ")",
                          libPrintXReport(device.printerText(text).c_str()));
  });

  auto* z = report->add_subcommand("z", "print the Z report: closes the shift into fiscal memory");
  z->add_option("TEXT", text, "text for the report's header");
  tool.onDevice(
      z, "report z",
      [](Device& device, Output&) {
        return device.outcome("libPrintZReport(" + quotedText(text) + ", 0)",
                              libPrintZReport(device.printerText(text).c_str(), 0));
      },
      "close the shift with a Z report, written to fiscal memory for good");

  // Static for the same reason as `text`: the fiscal callback reads the parsed range after parsing
  // has finished.
  static RangeOptions range;
  auto* fiscal = report->add_subcommand("fiscal", "print a fiscal-memory report");
  range.add(fiscal);
  fiscal->add_option("--text", text, "text for the report's header");
  tool.onDevice(fiscal, "report fiscal", [](Device& device, Output&) {
    // Converted once, before the branch, because both report calls send the same header.
    const std::string header = device.printerText(text);
    // An empty `shifts` means `--shifts` was not given. The group then guarantees that `--dates`
    // came with its two values.
    if (!range.shifts.empty()) {
      const ShiftRange shifts = parseShiftRange(range.shifts);
      return device.outcome(
          "libPrintFiscalReportByShifts(" + std::to_string(range.kind()) + ", " +
              std::to_string(shifts.first) + ", " + std::to_string(shifts.last) + ", " +
              quotedText(text) + ")",
          libPrintFiscalReportByShifts(range.kind(), shifts.first, shifts.last, header.c_str()));
    }
    // `parseDate` packs each date into the `year` and `dayMonth` fields that the by-date call
    // takes as separate arguments.
    const PackedDate from = parseDate(range.dates.at(0));
    const PackedDate to = parseDate(range.dates.at(1));
    return device.outcome("libPrintFiscalReportByDate(" + std::to_string(range.kind()) + ", " +
                              formatDate(from) + ", " + formatDate(to) + ", " + quotedText(text) +
                              ")",
                          libPrintFiscalReportByDate(range.kind(), from.year, from.dayMonth,
                                                     to.year, to.dayMonth, header.c_str()));
  });

  tool.onDevice(report->add_subcommand("copy-z", "print a copy of the last Z report"),
                "report copy-z", [](Device& device, Output&) {
                  return device.outcome("libPrintCopyLastZReport()", libPrintCopyLastZReport());
                });
  tool.onDevice(
      report->add_subcommand("copy-fiscalization", "print a copy of the fiscalization report"),
      "report copy-fiscalization", [](Device& device, Output&) {
        return device.outcome("libPrintCopyReportFiscalization()",
                              libPrintCopyReportFiscalization());
      });

  auto* shift = app.add_subcommand("shift", "end a shift without its report");
  shift->require_subcommand(1);
  tool.onDevice(
      shift->add_subcommand("emergency-close", "close the shift without printing the Z report"),
      "shift emergency-close",
      [](Device& device, Output&) {
        return device.outcome("libEmergencyCloseShift()", libEmergencyCloseShift());
      },
      "close the shift in an emergency, without its report");

  auto* fiscalize = app.add_subcommand("fiscalize", "register the printer (fiscalization)");
  static std::vector<std::string> texts;
  // `expected(4)` together with `required()` guarantees four texts, so `sent[0]` to `sent[3]`
  // below are the four arguments in the order given.
  fiscalize->add_option("TEXT", texts, "the four registration texts")->expected(4)->required();
  tool.onDevice(
      fiscalize, "fiscalize",
      [](Device& device, Output&) {
        std::string call = "libFiscalization(";
        // Builds the logged call name from the texts as typed, with ", " only before the second
        // and later ones.
        for (size_t i = 0; i < texts.size(); ++i) call += (i ? ", " : "") + quotedText(texts[i]);
        const std::vector<std::string> sent = device.printerTexts(texts);
        return device.outcome(call + ")", libFiscalization(sent[0].c_str(), sent[1].c_str(),
                                                           sent[2].c_str(), sent[3].c_str()));
      },
      "fiscalize the printer: the registration is written to fiscal memory for good");
}

}  // namespace varek::tool
