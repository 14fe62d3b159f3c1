// SPDX-License-Identifier: LGPL-2.1-or-later
// The virtual printer's text for each of its refusal codes, as the extended error query (0x06)
// reports the last one. The texts, like the codes, are this simulator's own.
#pragma once

#include <cstdint>
#include <string>

#include "varek_sim/register_model.h"

namespace varek::sim {

// "TOTAL NOT PAID" for 0x36, ...; "ERROR xx" for a code without a text of its own.
std::string refusalText(uint8_t code);

// "COMMAND 42 REFUSED WITH 11": the first refusal inside a batch-mode document.
std::string batchRefusalText(uint8_t command, uint8_t code);

// Keeps a refusal with `code` for the extended error query, unless the command already set a
// text of its own for it (the mechanism, batch mode). The close refused because of a batch
// command (0x3E) leaves that command's code and text in place.
void recordRefusal(RegisterModel& model, uint8_t code, bool textAlreadySet);

}  // namespace varek::sim
