// SPDX-License-Identifier: LGPL-2.1-or-later
// The supervisor: one worker process per printer (varekd re-executed as `varekd worker`),
// restarted with back-off when it dies, woken through a pipe when a task is queued, and its
// status lines collected for the API. With --sim it also runs the virtual printers.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace varekd {

struct PrinterConfig {
  std::string name;
  std::string device;
  int baudRate = 115200;
};

struct SupervisorOptions {
  std::string journal;
  int waitLimitSeconds = 600;
  std::string simProgram;  // non-empty with --sim
};

class Supervisor {
 public:
  Supervisor(std::vector<PrinterConfig> printers, SupervisorOptions options);
  ~Supervisor();

  // Starts the virtual printers asked for (filling in their devices), then the workers.
  void start(int simulators);
  // Lets every worker finish the task in hand, waits for them, stops the virtual printers.
  void stop();

  bool has(const std::string& printer) const;
  const std::vector<PrinterConfig>& printers() const { return printers_; }
  nlohmann::json status(const std::string& printer);
  void wake(const std::string& printer);
  // Waits until a worker reports a change of some task, or until `until`.
  void waitForChange(std::chrono::steady_clock::time_point until);

 private:
  struct WorkerSlot;
  void supervise(WorkerSlot& slot);
  bool spawnWorker(WorkerSlot& slot);
  void startSimulators(int count);

  std::vector<PrinterConfig> printers_;
  SupervisorOptions options_;
  std::map<std::string, std::unique_ptr<WorkerSlot>> slots_;
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t generation_ = 0;
  bool stopping_ = false;
  std::vector<pid_t> simulators_;
  std::string simDirectory_;
};

// The program file of this process, for re-executing it as a worker.
std::string ownProgram();

}  // namespace varekd
