#include "varek_sim/register_model.h"

#include <cstdlib>

namespace varek::sim {

namespace {

CounterSet zeros(CounterSet::Kind kind, std::size_t count) {
  return CounterSet{kind, std::vector<int64_t>(count, 0), {}};
}

}  // namespace

RegisterModel RegisterModel::factoryDefaults() {
  RegisterModel model;
  auto& d = model.device;
  d.info = {{0, "VAREK-FP"}, {1, "VK00012345"}, {2, "3.1.7"}, {3, "1234567890"}, {4, "RU"}};
  d.receiptData = {{0, "1"}, {1, "0.00"}, {2, "0"}};
  d.serviceInfo = {{0, "0"}, {1, "115200"}, {2, "42"}};

  // A new register: every sum, count and register is zero and moves only when the register
  // does something. Selectors 1 and 2 follow the shift's numbers (see syncShiftCounters).
  using Kind = CounterSet::Kind;
  auto& c = d.counters;
  c[1] = zeros(Kind::Integer, 1);          // shift number
  c[2] = zeros(Kind::Integer, 1);          // number of the last registered document
  c[3] = zeros(Kind::Amount, 16);          // sales by payment type
  c[4] = zeros(Kind::Integer, 16);         // sale counts by payment type
  c[5] = zeros(Kind::Amount, 16);          // returns by payment type
  c[6] = zeros(Kind::Integer, 16);         // return counts by payment type
  c[7] = zeros(Kind::Integer, 6);          // documents by kind
  c[8] = zeros(Kind::Amount, 4);           // cash in
  c[9] = zeros(Kind::Amount, 4);           // cash out
  c[10] = zeros(Kind::Amount, 6);          // taxes on sales
  c[11] = zeros(Kind::Amount, 6);          // taxes on returns
  c[12] = zeros(Kind::RegisterTable, 12);  // 6 pairs of count and sum
  c[12].text = "TAX REGISTERS";
  c[13] = zeros(Kind::Amount, 16);  // department totals, sales
  c[14] = zeros(Kind::Amount, 16);  // department totals, returns
  syncShiftCounters(model);
  return model;
}

void syncShiftCounters(RegisterModel& model) {
  auto& c = model.device.counters;
  c[1] = CounterSet{CounterSet::Kind::Integer, {model.shift.number}, {}};
  c[2] = CounterSet{CounterSet::Kind::Integer, {int64_t{model.shift.documentNumber} - 1}, {}};
}

std::string formatAmount(int64_t hundredths) {
  std::string sign = hundredths < 0 ? "-" : "";
  uint64_t magnitude =
      hundredths < 0 ? 0 - static_cast<uint64_t>(hundredths) : static_cast<uint64_t>(hundredths);
  std::string fraction = std::to_string(magnitude % 100);
  if (fraction.size() < 2) fraction.insert(0, "0");
  return sign + std::to_string(magnitude / 100) + "." + fraction;
}

namespace {
constexpr int64_t kLimit = int64_t{1} << 53;  // far beyond any register figure, far from overflow

bool appendDigit(int64_t& value, char c) {
  if (c < '0' || c > '9' || value > kLimit) return false;
  value = value * 10 + (c - '0');
  return true;
}
}  // namespace

std::optional<int64_t> parseDecimal(std::string_view text, int decimals) {
  bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  auto point = text.find('.');
  std::string_view whole = text.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? "" : text.substr(point + 1);
  if (whole.empty() || decimals < 0 || decimals > 9) return std::nullopt;
  int64_t value = 0;
  for (char c : whole)
    if (!appendDigit(value, c)) return std::nullopt;
  for (int i = 0; i < decimals; ++i) {
    char c =
        static_cast<std::size_t>(i) < fraction.size() ? fraction[static_cast<std::size_t>(i)] : '0';
    if (!appendDigit(value, c)) return std::nullopt;
  }
  for (std::size_t i = static_cast<std::size_t>(decimals); i < fraction.size(); ++i)
    if (fraction[i] < '0' || fraction[i] > '9') return std::nullopt;
  return negative ? -value : value;
}

std::optional<int64_t> parseInteger(std::string_view text) {
  if (text.find('.') != std::string_view::npos) return std::nullopt;
  return parseDecimal(text, 0);
}

}  // namespace varek::sim
