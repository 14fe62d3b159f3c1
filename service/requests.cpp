// SPDX-License-Identifier: LGPL-2.1-or-later
// Every rule here has its counterpart in docs/receipt.schema.json (types, ranges, decimals, the
// code page, lengths, unknown members); what a schema cannot say is checked here only: that the
// items, discounts and surcharges make the declared total, and that the payments settle it the
// way the register takes them.
#include "requests.h"

#include <array>
#include <charconv>
#include <set>

#include "text_encoding.h"

namespace varekd {

namespace {

using nlohmann::json;

// A thrown carrier for the first rule broken. Only parseTaskRequest catches it, so parsing stops
// at the first refusal, together with its JSON Pointer.
struct Refused {
  RequestError error;
};

// Never returns. Each check can therefore be a single line that throws.
[[noreturn]] void refuse(std::string error, std::string message, std::string field) {
  throw Refused{{std::move(error), std::move(message), std::move(field)}};
}

// Appends one member name to a JSON Pointer, escaping '~' as "~0" and '/' as "~1". Working per
// character keeps a '~' that came from '/' from being escaped again: child("/items", "a/b") gives
// "/items/a~1b".
std::string child(const std::string& pointer, std::string_view name) {
  std::string escaped;
  for (char c : name) {
    if (c == '~')
      escaped += "~0";
    else if (c == '/')
      escaped += "~1";
    else
      escaped += c;
  }
  return pointer + "/" + escaped;
}

// child("/items", 2) gives "/items/2".
std::string child(const std::string& pointer, size_t index) {
  return pointer + "/" + std::to_string(index);
}

// Refuses anything that is not an object, and names the first member outside `allowed` in the
// pointer. An empty list accepts only {}. The value is returned so that callers can go on reading
// from it.
const json& object(const json& value, const std::string& at,
                   std::initializer_list<const char*> allowed) {
  if (!value.is_object()) refuse("invalid-value", "must be a JSON object", at);
  std::set<std::string_view> names(allowed.begin(), allowed.end());
  for (const auto& [name, member] : value.items())
    if (!names.count(name))
      refuse("unknown-field", "'" + name + "' is not a member here", child(at, name));
  return value;
}

// An absent optional member gives nullptr. A found one is a pointer into `parent`, valid as long
// as `parent` is.
const json* member(const json& parent, const char* name, const std::string& at, bool required) {
  auto found = parent.find(name);
  if (found == parent.end()) {
    if (required)
      refuse("missing-field", std::string("'") + name + "' is required", child(at, name));
    return nullptr;
  }
  return &*found;
}

// A float is accepted only when it holds a whole number (3.0 gives 3, 3.5 is refused). Booleans
// are neither integer nor float, so they are refused.
int64_t integerIn(const json& value, int64_t low, int64_t high, const std::string& at) {
  int64_t number = 0;
  if (value.is_number_integer()) {
    number = value.get<int64_t>();
  } else if (value.is_number_float()) {
    const double d = value.get<double>();
    // The range test comes before the cast, because converting an out-of-range double to int64_t
    // is undefined.
    if (!(d >= double(low) && d <= double(high)) || d != double(int64_t(d)))
      refuse("invalid-value",
             "must be a whole number from " + std::to_string(low) + " to " + std::to_string(high),
             at);
    number = int64_t(d);
  } else {
    refuse("invalid-value", "must be a whole number", at);
  }
  if (number < low || number > high)
    refuse("out-of-range", "must be from " + std::to_string(low) + " to " + std::to_string(high),
           at);
  return number;
}

// A decimal as a string ("12.5", at most `places` decimals) or a whole JSON number, scaled by
// 10^places. `what` names the session setting in the message.
int64_t decimal(const json& value, int places, const char* what, bool positive,
                const std::string& at) {
  // Indexed by `places`, which must be 0 to 3; the callers pass 2 or 3.
  static constexpr std::array<int64_t, 4> kScale = {1, 10, 100, 1000};
  const int64_t scale = kScale[static_cast<size_t>(places)];
  const int64_t limit = kMaxSum;  // in these units, as the library passes them
  int64_t scaled = 0;
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    const size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    const auto digitsOnly = [](const std::string& s) {
      return s.find_first_not_of("0123456789") == std::string::npos;
    };
    // Accepts only plain digits with an optional point, and no leading zero: "0.5" passes, while
    // "012", ".5", "12." and "-1" are refused. At most 10 whole digits keeps from_chars within
    // int64_t.
    if (whole.empty() || whole.size() > 10 || !digitsOnly(whole) ||
        (whole.size() > 1 && whole[0] == '0') ||
        (point != std::string::npos && (fraction.empty() || !digitsOnly(fraction))))
      refuse("invalid-value", "must be a decimal number such as \"12.50\"", at);
    if (fraction.size() > static_cast<size_t>(places))
      refuse("too-many-decimals",
             "has more decimals than the " + std::string(what) + " decimals of the session (" +
                 std::to_string(places) + ")",
             at);
    int64_t units = 0;
    std::from_chars(whole.data(), whole.data() + whole.size(), units);
    int64_t frac = 0;
    if (!fraction.empty())
      std::from_chars(fraction.data(), fraction.data() + fraction.size(), frac);
    // Pads the fraction to `places` digits: "12.5" with places 2 gives units 12, frac 5 then 50,
    // and so 1250.
    for (size_t i = fraction.size(); i < static_cast<size_t>(places); ++i) frac *= 10;
    // Checked before multiplying, so units * scale cannot overflow. The sum with frac is checked
    // again below.
    if (units > limit / scale) refuse("out-of-range", "is beyond what the printer takes", at);
    scaled = units * scale + frac;
  } else if (value.is_number() && !value.is_boolean()) {
    // A JSON number must be whole: 12 with places 2 gives 1200, and 12.5 is refused. Decimals have
    // to come as a string.
    scaled = integerIn(value, 0, limit / scale, at) * scale;
  } else {
    refuse("invalid-value", "must be a decimal number such as \"12.50\"", at);
  }
  if (scaled > limit) refuse("out-of-range", "is beyond what the printer takes", at);
  // `positive` refuses zero for quantities and amounts. A price may be zero.
  if (positive && scaled == 0) refuse("out-of-range", "must be more than zero", at);
  return scaled;
}

// The length is counted in code points rather than bytes, and only then is the text converted.
// What comes back is in the printer's code page, not UTF-8.
std::string text(const json& value, const std::string& at, bool nonEmpty = false) {
  if (!value.is_string()) refuse("invalid-value", "must be a text", at);
  const std::string& utf8 = value.get_ref<const std::string&>();
  if (codePointCount(utf8) > kMaxTextLength)
    refuse("too-long", "is longer than " + std::to_string(kMaxTextLength) + " characters", at);
  if (nonEmpty && utf8.empty()) refuse("invalid-value", "must not be empty", at);
  auto encoded = toPrinterText(utf8);
  if (!encoded)
    refuse("code-page", "holds a character the printer's code page (CP866) cannot print", at);
  return *encoded;
}

// An absent member and an empty text both give "".
std::string optionalText(const json& parent, const char* name, const std::string& at) {
  const json* value = member(parent, name, at, false);
  return value ? text(*value, child(at, name)) : std::string();
}

// When the operator is optional and absent, the default Operator comes back. Otherwise both number
// (1 to 255) and name are required.
Operator cashier(const json& body, const std::string& at, bool required) {
  Operator result;
  const json* value = member(body, "operator", at, required);
  if (!value) return result;
  const std::string here = child(at, "operator");
  object(*value, here, {"number", "name"});
  result.number =
      int(integerIn(*member(*value, "number", here, true), 1, 255, child(here, "number")));
  result.name = text(*member(*value, "name", here, true), child(here, "name"));
  return result;
}

// Absent and not required gives no lines. When required, there must be an array with at least one
// line, and each line's errors point at its own index.
std::vector<std::string> lines(const json& parent, const std::string& at, bool required) {
  std::vector<std::string> result;
  const json* value = member(parent, "lines", at, required);
  if (!value) return result;
  const std::string here = child(at, "lines");
  if (!value->is_array()) refuse("invalid-value", "must be an array of texts", here);
  if (value->size() > kMaxTextLines)
    refuse("too-many", "holds more than " + std::to_string(kMaxTextLines) + " lines", here);
  if (required && value->empty()) refuse("invalid-value", "must hold a line", here);
  for (size_t i = 0; i < value->size(); ++i) result.push_back(text((*value)[i], child(here, i)));
  return result;
}

// An item's discount or surcharge: an amount (the device takes it off the running total, so a
// percentage would not be the item's).
Adjustment itemAdjustment(const json& value, const std::string& at) {
  object(value, at, {"text", "amount"});
  Adjustment result;
  result.text = optionalText(value, "text", at);
  result.value =
      decimal(*member(value, "amount", at, true), 2, "amount", true, child(at, "amount"));
  return result;
}

// Exactly one of the two must be given: the equality test refuses both and neither. A percentage
// uses three decimals, so "12.5" gives 12500, and 100000 is 100 %.
Adjustment subtotalAdjustment(const json& value, const std::string& at, bool isSurcharge) {
  object(value, at, {"text", "percentage", "amount"});
  Adjustment result;
  result.text = optionalText(value, "text", at);
  const bool hasPercentage = value.contains("percentage");
  if (hasPercentage == value.contains("amount"))
    refuse("invalid-value", "gives either 'percentage' or 'amount'", at);
  if (hasPercentage) {
    result.percentage = true;
    result.value = decimal(value["percentage"], 3, "percentage", true, child(at, "percentage"));
    if (result.value > (isSurcharge ? 1'000'000 : 100'000))
      refuse("out-of-range",
             isSurcharge ? "a surcharge is at most 1000 %" : "a discount is at most 100 %",
             child(at, "percentage"));
  } else {
    result.value = decimal(value["amount"], 2, "amount", true, child(at, "amount"));
  }
  return result;
}

// The quantity is scaled by 1000 and must be above zero. The price is scaled by 100 and may be
// zero.
Item item(const json& value, const std::string& at) {
  object(value, at,
         {"name", "code", "quantity", "price", "department", "tax_group", "discount", "surcharge"});
  Item result;
  result.name = text(*member(value, "name", at, true), child(at, "name"), true);
  result.code = optionalText(value, "code", at);
  result.quantity =
      decimal(*member(value, "quantity", at, true), 3, "quantity", true, child(at, "quantity"));
  result.price = decimal(*member(value, "price", at, true), 2, "amount", false, child(at, "price"));
  if (const json* d = member(value, "department", at, false))
    result.department = int(integerIn(*d, 1, kMaxDepartment, child(at, "department")));
  if (const json* t = member(value, "tax_group", at, false))
    result.taxGroup = int(integerIn(*t, 0, kMaxTaxGroup, child(at, "tax_group")));
  if (const json* d = member(value, "discount", at, false))
    result.discount = itemAdjustment(*d, child(at, "discount"));
  if (const json* s = member(value, "surcharge", at, false))
    result.surcharge = itemAdjustment(*s, child(at, "surcharge"));
  return result;
}

// Without a type, the Payment keeps its default type.
Payment payment(const json& value, const std::string& at) {
  object(value, at, {"type", "amount", "text"});
  Payment result;
  if (const json* t = member(value, "type", at, false))
    result.type = int(integerIn(*t, 0, kMaxPaymentType, child(at, "type")));
  result.amount =
      decimal(*member(value, "amount", at, true), 2, "amount", true, child(at, "amount"));
  result.text = optionalText(value, "text", at);
  return result;
}

// A percentage (thousandths) of a sum in cents, rounded half up, as the register books it.
int64_t percentOf(int64_t cents, int64_t thousandths) {
  // 12.5 % (12500) of 1000 cents: (12500000 + 50000) / 100000 = 125. Adding 50000 rounds half up.
  return (cents * thousandths + 50'000) / 100'000;
}

// Follows the register: each item's sum (quantity x price, half up to the cent) and its own
// adjustments on the running total, then the subtotal's discount and surcharge.
void checkSums(const Receipt& receipt) {
  int64_t running = 0;
  for (size_t i = 0; i < receipt.items.size(); ++i) {
    const Item& it = receipt.items[i];
    const std::string at = child("/items", i);
    // Thousandths times cents, back to cents, half up: quantity 1.5 (1500) at 1.99 (199) gives
    // (298500 + 500) / 1000 = 299.
    const int64_t sum = (it.quantity * it.price + 500) / 1000;
    running += sum;
    if (running > kMaxSum)
      refuse("out-of-range", "the receipt's sum is beyond the register's capacity", at);
    if (it.discount) {
      // A discount no larger than the item's own sum keeps the running total from going below
      // zero.
      if (it.discount->value > sum)
        refuse("does-not-add-up", "the discount is more than the item's sum " + formatCents(sum),
               child(at, "discount/amount"));
      running -= it.discount->value;
    }
    if (it.surcharge) {
      running += it.surcharge->value;
      if (running > kMaxSum)
        refuse("out-of-range", "the receipt's sum is beyond the register's capacity", at);
    }
  }
  if (receipt.discount) {
    // A percentage discount applies to the subtotal after the items, and a surcharge to the total
    // after the discount: on 1000 cents, 10 % off leaves 900, then 5 % on adds 45, for 945.
    const int64_t off = receipt.discount->percentage ? percentOf(running, receipt.discount->value)
                                                     : receipt.discount->value;
    if (off > running)
      refuse("does-not-add-up", "the discount is more than the subtotal " + formatCents(running),
             "/discount");
    running -= off;
  }
  if (receipt.surcharge) {
    running += receipt.surcharge->percentage ? percentOf(running, receipt.surcharge->value)
                                             : receipt.surcharge->value;
    if (running > kMaxSum)
      refuse("out-of-range", "the receipt's sum is beyond the register's capacity", "/surcharge");
  }
  if (running != receipt.total)
    refuse("does-not-add-up",
           "the items, discounts and surcharges make " + formatCents(running) +
               ", the receipt says " + formatCents(receipt.total),
           "/total");
  // Payments settle the total in order. Only cash may pay more than is due, which leaves `due`
  // negative, as change, and refuses any payment after it. For a total of 1000 cents, card 600
  // then cash 500 leaves -100. With a total of zero, any payment at all is refused.
  int64_t due = receipt.total;
  for (size_t i = 0; i < receipt.payments.size(); ++i) {
    const Payment& p = receipt.payments[i];
    const std::string at = child("/payments", i);
    if (due <= 0) refuse("does-not-add-up", "comes after the total is paid", at);
    if (p.amount > due && p.type != kCashPayment)
      refuse("does-not-add-up",
             "is more than the " + formatCents(due) + " still due; only cash gives change",
             child(at, "amount"));
    due -= p.amount;
  }
  if (due > 0)
    refuse("does-not-add-up", "the payments leave " + formatCents(due) + " unpaid", "/payments");
}

// Members are checked in this order, then the sums, so the error reported is the first in this
// order, not in the order of the body.
Receipt receipt(const json& body) {
  object(body, "", {"operator", "lines", "items", "discount", "surcharge", "total", "payments"});
  Receipt result;
  result.cashier = cashier(body, "", true);
  result.lines = lines(body, "", false);
  const json& items = *member(body, "items", "", true);
  if (!items.is_array()) refuse("invalid-value", "must be an array of items", "/items");
  if (items.empty()) refuse("no-items", "a receipt needs at least one item", "/items");
  if (items.size() > kMaxItems)
    refuse("too-many", "holds more than " + std::to_string(kMaxItems) + " items", "/items");
  for (size_t i = 0; i < items.size(); ++i)
    result.items.push_back(item(items[i], child("/items", i)));
  if (const json* d = member(body, "discount", "", false))
    result.discount = subtotalAdjustment(*d, "/discount", false);
  if (const json* s = member(body, "surcharge", "", false))
    result.surcharge = subtotalAdjustment(*s, "/surcharge", true);
  result.total = decimal(*member(body, "total", "", true), 2, "amount", false, "/total");
  const json& payments = *member(body, "payments", "", true);
  if (!payments.is_array()) refuse("invalid-value", "must be an array of payments", "/payments");
  if (payments.size() > kMaxPayments)
    refuse("too-many", "holds more than " + std::to_string(kMaxPayments) + " payments",
           "/payments");
  for (size_t i = 0; i < payments.size(); ++i)
    result.payments.push_back(payment(payments[i], child("/payments", i)));
  checkSums(result);
  return result;
}

CashMovement cashMovement(const json& body) {
  object(body, "", {"operator", "amount", "text"});
  CashMovement result;
  result.cashier = cashier(body, "", false);
  result.amount = decimal(*member(body, "amount", "", true), 2, "amount", true, "/amount");
  result.text = optionalText(body, "text", "");
  return result;
}

TaskRequest parse(TaskKind kind, const json& body) {
  switch (kind) {
    case TaskKind::Receipt:
      return receipt(body);
    case TaskKind::XReport:
    case TaskKind::ZReport: {
      object(body, "", {"text", "confirm"});
      if (kind == TaskKind::ZReport) {
        // Only the JSON value true confirms: "true" as a string, 1 or an absent member is refused.
        const json* confirm = member(body, "confirm", "", false);
        if (!confirm || *confirm != true)
          refuse("confirm-required", "the Z report closes the shift: send \"confirm\": true",
                 "/confirm");
      } else if (body.contains("confirm")) {
        refuse("unknown-field", "'confirm' is not a member here", "/confirm");
      }
      return Report{optionalText(body, "text", "")};
    }
    case TaskKind::CashIn:
    case TaskKind::CashOut:
      return cashMovement(body);
    case TaskKind::Text: {
      object(body, "", {"operator", "lines"});
      TextDocument result{cashier(body, "", false), lines(body, "", true)};
      return result;
    }
    case TaskKind::ClockSync:
    case TaskKind::Cancel:
      object(body, "", {});
      return NoBody{};
  }
  // Reached only for a value outside TaskKind's cases.
  refuse("invalid-value", "unknown task kind", "");
}

// kindName indexes this array by the kind's value, and kindFromName casts a position back, so the
// order here is the order of TaskKind's values.
constexpr std::array<std::string_view, 8> kKindNames = {
    "receipts", "x-reports", "z-reports", "cash-in", "cash-out", "clock-sync", "cancel", "texts"};

}  // namespace

std::string_view kindName(TaskKind kind) {
  return kKindNames[static_cast<size_t>(kind)];
}

// An unknown name gives nullopt.
std::optional<TaskKind> kindFromName(std::string_view name) {
  for (size_t i = 0; i < kKindNames.size(); ++i)
    if (kKindNames[i] == name) return static_cast<TaskKind>(i);
  return std::nullopt;
}

// Only refusals become a RequestError. Any other exception goes to the caller.
std::variant<TaskRequest, RequestError> parseTaskRequest(TaskKind kind, const json& body) {
  try {
    return parse(kind, body);
  } catch (const Refused& refused) {
    return refused.error;
  }
}

// Before parsing, counts the nesting of brackets outside strings, skipping escaped characters, and
// gives up as soon as it passes kMaxJsonDepth, so the parser never goes that deep. A body that is
// too deep and a malformed one both give nullopt.
std::optional<json> parseJsonBody(std::string_view text) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return std::nullopt;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  // With exceptions off, malformed JSON comes back as a discarded value instead of throwing.
  json parsed = json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

std::string formatCents(int64_t cents) {
  const bool negative = cents < 0;
  // The magnitude is taken in unsigned arithmetic, so even the most negative int64_t converts
  // without overflow.
  const uint64_t magnitude = negative ? uint64_t(0) - uint64_t(cents) : uint64_t(cents);
  std::string fraction = std::to_string(magnitude % 100);
  if (fraction.size() < 2) fraction.insert(0, "0");
  // -5 gives "-0.05", and 123456 gives "1234.56".
  return (negative ? "-" : "") + std::to_string(magnitude / 100) + "." + fraction;
}

}  // namespace varekd
