// SPDX-License-Identifier: LGPL-2.1-or-later
// How the subcommands of the `varek` tool register themselves on the command
// line and run.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

#include "device.h"
#include "globals.h"
#include "output.h"

namespace varek::tool {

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
