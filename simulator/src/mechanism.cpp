// SPDX-License-Identifier: LGPL-2.1-or-later
#include "mechanism.h"

#include <algorithm>

namespace varek::sim {

namespace {

// Either flag alone stops the device. Both can be set at once, and the code that computes a
// refusal then treats paper out as the cause.
bool stopped(const DeviceInfo& device) {
  return device.paperOut || device.coverOpen;
}

// Stores the code and its text as the last error, so that the extended error query can report this
// refusal.
Reply refusal(DeviceInfo& device) {
  Reply reply;
  reply.errorCode = device.paperOut ? errors::kPaperOut : errors::kCoverOpen;
  device.lastErrorCode = reply.errorCode;
  device.lastErrorText = device.paperOut ? "PAPER OUT" : "COVER OPEN";
  return reply;
}

}  // namespace

bool isDocumentCommand(uint8_t command) {
  return (command >= 0x30 && command <= 0x34) || (command >= 0x40 && command <= 0x54);
}

void Mechanism::paperOutAfter(std::size_t lines, RegisterModel& model, const Paper& paper) {
  if (lines == 0) {
    model.device.paperOut = true;
    paperEndsAt_.reset();
  } else {
    paperEndsAt_ = paper.lines() + lines;
  }
}

void Mechanism::coverOpenAfter(std::size_t lines, RegisterModel& model, const Paper& paper) {
  if (lines == 0) {
    model.device.coverOpen = true;
    coverOpensAt_.reset();
  } else {
    coverOpensAt_ = paper.lines() + lines;
  }
}

bool Mechanism::watching(const RegisterModel& model) const {
  return stopped(model.device) || paperEndsAt_ || coverOpensAt_;
}

std::size_t Mechanism::roomLeft(const RegisterModel& model, const Paper& paper) const {
  if (stopped(model.device)) return 0;
  // A missing mark counts as SIZE_MAX, so only a mark that is set limits the room. A mark that has
  // already been reached gives 0.
  std::size_t end = std::min(paperEndsAt_.value_or(SIZE_MAX), coverOpensAt_.value_or(SIZE_MAX));
  return end > paper.lines() ? end - paper.lines() : 0;
}

void Mechanism::stopAtTheEarlierLine(RegisterModel& model) {
  if (stopped(model.device)) return;
  // On a tie, paper out wins. Only the mark that fired is cleared; the other one stays pending.
  if (paperEndsAt_.value_or(SIZE_MAX) <= coverOpensAt_.value_or(SIZE_MAX)) {
    model.device.paperOut = true;
    paperEndsAt_.reset();
  } else {
    model.device.coverOpen = true;
    coverOpensAt_.reset();
  }
}

Reply Mechanism::run(RegisterModel& model, Paper& paper, bool documentCommand,
                     const std::function<Reply()>& handler) {
  if (!watching(model)) return handler();
  // A non-document command still runs while the device is stopped. It is refused only if it
  // printed a line, because the room is 0 then.
  if (stopped(model.device) && documentCommand) return refusal(model.device);
  // The command runs on a copy of the model's state and a held-back paper, so that a command
  // the paper cannot take leaves the register as it was.
  const RegisterModel before = model;
  paper.hold();
  Reply reply;
  try {
    reply = handler();
  } catch (...) {
    paper.release();
    throw;
  }
  const std::size_t room = roomLeft(model, paper);
  // Example: 3 lines of room and 5 held. The first 3 are printed, the model goes back to its copy,
  // and the earlier mark's flag is set.
  if (paper.heldLines() <= room) {
    paper.release();
    return reply;
  }
  paper.release(room);
  model = before;
  stopAtTheEarlierLine(model);
  return refusal(model.device);
}

}  // namespace varek::sim
