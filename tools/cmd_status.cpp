// SPDX-License-Identifier: LGPL-2.1-or-later
// varek status: every query the printer answers about itself, decoded as far
// as the protocol fixes the replies; the rest is shown as the device's fields.
#include <string>
#include <vector>

#include "tool.h"

namespace varek::tool {

namespace {

// Selector queries are asked from 0 upwards until the device refuses one.
constexpr int kMaxSelectors = 16;

// Collects every query's entry, successful or not, into `queries`, which `runStatus` stores in the
// JSON and then checks for failures.
struct Status {
  Device& device;
  Output& out;
  bool raw;
  json queries = json::array();
  bool failed = false;

  // Asks one query, records it and returns its fields (empty on failure).
  std::vector<std::string> ask(const std::string& call, const std::string& name, int selector,
                               const ReplyRecord& reply) {
    device.check(call, reply.result);
    json entry = {
        {"query", name}, {"result", reply.result}, {"resultText", getResultText(reply.result)}};
    // A selector of -1 leaves the entry without a "selector" key. `libGetExErrorInfo(0)` passes 0,
    // so its entry carries one and counts as a selector query below.
    if (selector >= 0) entry["selector"] = selector;
    std::vector<std::string> fields;
    // A failed query prints no fields and returns an empty vector; with `--raw` its frame is still
    // shown.
    if (reply.result == VAREK_OK) {
      fields = replyFields(reply);
      entry["fields"] = fields;
      out.text("    " + joinFields(fields));
    }
    if (raw) {
      entry["raw"] = printableFrame(reply);
      out.text("    raw: " + printableFrame(reply));
    }
    queries.push_back(entry);
    return fields;
  }

  // A query with a selector, asked for 0, 1, ... until the device refuses one.
  void scan(const std::string& function, const std::string& name, ReplyRecord (*query)(int),
            const std::string& key) {
    json found = json::object();
    // Stops at the first refused selector or after 16. The refused one is still recorded by `ask`,
    // but not in `found`.
    for (int selector = 0; selector < kMaxSelectors; ++selector) {
      const ReplyRecord reply = query(selector);
      auto fields = ask(function + "(" + std::to_string(selector) + ")", name, selector, reply);
      if (reply.result != VAREK_OK) break;
      // Keyed by selector number as text, each value is the second field when there are at least
      // two, otherwise the whole list: fields ["0","ABC"] at selector 0 give found["0"] = "ABC".
      found[std::to_string(selector)] = fields.size() >= 2 ? json(fields[1]) : json(fields);
    }
    out.data()[key] = found;
  }
};

// Gives null unless there are exactly `count` fields, each wholly an integer. "12a" stops parsing
// after 2 of its 3 characters and gives null, and `stoll` throws on an empty or out-of-range
// field.
json integersOrNull(const std::vector<std::string>& fields, size_t count) {
  if (fields.size() != count) return nullptr;
  json values = json::array();
  for (const auto& field : fields) {
    try {
      size_t used = 0;
      long long value = std::stoll(field, &used);
      if (used != field.size()) return nullptr;
      values.push_back(value);
    } catch (const std::exception&) {
      return nullptr;
    }
  }
  return values;
}

int runStatus(Device& device, Output& out, bool raw) {
  Status status{device, out, raw};
  ProgressBar bar("queries");
  // Eight steps: two single queries, three scans, then three more single queries.
  constexpr int kSteps = 8;
  int step = 0;
  bar.show(step, kSteps);

  auto flags = status.ask("libGetStatusFlags()", "status flags", -1, libGetStatusFlags());
  out.value("statusFlags", integersOrNull(flags, 3),
            "status flags (their bits are the device's; see the manual)");
  bar.show(++step, kSteps);
  auto printer = status.ask("libGetPrinterStatus()", "printer status", -1, libGetPrinterStatus());
  out.value("printerStatus", printer, "printer status");
  bar.show(++step, kSteps);
  status.scan("libGetKKTInfo", "device information", libGetKKTInfo, "deviceInfo");
  bar.show(++step, kSteps);
  status.scan("libGetReceiptData", "receipt data", libGetReceiptData, "receiptData");
  bar.show(++step, kSteps);
  status.scan("libGetServiceInfo", "service information", libGetServiceInfo, "serviceInfo");
  bar.show(++step, kSteps);
  auto error = status.ask("libGetExErrorInfo(0)", "extended error", 0, libGetExErrorInfo(0));
  out.value("extendedError", error, "extended error information");
  bar.show(++step, kSteps);
  auto clock = status.ask("libGetVarekDateTime()", "clock", -1, libGetVarekDateTime());
  const std::string clockText = deviceClockText(clock);
  // A clock reply that `deviceClockText` cannot turn into text is stored as null.
  out.value("clock", clockText.empty() ? json(nullptr) : json(clockText), "device clock");
  bar.show(++step, kSteps);
  auto drawer = status.ask("libGetCashDrawerStatus()", "cash drawer", -1, libGetCashDrawerStatus());
  out.value("cashDrawer", integersOrNull(drawer, 1), "cash drawer");
  bar.show(++step, kSteps);
  out.data()["queries"] = status.queries;

  // A refused selector ends a scan and is expected; any other failure is not.
  for (const auto& query : status.queries) {
    // A failed entry with a selector, a refused scan step or the extended-error query, does not
    // fail the command; any other failed query gives `kExitDevice`.
    if (query["result"] != VAREK_OK && !query.contains("selector")) return kExitDevice;
  }
  return kExitOk;
}

}  // namespace

void addStatusCommands(CLI::App& app, Tool& tool) {
  auto* sub = app.add_subcommand("status", "ask the printer every query about itself");
  // Static so that the callback can read the flag after parsing.
  static bool raw = false;
  sub->add_flag("--raw", raw, "also show each raw reply frame");
  tool.onDevice(sub, "status",
                [](Device& device, Output& out) { return runStatus(device, out, raw); });
}

}  // namespace varek::tool
