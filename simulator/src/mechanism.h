// SPDX-License-Identifier: LGPL-2.1-or-later
// The print mechanism of the virtual register: paper that runs out and a cover that opens, each
// at a chosen printed line, as they do in a shop in the middle of a receipt.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>

#include "varek_sim/paper.h"
#include "varek_sim/register_model.h"
#include "varek_sim/virtual_printer.h"

namespace varek::sim {

class Mechanism {
 public:
  // The paper runs out (the cover opens) once `lines` more lines have been printed: a command
  // that would print beyond that line prints what fits and is refused. 0: at once.
  void paperOutAfter(std::size_t lines, RegisterModel& model, const Paper& paper);
  void coverOpenAfter(std::size_t lines, RegisterModel& model, const Paper& paper);
  static void loadPaper(RegisterModel& model) { model.device.paperOut = false; }
  static void closeCover(RegisterModel& model) { model.device.coverOpen = false; }

  // Runs one command's handler. While the paper is out or the cover open, a document command is
  // refused before it starts (a real printer prints a document's lines as they come) and any
  // other command that prints is refused. A refused command changes nothing in the model; the
  // lines that fitted on the paper stay printed.
  Reply run(RegisterModel& model, Paper& paper, bool documentCommand,
            const std::function<Reply()>& handler);

 private:
  bool watching(const RegisterModel& model) const;
  std::size_t roomLeft(const RegisterModel& model, const Paper& paper) const;
  void stopAtTheEarlierLine(RegisterModel& model);

  std::optional<std::size_t> paperEndsAt_;  // printed line count at which the paper runs out
  std::optional<std::size_t> coverOpensAt_;
};

// True for the document commands (0x30-0x34, 0x40-0x54).
bool isDocumentCommand(uint8_t command);

}  // namespace varek::sim
