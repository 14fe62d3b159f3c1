// SPDX-License-Identifier: LGPL-2.1-or-later
#include "cash_register.h"

#include <exception>
#include <utility>

#include "refusal_texts.h"
#include "sale_model.h"

namespace varek::sim {

// The model starts from the factory defaults, and the state file, when a path is given, loads into
// it. An empty path leaves stateFile_ unset, so change() never saves anything.
CashRegister::CashRegister(const std::string& stateFile, Paper& paper)
    : paper_(paper), model_(RegisterModel::factoryDefaults()) {
  if (!stateFile.empty()) {
    stateFile_.emplace(stateFile);
    stateFile_->load(model_);
  }
  // The handlers are registered last and work through context_, which refers to model_ and paper_,
  // so the register must stay where it was built; copying is deleted for that reason.
  registerAllHandlers(defaults_, context_);
}

// Every change of the model goes through here. The state file is written before this returns,
// so before the reply goes out, as a register writes its memory before it confirms a command:
// a power cut after the reply loses nothing the reply said.
template <class Fn>
void CashRegister::change(Fn&& fn) {
  // The lock is held across both fn and the save, so a test's withModel and a device command never
  // interleave and the file never holds half a change.
  std::lock_guard lock(mutex_);
  fn();
  if (stateFile_) stateFile_->save(model_);
}

void CashRegister::setHandler(uint8_t command, Handler handler) {
  std::lock_guard lock(mutex_);
  // Storing nullptr empties the slot, and carryOut then falls back to defaults_ for this code.
  overrides_[command] = std::move(handler);
}

void CashRegister::withModel(const std::function<void(RegisterModel&)>& fn) {
  change([&] { fn(model_); });
}

uint8_t CashRegister::keypadDocument(bool leaveOpen) {
  uint8_t refused = 0;
  // Each step runs only when the one before was accepted, so the first refusal ends the document
  // and its code is returned.
  change([&] {
    SaleModel sale(context_);
    // The same four values a 0x30 request carries: the kind, operator 1, the text field and
    // customer 0.
    Reply reply = sale.open({static_cast<int>(DocumentKind::Service), 1, "KEYPAD", 0});
    if (reply.errorCode == 0) reply = sale.printText("MADE AT THE REGISTER");
    if (reply.errorCode == 0 && !leaveOpen) reply = sale.close();
    refused = reply.errorCode;
  });
  return refused;
}

void CashRegister::paperOutAfter(std::size_t lines) {
  change([&] { mechanism_.paperOutAfter(lines, model_, paper_); });
}

void CashRegister::openCoverAfter(std::size_t lines) {
  change([&] { mechanism_.coverOpenAfter(lines, model_, paper_); });
}

void CashRegister::feedLine() {
  change([&] {
    // The feed goes through the mechanism like a non-document command, so a scripted paper-out or
    // open cover applies to it; the mechanism's reply is dropped.
    mechanism_.run(model_, paper_, false, [this] {
      paper_.feedLine();
      return Reply{};
    });
  });
}

Reply CashRegister::refusal(uint8_t code) {
  // false tells recordRefusal that no handler changed the last error on its own.
  change([&] { recordRefusal(model_, code, false); });
  return Reply{code, {}, false, {}};
}

Reply CashRegister::dispatch(const Request& request) {
  Reply reply;
  change([&] { reply = carryOut(request); });
  return reply;
}

// With the lock held.
Reply CashRegister::carryOut(const Request& request) {
  const uint8_t command = request.command;
  // A test's handler wins when one is set; otherwise the register model's handler is used.
  const Handler& handler = overrides_[command] ? overrides_[command] : defaults_[command];
  if (!handler) {
    recordRefusal(model_, errors::kUnknownCommand, false);
    return Reply{errors::kUnknownCommand, {}, false, {}};
  }
  const DeviceInfo& device = model_.device;
  // A snapshot of the last error before the handler runs. The third argument to recordRefusal is
  // true only when the command itself changed that code or text.
  const auto lastErrorBefore = std::pair(device.lastErrorCode, device.lastErrorText);
  Reply reply;
  try {
    reply = mechanism_.run(model_, paper_, isDocumentCommand(command),
                           [&] { return handler(request); });
    reply = applyBatchMode(model_, command, reply);
  } catch (const std::exception&) {
    // Any std::exception from the mechanism, the handler or the batch-mode step becomes an
    // internal fault. Whatever the model changed before the throw stays and is still saved by
    // change().
    reply = Reply{errors::kInternalFault, {}, false, {}};
  }
  // Every outcome goes through here, accepted ones (code 0) included.
  recordRefusal(model_, reply.errorCode,
                lastErrorBefore != std::pair(device.lastErrorCode, device.lastErrorText));
  return reply;
}

}  // namespace varek::sim
