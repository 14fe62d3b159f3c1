// SPDX-License-Identifier: LGPL-2.1-or-later
// What a task sends to the printer, as a list of library calls. A document (receipt, cash in or
// out, text lines) is opened by its first step and closed by the worker after the last one, so
// that the close, the only step that registers it, is journaled on its own.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "requests.h"

namespace varekd {

struct PlanStep {
  std::string name;
  std::function<int()> run;  // returns the library's result code
};

struct TaskPlan {
  bool document = false;  // opened by steps.front(), closed by the worker
  std::vector<PlanStep> steps;
  nlohmann::json done;  // what a single command reports when it succeeded
};

TaskPlan planTask(TaskKind kind, const TaskRequest& request);

}  // namespace varekd
