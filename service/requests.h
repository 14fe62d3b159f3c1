// SPDX-License-Identifier: LGPL-2.1-or-later
// The bodies of the task requests, checked before anything is journaled or sent: a receipt
// (the JSON form of examples/pos, described by docs/receipt.schema.json) and the other jobs.
// Amounts come out scaled as the session sends them (amounts in cents, quantities and
// percentages in thousandths); texts come out in the printer's code page.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace varekd {

// What the device takes (the Varek's ranges, as its register checks them).
inline constexpr int kMaxDepartment = 16;
inline constexpr int kMaxTaxGroup = 6;
inline constexpr int kMaxPaymentType = 15;
inline constexpr int kCashPayment = 0;
inline constexpr size_t kMaxItems = 500;
inline constexpr size_t kMaxPayments = 16;
inline constexpr size_t kMaxTextLines = 100;
inline constexpr size_t kMaxTextLength = 128;
inline constexpr int kMaxJsonDepth = 16;
// Every amount, quantity and percentage crosses the library as a 32-bit integer of its units.
inline constexpr int64_t kMaxSum = 2'147'483'647;

// A refused request: the error body's three members. `field` is a JSON pointer ("" = the body).
struct RequestError {
  std::string error;
  std::string message;
  std::string field;
};

// A discount or surcharge: a percentage in thousandths, or an amount in cents.
struct Adjustment {
  std::string text;
  bool percentage = false;
  int64_t value = 0;
};

struct Item {
  std::string name;
  std::string code;
  int64_t quantity = 0;  // thousandths
  int64_t price = 0;     // cents
  int department = 1;
  int taxGroup = 0;
  std::optional<Adjustment> discount;   // an amount only: the device takes it off the running total
  std::optional<Adjustment> surcharge;  // likewise
};

struct Payment {
  int type = kCashPayment;
  int64_t amount = 0;
  std::string text;
};

struct Operator {
  int number = 1;
  std::string name;
};

struct Receipt {
  Operator cashier;
  std::vector<std::string> lines;  // printed before the items
  std::vector<Item> items;
  std::optional<Adjustment> discount;   // on the subtotal
  std::optional<Adjustment> surcharge;  // on the subtotal, after the discount
  int64_t total = 0;
  std::vector<Payment> payments;
};

struct CashMovement {
  Operator cashier;
  int64_t amount = 0;
  std::string text;
};

struct TextDocument {
  Operator cashier;
  std::vector<std::string> lines;
};

struct Report {
  std::string text;
};

struct NoBody {};

enum class TaskKind { Receipt, XReport, ZReport, CashIn, CashOut, ClockSync, Cancel, Text };

// Route segment and journal name of each kind ("receipts", "x-reports", ...).
std::string_view kindName(TaskKind kind);
std::optional<TaskKind> kindFromName(std::string_view name);

using TaskRequest = std::variant<Receipt, Report, CashMovement, TextDocument, NoBody>;

// Checks a parsed body for `kind`; the request, or the first fault found.
std::variant<TaskRequest, RequestError> parseTaskRequest(TaskKind kind, const nlohmann::json& body);

// Parses a body as JSON with nesting at most kMaxJsonDepth; nothing when it is not JSON or
// nested deeper (checked before parsing, so that no recursion follows an attacker's depth).
std::optional<nlohmann::json> parseJsonBody(std::string_view text);

// An amount in cents as the printer prints it ("12.50").
std::string formatCents(int64_t cents);

}  // namespace varekd
