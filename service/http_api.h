// SPDX-License-Identifier: LGPL-2.1-or-later
// The HTTP API under /v1: every route is registered here, with the checks every request passes
// first (Host, bearer token, browser origin) and the error body {"error", "message", "field"}.
#pragma once

#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "page_api.h"

namespace httplib {
class Server;
struct Response;
}  // namespace httplib

namespace varekd {

class Journal;
class Supervisor;
struct TaskRow;

struct HttpOptions {
  std::string host = "127.0.0.1";
  int port = 8765;
  std::string token;                        // empty: no token asked for (loopback only)
  std::vector<std::string> allowedOrigins;  // browser origins that may change state
  std::vector<std::string> serverNames;     // Host names besides the listening address
  size_t maxBody = 64 * 1024;
  int readTimeoutSeconds = 5;
  int maxWaitMs = 60'000;  // bound of ?wait=
};

class HttpApi {
 public:
  HttpApi(HttpOptions options, Journal& journal, std::mutex& journalMutex, Supervisor& supervisor);
  // Installs every API route and returns the admission check (Host, token, origin), so that
  // other routes can sit behind the same checks.
  Admission install(httplib::Server& server);
  // Adds what other parts of the service know about a printer (its outbox) to its status.
  std::function<void(const std::string&, nlohmann::json&)> describePrinter;

 private:
  struct Impl;
  HttpOptions options_;
  Journal& journal_;
  std::mutex& journalMutex_;
  Supervisor& supervisor_;
  std::mutex acceptingMutex_;
  std::set<std::string> accepting_;  // keys whose first request is being accepted right now
  PageApi page_;
};

// The answers every route gives, for the routes kept in other files (page_api.cpp).
void sendJson(httplib::Response& res, int status, const nlohmann::json& body);
void sendError(httplib::Response& res, int status, const std::string& error,
               const std::string& message, const std::string& field = "");
nlohmann::json taskJson(const TaskRow& task);
// The body of GET /v1/printers: each printer's status as its worker last reported it, its queue,
// and its shift as the journal saw it.
// `describe` adds what other parts of the service know about a printer (its outbox).
using PrinterDescriber = std::function<void(const std::string&, nlohmann::json&)>;
nlohmann::json printersBody(Journal& journal, std::mutex& journalMutex, Supervisor& supervisor,
                            const PrinterDescriber& describe = {});

// Whether an address is the loopback (where no token is needed).
bool isLoopback(const std::string& host);

// Constant-time comparison: the time taken does not depend on where the texts differ.
bool sameSecret(const std::string& given, const std::string& expected);

}  // namespace varekd
