// SPDX-License-Identifier: LGPL-2.1-or-later
#include "pg_connection.h"

#include <libpq-fe.h>
#include <poll.h>

#include <cerrno>

namespace varekd {

namespace {

using Clock = std::chrono::steady_clock;

// Converts the time left before the deadline into poll()'s millisecond argument, clamped at zero:
// a deadline already past then makes poll() return at once, whereas a negative value would make it
// wait without end.
int remainingMs(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// libpq's messages end in a newline. This strips trailing newlines and spaces so the text reads
// well after a colon, and turns a null message into an empty string.
std::string trimmed(const char* message) {
  std::string text = message ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

// PQclear is the deleter of a shared pointer, so copies of a PgResult share one result and the
// last copy to go frees it.
PgResult::PgResult(pg_result* result) : result_(result, PQclear) {}

int PgResult::rows() const {
  return PQntuples(result_.get());
}

// Takes the length from PQgetlength, so the value keeps every byte. A NULL field also comes back
// as an empty string; isNull is the only way to tell it from an empty value.
std::string PgResult::text(int row, int column) const {
  return std::string(PQgetvalue(result_.get(), row, column),
                     static_cast<size_t>(PQgetlength(result_.get(), row, column)));
}

bool PgResult::isNull(int row, int column) const {
  return PQgetisnull(result_.get(), row, column) != 0;
}

PgConnection::PgConnection(const PgOptions& options) : options_(options) {
  // connect_timeout counts whole seconds and is at least 1: a 10000 ms time-out gives "10", and
  // 500 ms gives "1" rather than 0. tcp_user_timeout and statement_timeout take the milliseconds
  // as they are.
  const auto timeoutMs = std::to_string(options.timeout.count());
  const auto timeoutSeconds =
      std::to_string(std::max<long long>(1, options.timeout.count() / 1000));
  // Ours first, the caller's connection string last: what it names wins. The keep-alives and
  // tcp_user_timeout notice a dead peer while idle or sending; statement_timeout lets the server
  // itself end a statement that runs too long.
  const std::string serverOptions = "-c statement_timeout=" + timeoutMs;
  // keys and values are parallel arrays ending in nullptr. The caller's URI goes in as dbname; the
  // 1 passed as expand_dbname below makes libpq read it as a whole connection string.
  const char* keys[] = {"connect_timeout",  "keepalives",
                        "keepalives_idle",  "keepalives_interval",
                        "keepalives_count", "tcp_user_timeout",
                        "application_name", "options",
                        "dbname",           nullptr};
  const char* values[] = {timeoutSeconds.c_str(),
                          "1",
                          "5",
                          "2",
                          "3",
                          timeoutMs.c_str(),
                          "varekd",
                          serverOptions.c_str(),
                          options.uri.c_str(),
                          nullptr};
  // One deadline covers every round of the handshake together, not each wait on its own.
  const auto deadline = Clock::now() + options.timeout;
  conn_ = PQconnectStartParams(keys, values, 1);
  if (!conn_) throw PgError("out of memory for a PostgreSQL connection", "", true);
  try {
    // A start that failed at once is never polled.
    if (PQstatus(conn_) == CONNECTION_BAD) fail("cannot connect to the central database");
    for (;;) {
      // PQconnectPoll moves the handshake one step at a time, and its status says whether to wait
      // for the socket to become writable or readable next.
      const PostgresPollingStatusType status = PQconnectPoll(conn_);
      if (status == PGRES_POLLING_OK) break;
      if (status == PGRES_POLLING_FAILED) fail("cannot connect to the central database");
      waitSocket(status == PGRES_POLLING_WRITING, deadline, "connecting to the central database");
    }
    // Non-blocking mode makes PQsendQuery and PQflush return instead of waiting on a full socket
    // buffer; collect() then does the waiting under the deadline.
    if (PQsetnonblocking(conn_, 1) != 0) fail("cannot use the connection");
  } catch (...) {
    PQfinish(conn_);
    throw;
  }
}

PgConnection::~PgConnection() {
  PQfinish(conn_);
}

// Every failure raised here marks the connection as lost and appends libpq's last message to
// `what`.
void PgConnection::fail(const std::string& what) {
  throw PgError(what + ": " + trimmed(PQerrorMessage(conn_)), "", true);
}

// Returns as soon as the socket is ready. A time-out, the stop descriptor or a failed poll()
// throws instead. After EINTR the loop polls again with the time still left, recomputed from the
// deadline.
void PgConnection::waitSocket(bool forWrite, Deadline deadline, const char* what) {
  for (;;) {
    pollfd fds[2] = {{PQsocket(conn_), static_cast<short>(forWrite ? POLLOUT : POLLIN), 0},
                     {options_.stopFd, POLLIN, 0}};
    // A negative socket means the connection has no server end left.
    if (fds[0].fd < 0) fail(what);
    // With no stop descriptor, only the first entry is polled, so fds[1] is ignored.
    const int ready = poll(fds, options_.stopFd >= 0 ? 2 : 1, remainingMs(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) throw PgError(std::string(what) + ": poll failed", "", true);
    // Stopping wins even when the socket is ready in the same round.
    if (ready > 0 && fds[1].revents) throw PgError("stopping", "", true);
    // No descriptor ready means the remaining time ran out. The message cites the whole configured
    // time-out, not what remained.
    if (ready == 0)
      throw PgError(std::string(what) + ": no answer within " +
                        std::to_string(options_.timeout.count()) + " ms",
                    "", true);
    return;
  }
}

// A parameter given as nullopt is sent as SQL NULL. Passing no types lets the server infer them,
// and all parameters and results use text format.
PgResult PgConnection::query(const std::string& sql,
                             const std::vector<std::optional<std::string>>& params) {
  const auto deadline = Clock::now() + options_.timeout;
  std::vector<const char*> values;
  for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
  if (!PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                         values.data(), nullptr, nullptr, 0))
    fail("cannot send a query");
  return collect(deadline);
}

// PQsendQuery uses the simple protocol, which allows several statements in one string. Their
// results are dropped, but collect() still throws on the first failure of any statement.
void PgConnection::script(const std::string& sql) {
  const auto deadline = Clock::now() + options_.timeout;
  if (!PQsendQuery(conn_, sql.c_str())) fail("cannot send a query");
  collect(deadline);
}

// Sends what is queued, then reads every result of the query; the last error, or else the last
// result, is what it gave.
PgResult PgConnection::collect(Deadline deadline) {
  for (;;) {
    // PQflush returns 1 while output is still queued. Reading input between writes lets libpq take
    // in what the server sends meanwhile.
    const int flushed = PQflush(conn_);
    if (flushed == 0) break;
    if (flushed < 0) fail("cannot send a query");
    waitSocket(true, deadline, "sending to the central database");
    if (!PQconsumeInput(conn_)) fail("connection lost");
  }
  std::optional<PgResult> last, error;
  for (;;) {
    // While PQisBusy is false, PQgetResult does not block. A null result means every result of the
    // query has been read.
    while (!PQisBusy(conn_)) {
      pg_result* result = PQgetResult(conn_);
      if (!result) {
        if (error) {
          // The primary message only: the detail may quote a whole row, a receipt included.
          const char* state = PQresultErrorField(error->raw(), PG_DIAG_SQLSTATE);
          const char* primary = PQresultErrorField(error->raw(), PG_DIAG_MESSAGE_PRIMARY);
          // connectionLost follows the connection's status, so an error in a statement on a live
          // connection leaves it usable.
          throw PgError(trimmed(primary ? primary : PQresultErrorMessage(error->raw())),
                        state ? state : "", PQstatus(conn_) == CONNECTION_BAD);
        }
        if (!last) fail("no result");
        return *last;
      }
      const auto status = PQresultStatus(result);
      if (status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE)
        error.emplace(result);
      else
        last.emplace(result);
    }
    // Wait until the server has sent more, then let libpq read it so PQisBusy can change.
    waitSocket(false, deadline, "waiting for the central database");
    if (!PQconsumeInput(conn_)) fail("connection lost");
  }
}

}  // namespace varekd
