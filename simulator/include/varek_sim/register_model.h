// The state of the virtual register. Each command group keeps its part in its own struct so that
// the groups grow independently; the handlers of a group (src/handlers_*.cpp) work on it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "varek_sim/model/device_info.h"
#include "varek_sim/model/document.h"
#include "varek_sim/model/ect.h"
#include "varek_sim/model/graphics.h"
#include "varek_sim/model/service.h"
#include "varek_sim/model/shift.h"

namespace varek::sim {

struct RegisterModel {
  DeviceInfo device;
  DocumentState document;
  ShiftState shift;
  EctState ect;
  ServiceState service;
  GraphicsState graphics;

  // A register as it leaves the factory: every sum, count and register zero, shift 1 to be
  // worked, no document registered yet.
  static RegisterModel factoryDefaults();
};

// Counters selector 1 (the shift number) and 2 (the number of the last registered document)
// from the shift's own numbers, which are what the register works with.
void syncShiftCounters(RegisterModel& model);

// Decimal text the way the device prints amounts: hundredths as "123.45", "-0.05".
std::string formatAmount(int64_t hundredths);

// Decimal text with an optional fraction (as the driver sends amounts, quantities and
// percentages) as a whole number of units of 10^-decimals, extra digits truncated toward zero.
// Nothing when the text is not such a number or does not fit.
std::optional<int64_t> parseDecimal(std::string_view text, int decimals);

// A whole decimal integer (optional minus sign); nothing when the text is not one.
std::optional<int64_t> parseInteger(std::string_view text);

}  // namespace varek::sim
