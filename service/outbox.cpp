// SPDX-License-Identifier: LGPL-2.1-or-later
#include "outbox.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "sqlite_statement.h"

namespace varekd {

namespace {

// One outbox row per journal record not yet shipped, keyed by the record's seq. set_aside holds
// why the central database refused it, and NULL means the record may ship. outbox_settings keeps
// filled_through and station_id. The records(event) index serves lookups by event, such as the
// requeued count.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS outbox (
  record_seq INTEGER PRIMARY KEY,
  printer    TEXT NOT NULL,
  queued_at  TEXT NOT NULL,
  set_aside  TEXT);
CREATE INDEX IF NOT EXISTS records_event ON records(event);
CREATE TABLE IF NOT EXISTS outbox_settings (
  name  TEXT PRIMARY KEY,
  value TEXT NOT NULL);
)sql";

// The trigger runs in the writer's transaction: the record and its outbox entry commit together.
constexpr const char* kFillTrigger = R"sql(
CREATE TRIGGER outbox_fill AFTER INSERT ON records BEGIN
  INSERT INTO outbox(record_seq, printer, queued_at) VALUES (NEW.seq, NEW.printer, NEW.at);
END;
)sql";

// Executes every statement in sql. On failure it frees SQLite's message buffer and throws with its
// text.
void run(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : "unknown";
    sqlite3_free(error);
    throw std::runtime_error("outbox: " + message);
  }
}

// Whether the trigger exists records whether the last start shipped, which lets the constructor
// see shipping switched on or off.
bool triggerExists(sqlite3* db) {
  Statement s(db, "SELECT 1 FROM sqlite_master WHERE type = 'trigger' AND name = 'outbox_fill'");
  return s.step();
}

std::string randomUuid() {
  unsigned char bytes[16] = {};
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::read(fd, bytes, sizeof bytes) != static_cast<ssize_t>(sizeof bytes)) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("outbox: cannot read /dev/urandom");
  }
  ::close(fd);
  // Keeps the low nibble and sets the high one to 4: 0xA7 becomes 0x47, so the third group starts
  // with 4.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  // Top two bits become 10: 0xF3 becomes 0xB3.
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  // 32 hex digits, four hyphens and the terminating NUL.
  char text[37];
  std::snprintf(text, sizeof text,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

// julianday gives days, so the difference times 86400 is seconds: a record queued 90 s ago gives
// about 0.00104 × 86400 = 90. The CASE keeps set-aside rows out of min, so with none left to ship
// the result is NULL.
constexpr const char* kAgeOfOldest =
    "(julianday('now') - julianday(min(CASE WHEN set_aside IS NULL THEN queued_at END))) * 86400.0";

}  // namespace

Outbox::Outbox(const std::string& journalPath, bool shipping) {
  db_ = openDatabase(journalPath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  try {
    run(db_, kSchema);
    // Catch-up and trigger creation share one write transaction, so no record journalled between
    // them is missed.
    WriteTransaction transaction(db_);
    const bool filling = triggerExists(db_);
    // The first start with shipping has no filled_through, so coalesce gives 0 and every record is
    // queued. INSERT OR IGNORE skips records still in the outbox from an earlier run.
    if (shipping && !filling) {
      // Catch up on what was journalled while nothing filled the outbox (all of it, the first
      // time), then fill it with every new record.
      run(db_,
          "INSERT OR IGNORE INTO outbox(record_seq, printer, queued_at) "
          "SELECT seq, printer, at FROM records WHERE seq > coalesce((SELECT CAST(value AS "
          "INTEGER) FROM outbox_settings WHERE name = 'filled_through'), 0)");
      run(db_, kFillTrigger);
    } else if (!shipping && filling) {
      run(db_, "DROP TRIGGER outbox_fill");
      // filled_through remembers the last seq covered while filling, so the next start with
      // shipping catches up only from there.
      run(db_,
          "INSERT OR REPLACE INTO outbox_settings(name, value) "
          "SELECT 'filled_through', coalesce(max(seq), 0) FROM records");
    }
    // Each start with shipping puts refused records back in line to be tried again.
    if (shipping) run(db_, "UPDATE outbox SET set_aside = NULL WHERE set_aside IS NOT NULL");
    transaction.commit();
    // A removal from the outbox lost to a power cut only means a record ships again, which
    // changes nothing: these commits need not wait for the disk (the workers' commits do).
    run(db_, "PRAGMA synchronous=NORMAL");
  } catch (...) {
    // A constructor that throws runs no destructor, so the connection is closed here before
    // rethrowing.
    sqlite3_close(db_);
    throw;
  }
}

Outbox::~Outbox() {
  sqlite3_close(db_);
}

std::string Outbox::stationId() {
  std::lock_guard lock(mutex_);
  // The id is made on the first call and stored; later calls, even after a restart, return the
  // stored value.
  WriteTransaction transaction(db_);
  Statement read(db_, "SELECT value FROM outbox_settings WHERE name = 'station_id'");
  if (read.step()) return read.text(0);
  const std::string id = randomUuid();
  Statement write(db_, "INSERT INTO outbox_settings(name, value) VALUES('station_id', ?)");
  write.bind(1, id).step();
  transaction.commit();
  return id;
}

std::vector<OutboxRecord> Outbox::next(int limit) {
  std::lock_guard lock(mutex_);
  // Oldest first, skipping set-aside entries, at most limit rows. The join takes each record's
  // content from records, so an outbox row without its record is not returned.
  Statement s(db_,
              "SELECT r.seq, r.at, r.task_key, r.printer, r.event, r.data, r.prev_hash, r.hash "
              "FROM outbox o JOIN records r ON r.seq = o.record_seq "
              "WHERE o.set_aside IS NULL ORDER BY o.record_seq LIMIT ?");
  s.bind(1, int64_t{limit});
  std::vector<OutboxRecord> records;
  while (s.step())
    records.push_back({s.integer(0), s.text(1), s.text(2), s.text(3), s.text(4), s.text(5),
                       s.text(6), s.text(7)});
  return records;
}

void Outbox::shipped(const std::vector<int64_t>& seqs) {
  std::lock_guard lock(mutex_);
  WriteTransaction transaction(db_);
  // One prepared statement is reset between seqs, and all deletes commit together. A seq not in
  // the outbox deletes nothing.
  Statement remove(db_, "DELETE FROM outbox WHERE record_seq = ?");
  for (const int64_t seq : seqs) {
    remove.bind(1, seq).step();
    remove.reset();
  }
  transaction.commit();
}

void Outbox::setAside(int64_t seq, const std::string& reason) {
  std::lock_guard lock(mutex_);
  Statement s(db_, "UPDATE outbox SET set_aside = ? WHERE record_seq = ?");
  // An empty reason is stored as refused, because a NULL set_aside would make the record eligible
  // to ship again.
  s.bind(1, reason.empty() ? std::string("refused") : reason).bind(2, seq).step();
}

std::map<std::string, OutboxBacklog> Outbox::backlogByPrinter() {
  std::lock_guard lock(mutex_);
  // count(set_aside) counts only non-NULL values: 5 rows with 2 set aside give setAside 2 and
  // records 3. Printers with no outbox rows are absent from the map.
  Statement s(db_, (std::string("SELECT printer, count(set_aside), count(*) - count(set_aside), ") +
                    kAgeOfOldest + " FROM outbox GROUP BY printer")
                       .c_str());
  std::map<std::string, OutboxBacklog> result;
  while (s.step()) {
    OutboxBacklog& b = result[s.text(0)];
    b.setAside = s.integer(1);
    b.records = s.integer(2);
    if (!s.isNull(3)) b.oldestAgeSeconds = s.real(3);
  }
  return result;
}

OutboxBacklog Outbox::backlog() {
  std::lock_guard lock(mutex_);
  Statement s(db_, (std::string("SELECT count(set_aside), count(*) - count(set_aside), ") +
                    kAgeOfOldest + " FROM outbox")
                       .c_str());
  OutboxBacklog b;
  // An aggregate without GROUP BY yields one row even on an empty outbox: counts 0 and age NULL,
  // which leaves oldestAgeSeconds empty.
  if (s.step()) {
    b.setAside = s.integer(0);
    b.records = s.integer(1);
    if (!s.isNull(2)) b.oldestAgeSeconds = s.real(2);
  }
  return b;
}

std::vector<SetAsideRecord> Outbox::setAsideRecords(int limit) {
  std::lock_guard lock(mutex_);
  // Refused records with their reasons, oldest first, at most limit.
  Statement s(db_,
              "SELECT record_seq, printer, set_aside FROM outbox WHERE set_aside IS NOT NULL "
              "ORDER BY record_seq LIMIT ?");
  s.bind(1, int64_t{limit});
  std::vector<SetAsideRecord> records;
  while (s.step()) records.push_back({s.integer(0), s.text(1), s.text(2)});
  return records;
}

}  // namespace varekd
