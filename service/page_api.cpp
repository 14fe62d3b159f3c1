// SPDX-License-Identifier: LGPL-2.1-or-later
#include "page_api.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <regex>

#include "http_api.h"
#include "journal.h"
#include "requests.h"
#include "supervisor.h"

namespace varekd {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// An event stream holds a server thread for as long as the page is open: a few tabs are
// welcome, but they may not take the threads the point-of-sale clients need.
constexpr int kMaxStreams = 6;
constexpr auto kStreamTick = std::chrono::seconds(1);  // how soon a change is seen at most
// A comment this often when nothing changed: it tells the page the stream is alive, and a write
// is how the server finds a page that went away (and frees its thread).
constexpr auto kKeepAlive = std::chrono::seconds(10);
constexpr size_t kMaxListedTasks = 1000;
constexpr size_t kMaxNameLength = 64;

const std::regex kActionKeyPattern("^[A-Za-z0-9._:@+=-]{1,128}$");

std::string sseEvent(const char* name, const json& data) {
  return std::string("event: ") + name + "\ndata: " + data.dump() + "\n\n";
}

// The name a person gives for the journal: printable, short.
bool validName(const std::string& name) {
  if (name.empty() || name.size() > kMaxNameLength * 4) return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

}  // namespace

struct PageApi::Impl {
  PageApi& page;

  struct Stream {
    json printers;
    int64_t record = -1;
    bool started = false;
    Clock::time_point lastSent = Clock::now();
  };

  void events(const httplib::Request&, httplib::Response& res) {
    if (++page.streams_ > kMaxStreams) {
      --page.streams_;
      return sendError(res, 503, "too-many-streams",
                       "too many pages are following the service; try again later");
    }
    auto stream = std::make_shared<Stream>();
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, stream](size_t, httplib::DataSink& sink) { return nextEvents(*stream, sink); },
        [this](bool) { --page.streams_; });
  }

  // Called by the server again and again while the client reads; waits up to a tick for a change
  // and writes what changed. The server ends the stream when it stops or the client goes.
  bool nextEvents(Stream& stream, httplib::DataSink& sink) {
    std::string out;
    if (!stream.started) {
      out = "retry: 3000\n\n";
      stream.started = true;
    } else {
      page.supervisor_.waitForChange(Clock::now() + kStreamTick);
    }
    json printers = printersBody(page.journal_, page.journalMutex_, page.supervisor_);
    int64_t record = 0;
    {
      std::lock_guard lock(page.journalMutex_);
      record = page.journal_.lastRecord();
    }
    if (printers != stream.printers) {
      out += sseEvent("printers", printers);
      stream.printers = std::move(printers);
    }
    if (record != stream.record) {
      out += sseEvent("journal", {{"record", record}});
      stream.record = record;
    }
    const auto now = Clock::now();
    if (out.empty() && now - stream.lastSent >= kKeepAlive) out = ": keep-alive\n\n";
    if (out.empty()) return true;
    stream.lastSent = now;
    return sink.write(out.data(), out.size());
  }

  void tasks(const httplib::Request& req, httplib::Response& res) {
    const std::string printer = req.has_param("printer") ? req.get_param_value("printer") : "";
    if (!printer.empty() && !page.supervisor_.has(printer))
      return sendError(res, 404, "unknown-printer", "no printer of that name", "printer");
    std::vector<TaskRow> rows;
    for (const auto& p : page.supervisor_.printers()) {
      if (!printer.empty() && p.name != printer) continue;
      std::lock_guard lock(page.journalMutex_);
      auto more = page.journal_.unsettledTasks(p.name, kMaxListedTasks);
      rows.insert(rows.end(), more.begin(), more.end());
    }
    std::sort(rows.begin(), rows.end(),
              [](const TaskRow& a, const TaskRow& b) { return a.seq < b.seq; });
    if (rows.size() > kMaxListedTasks) rows.resize(kMaxListedTasks);
    json list = json::array();
    for (const auto& t : rows) list.push_back(taskJson(t));
    sendJson(res, 200, {{"tasks", list}});
  }

  // Retry or dismiss of a task that needs attention: a person looked at the printer and decided.
  // The journal records the decision, who made it (the name given, and the address the request
  // came from) and when, before anything else happens.
  void act(const httplib::Request& req, httplib::Response& res, bool retry) {
    const std::string key = req.matches[1];
    const std::string actionKey = req.get_header_value("Idempotency-Key");
    if (actionKey.empty())
      return sendError(res, 400, "missing-key", "an Idempotency-Key header is required");
    if (!std::regex_match(actionKey, kActionKeyPattern))
      return sendError(
          res, 400, "invalid-key",
          "an Idempotency-Key is 1 to 128 of the characters A-Z a-z 0-9 . _ : @ + = -");
    if (req.get_header_value("Content-Type").rfind("application/json", 0) != 0)
      return sendError(res, 415, "not-json",
                       "the body must be JSON (Content-Type: application/json)");
    const auto body = parseJsonBody(req.body);
    if (!body || !body->is_object())
      return sendError(res, 415, "not-json", "the body is not a JSON object");
    const auto by = body->find("by");
    if (by == body->end() || !by->is_string() || !validName(by->get<std::string>()))
      return sendError(res, 400, "invalid-value",
                       "say who decides: 'by' is a name of 1 to 64 printable characters", "/by");
    const char* event = retry ? "retried" : "dismissed";
    std::unique_lock lock(page.journalMutex_);
    auto task = page.journal_.find(key);
    if (!task) return sendError(res, 404, "unknown-task", "no task under this key");
    // The same request again (its answer was lost): the task as it stands now.
    if (const auto last = page.journal_.lastRecordOf(key, event);
        last && last->value(json::json_pointer("/details/action_key"), "") == actionKey)
      return sendJson(res, 200, taskJson(*task));
    if (task->state != state::kNeedsAttention || task->result.contains("dismissed"))
      return sendError(
          res, 409, "not-needing-attention",
          "only a task that needs attention can be retried or dismissed; this one is " +
              task->state + (task->result.contains("dismissed") ? ", dismissed" : ""));
    const json who = {{"by", by->get<std::string>()},
                      {"from", req.remote_addr},
                      {"at", utcNow()},
                      {"action_key", actionKey}};
    if (retry) {
      json details = who;
      details["previous_result"] = task->result;
      task->state = state::kQueued;
      task->phase = phase::kNone;
      task->reason.clear();
      task->counterBefore.reset();
      task->result = json::object();
      page.journal_.update(*task, event, details);
    } else {
      task->result["dismissed"] = who;
      page.journal_.update(*task, event, who);
    }
    const auto stored = page.journal_.find(key);
    lock.unlock();
    if (retry) page.supervisor_.wake(task->printer);
    sendJson(res, 200, taskJson(*stored));
  }
};

void PageApi::install(httplib::Server& server, const Admission& admit) {
  auto impl = std::make_shared<Impl>(Impl{*this});
  const auto route = [impl, admit](auto handler) {
    return [impl, admit, handler](const httplib::Request& req, httplib::Response& res) {
      if (admit(req, res)) handler(*impl, req, res);
    };
  };
  server.Get("/v1/events",
             route([](Impl& page, const auto& req, auto& res) { page.events(req, res); }));
  server.Get("/v1/tasks",
             route([](Impl& page, const auto& req, auto& res) { page.tasks(req, res); }));
  server.Post(R"(/v1/tasks/([^/]+)/retry)",
              route([](Impl& page, const auto& req, auto& res) { page.act(req, res, true); }));
  server.Post(R"(/v1/tasks/([^/]+)/dismiss)",
              route([](Impl& page, const auto& req, auto& res) { page.act(req, res, false); }));
}

}  // namespace varekd
