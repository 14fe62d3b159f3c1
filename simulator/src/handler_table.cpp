// SPDX-License-Identifier: LGPL-2.1-or-later
#include <ctime>

#include "handlers.h"

namespace varek::sim {

// fn is moved into a wrapper that checks the field count first, so a handler may index fields
// below minFields without checking. Defining a code again replaces the earlier handler.
void HandlerTable::define(uint8_t code, std::size_t minFields, std::size_t maxFields, Handler fn) {
  handlers_[code] = [minFields, maxFields, fn = std::move(fn)](const Request& request) {
    if (request.fields.size() < minFields || request.fields.size() > maxFields)
      return refuse(errors::kWrongFieldCount);
    return fn(request);
  };
}

// An index past the fields gives nothing rather than failing, so optional trailing fields can be
// read directly.
std::optional<int64_t> intField(const Request& request, std::size_t index) {
  if (index >= request.fields.size()) return std::nullopt;
  return parseInteger(request.fields[index]);
}

std::optional<int64_t> amountField(const Request& request, std::size_t index) {
  if (index >= request.fields.size()) return std::nullopt;
  return parseDecimal(request.fields[index], 2);
}

namespace {
// Pads single digits: 7 becomes "07".
std::string twoDigits(int value) {
  std::string text = std::to_string(value);
  return text.size() < 2 ? "0" + text : text;
}
}  // namespace

std::vector<std::string> deviceDateTimeFields(const ServiceState& service) {
  // The service clock offset's count is added to the current time_t before it is broken into local
  // time with POSIX localtime_r.
  std::time_t now = std::time(nullptr) + static_cast<std::time_t>(service.clockOffset.count());
  std::tm local{};
  localtime_r(&now, &local);
  // tm_mon counts from 0, hence +1; tm_year counts from 1900, and % 100 keeps its last two digits.
  return {twoDigits(local.tm_mday) + twoDigits(local.tm_mon + 1) + twoDigits(local.tm_year % 100),
          twoDigits(local.tm_hour) + twoDigits(local.tm_min) + twoDigits(local.tm_sec)};
}

}  // namespace varek::sim
