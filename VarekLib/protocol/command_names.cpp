// SPDX-License-Identifier: LGPL-2.1-or-later
// The command table's names by code, for programs that show requests in words (the varek tool's
// decoder of the exchange log among them) without a copy of the table of their own.
#include "VarekLib.h"
#include "protocol/command_table.h"

namespace {

const varek::CommandSpec* specOf(int commandCode) {
  if (commandCode < 0 || commandCode > 0xFF) return nullptr;
  return varek::findCommandSpec(static_cast<uint8_t>(commandCode));
}

}  // namespace

extern "C" {

VAREK_API const char* getCommandName(int commandCode) {
  const varek::CommandSpec* spec = specOf(commandCode);
  return spec != nullptr ? spec->name : nullptr;
}

VAREK_API const char* getCommandFunction(int commandCode) {
  const varek::CommandSpec* spec = specOf(commandCode);
  return spec != nullptr ? spec->function : nullptr;
}

}  // extern "C"
