// SPDX-License-Identifier: LGPL-2.1-or-later
// The order of writes is the whole point here: each state is committed to the journal before the
// step it records goes to the printer (the counter before the open, "closing" before the close,
// "cancelling" before a cancel), so that whatever instant a crash falls on, the journal and the
// printer's counters together tell what happened. docs/service.md walks through every instant.
#include "worker.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <map>

#include "journal.h"
#include "printer_link.h"
#include "task_plan.h"

namespace varekd {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

volatile std::sig_atomic_t gDraining = 0;

extern "C" void onStopSignal(int) {
  gDraining = 1;
}

constexpr int kIdleRefreshMs = 5'000;      // status read while nothing is queued
constexpr int kSettleMs = 200;             // quiet after a task before the status is read
constexpr int kMechanismPollMs = 500;      // paper or cover checked while a receipt waits
constexpr int kOfflineRetryMaxMs = 5'000;  // reconnect attempts back off up to this
constexpr int kLockWaitMs = 30'000;        // for the previous worker of this printer to be gone

// Done; Refused by the printer; Unknown outcome (no valid reply); TimedOut waiting for paper or
// the cover longer than the limit.
enum class StepEnd { Done, Refused, Unknown, TimedOut };

class Worker {
 public:
  explicit Worker(const WorkerOptions& options)
      : options_(options), link_(options.device, options.baudRate), journal_(options.journal) {}

  int run() {
    link_.connect();
    publishStatus(true);
    bool statusRead = true;  // since the last task
    while (!gDraining) {
      auto task = journal_.next(options_.name);
      if (!task) {
        // The status is read once the queue has been quiet for a moment after a task, then every
        // few seconds. A wake-up goes straight to the queue: no task waits for the status.
        if (pause(statusRead ? kIdleRefreshMs : kSettleMs)) continue;
        if (!link_.connected()) link_.connect();
        publishStatus(true);
        statusRead = true;
        continue;
      }
      if (!task->phase.empty())
        reconcile(*task, true);
      else
        start(*task);
      publishStatus(false);
      statusRead = false;
    }
    return 0;
  }

 private:
  // Waits up to `ms` for a wake-up byte from the supervisor, or a signal; false when the time
  // ran out.
  bool pause(int ms) {
    pollfd pfd{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&pfd, 1, ms);
    if (ready > 0) {
      char buffer[256];
      const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
      if (got == 0) gDraining = 1;  // the supervisor is gone
    }
    return ready != 0;
  }

  void pauseOffline() {
    offlineBackoffMs_ = std::min(kOfflineRetryMaxMs, offlineBackoffMs_ * 2);
    pause(offlineBackoffMs_);
  }

  void emit(const json& line) {
    const std::string text = line.dump() + "\n";
    if (write(STDOUT_FILENO, text.data(), text.size()) < 0) gDraining = 1;
  }

  // Tells the supervisor the printer's state; `query` reads it afresh (only while idle, so that a
  // busy printer spends no exchanges on it), else the last reading stands but for the document
  // counter that the last close told.
  void publishStatus(bool query) {
    json status = lastStatus_.is_object() ? lastStatus_ : json{{"type", "status"}};
    StatusFlags flags;
    int64_t shift = 0, documents = 0;
    if (query && link_.connected() && link_.readFlags(flags) == VAREK_OK &&
        link_.readCounter(kShiftCounter, shift) == VAREK_OK &&
        link_.readCounter(kDocumentCounter, documents) == VAREK_OK) {
      status["document_open"] = flags.documentOpen;
      status["paper_out"] = flags.paperOut;
      status["cover_open"] = flags.coverOpen;
      status["shift_open"] = flags.shiftOpen;
      status["shift_number"] = shift;
      status["document_counter"] = documents;
    } else if (const auto counter = link_.knownDocumentCounter()) {
      status["document_counter"] = *counter;  // told by the last close
    }
    status.erase("offline_reason");
    status["online"] = link_.connected();
    if (!link_.connected()) status["offline_reason"] = getResultText(link_.lastError());
    if (link_.lastError() != 0)
      status["last_error"] = {{"code", link_.lastError()},
                              {"text", getResultText(link_.lastError())}};
    if (status != lastStatus_) emit(status);
    lastStatus_ = status;
  }

  void save(TaskRow& task, const std::string& event, const json& details = json::object(),
            Durability durability = Durability::Now) {
    journal_.update(task, event, details, durability);
    if (state::isFinal(task.state)) failures_.erase(task.key);
    emit({{"type", "task"}, {"key", task.key}, {"state", task.state}});
  }

  bool reachPrinter() {
    if (link_.connected() || link_.connect()) {
      offlineBackoffMs_ = 250;
      return true;
    }
    return false;
  }

  void setWaiting(TaskRow& task, const std::string& reason) {
    if (task.state == state::kWaiting && task.reason == reason) return;
    task.state = state::kWaiting;
    task.reason = reason;
    save(task, "waiting");
    publishStatus(false);
  }

  // ---- starting a task ------------------------------------------------------------------------

  void start(TaskRow& task) {
    if (!task.deadline.empty() && utcNow() > task.deadline) {
      fail(task,
           {{"error", "deadline"}, {"message", "the deadline passed while the task was queued"}});
      return;
    }
    if (!reachPrinter()) {
      setWaiting(task, "printer offline");
      pauseOffline();
      return;
    }
    // Read unless the printer is known ready (after its last status, or the close of the previous
    // document): a document open, paper out or the cover open since then shows as a refusal of
    // the first step, which is dealt with there.
    StatusFlags flags;
    if (!link_.knownReady() && link_.readFlags(flags) != VAREK_OK) return;  // reconnects next
    if (flags.paperOut || flags.coverOpen) {
      setWaiting(task, flags.paperOut ? "paper out" : "cover open");
      pause(kMechanismPollMs);
      return;
    }
    const auto kind = kindFromName(task.kind);
    const json body = json::parse(task.request, nullptr, false);
    const auto parsed =
        kind ? parseTaskRequest(*kind, body) : RequestError{"invalid-value", "unknown kind", ""};
    if (const auto* error = std::get_if<RequestError>(&parsed)) {
      // Accepted once, refused now (a journal from another version): nothing was sent.
      return fail(task,
                  {{"error", "invalid"}, {"message", error->message}, {"field", error->field}});
    }
    const TaskPlan plan = planTask(*kind, std::get<TaskRequest>(parsed));
    if (flags.documentOpen && plan.document && !cancelForeignDocument(task)) return;
    if (plan.document)
      runDocument(task, plan);
    else
      runSingle(task, *kind, plan);
  }

  // A document nobody's task owns (a task that gave up waiting for paper left it, or someone at
  // the register's keyboard): it was never registered, so cancelling it loses nothing.
  bool cancelForeignDocument(TaskRow& task) {
    save(task, "open-document-found");
    const int result = link_.note(libCancelDocument());
    return result == VAREK_OK;
  }

  // The open was refused and the printer has a document open: not this task's (it opened
  // nothing), but one made at the register or left by a task that gave up waiting, which the
  // status read before the task would have found had the printer not been known ready.
  bool otherDocumentWasOpen(TaskRow& task) {
    StatusFlags flags;
    return link_.readFlags(flags) == VAREK_OK && flags.documentOpen && cancelForeignDocument(task);
  }

  // ---- documents ------------------------------------------------------------------------------

  void runDocument(TaskRow& task, const TaskPlan& plan) {
    // Counter 2 as the printer last told it, or read now: see "Exactly once" in docs/service.md.
    int64_t before = 0;
    if (const auto known = link_.knownDocumentCounter())
      before = *known;
    else if (link_.readCounter(kDocumentCounter, before) != VAREK_OK)
      return;
    task.state = state::kPrinting;
    task.phase = phase::kOpen;
    task.reason.clear();
    task.counterBefore = before;
    ++task.attempts;
    // On disk with the "closing" record, before the close: only the close can register the
    // document. A power failure of the host that takes this record leaves the task queued and at
    // most an unregistered document open, which the worker's next start finds and cancels.
    save(task, "printing", json::object(), Durability::WithNext);
    int result = 0;
    for (const PlanStep& step : plan.steps) {
      const StepEnd end = perform(task, step, result);
      if (end == StepEnd::Unknown) return reconcile(task);
      if (end == StepEnd::TimedOut) return failNotReady(task);
      if (end == StepEnd::Refused && &step == &plan.steps.front() && otherDocumentWasOpen(task))
        return retryOrFail(task, "another document was open");
      if (end == StepEnd::Refused) return failAfterRefusal(task, step.name, result);
    }
    task.phase = phase::kClosing;
    save(task, "closing");
    ReplyRecord reply{};
    const PlanStep close{"close", [&reply] {
                           reply = libCloseDocument(0);
                           return reply.result;
                         }};
    const StepEnd end = perform(task, close, result);
    if (end == StepEnd::Unknown) return reconcile(task);
    if (end == StepEnd::TimedOut) return failNotReady(task);
    if (end == StepEnd::Refused) return failAfterRefusal(task, "close", result);
    const auto fields = replyFields(reply);
    // The document's number is counter 2 now. Only when it is the one after the counter this
    // task started from is it kept for the next document: a counter moved meanwhile by someone
    // else, or a printer that numbers otherwise, is read afresh before the next open.
    int64_t number = 0;
    if (!fields.empty() && parseInteger(fields[0], number) && number == before + 1)
      link_.documentClosed(number);
    printed(task, fields);
  }

  // Runs a step; a refusal because the paper ran out or the cover opened waits for the printer
  // and runs the step again (the printer carried nothing of it out).
  StepEnd perform(TaskRow& task, const PlanStep& step, int& result) {
    for (;;) {
      result = link_.note(step.run());
      if (result == VAREK_OK) return StepEnd::Done;
      if (!deviceRefused(result)) return StepEnd::Unknown;
      StatusFlags flags;
      if (link_.readFlags(flags) != VAREK_OK) return StepEnd::Unknown;
      if (!flags.paperOut && !flags.coverOpen) return StepEnd::Refused;
      const StepEnd waited = waitForMechanism(task, flags);
      if (waited != StepEnd::Done) return waited;
    }
  }

  StepEnd waitForMechanism(TaskRow& task, StatusFlags flags) {
    const auto limit = Clock::now() + std::chrono::seconds(options_.waitLimitSeconds);
    while (flags.paperOut || flags.coverOpen) {
      setWaiting(task, flags.paperOut ? "paper out" : "cover open");
      if (Clock::now() >= limit) return StepEnd::TimedOut;
      pause(kMechanismPollMs);
      if (link_.readFlags(flags) != VAREK_OK) return StepEnd::Unknown;
    }
    task.state = state::kPrinting;
    task.reason.clear();
    save(task, "resumed");
    return StepEnd::Done;
  }

  void printed(TaskRow& task, const std::vector<std::string>& fields) {
    json result = {{"fields", fields}, {"reconciled", false}};
    if (!fields.empty()) result["document_number"] = std::atoll(fields[0].c_str());
    if (fields.size() > 1) result["total"] = fields[1];
    if (fields.size() > 2) result["change"] = fields[2];
    addPrinterClock(result);
    task.state = state::kPrinted;
    task.phase = phase::kNone;
    task.result = result;
    save(task, "printed");
  }

  void addPrinterClock(json& result) {
    std::string date, time;
    if (link_.readClock(date, time) == VAREK_OK) {
      result["date"] = date;
      result["time"] = time;
    }
  }

  // The printer refused a step: nothing of the document is registered. Cancel it and fail.
  void failAfterRefusal(TaskRow& task, const std::string& stepName, int code) {
    json failure = {{"error", "refused"},
                    {"code", code},
                    {"text", getResultText(code)},
                    {"step", stepName},
                    {"registered", false}};
    if (task.phase != phase::kNone && !cancelOpenDocument(task)) {
      task.result = failure;  // the reconciliation after the lost cancel fails it anew
      return reconcile(task);
    }
    fail(task, failure);
  }

  // Paper or cover not back within the limit: the document stays open, never registered (the
  // printer refuses every document command meanwhile); the next task cancels it first.
  void failNotReady(TaskRow& task) {
    fail(task, {{"error", "not-ready"},
                {"message", task.reason + " for longer than " +
                                std::to_string(options_.waitLimitSeconds) + " s"}});
  }

  void fail(TaskRow& task, json failure) {
    failure["registered"] = false;
    task.state = state::kFailed;
    task.phase = phase::kNone;
    task.reason.clear();
    task.result = std::move(failure);
    save(task, "failed");
  }

  // Cancels the document of a task known not to be registered; false when the outcome is unknown.
  bool cancelOpenDocument(TaskRow& task) {
    task.phase = phase::kCancelling;
    save(task, "cancelling");
    int result = 0;
    const StepEnd end = perform(task, {"cancel", [] { return libCancelDocument(); }}, result);
    if (end == StepEnd::Unknown || end == StepEnd::TimedOut) return false;
    StatusFlags flags;
    if (end == StepEnd::Refused && (link_.readFlags(flags) != VAREK_OK || flags.documentOpen))
      return false;
    return true;
  }

  // ---- single commands ------------------------------------------------------------------------

  void runSingle(TaskRow& task, TaskKind kind, const TaskPlan& plan) {
    task.counterBefore.reset();
    if (kind == TaskKind::ZReport) {
      int64_t shift = 0;
      if (link_.readCounter(kShiftCounter, shift) != VAREK_OK) return;
      task.counterBefore = shift;
    }
    task.state = state::kPrinting;
    task.phase = phase::kSending;
    task.reason.clear();
    ++task.attempts;
    save(task, "printing");
    int result = 0;
    const StepEnd end = perform(task, plan.steps.front(), result);
    if (end == StepEnd::Unknown) return reconcile(task);
    if (end == StepEnd::TimedOut) return failNotReady(task);
    if (end == StepEnd::Refused)
      return fail(task, {{"error", "refused"}, {"code", result}, {"text", getResultText(result)}});
    done(task, plan.done, false);
  }

  void done(TaskRow& task, json result, bool reconciled) {
    result["reconciled"] = reconciled;
    addPrinterClock(result);
    task.state = state::kPrinted;
    task.phase = phase::kNone;
    task.result = std::move(result);
    save(task, "printed");
  }

  // ---- reconciliation -------------------------------------------------------------------------

  // Settles a task whose last step's outcome is unknown, from the journal's phase and counter and
  // the printer's counter and flags. Returns with the task settled (queued again, printed, failed
  // or needs-attention), or unsettled when the worker is stopping.
  void reconcile(TaskRow& task, bool afterRestart = false) {
    afterRestart_ = afterRestart;
    const bool shiftTask = task.kind == kindName(TaskKind::ZReport);
    for (;;) {
      if (!reachPrinter()) {
        setWaiting(task, "printer offline");
        pauseOffline();
        if (gDraining) return;
        continue;
      }
      StatusFlags flags;
      int64_t counter = 0;
      if (link_.readFlags(flags) != VAREK_OK ||
          link_.readCounter(shiftTask ? kShiftCounter : kDocumentCounter, counter) != VAREK_OK) {
        pauseOffline();
        if (gDraining) return;
        continue;
      }
      if (task.phase == phase::kSending) return settleSingle(task, counter, shiftTask);
      if (task.phase == phase::kCancelling) {
        if (flags.documentOpen && !cancelOpenDocument(task)) continue;
        return retryOrFail(task, "cancelled");
      }
      const int64_t before = task.counterBefore.value_or(-1);
      // Registered by this close: moved by one, and no document open (the close ended it).
      if (task.phase == phase::kClosing && counter == before + 1 && !flags.documentOpen)
        return printedByCounter(task, counter);
      if (counter == before) {
        if (flags.documentOpen && !cancelOpenDocument(task)) continue;
        return retryOrFail(task, flags.documentOpen ? "cancelled" : "not registered");
      }
      return needsAttention(task, before, counter, flags);
    }
  }

  void settleSingle(TaskRow& task, int64_t counter, bool shiftTask) {
    if (!shiftTask) return retryOrFail(task, "outcome unknown; the command is safe to repeat");
    const int64_t before = task.counterBefore.value_or(-1);
    if (counter == before + 1) return done(task, json::object(), true);
    if (counter == before) return retryOrFail(task, "shift not closed");
    needsAttention(task, before, counter, {});
  }

  // The close went out and the counter moved by one: registered. Its number is the counter.
  void printedByCounter(TaskRow& task, int64_t counter) {
    json result = {{"document_number", counter}, {"reconciled", true}, {"fields", json::array()}};
    const auto kind = kindFromName(task.kind);
    const auto parsed =
        parseTaskRequest(kind.value_or(TaskKind::Text), json::parse(task.request, nullptr, false));
    if (const auto* request = std::get_if<TaskRequest>(&parsed))
      if (const auto* receipt = std::get_if<Receipt>(request))
        result["total"] = formatCents(receipt->total);
    addPrinterClock(result);
    task.state = state::kPrinted;
    task.phase = phase::kNone;
    task.result = result;
    save(task, "printed", {{"counter_after", counter}});
  }

  void needsAttention(TaskRow& task, int64_t before, int64_t counter, StatusFlags flags) {
    task.state = state::kNeedsAttention;
    task.phase = phase::kNone;
    task.reason.clear();
    task.result = {
        {"message",
         "the printer's counter moved by more than this task can explain; check the printer"},
        {"counter_before", before},
        {"counter_now", counter},
        {"document_open", flags.documentOpen}};
    save(task, "needs-attention");
  }

  // Not registered: queue the task again, unless the printer's faults ended it too often (or a
  // refusal decided it before the cancel's reply was lost). Attempts cut short by a restart of
  // the service do not count: a crash is not the receipt's fault.
  void retryOrFail(TaskRow& task, const std::string& why) {
    if (task.result.value("error", "") == "refused") return fail(task, task.result);
    const int failures = afterRestart_ ? failures_[task.key] : ++failures_[task.key];
    if (failures >= options_.maxAttempts)
      return fail(task, {{"error", "attempts"},
                         {"message",
                          "not registered after " + std::to_string(failures) + " failed attempts"},
                         {"code", link_.lastError()},
                         {"text", getResultText(link_.lastError())}});
    task.state = state::kQueued;
    task.phase = phase::kNone;
    task.reason.clear();
    task.counterBefore.reset();
    save(task, "requeued", {{"why", why}});
  }

  const WorkerOptions& options_;
  PrinterLink link_;
  Journal journal_;
  json lastStatus_;
  int offlineBackoffMs_ = 250;
  bool afterRestart_ = false;            // the task being settled was left by an earlier worker
  std::map<std::string, int> failures_;  // attempts per task that the printer's faults ended
};

// One worker per printer at a time: a restarted supervisor may start a new one while the old one
// is still being reaped.
int lockPrinter(const WorkerOptions& options) {
  const std::string path = options.journal + "." + options.name + ".lock";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  for (int waited = 0; waited < kLockWaitMs; waited += 50) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    usleep(50'000);
  }
  close(fd);
  return -1;
}

}  // namespace

int runWorker(const WorkerOptions& options) {
  // The worker must not outlive the supervisor: a killed service is killed whole.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() == 1) return 1;
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  const int lock = lockPrinter(options);
  if (lock < 0) {
    std::fprintf(stderr, "varekd worker %s: another worker holds the printer\n",
                 options.name.c_str());
    return 1;
  }
  try {
    Worker worker(options);
    const int status = worker.run();
    close(lock);
    return status;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "varekd worker %s: %s\n", options.name.c_str(), error.what());
    close(lock);
    return 1;
  }
}

}  // namespace varekd
