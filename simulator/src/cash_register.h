// SPDX-License-Identifier: LGPL-2.1-or-later
// The register behind the virtual printer: its model, the print mechanism, the command handlers
// that carry out requests on them, and the state file the model is kept in across restarts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "handlers.h"
#include "mechanism.h"
#include "state_file.h"
#include "varek_sim/paper.h"
#include "varek_sim/register_model.h"
#include "varek_sim/virtual_printer.h"

namespace varek::sim {

class CashRegister {
 public:
  // Starts from the factory state, or from what `stateFile` (if not empty) holds. Throws
  // std::runtime_error for a file that is not a state file.
  CashRegister(const std::string& stateFile, Paper& paper);
  CashRegister(const CashRegister&) = delete;
  CashRegister& operator=(const CashRegister&) = delete;

  // A test's handler for a command; nullptr: back to the register model's. Once this returns,
  // the handler it replaced runs no more.
  void setHandler(uint8_t command, Handler handler);

  // Carries out a request with its handler; a command without one is refused.
  Reply dispatch(const Request& request);
  // A refusal before any handler ran (a broken frame, an unknown command, a block too large),
  // kept for the extended error query like every other.
  Reply refusal(uint8_t code);
  // A bare line feed: one blank line on the paper.
  void feedLine();

  // Runs fn with the model between two commands, and keeps what it changed.
  void withModel(const std::function<void(RegisterModel&)>& fn);
  // A document made at the register's own keyboard, between two requests: opened, one text
  // line, and closed unless `leaveOpen`. Returns the refusal code, 0 when it went through.
  uint8_t keypadDocument(bool leaveOpen);
  void paperOutAfter(std::size_t lines);
  void openCoverAfter(std::size_t lines);

 private:
  template <class Fn>
  void change(Fn&& fn);
  Reply carryOut(const Request& request);

  Paper& paper_;  // has its own lock

  // Guards everything below: the device thread carries out commands with them while tests
  // replace handlers and read or change the model, between two commands.
  mutable std::mutex mutex_;
  RegisterModel model_;
  DeviceContext context_{model_, paper_};  // what the register model's handlers work on
  HandlerTable defaults_;                  // the register model's handlers
  std::array<Handler, 256> overrides_;     // a test's, by command code
  Mechanism mechanism_;
  std::optional<StateFile> stateFile_;  // when the state is kept across restarts
};

}  // namespace varek::sim
