// SPDX-License-Identifier: LGPL-2.1-or-later
// varek log show [FILE]: the library's exchange log made readable: one line per
// entry with its direction, command code and name, fields, error code with its
// text and whether the checksum holds; register-table texts and entries cut
// off are shown as what they are. Reads a file only; sends nothing.
#include <string>

#include "log_decoder.h"
#include "tool.h"

namespace varek::tool {

namespace {

constexpr const char* kDefaultLog = "fr_varek.log";

int showLog(Output& out, const std::string& path) {
  const LogFile file = readLogFile(path);
  if (!file.ok) {
    out.error("cannot read " + path + ": " + file.error);
    return kExitDevice;
  }
  DecodeOptions options;
  options.startsMidEntry = file.skipped > 0;
  const DecodedLog log = decodeLog(file.bytes, options);
  out.data()["file"] = path;
  out.data()["skippedBytes"] = file.skipped;
  out.data()["log"] = logToJson(log, getResultText);
  if (file.skipped > 0)
    out.text("(the first " + std::to_string(file.skipped) + " bytes of the file are not shown)");
  out.text(formatLog(log, getResultText));
  return kExitOk;
}

}  // namespace

void addLogCommands(CLI::App& app, Tool& tool) {
  auto* log = app.add_subcommand("log", "the library's exchange log");
  log->require_subcommand(1);
  static std::string path = kDefaultLog;
  auto* show = log->add_subcommand("show", "decode the exchange log into readable lines");
  show->add_option("FILE", path, "the log file (default fr_varek.log in the current directory)");
  tool.jsonOption(show);
  show->callback([&tool] {
    tool.action = [&tool] {
      return tool.run("log show", [](Output& out) { return showLog(out, path); });
    };
  });
}

}  // namespace varek::tool
