// SPDX-License-Identifier: LGPL-2.1-or-later
// varek: the service technician's tool for a Varek fiscal printer, on nothing
// but the public C interface of libVarekLib.so. Each group of subcommands adds
// itself to the command line (cmd_*.cpp); this file parses it and maps every
// way out to the documented exit status.
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform.h"
#include "tool.h"

#ifndef VAREK_TOOL_VERSION
#define VAREK_TOOL_VERSION "unknown"
#endif

namespace {

using varek::tool::kExitOk;
using varek::tool::kExitUsage;
using varek::tool::Tool;

std::string versionText() {
  return std::string("varek ") + VAREK_TOOL_VERSION + " (libVarekLib driver version " +
         std::to_string(getDriverVersion()) + ")";
}

// A command line the parser refused: the word it did not understand, named (with the nearest
// subcommand) when it stands where a subcommand must; with --json also as a JSON document.
int refuseCommandLine(const CLI::App& app, const CLI::ParseError& error, int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const std::string unknown = varek::tool::unknownSubcommandMessage(app, args);
  const std::string message = unknown.empty() ? error.what() : unknown;
  const bool json = std::find(args.begin(), args.end(), "--json") != args.end();
  std::string command;  // the first subcommand named, if any
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    if (std::find(args.begin(), args.end(), sub->get_name()) != args.end())
      command = sub->get_name();
  }
  varek::tool::Output out(command, json);
  out.error(message + (json ? "" : "\nRun with --help for more information."));
  return out.finish(kExitUsage);
}

void addCommonOptions(CLI::App& app, Tool& tool) {
  tool.deviceOptions(&app, true);
  app.set_version_flag("--version", versionText(), "show the version and exit");
  // The common options may also follow the subcommand name.
  app.fallthrough();
}

}  // namespace

int main(int argc, char** argv) {
  // Text arguments are converted from the locale's encoding to the printer's code page.
  std::setlocale(LC_CTYPE, "");
  Tool tool;
  CLI::App app{"Drives a Varek fiscal printer through libVarekLib.", "varek"};
  app.footer(std::string("A device subcommand needs --port DEVICE (or VAREK_PORT)") +
             (varek::tool::platform::simulatorRuns() ? ", or --sim for a virtual printer" : "") +
             ".\nExit status: 0 success, 1 device or library error, 2 usage error (nothing "
             "sent).\nEach subcommand has its own --help.");
  addCommonOptions(app, tool);
  app.require_subcommand(1);
  varek::tool::addStatusCommands(app, tool);
  varek::tool::addClockCommands(app, tool);
  varek::tool::addCounterCommands(app, tool);
  varek::tool::addReportCommands(app, tool);
  varek::tool::addControlTapeCommands(app, tool);
  varek::tool::addServiceCommands(app, tool);
  varek::tool::addPaperCommands(app, tool);
  varek::tool::addLogoCommands(app, tool);
  varek::tool::addLogCommands(app, tool);
  varek::tool::addDemoCommands(app, tool);
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& done) {
    return app.exit(done);  // --help, --version
  } catch (const CLI::ParseError& error) {
    return refuseCommandLine(app, error, argc, argv);
  }
  if (tool.globals.port.empty() && !tool.globals.sim) {
    if (const char* port = std::getenv("VAREK_PORT")) tool.globals.port = port;
  }
  return tool.action ? tool.action() : kExitOk;
}
