// SPDX-License-Identifier: LGPL-2.1-or-later
// varek ect ...: the electronic control tape: activation, closing its
// archive, printing shifts, documents and reports from it, and its information
// query.
#include <string>
#include <vector>

#include "tool.h"

namespace varek::tool {

namespace {

// Options of `ect report`; shift stays -1 unless --shift is given, which is how printTapeReport
// tells it apart from shift 0.
struct TapeReport {
  RangeOptions range;
  int shift = -1;
  bool activation = false;
};

// The report is chosen in a fixed order: activation, then a single shift, then a shift range, and
// dates only when none of these is set. kind is computed up front, although the first two branches
// ignore it.
int printTapeReport(Device& device, const TapeReport& report) {
  const int kind = report.range.kind();
  if (report.activation)
    return device.outcome("libPrintReportActivizationECT()", libPrintReportActivizationECT());
  if (report.shift >= 0) {
    return device.outcome("libPrintReportFromECTByShift(" + std::to_string(report.shift) + ")",
                          libPrintReportFromECTByShift(report.shift));
  }
  if (!report.range.shifts.empty()) {
    // parseShiftRange turns the --shifts text into its first and last shift numbers.
    const ShiftRange shifts = parseShiftRange(report.range.shifts);
    return device.outcome("libPrintReportFromECTByShifts(" + std::to_string(kind) + ", " +
                              std::to_string(shifts.first) + ", " + std::to_string(shifts.last) +
                              ")",
                          libPrintReportFromECTByShifts(kind, shifts.first, shifts.last));
  }
  // at() throws std::out_of_range if fewer than two dates are held.
  const PackedDate from = parseDate(report.range.dates.at(0));
  const PackedDate to = parseDate(report.range.dates.at(1));
  return device.outcome(
      "libPrintReportFromECTByDate(" + std::to_string(kind) + ", " + formatDate(from) + ", " +
          formatDate(to) + ")",
      libPrintReportFromECTByDate(kind, from.year, from.dayMonth, to.year, to.dayMonth));
}

// Missing values become 0: with values {7} the call is libGetInfoFromECT(kind, 7, 0). On success
// the reply's fields are the whole output.
int tapeInfo(Device& device, Output& out, int kind, const std::vector<int>& values) {
  const int value1 = values.size() > 0 ? values[0] : 0;
  const int value2 = values.size() > 1 ? values[1] : 0;
  const ReplyRecord reply =
      device.check("libGetInfoFromECT(" + std::to_string(kind) + ", " + std::to_string(value1) +
                       ", " + std::to_string(value2) + ")",
                   libGetInfoFromECT(kind, value1, value2));
  if (reply.result != VAREK_OK) {
    device.reportFailure("libGetInfoFromECT", reply.result);
    return kExitDevice;
  }
  out.value("fields", replyFields(reply), "reply fields");
  return kExitOk;
}

}  // namespace

// ect takes exactly one subcommand. activate and close-archive pass onDevice a fourth text that
// names their lasting effect.
void addControlTapeCommands(CLI::App& app, Tool& tool) {
  auto* ect = app.add_subcommand("ect", "the electronic control tape");
  ect->require_subcommand(1);

  tool.onDevice(
      ect->add_subcommand("activate", "activate a new control tape"), "ect activate",
      [](Device& device, Output&) {
        return device.outcome("libActivizationECT()", libActivizationECT());
      },
      "activate a control tape (cannot be undone)");
  tool.onDevice(
      ect->add_subcommand("close-archive", "close the control tape's archive"), "ect close-archive",
      [](Device& device, Output&) {
        return device.outcome("libCloseArchiveECT()", libCloseArchiveECT());
      },
      "close the control tape's archive for good");

  // One static serves both print-shift and print-document; only one ect subcommand runs per
  // invocation.
  static int number = 0;
  auto* printShift = ect->add_subcommand("print-shift", "print a shift's control tape");
  printShift->add_option("N", number, "shift number")->required();
  tool.onDevice(printShift, "ect print-shift", [](Device& device, Output&) {
    return device.outcome("libPrintControlTapeFromECT(" + std::to_string(number) + ")",
                          libPrintControlTapeFromECT(number));
  });
  auto* printDocument = ect->add_subcommand("print-document", "print a document from the tape");
  printDocument->add_option("N", number, "document number")->required();
  tool.onDevice(printDocument, "ect print-document", [](Device& device, Output&) {
    return device.outcome("libPrintDocumentFromECT(" + std::to_string(number) + ")",
                          libPrintDocumentFromECT(number));
  });

  static TapeReport report;
  auto* reportCommand = ect->add_subcommand(
      "report", "print a report from the tape: --shifts, --dates, --shift or --activation");
  // --shift and --activation join the group that the range options create, so all of the report's
  // choices sit in one option group.
  auto* group = report.range.add(reportCommand);
  // NonNegativeNumber keeps -1, the "not given" mark, from being typed.
  group->add_option("--shift", report.shift, "one shift's report")->check(CLI::NonNegativeNumber);
  group->add_flag("--activation", report.activation, "the activation report");
  tool.onDevice(reportCommand, "ect report",
                [](Device& device, Output&) { return printTapeReport(device, report); });

  static int kind = 0;
  static std::vector<int> values;
  auto* info = ect->add_subcommand("info", "ask the tape for information");
  info->add_option("KIND", kind, "information kind (10-12 take V1, 13 takes V1 and V2)")
      ->required();
  // Zero to two values are accepted; tapeInfo fills in the missing ones.
  info->add_option("V", values, "V1 [V2]")->expected(0, 2);
  tool.onDevice(info, "ect info",
                [](Device& device, Output& out) { return tapeInfo(device, out, kind, values); });
}

}  // namespace varek::tool
