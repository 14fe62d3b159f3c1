// SPDX-License-Identifier: LGPL-2.1-or-later
// The printer a subcommand talks to, and the rules around it: a port must be
// named (or the virtual printer asked for), and a line that does not answer
// ends the subcommand at once.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform.h"
#include "tool.h"

namespace varek::tool {

namespace {

// Results that mean the line itself failed: sending more would only wait out
// the same limit again.
bool lineFailed(int result) {
  return result == VAREK_ERR_TIMEOUT || result == VAREK_ERR_WRITE || result >= VAREK_ERR_NO_PORT;
}

}  // namespace

// Both references are kept, not copied, so a Device must not outlive the Globals and Output it was
// built with.
Device::Device(const Globals& globals, Output& out) : globals_(globals), out_(out) {}

// This also runs while a LineFailure thrown by connect() unwinds, because the Device was fully
// constructed before connect() was called. The simulator is stopped only if this Device started
// one.
Device::~Device() {
  releasePort();
  if (virtual_) platform::stopSimulator();
}

void Device::connect() {
  // The conflict is refused before anything is started or opened, so the exit is a usage error
  // with nothing sent.
  if (globals_.sim && !globals_.port.empty())
    throw UsageError("--sim and --port (or VAREK_PORT) name two printers; give one");
  if (globals_.sim) {
    startSimulator();
  } else if (!globals_.port.empty()) {
    port_ = globals_.port;
  } else {
    // The message mentions --sim only on a platform where the simulator can run.
    throw UsageError(std::string("no printer named: give --port DEVICE (or set VAREK_PORT)") +
                     (platform::simulatorRuns() ? ", or --sim for a virtual printer" : "") +
                     "; nothing was sent");
  }
  open();
}

void Device::connectOrStartSimulator() {
  // Only when no printer is named at all; any named printer goes through connect(), so the
  // --sim/--port conflict is still refused there.
  if (globals_.port.empty() && !globals_.sim) {
    startSimulator();
    open();
  } else {
    connect();
  }
}

void Device::startSimulator() {
  // A platform without the simulator is a usage error (nothing sent), unlike a missing or failing
  // program below, which is a LineFailure.
  if (const std::string why = platform::whySimulatorUnavailable(); !why.empty())
    throw UsageError(why + "; nothing was sent");
  const std::string program = platform::findSimulator(globals_.simProgram);
  if (program.empty()) {
    throw LineFailure(globals_.simProgram.empty()
                          ? "varek-sim not found; build it or name it with --sim-program PATH"
                          : "cannot run " + globals_.simProgram);
  }
  platform::SimulatorProcess sim;
  std::string error;
  if (!platform::startSimulator(program, sim, error)) throw LineFailure(error);
  // This is set only after a successful start, which is what lets the destructor stop only a
  // simulator this Device started.
  virtual_ = true;
  port_ = sim.port;
  // takeNewPaper() reads from this file; for a real printer it stays empty.
  paperFile_ = sim.paperFile;
  out_.text("Virtual printer started (" + program + "), port " + port_);
}

void Device::open() {
  // The port and baud are recorded before opening so that the report carries them even when the
  // open fails.
  out_.data()["port"] = port_;
  out_.data()["baud"] = globals_.baud;
  out_.data()["virtualPrinter"] = virtual_;
  out_.text("Opening " + port_ + " at " + std::to_string(globals_.baud) + " baud");
  // The library says why an open failed on standard output ("CreateFile failed
  // with error 2."); caught here, it goes into the report rather than before it.
  int result = VAREK_OK;
  const std::string printed =
      platform::captureStandardOutput([&] { result = openPort(port_.c_str(), globals_.baud); });
  if (result != VAREK_OK) {
    out_.call("openPort(" + quotedText(port_) + ", " + std::to_string(globals_.baud) + ")", result);
    const int error = getLastPortError();
    const std::string reason = platform::systemErrorText(error);
    // Trailing CR/LF are stripped. When nothing or only line breaks were printed, find_last_not_of
    // gives npos, npos + 1 wraps to 0, and detail is empty.
    const std::string detail = printed.substr(0, printed.find_last_not_of("\r\n") + 1);
    out_.data()["systemError"] = {{"number", error}, {"text", reason}};
    if (!detail.empty()) out_.data()["detail"] = detail;
    throw LineFailure("cannot open " + port_ + ": " + reason + " (" + describeResult(result) +
                      (detail.empty() ? "" : "; " + detail) + ")");
  }
  // Library logging is switched on only once the port is open.
  if (globals_.log) setDebugLevel(1);
}

// The library never asks on its own; the tool asks the printer once what its
// refusal means (command 0x06), so that the technician reads more than a number.
std::string Device::askWhy(int result) {
  const ReplyRecord reply = libGetExErrorInfo(0);
  out_.call("libGetExErrorInfo(0)", reply.result);
  const std::vector<std::string> fields = replyFields(reply);
  // An empty result makes reportFailure keep its message unchanged: the query failed, the reply
  // has fewer than three fields, or the text field is empty.
  if (reply.result != VAREK_OK || fields.size() < 3 || fields[2].empty()) return {};
  // fields[1] is the printer's error code; atoi gives 0 when it is not a number.
  const int code = std::atoi(fields[1].c_str());
  out_.data()["deviceError"] = {{"result", result}, {"code", code}, {"text", fields[2]}};
  // When the code differs from the refused result, the text describes the printer's last error, so
  // that code is shown beside it.
  const std::string text =
      fields[2] + (code == result ? "" : " (its last error, " + hexByte(code) + ")");
  out_.text("    the printer says: " + text);
  return text;
}

void Device::reportFailure(const std::string& what, int result) {
  std::string message = what + ": " + describeResult(result);
  // Only a result inside the device-error range costs an extra query to the printer; every other
  // failure is reported with describeResult alone.
  if (result >= VAREK_DEVICE_ERROR_MIN && result <= VAREK_DEVICE_ERROR_MAX) {
    const std::string why = askWhy(result);
    if (!why.empty()) message += ": " + why;
  }
  out_.error(message);
}

int Device::check(const std::string& call, int result, const std::string& note) {
  // Every call is recorded before any throw, so the failing request still shows in the report.
  out_.call(call, result, note);
  if (lineFailed(result)) {
    throw LineFailure(call + ": " + describeResult(result) + ". No answer from " + port_ + " at " +
                      std::to_string(globals_.baud) +
                      " baud: check that the printer is on and connected to that port, and "
                      "that its line speed is that baud rate (--port, --baud). Nothing more "
                      "was sent.");
  }
  return result;
}

bool Device::succeeded(const std::string& call, int result, const std::string& note) {
  // A line failure throws here, so reportFailure sees only calls the printer answered.
  check(call, result, note);
  if (result != VAREK_OK) reportFailure(call, result);
  return result == VAREK_OK;
}

std::string Device::printerText(const std::string& text) const {
  std::string converted, error;
  if (!platform::toCodePage(text, globals_.codepage, converted, error))
    throw UsageError(quotedText(text) + ": " + error + "; nothing was sent");
  return converted;
}

std::vector<std::string> Device::printerTexts(const std::vector<std::string>& texts) const {
  std::vector<std::string> converted;
  // The first text that cannot be converted throws, and nothing is returned for the rest.
  for (const auto& text : texts) converted.push_back(printerText(text));
  return converted;
}

ReplyRecord Device::check(const std::string& call, const ReplyRecord& reply) {
  check(call, reply.result);
  return reply;
}

std::string Device::takeNewPaper() {
  if (paperFile_.empty()) return {};
  std::ifstream file(paperFile_, std::ios::binary);
  if (!file) return {};
  // paperRead_ counts the bytes already returned across calls, so each call yields only what was
  // printed since the last. When the file cannot be opened, the count is unchanged.
  file.seekg(static_cast<std::streamoff>(paperRead_));
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  paperRead_ += text.size();
  return text;
}

void Tool::jsonOption(CLI::App* sub) {
  sub->add_flag("--json", globals.json, "print the result as one JSON document");
}

void Tool::deviceOptions(CLI::App* sub, bool confirms) {
  sub->add_option("--port", globals.port, "serial device of the printer (default: $VAREK_PORT)");
  sub->add_option("--baud", globals.baud, "line speed")->check(CLI::Range(1, 4'000'000));
  sub->add_flag("--sim", globals.sim,
                platform::simulatorRuns()
                    ? "use a virtual printer started for this run"
                    : "a virtual printer for this run: on Linux only, refused here");
  sub->add_option("--sim-program", globals.simProgram, "the varek-sim program for --sim");
  sub->add_option("--codepage", globals.codepage,
                  "the printer's code page for texts (default CP866); a character it lacks is "
                  "refused before anything is sent");
  sub->add_flag("--log", globals.log,
                "log every request and reply to fr_varek.log in the current directory");
  jsonOption(sub);
  // -y/--yes is offered only to subcommands that ask for confirmation.
  if (confirms) sub->add_flag("-y,--yes", globals.yes, "do it without asking");
}

// A fresh Output is made for each run. Usage errors end with kExitUsage and line failures with
// kExitDevice; any other exception leaves this function.
int Tool::run(const std::string& command, const std::function<int(Output&)>& body) {
  Output out(command, globals.json);
  try {
    return out.finish(body(out));
  } catch (const UsageError& error) {
    out.error(error.what());
    return out.finish(kExitUsage);
  } catch (const LineFailure& error) {
    out.error(error.what());
    return out.finish(kExitDevice);
  }
}

int Tool::runOnDevice(const std::string& command, const std::function<int(Device&, Output&)>& body,
                      const std::string& confirmAction) {
  return run(command, [&](Output& out) {
    // Confirmation comes before the Device is built or connected, so nothing has been sent when it
    // is asked.
    if (!confirmAction.empty()) confirm(globals, confirmAction);
    Device device(globals, out);
    device.connect();
    return body(device, out);
  });
}

void Tool::onDevice(CLI::App* sub, const std::string& command,
                    std::function<int(Device&, Output&)> body, const std::string& confirmAction) {
  deviceOptions(sub, !confirmAction.empty());
  // The parser callback only stores the action to run later. The lambdas capture this, so the Tool
  // must outlive the stored action; body is moved into the callback and copied into each action.
  sub->callback([this, command, body = std::move(body), confirmAction] {
    action = [this, command, body, confirmAction] {
      return runOnDevice(command, body, confirmAction);
    };
  });
}

}  // namespace varek::tool
