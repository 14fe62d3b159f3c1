// SPDX-License-Identifier: LGPL-2.1-or-later
// The options every device subcommand of the `varek` tool understands.
#pragma once

#include <string>

namespace varek::tool {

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

}  // namespace varek::tool
