// SPDX-License-Identifier: LGPL-2.1-or-later
// A printer's worker: a process of its own (the library holds one session per process) that
// takes the printer's tasks from the journal in order and reconciles what a crash, a lost reply
// or a power cut left unsettled. Started by the supervisor as `varekd worker ...`: standard input
// is the supervisor's wake-up pipe (a byte per new task, end of file when it is gone), standard
// output carries one JSON line per change of the printer's status or of a task.
#pragma once

#include <string>

namespace varekd {

struct WorkerOptions {
  std::string name;
  std::string device;
  int baudRate = 115200;
  std::string journal;
  int waitLimitSeconds = 600;  // paper out or cover open in the middle of a receipt
  int maxAttempts = 5;         // prints of a task that each ended unregistered
};

int runWorker(const WorkerOptions& options);

}  // namespace varekd
