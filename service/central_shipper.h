// SPDX-License-Identifier: LGPL-2.1-or-later
// Ships the journal's outbox to the chain's central PostgreSQL database, on a thread of its own:
// printing never waits for it. Batches go in journal order through the server function
// varek.ship(), which ignores a record it already has, so a batch sent again after a lost reply
// or a crash changes nothing. A batch the server refuses for its data is sent again record by
// record: the refused ones are set aside and reported, the others ship. Any other failure drops
// the connection; the shipper connects again with a growing pause.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "outbox.h"

namespace varekd {

class PgConnection;

struct CentralOptions {
  std::string uri;                            // libpq connection string or URI, without a password
  std::string station;                        // this register's name in the chain
  std::chrono::milliseconds timeout{10'000};  // connection and every query
  int batchSize = 500;
  std::string version;
};

// Another journal ships under this station name.
struct StationClash : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class CentralShipper {
 public:
  CentralShipper(CentralOptions options, Outbox& outbox);
  ~CentralShipper();
  CentralShipper(const CentralShipper&) = delete;
  CentralShipper& operator=(const CentralShipper&) = delete;

  // Claims the station name before the service starts: throws StationClash when another
  // register's journal holds it; false when the database cannot be reached now (the shipper
  // claims it when it connects).
  bool claimStation(std::string& problem);
  void start();
  void stop();
  // For the API and the metrics: connection, errors, what was shipped.
  nlohmann::json status();

 private:
  void run();
  void connect();
  void shipBatch(const std::vector<OutboxRecord>& records);
  void shipOneByOne(const std::vector<OutboxRecord>& records);
  void note(const std::string& state, const std::string& error);
  bool pause(std::chrono::milliseconds duration);  // false once stopping

  CentralOptions options_;
  Outbox& outbox_;
  std::string stationId_;
  std::unique_ptr<PgConnection> connection_;
  int stopPipe_[2] = {-1, -1};
  std::thread thread_;

  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::string state_ = "starting";
  std::string lastError_;
  std::string lastErrorAt_;
  std::string lastShippedAt_;
  int64_t shipped_ = 0;
  int64_t connects_ = 0;
};

// Connection-string check: a password must come from a password file or the environment.
// Returns the problem, or an empty string.
std::string centralUriProblem(const std::string& uri);

// Creates or migrates the central schema (docs/central_schema.sql); returns its version.
int initCentralSchema(const std::string& uri, std::chrono::milliseconds timeout,
                      std::vector<int>& applied);

}  // namespace varekd
