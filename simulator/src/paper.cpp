// SPDX-License-Identifier: LGPL-2.1-or-later
#include "varek_sim/paper.h"

#include <iconv.h>

#include <algorithm>

namespace varek::sim {

namespace {

// CP866 is one byte per character and maps every byte, ASCII included, so each piece of text
// decodes on its own, to at most three UTF-8 bytes a character. A byte the conversion cannot
// take (on a system without it: any byte beyond ASCII) shows as U+FFFD.
std::string decodeCp866(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string text(bytes.size() * 3, '\0');
  char* out = text.data();
  size_t outLeft = text.size();
  char* in = const_cast<char*>(bytes.data());  // iconv's interface; it does not write there
  size_t inLeft = bytes.size();
  iconv_t decoder = iconv_open("UTF-8", "CP866");
  while (inLeft > 0) {
    const bool failed = decoder == reinterpret_cast<iconv_t>(-1) ||
                        iconv(decoder, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1);
    if (!failed) break;
    const std::string_view shown =
        static_cast<unsigned char>(*in) < 0x80 ? std::string_view(in, 1) : kReplacement;
    std::copy(shown.begin(), shown.end(), out);  // room: 3 bytes per input byte
    out += shown.size();
    outLeft -= shown.size();
    ++in;
    --inLeft;
  }
  if (decoder != reinterpret_cast<iconv_t>(-1)) iconv_close(decoder);
  text.resize(text.size() - outLeft);
  return text;
}

}  // namespace

Paper::Paper(const std::string& filePath, const std::string& rawFilePath, std::size_t memoryLimit)
    : memoryLimit_(memoryLimit) {
  const auto mode = std::ios::out | std::ios::app | std::ios::binary;
  if (!filePath.empty()) file_.open(filePath, mode);
  if (!rawFilePath.empty()) rawFile_.open(rawFilePath, mode);
}

void Paper::printLine(std::string_view line) {
  std::string withFeed(line);
  withFeed.push_back('\n');
  append(withFeed);
}

void Paper::feedLine() {
  append("\n");
}

void Paper::append(std::string_view text) {
  std::lock_guard lock(mutex_);
  if (holding_) {
    held_.append(text);
    heldLines_ += static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    return;
  }
  print(text);
}

void Paper::print(std::string_view text) {
  lines_ += static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  raw_.append(text);
  if (raw_.size() > memoryLimit_) {
    // Keep the newest half: the roll in memory is a view of the recent receipts, the file is
    // the full record.
    raw_.erase(0, raw_.size() - memoryLimit_ / 2);
  }
  if (file_.is_open()) {
    const std::string printed = decodeCp866(text);
    file_.write(printed.data(), static_cast<std::streamsize>(printed.size()));
    file_.flush();
  }
  if (rawFile_.is_open()) {
    rawFile_.write(text.data(), static_cast<std::streamsize>(text.size()));
    rawFile_.flush();
  }
}

std::string Paper::text() const {
  std::lock_guard lock(mutex_);
  return decodeCp866(raw_);
}

std::string Paper::rawText() const {
  std::lock_guard lock(mutex_);
  return raw_;
}

std::size_t Paper::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

void Paper::hold() {
  std::lock_guard lock(mutex_);
  holding_ = true;
}

std::size_t Paper::heldLines() const {
  std::lock_guard lock(mutex_);
  return heldLines_;
}

void Paper::release(std::size_t lines) {
  std::lock_guard lock(mutex_);
  std::size_t end = 0;
  for (std::size_t kept = 0; kept < lines && end < held_.size(); ++kept) {
    std::size_t feed = held_.find('\n', end);
    end = feed == std::string::npos ? held_.size() : feed + 1;
  }
  if (lines >= heldLines_) end = held_.size();
  print(std::string_view(held_).substr(0, end));
  held_.clear();
  heldLines_ = 0;
  holding_ = false;
}

void Paper::clear() {
  std::lock_guard lock(mutex_);
  raw_.clear();
}

}  // namespace varek::sim
