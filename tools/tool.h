// SPDX-License-Identifier: LGPL-2.1-or-later
// Shared pieces of the `varek` command-line tool: the options every device
// subcommand understands, how results are reported (text or JSON), the
// printer a subcommand talks to, and the errors that end a subcommand.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "VarekLib.h"

namespace varek::tool {

using nlohmann::json;

// Exit statuses, documented in the README and the man page.
inline constexpr int kExitOk = 0;
inline constexpr int kExitDevice = 1;  // the device or the library reported a failure
inline constexpr int kExitUsage = 2;   // bad command line or missing confirmation: nothing sent

// Options common to the device subcommands (accepted before or after the
// subcommand name).
struct Globals {
  std::string port;        // --port, or VAREK_PORT
  int baud = 115200;       // --baud
  bool sim = false;        // --sim: start a virtual printer for this run
  std::string simProgram;  // --sim-program
  bool yes = false;        // --yes: confirmed in advance
  bool json = false;       // --json
  bool log = false;        // --log: the library writes fr_varek.log in the current directory
  std::string codepage = "CP866";  // --codepage: the printer's code page for texts
};

// A command line that cannot be carried out; nothing has been sent.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The line did not answer (or could not be written or opened): the subcommand
// ends at once and sends nothing more.
struct LineFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// "0 success", "49 device error 49 (0x31)", "1009 no complete reply within 10 seconds".
std::string describeResult(int result);

// What a subcommand reports: in text mode lines on standard output as it goes;
// with --json one JSON document on standard output at the end. Failures are
// also written to standard error.
class Output {
 public:
  Output(std::string command, bool jsonMode);

  bool jsonMode() const { return json_; }
  // One library call and its result, e.g. "libSubTotal()  -> 0 success".
  void call(const std::string& call, int result, const std::string& note = {});
  // A decoded value: "  label: value" in text, data[key] in JSON.
  void value(const std::string& key, const json& value, const std::string& label);
  // Text shown only in text mode.
  void text(const std::string& line);
  // An error message: standard error always, and "error" in the JSON document.
  void error(const std::string& message);
  json& data() { return data_; }
  // Writes the JSON document (with "ok" and "exitStatus"); returns exitStatus.
  int finish(int exitStatus);

 private:
  std::string command_;
  bool json_;
  json data_ = json::object();
};

// The printer a device subcommand talks to: the port named by --port or
// VAREK_PORT, or a virtual printer started for this run with --sim.
class Device {
 public:
  Device(const Globals& globals, Output& out);
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // Opens the port (starting the virtual printer first with --sim). Throws
  // UsageError when no port was named, LineFailure when it cannot be opened.
  void connect();
  // Same, but without --port, VAREK_PORT or --sim it starts a virtual
  // printer (the demo does).
  void connectOrStartSimulator();

  // Records a call's result. Throws LineFailure when the line did not answer
  // (time-out, incomplete write, no port), so that nothing more is sent.
  int check(const std::string& call, int result, const std::string& note = {});
  ReplyRecord check(const std::string& call, const ReplyRecord& reply);
  // Reports a failed call as an error; for a refusal of the printer with the
  // printer's own text for it, from one extended error query (0x06).
  void reportFailure(const std::string& what, int result);
  // check(), and a failure is also reported as an error; true on success.
  bool succeeded(const std::string& call, int result, const std::string& note = {});
  // succeeded() as the subcommand's exit status.
  int outcome(const std::string& call, int result) { return succeeded(call, result) ? 0 : 1; }

  // A text argument (in the locale's encoding) in the printer's code page.
  // Throws UsageError, naming the character, when the code page lacks one:
  // convert every text of a subcommand before its first request.
  std::string printerText(const std::string& text) const;
  std::vector<std::string> printerTexts(const std::vector<std::string>& texts) const;

  bool isVirtual() const { return virtual_; }
  const std::string& port() const { return port_; }
  // What the virtual printer printed since the last call (empty for a real printer).
  std::string takeNewPaper();

 private:
  void open();
  void startSimulator();
  // The printer's own text for a refusal with `result`, from one query (0x06).
  std::string askWhy(int result);

  const Globals& globals_;
  Output& out_;
  std::string port_;
  bool virtual_ = false;
  std::string paperFile_;
  size_t paperRead_ = 0;
};

// 0 when all went well, else 1.
inline int exitStatus(bool ok) {
  return ok ? kExitOk : kExitDevice;
}

// Asks on the terminal whether `action` should go ahead (y/N), or takes
// --yes. Throws UsageError when neither is possible or the answer is no.
void confirm(const Globals& globals, const std::string& action);

// The payload fields of a raw reply, read by the library (getReplyFieldText)
// and so by its one rule: each field is ended by FS, bytes after the last FS
// form no field, and a record whose result is not 0 has none.
std::vector<std::string> replyFields(const ReplyRecord& record);
// The whole payload of a raw reply as it came (between the two error digits
// and the ETX), for the replies whose payload is one text without an FS,
// such as memory reads.
std::string replyPayload(const ReplyRecord& record);
// The reply bytes with control characters shown as <STX>, <FS>, <ETX>, ...
std::string printableFrame(const ReplyRecord& record);
std::string joinFields(const std::vector<std::string>& fields);
std::string quotedText(const std::string& text);
std::string hexByte(int value);  // "0x31"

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

// A progress bar on standard error, drawn only when it is a terminal.
class ProgressBar {
 public:
  explicit ProgressBar(std::string unit);
  ~ProgressBar();
  void show(int done, int total);

 private:
  std::string unit_;
  bool active_;
  bool drawn_ = false;
};

// Everything a subcommand needs while the command line is parsed: the common
// options and the place for the chosen subcommand's action.
struct Tool {
  Globals globals;
  std::function<int()> action;
  // Adds the common device options (--port, --baud, --sim, --sim-program,
  // --json, and --yes when the subcommand asks for confirmation).
  void deviceOptions(CLI::App* sub, bool confirms = false);
  void jsonOption(CLI::App* sub);
  // Runs `body` with an Output for `command`, and maps what it throws to the
  // exit status.
  int run(const std::string& command, const std::function<int(Output&)>& body);
  // Runs `body` with an Output and a connected Device, and maps what it throws
  // to the exit status. With a `confirmAction` the user confirms it first
  // (see confirm()), before anything is opened or sent.
  int runOnDevice(const std::string& command, const std::function<int(Device&, Output&)>& body,
                  const std::string& confirmAction = {});
  // Sets the action of `sub` to runOnDevice(command, body, confirmAction).
  void onDevice(CLI::App* sub, const std::string& command,
                std::function<int(Device&, Output&)> body, const std::string& confirmAction = {});
};

// For a command line the parser refused: the word that names no subcommand
// where one must come, and the nearest subcommand's name, e.g. "'stauts' is not
// a subcommand; did you mean 'status'?". Empty when no such word is found.
std::string unknownSubcommandMessage(const CLI::App& app, const std::vector<std::string>& args);

// Each group of subcommands adds itself to the command line.
void addStatusCommands(CLI::App& app, Tool& tool);
void addClockCommands(CLI::App& app, Tool& tool);
void addCounterCommands(CLI::App& app, Tool& tool);
void addReportCommands(CLI::App& app, Tool& tool);
void addControlTapeCommands(CLI::App& app, Tool& tool);
void addServiceCommands(CLI::App& app, Tool& tool);
void addPaperCommands(CLI::App& app, Tool& tool);
void addLogoCommands(CLI::App& app, Tool& tool);
void addDemoCommands(CLI::App& app, Tool& tool);
void addLogCommands(CLI::App& app, Tool& tool);
void addLogoLoadCommand(CLI::App* logo, Tool& tool);

}  // namespace varek::tool
