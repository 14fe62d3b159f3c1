// SPDX-License-Identifier: LGPL-2.1-or-later
#include "central_shipper.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <cstdio>
#include <regex>

#include "embedded_documents.h"
#include "journal.h"
#include "pg_connection.h"

namespace varekd {

namespace {

using namespace std::chrono_literals;

constexpr auto kIdlePoll = 200ms;  // how often an empty outbox is looked at again
constexpr auto kIdleCheck = 5s;    // how often an idle connection is checked
// Wait after the first failure; run() doubles it after each further failure up to kMaxBackoff:
// 0.5, 1, 2, 4, 8, 16, then 30 s.
constexpr auto kFirstBackoff = 500ms;
constexpr auto kMaxBackoff = 30s;
// initCentralSchema uses the larger of the caller's timeout and this one.
constexpr auto kMigrationTimeout = 120s;

constexpr const char* kStationClash = "VK001";  // raised by varek.register_station's callers

// A JSON string literal with quotes and escapes, so that text such as a"b becomes "a\"b" and
// cannot break the batch.
std::string quoted(const std::string& text) {
  return nlohmann::json(text).dump();
}

// The batch as varek.ship() takes it. The record's data is already JSON text and goes in as is.
std::string batchJson(const std::vector<OutboxRecord>& records) {
  // The comma goes before every record but the first, since out holds only "[" until then; no
  // records give "[]".
  std::string out = "[";
  for (const auto& r : records) {
    if (out.size() > 1) out += ',';
    // r.data is spliced unquoted and so must already be valid JSON; every other text field goes
    // through quoted().
    out += "{\"seq\":" + std::to_string(r.seq) + ",\"at\":" + quoted(r.at) +
           ",\"key\":" + quoted(r.key) + ",\"printer\":" + quoted(r.printer) +
           ",\"event\":" + quoted(r.event) + ",\"data\":" + r.data +
           ",\"prev_hash\":" + quoted(r.prevHash) + ",\"hash\":" + quoted(r.hash) + "}";
  }
  return out + "]";
}

std::string clashMessage(const std::string& station) {
  return "the central database already has a station named '" + station +
         "' that belongs to another register's journal; give each register its own "
         "--station name";
}

// Registers the station; throws StationClash when the name belongs to another journal.
void registerStation(PgConnection& connection, const CentralOptions& options,
                     const std::string& stationId) {
  // Declared outside the try so that the result can be checked after it.
  PgResult owner(nullptr);
  try {
    owner = connection.query("SELECT varek.register_station($1, $2::uuid, $3)",
                             {options.station, stationId, options.version});
  } catch (const PgError& error) {
    // 3F000 no such schema, 42883 no such function: central-init has not been run there.
    if (error.sqlState == "3F000" || error.sqlState == "42883")
      throw PgError(std::string("the database has no varek schema; run varekd central-init "
                                "on it: ") +
                        error.what(),
                    error.sqlState, true);
    // Any other database error passes on unchanged to claimStation or run().
    throw;
  }
  // Exactly one row equal to stationId means the name is this journal's; any other result counts
  // as a clash.
  if (owner.rows() != 1 || owner.text(0, 0) != stationId)
    throw StationClash(clashMessage(options.station));
}

}  // namespace

// Returns an empty string when uri parses and holds no non-empty password, otherwise the reason,
// prefixed with "--central: ".
std::string centralUriProblem(const std::string& uri) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(uri.c_str(), &error);
  if (!options) {
    std::string message = error ? error : "not a connection string";
    PQfreemem(error);
    while (!message.empty() && message.back() == '\n') message.pop_back();
    return "--central: " + message;
  }
  std::string problem;
  // The option array ends at a null keyword; an empty password value is not flagged.
  for (auto* option = options; option->keyword; ++option)
    if (std::string(option->keyword) == "password" && option->val && *option->val)
      problem =
          "--central: the connection string holds a password; put it in a password file "
          "(~/.pgpass or PGPASSFILE) or the environment (PGPASSWORD), never on the command line";
  PQconninfoFree(options);
  return problem;
}

int initCentralSchema(const std::string& uri, std::chrono::milliseconds timeout,
                      std::vector<int>& applied) {
  // A caller's 10 s becomes 120 s; 300 s stays 300 s.
  PgConnection connection({uri, std::max<std::chrono::milliseconds>(timeout, kMigrationTimeout)});
  // Everything up to COMMIT or ROLLBACK below is one transaction, and the transaction-level
  // advisory lock is held until it ends, so a second central-init waits here and then sees the
  // versions this one recorded.
  connection.script(
      "SET client_min_messages = warning;"
      "BEGIN;"
      "SELECT pg_advisory_xact_lock(7347001);"  // one migration at a time
      "CREATE SCHEMA IF NOT EXISTS varek;"
      "CREATE TABLE IF NOT EXISTS varek.schema_version ("
      "  version integer PRIMARY KEY, applied_at timestamptz NOT NULL DEFAULT now());");
  try {
    const PgResult current =
        connection.query("SELECT coalesce(max(version), 0) FROM varek.schema_version");
    // An empty table gives 0, so every section is applied.
    int version = std::stoi(current.text(0, 0));
    // The file is a list of "-- version N" sections; each one not applied yet is, in order.
    const std::string sql(documents::kCentralSchema);
    // A marker must fill its whole line; multiline makes ^ and $ match at line breaks.
    static const std::regex marker("^-- version ([0-9]+)$", std::regex::multiline);
    std::vector<std::pair<int, size_t>> sections;
    for (std::sregex_iterator it(sql.begin(), sql.end(), marker), end; it != end; ++it)
      sections.emplace_back(std::stoi((*it)[1]), static_cast<size_t>(it->position()));
    for (size_t i = 0; i < sections.size(); ++i) {
      const auto [number, start] = sections[i];
      // Sections are taken in file order; with version 3 recorded and sections 1 to 5, only 4 and
      // 5 run and 5 is returned.
      if (number <= version) continue;
      const size_t stop = i + 1 < sections.size() ? sections[i + 1].second : sql.size();
      connection.script(sql.substr(start, stop - start));
      // The version row is written in the same transaction as its SQL, so a later failure rolls
      // back both.
      connection.query("INSERT INTO varek.schema_version(version) VALUES ($1)",
                       {std::to_string(number)});
      applied.push_back(number);
      version = number;
    }
    connection.script("COMMIT");
    return version;
  } catch (...) {
    try {
      connection.script("ROLLBACK");
    } catch (const PgError&) {
    }
    throw;
  }
}

CentralShipper::CentralShipper(CentralOptions options, Outbox& outbox)
    : options_(std::move(options)), outbox_(outbox), stationId_(outbox.stationId()) {
  // stop() writes to this pipe, and connect() hands its read end to each connection.
  if (pipe2(stopPipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
}

CentralShipper::~CentralShipper() {
  // stop() joins the thread and drops the connection before the pipe's descriptors are closed.
  stop();
  close(stopPipe_[0]);
  close(stopPipe_[1]);
}

// A clash reaches the caller; any other database error is returned in problem and leaves no
// connection, so run() connects again.
bool CentralShipper::claimStation(std::string& problem) {
  try {
    connect();
    return true;
  } catch (const StationClash&) {
    throw;
  } catch (const PgError& error) {
    problem = error.what();
    connection_.reset();
    return false;
  }
}

// Call at most once: assigning to a joinable std::thread terminates the process.
void CentralShipper::start() {
  thread_ = std::thread([this] { run(); });
}

// Safe to call twice, as the destructor does: the second call finds the thread already joined.
void CentralShipper::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopped_.notify_all();
  const char byte = 1;
  // A failed write is ignored, since stopping_ is already set and run() checks it on every turn.
  [[maybe_unused]] ssize_t ignored = write(stopPipe_[1], &byte, 1);
  // connection_ is reset only after the join, because run() uses it without the mutex.
  if (thread_.joinable()) thread_.join();
  connection_.reset();
}

void CentralShipper::connect() {
  connection_ =
      std::make_unique<PgConnection>(PgOptions{options_.uri, options_.timeout, stopPipe_[0]});
  registerStation(*connection_, options_, stationId_);
  std::lock_guard lock(mutex_);
  // Counts only registrations that succeeded; registerStation throws before this point.
  ++connects_;
}

void CentralShipper::note(const std::string& state, const std::string& error) {
  std::lock_guard lock(mutex_);
  // The log gets the changes of the connection, not each batch (idle and shipping take turns).
  const bool working = state == "idle" || state == "shipping";
  const bool wasWorking = state_ == "idle" || state_ == "shipping" || state_ == "connected";
  // A line is printed on a change of state or error, except for moves among connected, idle and
  // shipping: connected, then idle, then shipping prints nothing, while shipping to disconnected
  // prints with the error.
  if (!(working && wasWorking) && (state != state_ || error != lastError_)) {
    if (!error.empty())
      std::fprintf(stderr, "varekd: central database: %s: %s\n", state.c_str(), error.c_str());
    else
      std::fprintf(stderr, "varekd: central database: %s\n", state.c_str());
  }
  state_ = state;
  // An empty error keeps the last one and its time, so status() still shows the last failure after
  // recovery.
  if (!error.empty()) {
    lastError_ = error;
    lastErrorAt_ = utcNow();
  }
}

bool CentralShipper::pause(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  // True when the time ran out, false once stop() was called; the predicate also catches a stop
  // that came before the wait.
  return !stopped_.wait_for(lock, duration, [this] { return stopping_; });
}

void CentralShipper::run() {
  auto backoff = std::chrono::milliseconds(kFirstBackoff);
  // Time of the last successful exchange, which decides when the idle check is due.
  auto lastContact = std::chrono::steady_clock::now();
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    try {
      if (!connection_) {
        connect();
        note("connected", "");
      }
      const auto records = outbox_.next(options_.batchSize);
      if (records.empty()) {
        // While idle, a light query now and then shows whether the server is still there (and
        // keeps the connection's path open through firewalls that forget quiet connections).
        if (std::chrono::steady_clock::now() - lastContact > kIdleCheck) {
          // A failing check throws and takes the disconnect path below.
          connection_->query("SELECT 1");
          lastContact = std::chrono::steady_clock::now();
        }
        note("idle", "");
        if (!pause(kIdlePoll)) return;
        continue;
      }
      note("shipping", "");
      shipBatch(records);
      lastContact = std::chrono::steady_clock::now();
      // Any success resets the wait for the next failure.
      backoff = kFirstBackoff;
    } catch (const StationClash& clash) {
      connection_.reset();
      note("refused", clash.what());
      backoff = kMaxBackoff;  // someone must rename a station; ask again now and then
      if (!pause(backoff)) return;
    } catch (const std::exception& error) {
      connection_.reset();
      {
        std::lock_guard lock(mutex_);
        // An error raised while stopping ends the loop without being logged as a disconnect.
        if (stopping_) return;
      }
      note("disconnected", error.what());
      if (!pause(backoff)) return;
      // Doubled after the wait, so failures wait 500 ms, then 1 s, 2 s and so on up to 30 s.
      backoff = std::min<std::chrono::milliseconds>(kMaxBackoff, backoff * 2);
    }
  }
}

void CentralShipper::shipBatch(const std::vector<OutboxRecord>& records) {
  try {
    connection_->query("SELECT varek.ship($1, $2::uuid, $3::jsonb)",
                       {options_.station, stationId_, batchJson(records)});
  } catch (const PgError& error) {
    // The clash code from the server goes to run(), which waits kMaxBackoff before asking again.
    if (error.sqlState == kStationClash) throw StationClash(clashMessage(options_.station));
    if (!error.rejectsData()) throw;
    // A rejected batch is retried one record at a time, so only the records the server refuses are
    // set aside; a batch of 50 with one bad record ships 49.
    if (records.size() > 1) return shipOneByOne(records);
    outbox_.setAside(records.front().seq, error.what());
    std::fprintf(stderr, "varekd: central database refused record %lld (%s, task %s): %s\n",
                 static_cast<long long>(records.front().seq), records.front().printer.c_str(),
                 records.front().key.c_str(), error.what());
    return;
  }
  // Only a successful call reaches here: the batch's numbers are reported shipped and counted.
  std::vector<int64_t> seqs;
  for (const auto& r : records) seqs.push_back(r.seq);
  outbox_.shipped(seqs);
  std::lock_guard lock(mutex_);
  shipped_ += static_cast<int64_t>(records.size());
  lastShippedAt_ = utcNow();
}

void CentralShipper::shipOneByOne(const std::vector<OutboxRecord>& records) {
  for (const auto& record : records) shipBatch({record});
}

nlohmann::json CentralShipper::status() {
  nlohmann::json body;
  {
    std::lock_guard lock(mutex_);
    // "connected" holds for the same three states that note() treats as working.
    body = {{"station", options_.station},
            {"station_id", stationId_},
            {"state", state_},
            {"connected", state_ == "connected" || state_ == "idle" || state_ == "shipping"},
            {"shipped", shipped_},
            {"connects", connects_}};
    if (!lastError_.empty()) body["last_error"] = {{"text", lastError_}, {"at", lastErrorAt_}};
    if (!lastShippedAt_.empty()) body["last_shipped_at"] = lastShippedAt_;
  }
  nlohmann::json refused = nlohmann::json::array();
  // Read after the mutex is released; at most 20 set-aside records are listed.
  for (const auto& r : outbox_.setAsideRecords(20))
    refused.push_back({{"record", r.seq}, {"printer", r.printer}, {"reason", r.reason}});
  body["set_aside"] = refused;
  return body;
}

}  // namespace varekd
