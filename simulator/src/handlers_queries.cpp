// SPDX-License-Identifier: LGPL-2.1-or-later
// Device information queries (0x00-0x06, 0x13, 0x81) and the counters and registers (0x01).
#include "handlers.h"

namespace varek::sim {

namespace {

// Each of the three status words becomes one decimal reply field, in index order.
std::vector<std::string> threeInts(const std::array<int, 3>& values) {
  return {std::to_string(values[0]), std::to_string(values[1]), std::to_string(values[2])};
}

// A selector answered from a table: the selector, then its text.
Handler selectorLookup(const std::map<int, std::string>& table) {
  // The map is captured by reference, so each request reads the map as it stands at that moment,
  // and the map must outlive the handler table.
  return [&table](const Request& request) {
    auto selector = intField(request, 0);
    if (!selector) return refuse(errors::kBadFieldValue);
    auto found = table.find(static_cast<int>(*selector));
    if (found == table.end()) return refuse(errors::kBadFieldValue);
    // The reply echoes the selector as the client sent it rather than re-formatting the parsed
    // number.
    return ok({request.fields[0], found->second});
  };
}

std::string counterValue(const CounterSet& set, std::size_t index) {
  // Amount sets format every value as an amount; register tables alternate, so values {3, 1500}
  // give "3" and then formatAmount(1500).
  bool amount = set.kind == CounterSet::Kind::Amount ||
                (set.kind == CounterSet::Kind::RegisterTable && index % 2 == 1);
  return amount ? formatAmount(set.values[index]) : std::to_string(set.values[index]);
}

Reply counters(const DeviceInfo& device, const Request& request) {
  auto selector = intField(request, 0);
  if (!selector || *selector < 1 || *selector > 14) return refuse(errors::kBadFieldValue);
  // The counters are indexed by the selector itself, so slot 0 is never read and the container
  // must reach index 14.
  const CounterSet& set = device.counters[static_cast<std::size_t>(*selector)];
  std::vector<std::string> fields{request.fields[0]};
  // Only register tables put their caption text between the echoed selector and the values.
  if (set.kind == CounterSet::Kind::RegisterTable) fields.push_back(set.text);
  for (std::size_t i = 0; i < set.values.size(); ++i) fields.push_back(counterValue(set, i));
  return ok(std::move(fields));
}

// The status flags: what the model holds, with the open document, the paper, the cover and the
// open shift.
std::array<int, 3> statusFlags(const RegisterModel& model) {
  std::array<int, 3> flags = model.device.statusFlags;
  // Live state can only add bits to word 0; a bit already set in the stored flags stays set even
  // when the state behind it is false.
  if (model.document.open) flags[0] |= status::kDocumentOpen;
  if (model.device.paperOut) flags[0] |= status::kPaperOut;
  if (model.device.coverOpen) flags[0] |= status::kCoverOpen;
  if (model.shift.open) flags[0] |= status::kShiftOpen;
  return flags;
}

std::array<int, 3> printerStatus(const DeviceInfo& device) {
  std::array<int, 3> values = device.printerStatus;
  // Paper out and cover open force words 0 and 1 to 1; otherwise the stored words pass through
  // unchanged.
  if (device.paperOut) values[0] = 1;
  if (device.coverOpen) values[1] = 1;
  return values;
}

}  // namespace

void registerQueryHandlers(HandlerTable& table, DeviceContext& ctx) {
  DeviceInfo& device = ctx.model.device;
  const RegisterModel& model = ctx.model;
  table.define(0x00, 0, [&model](const Request&) { return ok(threeInts(statusFlags(model))); });
  table.define(0x01, 1, [&device](const Request& r) { return counters(device, r); });
  table.define(0x02, 1, selectorLookup(device.info));
  table.define(0x03, 1, selectorLookup(device.receiptData));
  table.define(0x04, 0, [&device](const Request&) { return ok(threeInts(printerStatus(device))); });
  table.define(0x05, 1, selectorLookup(device.serviceInfo));
  table.define(0x06, 1, [&device](const Request& r) {
    return ok({r.fields[0], std::to_string(device.lastErrorCode), device.lastErrorText});
  });
  ServiceState& service = ctx.model.service;
  table.define(0x13, 0, [&service](const Request&) { return ok(deviceDateTimeFields(service)); });
  table.define(0x81, 0,
               [&service](const Request&) { return ok({service.drawerOpen ? "1" : "0"}); });
}

}  // namespace varek::sim
