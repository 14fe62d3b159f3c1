// varek counters [SELECTOR...] and varek last-document: the printer's counters
// and registers, and what they say about the last document.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tool.h"

namespace varek::tool {

namespace {

constexpr int kLastDocumentSelector = 2;
constexpr int kRegisterTableSelector = 12;
// Bit of the first status-flags integer that the virtual printer sets while a
// document is open. What the bits mean is the device's; a real printer's
// manual is the authority.
constexpr int kDocumentOpenFlag = 0x01;

enum class Kind { Integer, Amount };

// How many values each selector carries and of which kind.
struct Selector {
  int count;
  Kind kind;
};

Selector selectorShape(int type) {
  switch (type) {
    case 1:
    case 2:
      return {1, Kind::Integer};
    case 4:
    case 6:
      return {16, Kind::Integer};
    case 7:
      return {6, Kind::Integer};
    case 8:
    case 9:
      return {4, Kind::Amount};
    case 10:
    case 11:
      return {6, Kind::Amount};
    default:  // 3, 5, 13, 14
      return {16, Kind::Amount};
  }
}

// An amount in the library's fixed point (amount decimal places) as text.
std::string amountText(int value) {
  const int places = getAmountDecimalPlaces();
  int scale = 1;
  for (int i = 0; i < places; ++i) scale *= 10;
  const long long magnitude = std::llabs(static_cast<long long>(value));
  char text[48];
  if (places == 0) {
    std::snprintf(text, sizeof text, "%d", value);
  } else {
    std::snprintf(text, sizeof text, "%s%lld.%0*lld", value < 0 ? "-" : "", magnitude / scale,
                  places, magnitude % scale);
  }
  return text;
}

std::string joinValues(const json& values) {
  std::string text;
  for (const auto& v : values)
    text += (text.empty() ? "" : " ") + (v.is_string() ? v.get<std::string>() : v.dump());
  return text;
}

// Selector 12 is read raw: its parsed form also appends the table's title to
// the exchange log in the current directory, a file the tool must not leave
// in a technician's working directory.
bool readRegisterTable(Device& device, Output& out, json& all) {
  const ReplyRecord reply =
      device.check("libGetCountersAndRegisters(12)", libGetCountersAndRegisters(12));
  auto fields = replyFields(reply);
  if (reply.result == VAREK_OK && fields.size() != 14) {
    out.error("counters 12: the reply holds " + std::to_string(fields.size()) +
              " fields instead of 14");
    return false;
  }
  if (reply.result != VAREK_OK) {
    out.error("counters 12: " + describeResult(reply.result));
    return false;
  }
  json pairs = json::array();
  std::string text;
  for (size_t i = 2; i + 1 < fields.size(); i += 2) {
    pairs.push_back({{"number", std::atoll(fields[i].c_str())}, {"amount", fields[i + 1]}});
    text += (text.empty() ? "" : ", ") + fields[i] + ": " + fields[i + 1];
  }
  all["12"] = {{"title", fields[1]}, {"entries", pairs}};
  out.text("    12: " + fields[1] + ": " + text);
  return true;
}

bool readCounters(Device& device, Output& out, int type, json& all) {
  if (type == kRegisterTableSelector) return readRegisterTable(device, out, all);
  int values[VAREK_COUNTER_VALUES_SIZE] = {};
  const std::string call = "getCountersAndRegisters(" + std::to_string(type) + ")";
  if (!device.succeeded(call, getCountersAndRegisters(type, values))) return false;
  const Selector shape = selectorShape(type);
  json list = json::array();
  for (int i = 0; i < shape.count; ++i) {
    if (shape.kind == Kind::Amount) {
      list.push_back(amountText(values[i]));
    } else {
      list.push_back(values[i]);
    }
  }
  all[std::to_string(type)] = list;
  out.text("    " + std::to_string(type) + (shape.kind == Kind::Amount ? " (amounts): " : ": ") +
           joinValues(list));
  return true;
}

int runCounters(Device& device, Output& out, std::vector<int> selectors) {
  if (selectors.empty()) {
    for (int type = VAREK_COUNTER_TYPE_MIN; type <= VAREK_COUNTER_TYPE_MAX; ++type)
      selectors.push_back(type);
  }
  json all = json::object();
  bool ok = true;
  for (int type : selectors) ok = readCounters(device, out, type, all) && ok;
  out.data()["counters"] = all;
  return ok ? kExitOk : kExitDevice;
}

// Selector 2 holds the number of the last document the printer registered (0 before the
// first); a document still open has no number yet.
std::string lastDocumentVerdict(bool open, int lastRegistered) {
  if (open) return "  A document is still open: it was not closed (close or cancel it).";
  if (lastRegistered == 0) return "  No document is open; no document registered yet.";
  return "  No document is open: document " + std::to_string(lastRegistered) +
         " was the last one the printer registered.";
}

int runLastDocument(Device& device, Output& out) {
  int values[VAREK_COUNTER_VALUES_SIZE] = {};
  if (!device.succeeded("getCountersAndRegisters(2)",
                        getCountersAndRegisters(kLastDocumentSelector, values))) {
    return kExitDevice;
  }
  out.value("lastDocumentNumber", values[0],
            "last registered document (counters selector 2; 0: none yet)");
  int flags1 = 0, flags2 = 0, flags3 = 0;
  if (!device.succeeded("getStatusFlags()", getStatusFlags(&flags1, &flags2, &flags3)))
    return kExitDevice;
  out.value("statusFlags", json::array({flags1, flags2, flags3}), "status flags");
  const bool open = (flags1 & kDocumentOpenFlag) != 0;
  out.value("documentOpen", open,
            "document open (bit 0x01 of the first status flag, as the virtual printer sets it; "
            "the meaning of the flags is the device's)");
  out.text(lastDocumentVerdict(open, values[0]));
  return kExitOk;
}

}  // namespace

void addCounterCommands(CLI::App& app, Tool& tool) {
  auto* counters =
      app.add_subcommand("counters", "read counters and registers (all 14 by default)");
  static std::vector<int> selectors;
  counters->add_option("SELECTOR", selectors, "counter or register type, 1 to 14")
      ->check(CLI::Range(VAREK_COUNTER_TYPE_MIN, VAREK_COUNTER_TYPE_MAX));
  tool.onDevice(counters, "counters",
                [](Device& device, Output& out) { return runCounters(device, out, selectors); });

  tool.onDevice(app.add_subcommand("last-document",
                                   "the last document's number and whether one is still open"),
                "last-document", runLastDocument);
}

}  // namespace varek::tool
