// SPDX-License-Identifier: LGPL-2.1-or-later
// The outbox: the journal records still to be shipped to the chain's central database. A trigger
// on the journal's `records` table adds each record's number to `outbox` inside the transaction
// that appends the record, so a record is in the outbox exactly when it is in the journal,
// whichever process wrote it. The shipper reads the oldest ones, and removes them once the
// central database has committed them.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace varekd {

struct OutboxRecord {
  int64_t seq = 0;
  std::string at, key, printer, event, data, prevHash, hash;
};

struct OutboxBacklog {
  int64_t records = 0;   // waiting to ship
  int64_t setAside = 0;  // refused by the central database, kept until the next start
  std::optional<double> oldestAgeSeconds;  // of the oldest record waiting
};

struct SetAsideRecord {
  int64_t seq = 0;
  std::string printer;
  std::string reason;
};

class Outbox {
 public:
  // Opens the outbox of a journal. With `shipping`, the journal fills it from now on (after
  // catching up on the records written while it did not) and records set aside are offered
  // again; without, the journal stops filling it. Call before any worker writes.
  Outbox(const std::string& journalPath, bool shipping);
  ~Outbox();
  Outbox(const Outbox&) = delete;
  Outbox& operator=(const Outbox&) = delete;

  // This journal's identity towards the central database, made once (a random UUID).
  std::string stationId();
  // The oldest records waiting, in journal order.
  std::vector<OutboxRecord> next(int limit);
  void shipped(const std::vector<int64_t>& seqs);
  void setAside(int64_t seq, const std::string& reason);
  std::map<std::string, OutboxBacklog> backlogByPrinter();
  OutboxBacklog backlog();
  std::vector<SetAsideRecord> setAsideRecords(int limit);

 private:
  std::mutex mutex_;  // the shipper thread and the HTTP threads share the connection
  sqlite3* db_ = nullptr;
};

}  // namespace varekd
