// SPDX-License-Identifier: LGPL-2.1-or-later
#include "http_api.h"

#include <httplib.h>

#include <chrono>
#include <optional>
#include <regex>
#include <sstream>

#include "connection_limit.h"
#include "embedded_documents.h"
#include "journal.h"
#include "requests.h"
#include "sha256.h"
#include "supervisor.h"
#include "web_page.h"

namespace varekd {

using nlohmann::json;

namespace {

// Anchored, so the whole key must be 1 to 128 of these characters. Because of this, taskUrl can
// put a key into a path unescaped.
const std::regex kKeyPattern("^[A-Za-z0-9._:@+=-]{1,128}$");
// A UTC time with optional milliseconds: 20 characters without them, 24 with. submit pads the
// short form, so every stored deadline has one shape.
const std::regex kIsoTime("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(\\.\\d{3})?Z$");
// A date alone (10 characters) or a full UTC time as kIsoTime allows. receipts uses it for its
// from and to bounds.
const std::regex kIsoDateOrTime("^\\d{4}-\\d{2}-\\d{2}(T\\d{2}:\\d{2}:\\d{2}(\\.\\d{3})?Z)?$");

}  // namespace

void sendJson(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void sendError(httplib::Response& res, int status, const std::string& error,
               const std::string& message, const std::string& field) {
  sendJson(res, status, {{"error", error}, {"message", message}, {"field", field}});
}

namespace {

// Takes the RequestError that parseTaskRequest reports. The call inside must be qualified: here
// the unqualified name would find only this three-argument overload, which hides the outer one.
void sendError(httplib::Response& res, int status, const RequestError& error) {
  varekd::sendError(res, status, error.error, error.message, error.field);
}

// Drops the port from the Host header: "[::1]:8080" gives "[::1]", "shop:8080" gives "shop", and a
// Host with no port is returned whole. A "[" with no closing "]" makes find return npos, npos + 1
// is 0, and the result is empty, which hostAllowed refuses.
std::string hostPart(const std::string& hostHeader) {
  if (!hostHeader.empty() && hostHeader.front() == '[')
    return hostHeader.substr(0, hostHeader.find(']') + 1);
  return hostHeader.substr(0, hostHeader.find(':'));
}

std::string taskUrl(const std::string& key) {
  return "/v1/tasks/" + key;  // keys hold no character that needs escaping in a path
}

}  // namespace

// A reason appears only while the task waits, a deadline only when one was given, and a result
// only once the state is final.
json taskJson(const TaskRow& t) {
  json body = {{"key", t.key},
               {"printer", t.printer},
               {"kind", t.kind},
               {"state", t.state},
               {"url", taskUrl(t.key)},
               {"created_at", t.createdAt},
               {"updated_at", t.updatedAt},
               {"attempts", t.attempts}};
  if (t.state == state::kWaiting) body["reason"] = t.reason;
  if (!t.deadline.empty()) body["deadline"] = t.deadline;
  if (state::isFinal(t.state)) body["result"] = t.result;
  return body;
}

namespace {

// 202 while the task runs, 200 once it ended: the stored answer.
void sendTask(httplib::Response& res, const TaskRow& t) {
  // Only a running task gets a Location, pointing the client to the route that reports it later.
  if (!state::isFinal(t.state)) res.set_header("Location", taskUrl(t.key));
  sendJson(res, state::isFinal(t.state) ? 200 : 202, taskJson(t));
}

// A value holding a comma, quote or line break is quoted with its quotes doubled: a"b,c becomes
// "a""b,c". Any other value goes out as it is.
std::string csvField(const std::string& value) {
  if (value.find_first_of(",\"\n\r") == std::string::npos) return value;
  std::string quoted = "\"";
  for (char c : value) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// An absent member gives an empty field. So does a result that is no object, since nlohmann's find
// then returns end(). A string goes out without quotes; any other value as its JSON text, e.g.
// 12.5 as 12.5.
std::string resultText(const json& result, const char* name) {
  auto found = result.find(name);
  if (found == result.end()) return "";
  return found->is_string() ? found->get<std::string>() : found->dump();
}

}  // namespace

// Each entry starts from the supervisor's status for the printer. The journal mutex is held only
// for that printer's journal reads, not while status or the describe hook run.
json printersBody(Journal& journal, std::mutex& journalMutex, Supervisor& supervisor,
                  const PrinterDescriber& describe) {
  json list = json::array();
  for (const auto& p : supervisor.printers()) {
    json body = supervisor.status(p.name);
    body["name"] = p.name;
    {
      std::lock_guard lock(journalMutex);
      body["queue_length"] = journal.queueLength(p.name);
      // Whether the shift is open is the printer's (its status); since when, the journal's.
      const Journal::ShiftSeen shift = journal.shiftSeen(p.name);
      if (!shift.since.empty()) body["shift_since"] = shift.since;
      if (!shift.lastZReport.empty()) body["last_z_report"] = shift.lastZReport;
    }
    // A status that says nothing about being online is reported as offline.
    if (!body.contains("online")) body["online"] = false;
    if (describe) describe(p.name, body);
    list.push_back(std::move(body));
  }
  return {{"printers", list}};
}

bool isLoopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host == "[::1]" || host.rfind("127.", 0) == 0;
}

bool sameSecret(const std::string& given, const std::string& expected) {
  // Compares as many bytes as the expected secret has, whatever is given.
  unsigned char difference = given.size() == expected.size() ? 0 : 1;
  // The loop always runs over the expected secret's length, so its duration does not depend on
  // where the first differing byte is. A given value that is too short is compared against zero
  // bytes. A length mismatch has already set difference.
  for (size_t i = 0; i < expected.size(); ++i)
    difference |= static_cast<unsigned char>(expected[i] ^ (i < given.size() ? given[i] : 0));
  return difference == 0;
}

// One Impl is shared by every route handler through the shared_ptr made in install. It reaches the
// options, journal and supervisor through api.
struct HttpApi::Impl {
  HttpApi& api;

  // ---- the checks every request passes ---------------------------------------------------------

  // A Host that is not this service's own name is a DNS rebinding attempt: 421. Its own names:
  // the listening address, the loopback names when it listens there or on every address, and
  // the --server-name list.
  bool hostAllowed(const httplib::Request& req) const {
    const std::string host = hostPart(req.get_header_value("Host"));
    const std::string& listening = api.options_.host;
    if (host.empty()) return false;
    // The listening address may be an IPv6 address without brackets. With "::1" configured, the
    // Host "[::1]" matches through the second form.
    if (host == listening || host == "[" + listening + "]") return true;
    const bool everywhere = listening == "0.0.0.0" || listening == "::";
    if ((host == "localhost" || host == "127.0.0.1" || host == "[::1]") &&
        (everywhere || isLoopback(listening)))
      return true;
    for (const auto& name : api.options_.serverNames)
      if (host == name) return true;
    return false;
  }

  bool originAllowed(const std::string& origin) const {
    for (const auto& allowed : api.options_.allowedOrigins)
      if (origin == allowed) return true;
    return false;
  }

  // No web page but the allowed ones may change anything: a state-changing request that a
  // browser sends for another site's page (Origin, or Sec-Fetch-Site other than same-origin or
  // none) is refused unless its origin is on the list.
  // The service's own page (its origin is the Host this request passed the check above with)
  // is always allowed.
  bool browserAllowed(const httplib::Request& req) const {
    const std::string origin = req.get_header_value("Origin");
    if (!origin.empty())
      return originAllowed(origin) || origin == "http://" + req.get_header_value("Host");
    const std::string site = req.get_header_value("Sec-Fetch-Site");
    // A request without Sec-Fetch-Site (as from a command-line client) passes. A browser's
    // cross-site or same-site request does not.
    return site.empty() || site == "same-origin" || site == "none";
  }

  bool authorized(const httplib::Request& req) const {
    // With no token configured, every request counts as authorized.
    if (api.options_.token.empty()) return true;
    const std::string header = req.get_header_value("Authorization");
    const std::string prefix = "Bearer ";
    // The prefix match is case-sensitive: "bearer x" is refused.
    if (header.rfind(prefix, 0) != 0) return false;
    return sameSecret(header.substr(prefix.size()), api.options_.token);
  }

  // Answers a preflight (it has no body), and any request but a POST on a connection over the
  // limit. Every other request is checked by `admit` once its body was read, so that a refusal
  // leaves no unread body on a kept-alive connection, nor one that the client could still be
  // sending when the connection closes (its stack would then answer with a reset, which may
  // cost the client the answer).
  httplib::Server::HandlerResponse preRouting(const httplib::Request& req, httplib::Response& res) {
    if (ConnectionLimit::overLimit() && req.method != "POST") {
      refuseOverLimit(res);
      return httplib::Server::HandlerResponse::Handled;
    }
    // Any non-OPTIONS request that reaches this point goes on to routing, where admit checks it.
    if (req.method != "OPTIONS") return httplib::Server::HandlerResponse::Unhandled;
    const std::string origin = req.get_header_value("Origin");
    if (!hostAllowed(req)) {
      sendError(res, 421, "misdirected", "this service does not answer to that Host");
    } else if (origin.empty() || !originAllowed(origin)) {
      sendError(res, 403, "origin-not-allowed", "this origin may not use the service");
    } else {
      res.status = 204;
      res.set_header("Access-Control-Allow-Origin", origin);
      res.set_header("Vary", "Origin");
      res.set_header("Access-Control-Allow-Methods", "GET, POST");
      res.set_header("Access-Control-Allow-Headers",
                     "Authorization, Content-Type, Idempotency-Key");
      res.set_header("Access-Control-Max-Age", "600");
    }
    return httplib::Server::HandlerResponse::Handled;
  }

  // The checks every request passes before its route runs; false when it was answered.
  bool admit(const httplib::Request& req, httplib::Response& res) {
    // The order matters. The over-limit refusal comes first, so no other work is done on a refusal
    // thread. The CORS header is set before the 403 and 401 answers, so a listed origin's page can
    // read those error bodies.
    if (ConnectionLimit::overLimit()) {
      refuseOverLimit(res);
      return false;
    }
    if (!hostAllowed(req)) {
      sendError(res, 421, "misdirected", "this service does not answer to that Host");
      return false;
    }
    const std::string origin = req.get_header_value("Origin");
    if (!origin.empty() && originAllowed(origin)) {
      res.set_header("Access-Control-Allow-Origin", origin);
      res.set_header("Vary", "Origin");
    }
    // GET and HEAD skip the origin check because they change nothing. Every other method must pass
    // browserAllowed.
    if (req.method != "GET" && req.method != "HEAD" && !browserAllowed(req)) {
      sendError(res, 403, "origin-not-allowed",
                "requests from this web origin may not change anything");
      return false;
    }
    // A GET for a path that isPageAsset accepts is served without a token, so the page can load
    // before it has one.
    if (!authorized(req) && !(req.method == "GET" && isPageAsset(req.path))) {
      res.set_header("WWW-Authenticate", "Bearer");
      sendError(res, 401, "unauthorized", "a valid bearer token is required");
      return false;
    }
    return true;
  }

  // ---- printers --------------------------------------------------------------------------------

  void printers(const httplib::Request&, httplib::Response& res) {
    sendJson(res, 200,
             printersBody(api.journal_, api.journalMutex_, api.supervisor_, api.describePrinter));
  }

  void printer(const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches[1];
    if (!api.supervisor_.has(name))
      return sendError(res, 404, "unknown-printer", "no printer of that name");
    // Builds the whole list and picks the entry, so a single printer's body is exactly its entry
    // in the list route.
    const json all =
        printersBody(api.journal_, api.journalMutex_, api.supervisor_, api.describePrinter);
    for (const auto& body : all["printers"])
      if (body["name"] == name) return sendJson(res, 200, body);
  }

  // ---- tasks -----------------------------------------------------------------------------------

  void submit(const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches[1];
    const auto kind = kindFromName(std::string(req.matches[2]));
    // An unknown kind name answers like a missing route, not like a bad request.
    if (!kind) return sendError(res, 404, "not-found", "no such route");
    if (!api.supervisor_.has(name))
      return sendError(res, 404, "unknown-printer", "no printer of that name");
    const std::string key = req.get_header_value("Idempotency-Key");
    if (key.empty())
      return sendError(res, 400, "missing-key", "an Idempotency-Key header is required");
    if (!std::regex_match(key, kKeyPattern))
      return sendError(
          res, 400, "invalid-key",
          "an Idempotency-Key is 1 to 128 of the characters A-Z a-z 0-9 . _ : @ + = -");
    const std::string type = req.get_header_value("Content-Type");
    // A prefix match, so "application/json; charset=utf-8" is accepted.
    if (type.rfind("application/json", 0) != 0)
      return sendError(res, 415, "not-json",
                       "the body must be JSON (Content-Type: application/json)");
    auto body = parseJsonBody(req.body);
    if (!body)
      return sendError(res, 415, "not-json",
                       "the body is not JSON, or nested deeper than 16 levels");
    std::string deadline;
    if (req.has_param("deadline")) {
      deadline = req.get_param_value("deadline");
      if (!std::regex_match(deadline, kIsoTime))
        return sendError(res, 400, "invalid-deadline",
                         "deadline is a UTC time such as 2026-12-13T10:00:00Z");
      // "2026-12-13T10:00:00Z" becomes "2026-12-13T10:00:00.000Z": the milliseconds go in before
      // the Z at index 19.
      if (deadline.size() == 20) deadline.insert(19, ".000");
    }
    std::optional<int> waitMs;
    if (req.has_param("wait")) {
      waitMs = parseWait(req.get_param_value("wait"));
      if (!waitMs) return sendError(res, 400, "invalid-wait", "wait is a number of milliseconds");
    }
    // The body is hashed as re-serialised by dump, not as received. Bodies that differ only in
    // whitespace, or in member order (nlohmann's default object keeps its keys sorted), give the
    // same fingerprint.
    const std::string fingerprint =
        sha256Hex(std::string(kindName(*kind)) + "\n" + name + "\n" + body->dump());

    // The same key while its first request is still being accepted: 409.
    {
      std::lock_guard lock(api.acceptingMutex_);
      // insert reports false when the key is already present, meaning another request with this
      // key is between here and the journal.
      if (!api.accepting_.insert(key).second)
        return sendError(res, 409, "in-progress",
                         "a request with this Idempotency-Key is being accepted");
    }
    // From here on, every return path erases the key again, and so does an exception. The key
    // reference stays valid because key is declared before release.
    struct Release {
      HttpApi& api;
      const std::string& key;
      ~Release() {
        std::lock_guard lock(api.acceptingMutex_);
        api.accepting_.erase(key);
      }
    } release{api, key};

    std::optional<TaskRow> existing;
    {
      std::lock_guard lock(api.journalMutex_);
      existing = api.journal_.find(key);
    }
    // A stored task is answered before the body is validated, so a replay of an accepted request
    // gets the stored answer unchanged.
    if (existing) {
      if (existing->fingerprint != fingerprint)
        return sendError(res, 422, "key-reused",
                         "this Idempotency-Key was used for another request");
      return answer(res, *existing, waitMs);
    }
    // parseTaskRequest yields either the parsed request or a RequestError. Only the error is
    // looked at here, and it becomes a 400.
    const auto parsed = parseTaskRequest(*kind, *body);
    if (const auto* error = std::get_if<RequestError>(&parsed)) return sendError(res, 400, *error);
    TaskRow task;
    task.key = key;
    task.printer = name;
    task.kind = std::string(kindName(*kind));
    task.request = body->dump();
    task.fingerprint = fingerprint;
    task.deadline = deadline;
    bool created = false;
    {
      std::lock_guard lock(api.journalMutex_);
      task = api.journal_.accept(task, created);
    }
    // accept returns the row stored under the key. When it did not create one, that row may be
    // another request's, so its fingerprint is checked again.
    if (!created && task.fingerprint != fingerprint)
      return sendError(res, 422, "key-reused", "this Idempotency-Key was used for another request");
    api.supervisor_.wake(name);
    answer(res, task, waitMs);
  }

  static std::optional<int> parseWait(const std::string& text) {
    // At most 9 digits, so stoi stays within int: the largest is 999,999,999. "0" is valid and
    // means no waiting, because the wait loop's deadline is already reached.
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    return std::stoi(text);
  }

  // The task as it stands, after waiting up to `waitMs` for it to end.
  void answer(httplib::Response& res, TaskRow task, std::optional<int> waitMs) {
    if (waitMs && !state::isFinal(task.state)) {
      // The wait is capped at maxWaitMs: a request asking for more waits only that long.
      const auto until = std::chrono::steady_clock::now() +
                         std::chrono::milliseconds(std::min(*waitMs, api.options_.maxWaitMs));
      // The journal mutex is taken only after waitForChange returns, so no lock is held while
      // waiting. If the row can no longer be found, the last copy is answered.
      while (!state::isFinal(task.state) && std::chrono::steady_clock::now() < until) {
        api.supervisor_.waitForChange(until);
        std::lock_guard lock(api.journalMutex_);
        if (auto fresh = api.journal_.find(task.key)) task = *fresh;
      }
    }
    sendTask(res, task);
  }

  void task(const httplib::Request& req, httplib::Response& res) {
    const std::string key = req.matches[1];
    std::optional<TaskRow> found;
    {
      std::lock_guard lock(api.journalMutex_);
      found = api.journal_.find(key);
    }
    // An unknown key answers 404 before the wait parameter is checked.
    if (!found) return sendError(res, 404, "unknown-task", "no task under this key");
    std::optional<int> waitMs;
    if (req.has_param("wait")) {
      waitMs = parseWait(req.get_param_value("wait"));
      if (!waitMs) return sendError(res, 400, "invalid-wait", "wait is a number of milliseconds");
    }
    answer(res, *found, waitMs);
  }

  void openApi(const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(documents::kOpenApi), "application/json");
  }

  void receiptSchema(const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(documents::kReceiptSchema), "application/schema+json");
  }

  // ---- the journal for the back office ----------------------------------------------------------

  void receipts(const httplib::Request& req, httplib::Response& res) {
    // Without bounds, the range spans every date the pattern allows.
    std::string from = req.has_param("from") ? req.get_param_value("from") : "0000-01-01";
    std::string to = req.has_param("to") ? req.get_param_value("to") : "9999-12-31";
    if (!std::regex_match(from, kIsoDateOrTime))
      return sendError(res, 400, "invalid-value", "from is a date or a UTC time", "from");
    if (!std::regex_match(to, kIsoDateOrTime))
      return sendError(res, 400, "invalid-value", "to is a date or a UTC time", "to");
    // "2026-12-13" becomes "2026-12-13T99", a bound past that day's times as the pattern writes
    // them.
    if (to.size() == 10) to += "T99";  // a date includes its whole day
    const std::string printer = req.has_param("printer") ? req.get_param_value("printer") : "";
    if (!printer.empty() && !api.supervisor_.has(printer))
      return sendError(res, 404, "unknown-printer", "no printer of that name", "printer");
    std::vector<TaskRow> rows;
    {
      std::lock_guard lock(api.journalMutex_);
      rows = api.journal_.receipts(from, to, printer);
    }
    // Any Accept that mentions text/csv gets CSV; every other request gets JSON.
    if (req.get_header_value("Accept").find("text/csv") != std::string::npos) {
      std::ostringstream csv;
      // Lines end in CRLF. Only key and printer pass through csvField; the other columns are
      // written as they are.
      csv << "key,printer,state,document_number,total,date,time,created_at,updated_at\r\n";
      for (const auto& t : rows)
        csv << csvField(t.key) << ',' << csvField(t.printer) << ',' << t.state << ','
            << resultText(t.result, "document_number") << ',' << resultText(t.result, "total")
            << ',' << resultText(t.result, "date") << ',' << resultText(t.result, "time") << ','
            << t.createdAt << ',' << t.updatedAt << "\r\n";
      res.status = 200;
      res.set_content(csv.str(), "text/csv; charset=utf-8");
      return;
    }
    json list = json::array();
    for (const auto& t : rows) {
      json receipt = taskJson(t);
      // Parsed without exceptions: a stored request that cannot be parsed becomes nlohmann's
      // discarded value instead of failing the whole list.
      receipt["request"] = json::parse(t.request, nullptr, false);
      list.push_back(std::move(receipt));
    }
    sendJson(res, 200, {{"receipts", list}});
  }
};

HttpApi::HttpApi(HttpOptions options, Journal& journal, std::mutex& journalMutex,
                 Supervisor& supervisor)
    : options_(std::move(options)),
      journal_(journal),
      journalMutex_(journalMutex),
      supervisor_(supervisor),
      page_(journal, journalMutex, supervisor) {}

Admission HttpApi::install(httplib::Server& server) {
  // The shared Impl lives as long as the handlers that copied the pointer, so it outlives this
  // call.
  auto impl = std::make_shared<Impl>(Impl{*this});
  server.set_payload_max_length(options_.maxBody);
  server.set_read_timeout(options_.readTimeoutSeconds, 0);
  server.set_write_timeout(options_.readTimeoutSeconds, 0);
  // The same 5 s that bounds how long an idle connection holds a refusal thread in
  // ConnectionLimit.
  server.set_keep_alive_timeout(5);
  // The library writes an answer's headers and body separately; with Nagle's algorithm the body
  // waits for the client's delayed acknowledgement of the headers (up to 40 ms on Linux).
  server.set_tcp_nodelay(true);
  server.set_pre_routing_handler([impl](const httplib::Request& req, httplib::Response& res) {
    return impl->preRouting(req, res);
  });
  // Errors that the library answers itself (no route, body too large) get the error body too.
  server.set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        // On a refusal thread, every error answer becomes the refusal. A 503 that refuseOverLimit
        // already set is left alone, so its content provider is not set twice.
        if (ConnectionLimit::overLimit()) {  // a POST to no route, or one too large
          if (res.status != 503) refuseOverLimit(res);
          return httplib::Server::HandlerResponse::Handled;
        }
        // A body set by a handler is kept. Only the library's own empty error answers get the JSON
        // error shape.
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        switch (res.status) {
          case 413:
            sendError(res, 413, "too-large", "the body is larger than 64 KiB");
            break;
          case 404:
            sendError(res, 404, "not-found", "no such route");
            break;
          case 405:
            sendError(res, 405, "method-not-allowed", "this route does not take that method");
            break;
          default:
            sendError(res, res.status, "bad-request", "the request could not be read");
        }
        return httplib::Server::HandlerResponse::Handled;
      }));
  // Every route, each behind the same checks.
  const auto route = [impl](void (Impl::*handler)(const httplib::Request&, httplib::Response&)) {
    return [impl, handler](const httplib::Request& req, httplib::Response& res) {
      if (impl->admit(req, res)) ((*impl).*handler)(req, res);
    };
  };
  server.Get("/v1/printers", route(&Impl::printers));
  server.Get(R"(/v1/printers/([A-Za-z0-9_-]+))", route(&Impl::printer));
  server.Post(R"(/v1/printers/([^/]+)/([a-z-]+))", route(&Impl::submit));
  server.Get(R"(/v1/tasks/([^/]+))", route(&Impl::task));
  server.Get("/v1/receipts", route(&Impl::receipts));
  server.Get("/v1/openapi.json", route(&Impl::openApi));
  server.Get("/v1/receipt.schema.json", route(&Impl::receiptSchema));
  // The shop's page and the routes it lives on, behind the same checks.
  const Admission admit = [impl](const httplib::Request& req, httplib::Response& res) {
    return impl->admit(req, res);
  };
  page_.install(server, admit);
  installWebPage(server, admit);
  return admit;
}

}  // namespace varekd
