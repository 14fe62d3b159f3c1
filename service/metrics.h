// SPDX-License-Identifier: LGPL-2.1-or-later
// Monitoring for the chain's operators: GET /metrics (Prometheus text exposition format),
// GET /v1/health (200 only while the journal takes writes and every worker runs) and
// GET /v1/status (the service as a whole: its outbox and its central shipping). They sit behind
// the same Host, token and origin checks as the rest of the API.
#pragma once

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "web_page.h"

struct sqlite3;

namespace httplib {
class Server;
}

namespace varekd {

class Supervisor;
class Outbox;
class CentralShipper;

class Monitoring {
 public:
  // `shipper` is null when no central database is named.
  Monitoring(const std::string& journalPath, Supervisor& supervisor, Outbox& outbox,
             CentralShipper* shipper);
  ~Monitoring();
  Monitoring(const Monitoring&) = delete;
  Monitoring& operator=(const Monitoring&) = delete;

  // The monitoring routes, behind the API's Host, token and origin checks: a scraper on
  // another host sends the bearer token like any client.
  void install(httplib::Server& server, const Admission& admit);
  // Adds the printer's outbox backlog to its status.
  void addOutbox(const std::string& printer, nlohmann::json& body);

 private:
  std::string metrics();
  nlohmann::json health(bool& healthy);
  nlohmann::json status();

  std::string journalPath_;
  Supervisor& supervisor_;
  Outbox& outbox_;
  CentralShipper* shipper_;
  std::mutex mutex_;  // the HTTP threads share the connection
  sqlite3* db_ = nullptr;
};

}  // namespace varekd
