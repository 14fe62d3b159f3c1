// SPDX-License-Identifier: LGPL-2.1-or-later
// A PostgreSQL connection (libpq) in which no call can hang: the connection is made and every
// query is run non-blocking, with poll() bounded by a deadline and by a stop descriptor. A
// server that stops answering (a cut network, a stopped backend) costs at most the time-out;
// the connection is then dropped, never reused.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

namespace varekd {

struct PgError : std::runtime_error {
  PgError(const std::string& message, std::string state, bool lost)
      : std::runtime_error(message), sqlState(std::move(state)), connectionLost(lost) {}
  std::string sqlState;  // the server's SQLSTATE; empty when no server answered
  bool connectionLost;   // the connection cannot be used again
  // The server refused this data (a data exception or a broken constraint, classes 22 and 23):
  // sending it again will not help, while other records may well go through.
  bool rejectsData() const { return sqlState.rfind("22", 0) == 0 || sqlState.rfind("23", 0) == 0; }
};

class PgResult {
 public:
  explicit PgResult(pg_result* result);
  int rows() const;
  std::string text(int row, int column) const;
  bool isNull(int row, int column) const;
  pg_result* raw() const { return result_.get(); }

 private:
  std::shared_ptr<pg_result> result_;
};

struct PgOptions {
  std::string uri;  // a libpq connection string or URI; the password comes from PGPASSFILE etc.
  std::chrono::milliseconds timeout{10'000};  // for the connection and for every query
  int stopFd = -1;                            // readable: give up at once
};

class PgConnection {
 public:
  // Connects within the time-out. Throws PgError.
  explicit PgConnection(const PgOptions& options);
  ~PgConnection();
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  // Runs one statement with text parameters; throws PgError on any failure.
  PgResult query(const std::string& sql,
                 const std::vector<std::optional<std::string>>& params = {});
  // Runs a script of several statements (no parameters).
  void script(const std::string& sql);

 private:
  using Deadline = std::chrono::steady_clock::time_point;
  void waitSocket(bool forWrite, Deadline deadline, const char* what);
  PgResult collect(Deadline deadline);
  [[noreturn]] void fail(const std::string& what);

  pg_conn* conn_ = nullptr;
  PgOptions options_;
};

}  // namespace varekd
