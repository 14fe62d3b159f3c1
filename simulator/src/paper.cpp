// SPDX-License-Identifier: LGPL-2.1-or-later
#include "varek_sim/paper.h"

#include <algorithm>

namespace varek::sim {

Paper::Paper(std::string filePath, std::size_t memoryLimit) : memoryLimit_(memoryLimit) {
  if (!filePath.empty()) file_.open(filePath, std::ios::out | std::ios::app | std::ios::binary);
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
  text_.append(text);
  if (text_.size() > memoryLimit_) {
    // Keep the newest half: the roll in memory is a view of the recent receipts, the file is
    // the full record.
    text_.erase(0, text_.size() - memoryLimit_ / 2);
  }
  if (file_.is_open()) {
    file_.write(text.data(), static_cast<std::streamsize>(text.size()));
    file_.flush();
  }
}

std::string Paper::text() const {
  std::lock_guard lock(mutex_);
  return text_;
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
  text_.clear();
}

}  // namespace varek::sim
