// SPDX-License-Identifier: LGPL-2.1-or-later
#include "journal.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "sha256.h"
#include "sqlite_statement.h"

namespace varekd {

// The three states that end a task; the other three (queued, printing, waiting) are the open
// states that the queries below list by name.
bool state::isFinal(const std::string& s) {
  return s == kPrinted || s == kFailed || s == kNeedsAttention;
}

namespace {

// Every statement uses IF NOT EXISTS, so running the schema on each open leaves an existing
// journal's data alone. The unique key is what lets accept() find a repeated request, and
// tasks_open serves the per-printer queries by state in seq order. AUTOINCREMENT keeps task seq
// values from being reused after purge() deletes rows. Records get their seq from appendRecord(),
// not from SQLite.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS tasks (
  seq            INTEGER PRIMARY KEY AUTOINCREMENT,
  key            TEXT NOT NULL UNIQUE,
  printer        TEXT NOT NULL,
  kind           TEXT NOT NULL,
  request        TEXT NOT NULL,
  fingerprint    TEXT NOT NULL,
  state          TEXT NOT NULL,
  phase          TEXT NOT NULL DEFAULT '',
  reason         TEXT NOT NULL DEFAULT '',
  counter_before INTEGER,
  result         TEXT NOT NULL DEFAULT '{}',
  deadline       TEXT NOT NULL DEFAULT '',
  attempts       INTEGER NOT NULL DEFAULT 0,
  created_at     TEXT NOT NULL,
  updated_at     TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS tasks_open ON tasks(printer, state, seq);
CREATE INDEX IF NOT EXISTS tasks_updated ON tasks(updated_at);
CREATE TABLE IF NOT EXISTS records (
  seq       INTEGER PRIMARY KEY,
  at        TEXT NOT NULL,
  task_key  TEXT NOT NULL,
  printer   TEXT NOT NULL,
  event     TEXT NOT NULL,
  data      TEXT NOT NULL,
  prev_hash TEXT NOT NULL,
  hash      TEXT NOT NULL);
)sql";

constexpr const char* kGenesisHash =
    "0000000000000000000000000000000000000000000000000000000000000000";

// The column order must match the indexes readTask() reads, 0 to 14; changing one means changing
// both.
constexpr const char* kTaskColumns =
    "seq, key, printer, kind, request, fingerprint, state, phase, reason, counter_before, result, "
    "deadline, "
    "attempts, created_at, updated_at";

// Reads one row selected with kTaskColumns, in that column order.
TaskRow readTask(const Statement& s) {
  TaskRow t;
  t.seq = s.integer(0);
  t.key = s.text(1);
  t.printer = s.text(2);
  t.kind = s.text(3);
  t.request = s.text(4);
  t.fingerprint = s.text(5);
  t.state = s.text(6);
  t.phase = s.text(7);
  t.reason = s.text(8);
  // A NULL counter_before leaves the optional empty rather than reading it as 0.
  if (!s.isNull(9)) t.counterBefore = s.integer(9);
  // Parsing without exceptions gives a discarded value for bad text, which becomes an empty object
  // instead of failing the read.
  t.result = nlohmann::json::parse(s.text(10), nullptr, false);
  if (t.result.is_discarded()) t.result = nlohmann::json::object();
  t.deadline = s.text(11);
  t.attempts = static_cast<int>(s.integer(12));
  t.createdAt = s.text(13);
  t.updatedAt = s.text(14);
  return t;
}

// Builds the hashed text as the previous hash, then each of at, key, printer, event and data after
// a newline, then a newline and seq. For example, prev "P", at "A", key "k", printer "p1", event
// "accepted", data "{}" and seq 7 give "P\nA\nk\np1\naccepted\n{}\n7". verify() recomputes with
// the same order, so changing the order makes every existing journal fail verification.
std::string recordHash(const std::string& prevHash, int64_t seq, const std::string& at,
                       const std::string& key, const std::string& printer, const std::string& event,
                       const std::string& data) {
  std::string material = prevHash;
  for (const std::string* part : {&at, &key, &printer, &event, &data}) {
    material += '\n';
    material += *part;
  }
  material += '\n' + std::to_string(seq);
  return sha256Hex(material);
}

void appendRecord(sqlite3* db, const TaskRow& task, const std::string& event,
                  const nlohmann::json& data, const std::string& at) {
  // Runs inside the caller's write transaction, so no other record can land between reading the
  // last seq and inserting the next one.
  Statement last(db, "SELECT seq, hash FROM records ORDER BY seq DESC LIMIT 1");
  // With no records yet, the first record gets seq 1 and links to the genesis hash, which is also
  // where verify() starts.
  int64_t seq = 1;
  std::string prev = kGenesisHash;
  if (last.step()) {
    seq = last.integer(0) + 1;
    prev = last.text(1);
  }
  // The data is dumped once, so the stored text and the hashed text are the same bytes.
  const std::string dataText = data.dump();
  const std::string hash = recordHash(prev, seq, at, task.key, task.printer, event, dataText);
  Statement insert(db,
                   "INSERT INTO records(seq, at, task_key, printer, event, data, prev_hash, hash) "
                   "VALUES(?,?,?,?,?,?,?,?)");
  insert.bind(1, seq)
      .bind(2, at)
      .bind(3, task.key)
      .bind(4, task.printer)
      .bind(5, event)
      .bind(6, dataText);
  insert.bind(7, prev).bind(8, hash).step();
}

// The task's whole state in a record, so that the records alone tell each task's story.
nlohmann::json taskSnapshot(const TaskRow& t) {
  // Optional parts are left out when unset, so a record holds only what the task carries.
  nlohmann::json snapshot = {{"state", t.state}, {"phase", t.phase}, {"attempts", t.attempts}};
  if (!t.reason.empty()) snapshot["reason"] = t.reason;
  if (t.counterBefore) snapshot["counter_before"] = *t.counterBefore;
  if (!t.result.empty()) snapshot["result"] = t.result;
  return snapshot;
}

}  // namespace

// The fixed-width format makes these strings sort as text in time order. The updated_at
// comparisons in receipts(), purge() and shiftSeen() depend on that.
std::string utcNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // The milliseconds within the current second, 0 to 999, added after the seconds that gmtime_r
  // breaks down.
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(ms));
  return buffer;
}

Journal::Journal(const std::string& path) {
  // Created 0600 before SQLite opens it: receipts and operators are the shop's business.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw std::runtime_error("cannot open the journal " + path);
  ::fchmod(fd, 0600);
  ::close(fd);
  db_ = openDatabase(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  // WAL with synchronous=FULL syncs each commit. update() lowers this for one write and then
  // restores it.
  execute("PRAGMA journal_mode=WAL");
  execute("PRAGMA synchronous=FULL");
  execute("PRAGMA foreign_keys=ON");
  execute(kSchema);
  // The WAL and shared-memory files SQLite creates get the main file's mode.
}

Journal::~Journal() {
  sqlite3_close(db_);
}

// sqlite3_exec runs several statements in one call, which is how the whole schema goes in at once.
// Any error becomes a runtime_error carrying SQLite's message.
void Journal::execute(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : "unknown";
    sqlite3_free(error);
    throw std::runtime_error("journal: " + message);
  }
}

// The lookup and the insert share one write transaction, so a repeated key returns the stored row
// unchanged and appends no record.
TaskRow Journal::accept(const TaskRow& task, bool& created) {
  WriteTransaction transaction(db_);
  if (auto existing = find(task.key)) {
    created = false;
    return *existing;
  }
  TaskRow row = task;
  row.createdAt = row.updatedAt = utcNow();
  Statement insert(
      db_,
      "INSERT INTO tasks(key, printer, kind, request, fingerprint, state, deadline, created_at, "
      "updated_at) VALUES(?,?,?,?,?,?,?,?,?)");
  insert.bind(1, row.key)
      .bind(2, row.printer)
      .bind(3, row.kind)
      .bind(4, row.request)
      .bind(5, row.fingerprint);
  insert.bind(6, row.state)
      .bind(7, row.deadline)
      .bind(8, row.createdAt)
      .bind(9, row.updatedAt)
      .step();
  // The new row's seq comes from the rowid SQLite just assigned.
  row.seq = sqlite3_last_insert_rowid(db_);
  nlohmann::json data = {{"kind", row.kind},
                         {"request", nlohmann::json::parse(row.request, nullptr, false)},
                         {"fingerprint", row.fingerprint}};
  if (!row.deadline.empty()) data["deadline"] = row.deadline;
  // The accepted record carries the same timestamp as created_at.
  appendRecord(db_, row, "accepted", data, row.createdAt);
  transaction.commit();
  created = true;
  return row;
}

std::optional<TaskRow> Journal::find(const std::string& key) {
  Statement s(db_, (std::string("SELECT ") + kTaskColumns + " FROM tasks WHERE key = ?").c_str());
  s.bind(1, key);
  if (!s.step()) return std::nullopt;
  return readTask(s);
}

// Only one task per printer is handed out, the oldest by seq among the open states.
std::optional<TaskRow> Journal::next(const std::string& printer) {
  Statement s(db_, (std::string("SELECT ") + kTaskColumns +
                    " FROM tasks WHERE printer = ? AND state IN ('queued','printing','waiting') "
                    "ORDER BY seq LIMIT 1")
                       .c_str());
  s.bind(1, printer);
  if (!s.step()) return std::nullopt;
  return readTask(s);
}

// A phase other than empty means something may already have gone to the printer, so these tasks
// need settling before new work starts.
std::vector<TaskRow> Journal::unsettled(const std::string& printer) {
  Statement s(
      db_,
      (std::string("SELECT ") + kTaskColumns +
       " FROM tasks WHERE printer = ? AND state IN ('queued','printing','waiting') AND phase <> '' "
       "ORDER BY seq")
          .c_str());
  s.bind(1, printer);
  std::vector<TaskRow> rows;
  while (s.step()) rows.push_back(readTask(s));
  return rows;
}

int64_t Journal::queueLength(const std::string& printer) {
  Statement s(
      db_,
      "SELECT count(*) FROM tasks WHERE printer = ? AND state IN ('queued','printing','waiting')");
  s.bind(1, printer);
  // count(*) always yields one row, so step() needs no check here.
  s.step();
  return s.integer(0);
}

void Journal::update(const TaskRow& task, const std::string& event, const nlohmann::json& data,
                     Durability durability) {
  // WithNext sets synchronous=NORMAL for this single write. The catch restores FULL even when the
  // write throws, so the next write is synced and carries this one to disk with it.
  if (durability == Durability::Now) return write(task, event, data);
  // synchronous=NORMAL commits to the WAL without syncing it; FULL again for every other change.
  execute("PRAGMA synchronous=NORMAL");
  try {
    write(task, event, data);
  } catch (...) {
    execute("PRAGMA synchronous=FULL");
    throw;
  }
  execute("PRAGMA synchronous=FULL");
}

void Journal::write(const TaskRow& task, const std::string& event, const nlohmann::json& data) {
  // The row update and its record commit together or not at all, sharing one timestamp.
  WriteTransaction transaction(db_);
  const std::string at = utcNow();
  Statement s(db_,
              "UPDATE tasks SET state = ?, phase = ?, reason = ?, counter_before = ?, result = ?, "
              "attempts = ?, "
              "updated_at = ? WHERE key = ?");
  s.bind(1, task.state).bind(2, task.phase).bind(3, task.reason).bind(4, task.counterBefore);
  s.bind(5, task.result.dump())
      .bind(6, int64_t{task.attempts})
      .bind(7, at)
      .bind(8, task.key)
      .step();
  nlohmann::json record = taskSnapshot(task);
  // The caller's data goes under "details" so it cannot overwrite the snapshot's keys.
  if (!data.empty()) record["details"] = data;
  appendRecord(db_, task, event, record, at);
  transaction.commit();
}

// Selects ended receipt tasks in the half-open range from <= updated_at < to. An empty printer
// matches every printer through "? = ''". For example, from "2025-01-01T00:00:00.000Z" and to
// "2025-01-02T00:00:00.000Z" give one day. At most 100000 rows are returned.
std::vector<TaskRow> Journal::receipts(const std::string& from, const std::string& to,
                                       const std::string& printer) {
  Statement s(
      db_,
      (std::string("SELECT ") + kTaskColumns +
       " FROM tasks WHERE kind = 'receipts' AND state IN ('printed','failed','needs-attention') "
       "AND updated_at >= ? AND updated_at < ? AND (? = '' OR printer = ?) ORDER BY seq LIMIT "
       "100000")
          .c_str());
  s.bind(1, from).bind(2, to).bind(3, printer).bind(4, printer);
  std::vector<TaskRow> rows;
  while (s.step()) rows.push_back(readTask(s));
  return rows;
}

// The cutoff is days times 24 hours before now, written in utcNow()'s format so the text
// comparison holds. Only ended tasks go; their records stay, so verify() still covers them and the
// keys can be accepted again.
int64_t Journal::purge(int days) {
  const auto cutoff = std::chrono::system_clock::now() - std::chrono::hours(24) * days;
  const std::time_t seconds = std::chrono::system_clock::to_time_t(cutoff);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char buffer[40];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S.000Z", &utc);
  WriteTransaction transaction(db_);
  Statement s(
      db_,
      "DELETE FROM tasks WHERE state IN ('printed','failed','needs-attention') AND updated_at < ?");
  s.bind(1, std::string(buffer)).step();
  const int64_t removed = sqlite3_changes(db_);
  transaction.commit();
  return removed;
}

int64_t Journal::lastRecord() {
  // coalesce turns the empty table's NULL max into 0.
  Statement s(db_, "SELECT coalesce(max(seq), 0) FROM records");
  s.step();
  return s.integer(0);
}

// Needs-attention tasks stay listed until their result carries a "dismissed" member. json_extract
// yields NULL when that path is absent.
std::vector<TaskRow> Journal::unsettledTasks(const std::string& printer, size_t limit) {
  Statement s(db_, (std::string("SELECT ") + kTaskColumns +
                    " FROM tasks WHERE printer = ? AND "
                    "state IN ('queued','printing','waiting','needs-attention') AND "
                    "json_extract(result, '$.dismissed') IS NULL ORDER BY seq LIMIT ?")
                       .c_str());
  s.bind(1, printer).bind(2, static_cast<int64_t>(limit));
  std::vector<TaskRow> rows;
  while (s.step()) rows.push_back(readTask(s));
  return rows;
}

std::optional<nlohmann::json> Journal::lastRecordOf(const std::string& key,
                                                    const std::string& event) {
  Statement s(
      db_, "SELECT data FROM records WHERE task_key = ? AND event = ? ORDER BY seq DESC LIMIT 1");
  s.bind(1, key).bind(2, event);
  if (!s.step()) return std::nullopt;
  // Record data that does not parse is reported as absent rather than thrown.
  auto data = nlohmann::json::parse(s.text(0), nullptr, false);
  if (data.is_discarded()) return std::nullopt;
  return data;
}

Journal::ShiftSeen Journal::shiftSeen(const std::string& printer) {
  ShiftSeen seen;
  // The newest printed Z report for this printer, by updated_at.
  Statement z(db_,
              "SELECT updated_at FROM tasks WHERE printer = ? AND kind = 'z-reports' AND "
              "state = 'printed' ORDER BY updated_at DESC LIMIT 1");
  z.bind(1, printer);
  if (z.step()) seen.lastZReport = z.text(0);
  // The earliest printed receipt, cash movement or text after that Z report; coalesce gives empty
  // text when there is none.
  Statement first(db_,
                  "SELECT coalesce(min(updated_at), '') FROM tasks WHERE printer = ? AND "
                  "state = 'printed' AND kind IN ('receipts','cash-in','cash-out','texts') AND "
                  "updated_at > ?");
  first.bind(1, printer).bind(2, seen.lastZReport);
  first.step();
  seen.since = first.text(0);
  return seen;
}

// A static method that opens its own read-only connection by path, so it can check a journal
// without a Journal object or the schema setup. It stops at the first break, and records counts
// only the good records before it.
VerifyReport Journal::verify(const std::string& path) {
  VerifyReport report;
  sqlite3* db = openDatabase(path, SQLITE_OPEN_READONLY);
  try {
    Statement s(db,
                "SELECT seq, at, task_key, printer, event, data, prev_hash, hash FROM records "
                "ORDER BY seq");
    std::string prev = kGenesisHash;
    int64_t expected = 1;
    while (s.step()) {
      const int64_t seq = s.integer(0);
      const std::string where = "record " + std::to_string(seq) + ": ";
      // A gap in seq is reported as the missing range. For example, records 1, 2 and 4 give
      // "record 4: records 3 to 3 are missing".
      if (seq != expected) {
        report = {false, report.records,
                  where + "records " + std::to_string(expected) + " to " + std::to_string(seq - 1) +
                      " are missing"};
        break;
      }
      // The stored prev_hash must equal the hash recomputed for the record before it, not that
      // record's stored hash.
      if (s.text(6) != prev) {
        report = {false, report.records, where + "does not carry the hash of the record before it"};
        break;
      }
      const std::string hash =
          recordHash(prev, seq, s.text(1), s.text(2), s.text(3), s.text(4), s.text(5));
      if (hash != s.text(7)) {
        report = {false, report.records, where + "its contents do not match its hash (edited)"};
        break;
      }
      prev = hash;
      ++expected;
      ++report.records;
    }
  } catch (const std::exception& error) {
    // Errors from SQLite, such as a file that is not a database, become the report's problem
    // instead of escaping.
    report = {false, report.records, error.what()};
  }
  sqlite3_close(db);
  return report;
}

}  // namespace varekd
