// SPDX-License-Identifier: LGPL-2.1-or-later
// The virtual printer's paper roll: everything printed, kept in memory and optionally appended
// to a file so that a person (or a test in another process) can read the receipts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>

namespace varek::sim {

class Paper {
 public:
  Paper(std::string filePath, std::size_t memoryLimit);

  void printLine(std::string_view line);  // one line of text and its line feed
  void feedLine();                        // a blank line
  std::string text() const;
  void clear();  // the in-memory copy only; the file keeps what was printed

  // Lines printed since the printer was switched on (each line feed is one).
  std::size_t lines() const;
  // From hold() on, what is printed is kept back; release(n) prints the first n lines kept back
  // and drops the rest (the paper ran out there).
  void hold();
  std::size_t heldLines() const;
  void release(std::size_t lines = SIZE_MAX);

 private:
  void append(std::string_view text);
  void print(std::string_view text);  // with mutex_ held

  mutable std::mutex mutex_;
  std::string text_;
  std::size_t lines_ = 0;
  bool holding_ = false;
  std::string held_;
  std::size_t heldLines_ = 0;
  std::size_t memoryLimit_;
  std::ofstream file_;
};

}  // namespace varek::sim
