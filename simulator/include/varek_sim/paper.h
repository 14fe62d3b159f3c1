// SPDX-License-Identifier: LGPL-2.1-or-later
// The virtual printer's paper roll: everything printed, kept in memory and optionally appended
// to a file so that a person (or a test in another process) can read the receipts. The printer
// prints its bytes in its code page, CP866, as the device does: the paper shows them as UTF-8
// text decoded from CP866, so that text sent in another encoding looks as wrong here as on real
// paper. The bytes as received stay available (rawText).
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
  // `filePath` receives the text as printed, `rawFilePath` the bytes; either may be empty.
  Paper(const std::string& filePath, const std::string& rawFilePath, std::size_t memoryLimit);

  void printLine(std::string_view line);  // one line of text and its line feed
  void feedLine();                        // a blank line
  std::string text() const;               // as printed: UTF-8, decoded from CP866
  std::string rawText() const;            // the bytes the printer was given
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
  std::string raw_;
  std::size_t lines_ = 0;
  bool holding_ = false;
  std::string held_;
  std::size_t heldLines_ = 0;
  std::size_t memoryLimit_;
  std::ofstream file_;
  std::ofstream rawFile_;
};

}  // namespace varek::sim
