// SPDX-License-Identifier: LGPL-2.1-or-later
// The progress bar of the `varek` tool's long transfers.
#pragma once

#include <string>

namespace varek::tool {

// A progress bar on standard error, drawn only when it is a terminal.
class ProgressBar {
 public:
  explicit ProgressBar(std::string unit);
  ~ProgressBar();
  void show(int done, int total);

 private:
  std::string unit_;
  bool active_;
  bool drawn_ = false;
};

}  // namespace varek::tool
