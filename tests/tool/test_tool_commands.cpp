// Every subcommand of varek against the virtual printer: the requests it put on
// the line (from the printer's transcript), its exit status and what it said.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tool/tool_runner.h"
#include "varek_sim/virtual_printer.h"

namespace varek::test {
namespace {

// One request the tool should put on the line: its command code and its text fields, which are
// compared exactly and in order with what the printer's transcript recorded.
struct Expected {
  uint8_t code;
  std::vector<std::string> fields;
};

// One row of the table. `args` gets `--port` appended, `requests` must match the transcript
// exactly, and `shown` must occur somewhere in standard output. Each `setup` run gets `--port` and
// `--yes` appended and must exit 0 before the transcript is cleared.
struct Case {
  std::vector<std::string> args;
  std::vector<Expected> requests;
  int exitCode = 0;
  std::string shown;                                 // in standard output (text mode)
  std::vector<std::vector<std::string>> setup = {};  // varek runs before, not checked
};

// Yields answered + 1 requests, because the bound is inclusive: selectorScan(0x03, 3) gives
// selectors "0", "1", "2" and "3", all with the same code.
std::vector<Expected> selectorScan(uint8_t code, int answered) {
  std::vector<Expected> scan;
  for (int s = 0; s <= answered; ++s) scan.push_back({code, {std::to_string(s)}});
  return scan;
}

// The exact sequence `status` must send. It starts with 0x00 and 0x04, then a scan of 0x02 (6
// requests) and scans of 0x03 and 0x05 (4 each), then 0x06 with "0", 0x13 and 0x81: 19 requests in
// all.
std::vector<Expected> statusRequests() {
  std::vector<Expected> all = {{0x00, {}}, {0x04, {}}};
  // The braced list deduces std::pair<int, int>, so the code is narrowed to uint8_t only when it
  // is passed to selectorScan.
  for (auto [code, answered] : {std::pair{0x02, 5}, {0x03, 3}, {0x05, 3}}) {
    auto scan = selectorScan(static_cast<uint8_t>(code), answered);
    all.insert(all.end(), scan.begin(), scan.end());
  }
  all.insert(all.end(), {{0x06, {"0"}}, {0x13, {}}, {0x81, {}}});
  return all;
}

// Plain `counters` must query selectors 1 through 14 with 0x01, one request each in ascending
// order.
std::vector<Expected> allCounters() {
  std::vector<Expected> all;
  for (int type = 1; type <= 14; ++type) all.push_back({0x01, {std::to_string(type)}});
  return all;
}

// Formats the transcript for a failure message, one request per line as the decimal command and
// each field quoted. A request 0x11 with fields 1 and 2 prints as `17: "1" "2"`.
std::string describe(const std::vector<sim::Request>& requests) {
  std::string text;
  for (const auto& r : requests) {
    text += "\n  " + std::to_string(r.command) + ":";
    for (const auto& f : r.fields) text += " \"" + f + "\"";
  }
  return text;
}

// A function-local static, built on the first call, so the request builders above run only once
// however often the table is read.
const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {{"status"}, statusRequests(), 0, "device clock: 20"},
      {{"clock", "show"}, {{0x13, {}}}, 0, "device clock: 20"},
      {{"clock", "set", "2026-03-05", "14:05:30"},
       {{0x14, {"050326", "140530"}}},
       0,
       "clock set to: 2026-03-05 14:05:30"},
      {{"counters"}, allCounters(), 0, "12: TAX REGISTERS"},
      {{"counters", "3", "7"}, {{0x01, {"3"}}, {0x01, {"7"}}}, 0, "3 (amounts): 0.00"},
      {{"last-document"}, {{0x01, {"2"}}, {0x00, {}}}, 0, "no document registered yet"},
      {{"report", "x", "Anna"}, {{0x20, {"Anna"}}}, 0, "libPrintXReport(\"Anna\")"},
      {{"report", "z", "--yes"}, {{0x21, {""}}}, 1, "64 device error 64 (0x40)"},
      {{"report", "fiscal", "--shifts", "1-2", "--full"},
       {{0x61, {"1", "1", "2", ""}}},
       0,
       "-> 0 success"},
      {{"report", "fiscal", "--dates", "2026-01-01", "2026-12-31"},
       {{0x62, {"0", "010126", "311226", ""}}},
       0,
       "-> 0 success"},
      {{"report", "copy-z"}, {{0xA1, {}}}, 1, "66 device error 66 (0x42)"},
      {{"report", "copy-fiscalization"}, {{0xA3, {}}}, 1, "(0x43)"},
      {{"shift", "emergency-close", "--yes"},
       {{0xA0, {}}},
       0,
       "-> 0 success",
       {{"print", "open the shift"}}},
      {{"fiscalize", "A", "B", "C", "D", "--yes"}, {{0x60, {"A", "B", "C", "D"}}}, 0, "success"},
      {{"ect", "activate", "--yes"}, {{0x70, {}}}, 0, "-> 0 success"},
      {{"ect", "close-archive", "--yes"},
       {{0x71, {}}},
       0,
       "-> 0 success",
       {{"ect", "activate", "--yes"}}},
      {{"ect", "print-shift", "1"}, {{0x72, {"1"}}}, 1, "(0x45)"},
      {{"ect", "print-document", "7"}, {{0x73, {"7"}}}, 1, "(0x45)"},
      {{"ect", "report", "--shifts", "1-3", "--full"}, {{0x74, {"1", "1", "3"}}}, 1, "(0x45)"},
      {{"ect", "report", "--dates", "2026-01-01", "2026-01-31"},
       {{0x75, {"0", "010126", "310126"}}},
       1,
       "(0x45)"},
      {{"ect", "report", "--shift", "2"}, {{0x77, {"2"}}}, 1, "(0x45)"},
      {{"ect", "report", "--activation"}, {{0x76, {}}}, 1, "(0x45)"},
      {{"ect", "info", "13", "1", "2"}, {{0x78, {"13", "1", "2"}}}, 0, "reply fields"},
      {{"ect", "info", "0"}, {{0x78, {"0"}}}, 0, "reply fields"},
      {{"drawer", "open"}, {{0x80, {"0"}}}, 0, "-> 0 success"},
      {{"drawer", "status"}, {{0x81, {}}}, 0, "cash drawer status (device's value): 0"},
      {{"beep", "3"}, {{0x82, {"3"}}}, 0, "-> 0 success"},
      {{"settings", "get", "1", "2"}, {{0x11, {"1", "2"}}}, 0, "value: 0"},
      {{"settings", "set", "1", "2", "abc", "--yes"}, {{0x12, {"1", "2", "abc"}}}, 0, "success"},
      {{"memory", "read", "6", "0", "5"}, {{0x91, {"6", "0", "5"}}}, 0, " 04 00 10 00 00"},
      {{"memory", "read", "4", "0x1000", "100"},
       {{0x91, {"4", "4096", "64"}}, {0x91, {"4", "4160", "36"}}},
       0,
       "00001060 "},
      {{"print", "Hello", "World"},
       {{0x30, {"5", "1", "", "0"}},
        {0x40, {"Hello", "0"}},
        {0x40, {"World", "0"}},
        {0x31, {"0"}},
        {0x34, {}}},
       0,
       "close reply fields"},
      {{"cut"}, {{0x34, {}}}, 0, "libCutDocument()"},
      {{"logo", "delete"}, {{0x16, {}}}, 0, "libDeleteLogo()"},
      {{"logo", "save", "varek-commands-test.bmp"},
       {{0x91, {"6", "0", "64"}}, {0x91, {"4", "4096", "2"}}},
       0,
       "logo written to: varek-commands-test.bmp"},
      {{"raw", "0x9A", "--yes"}, {{0x9A, {}}}, 0, "raw: "},
      {{"raw", "17", "1", "2", "--yes"},
       {{0x11, {"1", "2"}}},
       0,
       "reply fields: [\"1\",\"2\",\"0\"]"},
      {{"cancel"}, {{0x32, {}}}, 1, "49 device error 49 (0x31)"},
      {{"start"}, {{0x10, {}}}, 0, "start of work at"},
  };
  return table;
}

// Each row gets its own freshly started virtual printer, so state left by one subcommand cannot
// change the replies another row sees.
TEST(ToolCommands, EachSubcommandSendsItsRequestsAndReportsTheOutcome) {
  for (const Case& c : cases()) {
    sim::VirtualPrinter printer;
    printer.start();
    const std::string port = printer.portPath();
    std::string name;
    for (const auto& a : c.args) name += a + " ";
    // `setup` is a copy, so appending `--port` and `--yes` leaves the table untouched. A failing
    // setup stops the whole test through ASSERT, not just the row.
    for (auto setup : c.setup) {
      setup.insert(setup.end(), {"--port", port, "--yes"});
      ASSERT_EQ(runTool(setup).exitCode, 0) << name;
    }
    // Only what the subcommand under test sends is compared; requests from setup runs are dropped
    // here.
    printer.clearTranscript();
    auto args = c.args;
    args.insert(args.end(), {"--port", port});
    const ToolRun run = runTool(args);
    EXPECT_EQ(run.exitCode, c.exitCode) << name << run.out << run.err;
    // A substring match, so each row pins only the part of the output it names.
    EXPECT_NE(run.out.find(c.shown), std::string::npos) << name << "\n" << run.out;
    // Any row that expects a failure also requires some explanation on standard error.
    if (c.exitCode != 0) {
      EXPECT_FALSE(run.err.empty()) << name;
    }

    const auto requests = printer.requests();
    // Sizes are compared first, then each request's code and field list in order. The loop stops
    // at the first mismatch.
    bool same = requests.size() == c.requests.size();
    for (size_t i = 0; same && i < requests.size(); ++i) {
      same =
          requests[i].command == c.requests[i].code && requests[i].fields == c.requests[i].fields;
    }
    // start sends the host's clock, which the table cannot know: the code and count suffice.
    if (c.args[0] == "start") same = requests.size() == 1 && requests[0].command == 0x10;
    // On a mismatch the whole transcript is printed through describe, not just the first differing
    // request.
    EXPECT_TRUE(same) << name << "sent:" << describe(requests);
  }
}

// Checks bytes instead of requests: `feed 3` must put exactly three '\n' bytes on the line and
// nothing else. The printer gets up to five seconds to receive them before the exact comparison.
TEST(ToolCommands, FeedSendsBareLineFeeds) {
  sim::VirtualPrinter printer;
  printer.start();
  const ToolRun run = runTool({"feed", "3", "--port", printer.portPath()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  ASSERT_TRUE(printer.waitForReceived(3, std::chrono::seconds(5)));
  EXPECT_EQ(printer.received(), std::vector<uint8_t>(3, '\n'));
}

// One printer serves every call here. The lambda appends `--port` and `--json`, requires exit 0
// and parses standard output whole, so any text outside the document makes parse throw and the
// test fail.
TEST(ToolCommands, JsonOutputParsesAndCarriesTheDecodedValues) {
  sim::VirtualPrinter printer;
  printer.start();
  const std::string port = printer.portPath();
  auto json = [&](std::vector<std::string> args) {
    args.insert(args.end(), {"--port", port, "--json"});
    const ToolRun run = runTool(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return nlohmann::json::parse(run.out);
  };
  // With `--raw` each query keeps its raw reply, and the first one must begin with the literal
  // text "<STX>".
  auto status = json({"status", "--raw"});
  EXPECT_EQ(status["deviceInfo"]["0"], "VAREK-FP");
  EXPECT_EQ(status["statusFlags"], nlohmann::json::array({0, 0, 0}));
  EXPECT_EQ(status["queries"][0]["raw"].get<std::string>().substr(0, 5), "<STX>");
  EXPECT_EQ(status["ok"], true);

  // The shape of each entry depends on the selector: 1 is a one-element array, 3 is sixteen amount
  // strings and 12 is an object with a title and six entries.
  auto counters = json({"counters", "1", "3", "12"});
  EXPECT_EQ(counters["counters"]["1"], nlohmann::json::array({1}));
  EXPECT_EQ(counters["counters"]["3"].size(), 16u);
  EXPECT_EQ(counters["counters"]["3"][0], "0.00");
  EXPECT_EQ(counters["counters"]["12"]["title"], "TAX REGISTERS");
  EXPECT_EQ(counters["counters"]["12"]["entries"].size(), 6u);

  auto memory = json({"memory", "read", "6", "0", "5"});
  EXPECT_EQ(memory["hex"], "0400100000");

  auto last = json({"last-document"});
  EXPECT_EQ(last["documentOpen"], false);
  EXPECT_EQ(last["lastDocumentNumber"], 0) << "a new register has registered nothing";
  EXPECT_EQ(last["calls"][0]["resultText"], "success");

  // A device refusal: the result code with its text, and the error.
  const ToolRun refused = runTool({"cancel", "--port", port, "--json"});
  // A refusal exits with 1, yet standard output must still hold a parseable document, with `ok`
  // false.
  EXPECT_EQ(refused.exitCode, 1);
  auto cancel = nlohmann::json::parse(refused.out);
  EXPECT_EQ(cancel["calls"][0]["result"], 0x31);
  EXPECT_EQ(cancel["calls"][0]["resultText"], "device error 49");
  EXPECT_EQ(cancel["ok"], false);
  EXPECT_NE(refused.err.find("49 device error 49 (0x31)"), std::string::npos) << refused.err;
}

// With the Silence fault the printer never answers. The tool must stop after one request instead
// of trying the rest of `status`. Its error must name the result code and text, the port with the
// baud given, and the options to check.
TEST(ToolCommands, TimeOutEndsTheSubcommandAfterTheFirstRequest) {
  sim::VirtualPrinter printer;
  printer.start();
  printer.pushFault(sim::Fault::Silence());
  const ToolRun run = runTool({"status", "--port", printer.portPath(), "--baud", "9600"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(printer.requestCount(), 1u);
  EXPECT_NE(run.err.find("1009 no complete reply within 10 seconds"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(printer.portPath() + " at 9600 baud"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("--port, --baud"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace varek::test
