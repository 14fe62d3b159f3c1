// SPDX-License-Identifier: LGPL-2.1-or-later
// The journal: one SQLite file (WAL, synchronous=FULL, mode 0600) shared by the HTTP side and the
// printer workers, the single source of truth about every task. Each change of a task is one
// transaction that updates its row in `tasks` and appends a record to `records`; each record
// carries the hash of the one before it. The schema is described in docs/service.md.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace varekd {

// Task states as the API shows them.
namespace state {
inline constexpr const char* kQueued = "queued";
inline constexpr const char* kPrinting = "printing";
inline constexpr const char* kWaiting = "waiting";
inline constexpr const char* kPrinted = "printed";
inline constexpr const char* kFailed = "failed";
inline constexpr const char* kNeedsAttention = "needs-attention";
bool isFinal(const std::string& state);
}  // namespace state

// Where a task stands on the printer, recorded before each step that can register something:
// "" nothing sent yet; "open" the counter was read, the document is being opened and filled;
// "closing" the close is about to go out; "cancelling" a document known not to be registered is
// being cancelled; "sending" a single command (report, clock, cancel) is about to go out.
namespace phase {
inline constexpr const char* kNone = "";
inline constexpr const char* kOpen = "open";
inline constexpr const char* kClosing = "closing";
inline constexpr const char* kCancelling = "cancelling";
inline constexpr const char* kSending = "sending";
}  // namespace phase

struct TaskRow {
  int64_t seq = 0;
  std::string key;
  std::string printer;
  std::string kind;
  std::string request;      // the body as accepted (JSON text)
  std::string fingerprint;  // hash of kind, printer and body: the same key must bring the same
  std::string state = state::kQueued;
  std::string phase;
  std::string reason;                    // why waiting
  std::optional<int64_t> counterBefore;  // the counter read before the step that can move it
  nlohmann::json result = nlohmann::json::object();  // printed or failed: what the printer said
  std::string deadline;                              // ISO time; empty: none
  int attempts = 0;
  std::string createdAt;
  std::string updatedAt;
};

// When a change must be on disk: before update() returns (a sync of the WAL,
// synchronous=FULL), or with the next change that is (the WAL is written in order and a sync
// takes all of it, so after a power failure the journal holds both, or neither: SQLite
// recovers the WAL up to its last commit that reached the disk whole).
enum class Durability { Now, WithNext };

struct VerifyReport {
  bool ok = true;
  int64_t records = 0;
  std::string problem;  // the first break found
};

class Journal {
 public:
  // Opens (creating if needed, mode 0600) and prepares the schema. Throws std::runtime_error.
  explicit Journal(const std::string& path);
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Records a new task, or returns the task already under this key (then `created` is false).
  TaskRow accept(const TaskRow& task, bool& created);
  std::optional<TaskRow> find(const std::string& key);
  // The first task of the printer that has not ended, in the order they were accepted.
  std::optional<TaskRow> next(const std::string& printer);
  // The printer's tasks that reached the printer and have not ended.
  std::vector<TaskRow> unsettled(const std::string& printer);
  int64_t queueLength(const std::string& printer);
  // Writes the task's new state and a record of `event` with `data`, in one transaction.
  void update(const TaskRow& task, const std::string& event, const nlohmann::json& data,
              Durability durability = Durability::Now);
  // Printed receipts (and their failures) between two ISO times, optionally of one printer.
  std::vector<TaskRow> receipts(const std::string& from, const std::string& to,
                                const std::string& printer);
  // Forgets ended tasks older than `days` (their keys become free); the records stay.
  int64_t purge(int days);

  static VerifyReport verify(const std::string& path);

  // ---- what the page shows ----------------------------------------------------------------
  // The number of the last record: it moves with every change of any task.
  int64_t lastRecord();
  // The printer's tasks that still need the printer (queued, printing, waiting) or a person
  // (needs-attention and not dismissed), oldest first (found through the index, whatever the
  // journal's size).
  std::vector<TaskRow> unsettledTasks(const std::string& printer, size_t limit);
  // The data of the last record of `event` for a task (e.g. who retried it), if any.
  std::optional<nlohmann::json> lastRecordOf(const std::string& key, const std::string& event);
  // The printer's shift as the journal saw it: opened by the first document printed after the
  // last Z report. `since` is empty when no document followed it (shift closed, or not known).
  struct ShiftSeen {
    std::string lastZReport;  // when the last Z report printed; empty: none in the journal
    std::string since;
  };
  ShiftSeen shiftSeen(const std::string& printer);

 private:
  void execute(const char* sql);
  void write(const TaskRow& task, const std::string& event, const nlohmann::json& data);
  sqlite3* db_ = nullptr;
};

// The current UTC time as ISO 8601 with milliseconds ("2026-12-13T01:50:00.123Z").
std::string utcNow();

}  // namespace varekd
