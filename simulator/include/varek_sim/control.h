// SPDX-License-Identifier: LGPL-2.1-or-later
// The virtual printer's control language: one shop fault or action per line ("paper-out 20",
// "busy 9000", "paper-loaded"), as varek-sim takes them from --fault and from its control FIFO.
#pragma once

#include <string>
#include <string_view>

#include "varek_sim/virtual_printer.h"

namespace varek::sim {

// Applies one line to the printer. Returns an empty string when it was applied, else what is
// wrong with it (nothing is applied then).
std::string applyControl(VirtualPrinter& printer, std::string_view line);

// The lines the language takes, one per line, for usage texts.
extern const char* const kControlHelp;

}  // namespace varek::sim
