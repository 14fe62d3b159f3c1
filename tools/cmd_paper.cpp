// SPDX-License-Identifier: LGPL-2.1-or-later
// varek print TEXT..., cut and feed: paper work outside a sale.
#include <string>
#include <vector>

#include "tool.h"

namespace varek::tool {

namespace {

// A service document carries free text only; the printer numbers it like any
// other document.
constexpr unsigned char kServiceDocument = 5;
constexpr unsigned char kOperator = 1;

int printLines(Device& device, Output& out, const std::vector<std::string>& lines) {
  const std::vector<std::string> printed = device.printerTexts(lines);
  if (!device.succeeded("libOpenDocument(5, 1, \"\", 0)",
                        libOpenDocument(kServiceDocument, kOperator, "", 0)))
    return kExitDevice;
  bool ok = true;
  for (size_t i = 0; i < lines.size(); ++i) {
    ok = device.succeeded("libPrintString(" + quotedText(lines[i]) + ", 0)",
                          libPrintString(printed[i].c_str(), 0));
    if (!ok) break;
  }
  if (!ok) {
    // The printer still holds the document: take it back rather than leave it open.
    device.succeeded("libCancelDocument()", libCancelDocument());
    return kExitDevice;
  }
  const ReplyRecord closed = device.check("libCloseDocument(0)", libCloseDocument(0));
  if (closed.result != VAREK_OK) {
    device.reportFailure("libCloseDocument(0)", closed.result);
    return kExitDevice;
  }
  out.value("closeReply", replyFields(closed), "close reply fields");
  return device.outcome("libCutDocument()", libCutDocument());
}

}  // namespace

void addPaperCommands(CLI::App& app, Tool& tool) {
  static std::vector<std::string> lines;
  auto* print = app.add_subcommand("print", "print text lines in a service document");
  print->add_option("TEXT", lines, "one line each")->required();
  tool.onDevice(print, "print",
                [](Device& device, Output& out) { return printLines(device, out, lines); });

  tool.onDevice(app.add_subcommand("cut", "cut the paper"), "cut", [](Device& device, Output&) {
    return device.outcome("libCutDocument()", libCutDocument());
  });

  static int feedLines = 1;
  auto* feed = app.add_subcommand("feed", "feed the paper by blank lines");
  feed->add_option("LINES", feedLines, "how many (default 1)")->check(CLI::Range(1, 100));
  tool.onDevice(feed, "feed", [](Device& device, Output&) {
    for (int i = 0; i < feedLines; ++i) {
      if (!device.succeeded("scrollPaper()", scrollPaper())) return kExitDevice;
    }
    return kExitOk;
  });
}

}  // namespace varek::tool
