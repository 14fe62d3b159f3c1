// SPDX-License-Identifier: LGPL-2.1-or-later
// The printer a subcommand of the `varek` tool talks to.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "VarekLib.h"
#include "globals.h"
#include "output.h"

namespace varek::tool {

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

}  // namespace varek::tool
