// SPDX-License-Identifier: LGPL-2.1-or-later
// The register behind the virtual printer: its model, the print mechanism, the command handlers
// that carry out requests on them, and the state file the model is kept in across restarts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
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

  // A test's handler for a command; nullptr: back to the register model's.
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
  void paperOutAfter(std::size_t lines);
  void openCoverAfter(std::size_t lines);

 private:
  Paper& paper_;

  // Guards the register model, its state file and the mechanism: the device thread carries out
  // commands on them while tests read and change them (withModel).
  mutable std::mutex modelMutex_;
  RegisterModel model_;
  std::unique_ptr<StateFile> stateFile_;  // set when the state is kept across restarts
  std::unique_ptr<DeviceContext> context_;

  // Guards the handlers: tests replace them while the device thread dispatches.
  mutable std::mutex handlersMutex_;
  HandlerTable defaults_;
  std::array<Handler, 256> overrides_;

  Mechanism mechanism_;  // guarded by modelMutex_
};

}  // namespace varek::sim
