// SPDX-License-Identifier: LGPL-2.1-or-later
#include "cash_register.h"

#include <exception>
#include <utility>

#include "refusal_texts.h"
#include "sale_model.h"

namespace varek::sim {

CashRegister::CashRegister(const std::string& stateFile, Paper& paper) : paper_(paper) {
  model_ = RegisterModel::factoryDefaults();
  if (!stateFile.empty()) {
    stateFile_ = std::make_unique<StateFile>(stateFile);
    stateFile_->load(model_);
  }
  DeviceContext context{model_, paper_};
  context_ = std::make_unique<DeviceContext>(context);
  registerAllHandlers(defaults_, *context_);
}

void CashRegister::setHandler(uint8_t command, Handler handler) {
  std::lock_guard lock(handlersMutex_);
  overrides_[command] = std::move(handler);
}

void CashRegister::paperOutAfter(std::size_t lines) {
  withModel([&](RegisterModel& model) { mechanism_.paperOutAfter(lines, model, paper_); });
}

void CashRegister::openCoverAfter(std::size_t lines) {
  withModel([&](RegisterModel& model) { mechanism_.coverOpenAfter(lines, model, paper_); });
}

void CashRegister::withModel(const std::function<void(RegisterModel&)>& fn) {
  std::lock_guard lock(modelMutex_);
  fn(model_);
  if (stateFile_) stateFile_->save(model_);
}

void CashRegister::feedLine() {
  std::lock_guard lock(modelMutex_);
  mechanism_.run(model_, paper_, false, [this] {
    paper_.feedLine();
    return Reply{};
  });
  if (stateFile_) stateFile_->save(model_);
}

Reply CashRegister::refusal(uint8_t code) {
  std::lock_guard lock(modelMutex_);
  recordRefusal(model_, code, false);
  if (stateFile_) stateFile_->save(model_);
  return Reply{code, {}, false, {}};
}

Reply CashRegister::dispatch(const Request& request) {
  Handler handler;
  {
    std::lock_guard lock(handlersMutex_);
    handler =
        overrides_[request.command] ? overrides_[request.command] : defaults_[request.command];
  }
  if (!handler) return refusal(errors::kUnknownCommand);
  std::lock_guard lock(modelMutex_);
  const DeviceInfo& device = model_.device;
  const auto lastErrorBefore = std::pair(device.lastErrorCode, device.lastErrorText);
  Reply reply;
  try {
    reply = mechanism_.run(model_, paper_, isDocumentCommand(request.command),
                           [&] { return handler(request); });
    reply = applyBatchMode(model_, request.command, reply);
  } catch (const std::exception&) {
    reply = Reply{errors::kInternalFault, {}, false, {}};
  }
  recordRefusal(model_, reply.errorCode,
                lastErrorBefore != std::pair(device.lastErrorCode, device.lastErrorText));
  // Kept before the reply goes out, as a register writes its memory before it confirms.
  if (stateFile_) stateFile_->save(model_);
  return reply;
}

}  // namespace varek::sim
