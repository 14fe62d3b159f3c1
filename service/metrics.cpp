// SPDX-License-Identifier: LGPL-2.1-or-later
#include "metrics.h"

#include <httplib.h>
#include <unistd.h>

#include <map>
#include <sstream>

#include "central_shipper.h"
#include "outbox.h"
#include "sqlite_statement.h"
#include "supervisor.h"

namespace varekd {

namespace {

using nlohmann::json;

// Used as the connection's busy timeout. A query, or the health check's write lock, waits up to
// two seconds for a worker's lock before SQLite gives up with SQLITE_BUSY, which health() reports
// as a journal that is not writable.
constexpr int kHealthLockWaitMs = 2'000;  // a worker's transaction is far shorter

// Label values are printer names, but escape them as the format asks all the same.
std::string label(const std::string& value) {
  // A backslash or double quote gets a backslash in front, and a newline becomes the two
  // characters backslash-n. So a"b followed by a line break comes out as a\"b\n, and every other
  // character passes unchanged.
  std::string out;
  for (char c : value) {
    if (c == '\\' || c == '"') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

class Exposition {
 public:
  Exposition() { out_.precision(15); }  // counts stay whole numbers, not 1.23457e+06

  // Writes the HELP and TYPE lines of a family once, then its samples.
  void family(const std::string& name, const char* type, const char* help) {
    // Prints only the header lines, so call it once before the sample() calls of the same name, as
    // metrics() does.
    out_ << "# HELP " << name << ' ' << help << "\n# TYPE " << name << ' ' << type << '\n';
  }
  void sample(const std::string& name, const std::map<std::string, std::string>& labels,
              double value) {
    // Labels come out in the map's key order, whatever order the caller wrote them, e.g.
    // varekd_receipts_total{outcome="printed",printer="front"} 12.
    out_ << name;
    if (!labels.empty()) {
      out_ << '{';
      bool first = true;
      for (const auto& [key, text] : labels) {
        out_ << (first ? "" : ",") << key << "=\"" << label(text) << '"';
        first = false;
      }
      out_ << '}';
    }
    out_ << ' ' << value << '\n';
  }
  std::string text() const { return out_.str(); }

 private:
  std::ostringstream out_;
};

// Per printer, how many of its tasks ended each way (receipts only unless `anyKind`).
std::map<std::pair<std::string, std::string>, int64_t> countTasks(sqlite3* db) {
  std::map<std::pair<std::string, std::string>, int64_t> counts;
  // Only the three ended states are counted. A printer and state with no rows gets no entry, which
  // metrics() reports as 0. State keys keep the table's spelling, with needs-attention hyphenated.
  Statement s(db,
              "SELECT printer, state, count(*) FROM tasks WHERE kind = 'receipts' AND state IN "
              "('printed','failed','needs-attention') GROUP BY printer, state");
  while (s.step()) counts[{s.text(0), s.text(1)}] = s.integer(2);
  return counts;
}

// Reconciliations by their verdict: registered (the counter moved by one), not registered (the
// task went back to the queue) and needs attention (the counter moved by more).
std::map<std::pair<std::string, std::string>, int64_t> countReconciliations(sqlite3* db) {
  std::map<std::pair<std::string, std::string>, int64_t> counts;
  // Each branch already yields the verdict spelled as the metric label. registered counts printed
  // tasks whose result JSON has reconciled = 1. not_registered counts journal records of event
  // requeued, so a task sent back twice counts twice.
  Statement s(db,
              "SELECT printer, 'registered', count(*) FROM tasks WHERE state = 'printed' AND "
              "json_extract(result, '$.reconciled') = 1 GROUP BY printer "
              "UNION ALL SELECT printer, 'needs_attention', count(*) FROM tasks WHERE "
              "state = 'needs-attention' GROUP BY printer "
              "UNION ALL SELECT printer, 'not_registered', count(*) FROM records WHERE "
              "event = 'requeued' GROUP BY printer");
  while (s.step()) counts[{s.text(0), s.text(1)}] = s.integer(2);
  return counts;
}

std::string printerOutcome(const std::string& state) {
  // Turns the table's hyphenated state into the underscore label; printed and failed pass through
  // unchanged.
  return state == "needs-attention" ? "needs_attention" : state;
}

}  // namespace

Monitoring::Monitoring(const std::string& journalPath, Supervisor& supervisor, Outbox& outbox,
                       CentralShipper* shipper)
    : journalPath_(journalPath), supervisor_(supervisor), outbox_(outbox), shipper_(shipper) {
  // A connection of its own, opened without SQLite's internal mutex, so every use of db_ in this
  // class is serialised by mutex_.
  db_ = openDatabase(journalPath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  sqlite3_busy_timeout(db_, kHealthLockWaitMs);
}

Monitoring::~Monitoring() {
  sqlite3_close(db_);
}

// Builds the whole per-printer map and picks one printer from it. A printer with no outbox rows
// gets records 0 and set_aside 0, and oldest_age_seconds is left out when none of its records
// waits to ship.
void Monitoring::addOutbox(const std::string& printer, json& body) {
  const auto backlog = outbox_.backlogByPrinter();
  const auto found = backlog.find(printer);
  const OutboxBacklog b = found == backlog.end() ? OutboxBacklog{} : found->second;
  body["outbox"] = {{"records", b.records}, {"set_aside", b.setAside}};
  if (b.oldestAgeSeconds) body["outbox"]["oldest_age_seconds"] = *b.oldestAgeSeconds;
}

std::string Monitoring::metrics() {
  Exposition e;
  std::map<std::pair<std::string, std::string>, int64_t> receipts, reconciliations;
  std::map<std::string, int64_t> queues;
  {
    // The three journal queries share db_, so they run under mutex_. The outbox and supervisor are
    // read after the lock is released.
    std::lock_guard lock(mutex_);
    receipts = countTasks(db_);
    reconciliations = countReconciliations(db_);
    Statement s(db_,
                "SELECT printer, count(*) FROM tasks WHERE state IN ('queued','printing',"
                "'waiting') GROUP BY printer");
    while (s.step()) queues[s.text(0)] = s.integer(1);
  }
  const auto backlog = outbox_.backlogByPrinter();
  const auto& printers = supervisor_.printers();

  e.family("varekd_receipts_total", "counter",
           "Receipts that ended, by printer and outcome (printed, failed, needs_attention); "
           "tasks forgotten after the retention period leave the count.");
  // Every configured printer gets a sample for every outcome, 0 where the journal has no row, so
  // each series exists from the start. Counts for printers not in supervisor_.printers() are left
  // out.
  for (const auto& p : printers)
    for (const char* state : {"printed", "failed", "needs-attention"}) {
      const auto found = receipts.find({p.name, state});
      e.sample("varekd_receipts_total", {{"printer", p.name}, {"outcome", printerOutcome(state)}},
               found == receipts.end() ? 0.0 : static_cast<double>(found->second));
    }
  e.family("varekd_reconciliations_total", "counter",
           "Tasks whose outcome was settled from the printer's counters, by verdict.");
  for (const auto& p : printers)
    for (const char* verdict : {"registered", "not_registered", "needs_attention"}) {
      const auto found = reconciliations.find({p.name, verdict});
      e.sample("varekd_reconciliations_total", {{"printer", p.name}, {"verdict", verdict}},
               found == reconciliations.end() ? 0.0 : static_cast<double>(found->second));
    }
  e.family("varekd_queue_length", "gauge", "Tasks of the printer that have not ended.");
  // Counts queued, printing and waiting tasks; a printer with none reads 0.
  for (const auto& p : printers)
    e.sample("varekd_queue_length", {{"printer", p.name}},
             static_cast<double>(queues.count(p.name) ? queues[p.name] : 0));

  std::map<std::string, json> status;
  // Status is read once per printer, so the four flags below all describe the same snapshot.
  for (const auto& p : printers) status[p.name] = supervisor_.status(p.name);
  const auto flag = [&](const char* name, const char* help, auto&& value) {
    e.family(name, "gauge", help);
    for (const auto& p : printers)
      if (auto v = value(status[p.name]); v >= 0) e.sample(name, {{"printer", p.name}}, v);
  };
  flag("varekd_worker_up", "1 while the printer's worker process runs.",
       [](const json& s) { return s.value("worker", "") == "running" ? 1.0 : 0.0; });
  flag("varekd_printer_online", "1 while the printer answers.",
       [](const json& s) { return s.value("online", false) ? 1.0 : 0.0; });
  flag("varekd_printer_paper_present", "1 while the printer has paper (as last read).",
       [](const json& s) {
         // 1 unless paper_out is exactly true; -1, meaning no sample, while the status has no
         // paper_out key.
         return s.contains("paper_out") ? (s["paper_out"] == true ? 0.0 : 1.0) : -1.0;
       });
  flag("varekd_printer_cover_closed", "1 while the printer's cover is closed (as last read).",
       [](const json& s) {
         return s.contains("cover_open") ? (s["cover_open"] == true ? 0.0 : 1.0) : -1.0;
       });

  e.family("varekd_outbox_records", "gauge",
           "Journal records waiting to be shipped to the central database.");
  for (const auto& p : printers) {
    const auto found = backlog.find(p.name);
    e.sample("varekd_outbox_records", {{"printer", p.name}},
             found == backlog.end() ? 0.0 : static_cast<double>(found->second.records));
  }
  e.family("varekd_outbox_oldest_age_seconds", "gauge",
           "Age of the oldest journal record waiting to be shipped (0 when none waits).");
  for (const auto& p : printers) {
    const auto found = backlog.find(p.name);
    e.sample("varekd_outbox_oldest_age_seconds", {{"printer", p.name}},
             found == backlog.end() ? 0.0 : found->second.oldestAgeSeconds.value_or(0.0));
  }
  e.family("varekd_outbox_set_aside_records", "gauge",
           "Journal records the central database refused, set aside until the next start.");
  for (const auto& p : printers) {
    const auto found = backlog.find(p.name);
    e.sample("varekd_outbox_set_aside_records", {{"printer", p.name}},
             found == backlog.end() ? 0.0 : static_cast<double>(found->second.setAside));
  }
  // The central families appear only when a shipper exists.
  if (shipper_) {
    const json central = shipper_->status();
    e.family("varekd_central_connected", "gauge", "1 while connected to the central database.");
    e.sample("varekd_central_connected", {}, central["connected"] == true ? 1.0 : 0.0);
    e.family("varekd_central_shipped_records_total", "counter",
             "Journal records shipped since the service started.");
    e.sample("varekd_central_shipped_records_total", {}, central["shipped"].get<double>());
    e.family("varekd_central_connects_total", "counter",
             "Connections made to the central database since the service started.");
    e.sample("varekd_central_connects_total", {}, central["connects"].get<double>());
  }
  return e.text();
}

json Monitoring::health(bool& healthy) {
  json body = {{"journal", "writable"}, {"workers", json::object()}};
  healthy = true;
  {
    std::lock_guard lock(mutex_);
    // The write lock taken and given back: the file is writable and no writer is stuck on it.
    const bool writable =
        access(journalPath_.c_str(), W_OK) == 0 && !sqlite3_db_readonly(db_, "main") &&
        sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    // The && chain stops at the first failed check, so BEGIN IMMEDIATE is tried only on a file the
    // process may write. ROLLBACK then ends the empty transaction at once, releasing the lock with
    // nothing written.
    if (writable) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    if (!writable) {
      body["journal"] = std::string("not writable: ") + sqlite3_errmsg(db_);
      healthy = false;
    }
  }
  for (const auto& p : supervisor_.printers()) {
    // A status with no worker field reads as starting. Like any state other than running, it makes
    // the service unhealthy. With no printers, only the journal decides.
    const std::string worker = supervisor_.status(p.name).value("worker", "starting");
    body["workers"][p.name] = worker;
    if (worker != "running") healthy = false;
  }
  // install() maps this to HTTP 200 for ok and 503 for failing.
  body["status"] = healthy ? "ok" : "failing";
  return body;
}

json Monitoring::status() {
  // Totals over all printers from one aggregate query.
  const OutboxBacklog b = outbox_.backlog();
  json body = {{"printers", supervisor_.printers().size()},
               {"outbox", {{"records", b.records}, {"set_aside", b.setAside}}}};
  if (b.oldestAgeSeconds) body["outbox"]["oldest_age_seconds"] = *b.oldestAgeSeconds;
  // central is JSON null when no central database is named.
  body["central"] = shipper_ ? shipper_->status() : json(nullptr);
  return body;
}

void Monitoring::install(httplib::Server& server, const Admission& admit) {
  server.Get("/metrics", [this, admit](const httplib::Request& req, httplib::Response& res) {
    // admit runs first on every route; when it returns false, the handler returns without touching
    // the response itself.
    if (!admit(req, res)) return;
    // version=0.0.4 names the Prometheus text exposition format.
    res.set_content(metrics(), "text/plain; version=0.0.4; charset=utf-8");
  });
  server.Get("/v1/health", [this, admit](const httplib::Request& req, httplib::Response& res) {
    if (!admit(req, res)) return;
    bool healthy = false;
    const json body = health(healthy);
    res.status = healthy ? 200 : 503;
    res.set_content(body.dump(), "application/json");
  });
  server.Get("/v1/status", [this, admit](const httplib::Request& req, httplib::Response& res) {
    if (!admit(req, res)) return;
    res.set_content(status().dump(), "application/json");
  });
}

}  // namespace varekd
