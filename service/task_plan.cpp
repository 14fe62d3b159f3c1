// SPDX-License-Identifier: LGPL-2.1-or-later
#include "task_plan.h"

#include <VarekLib.h>

namespace varekd {

namespace {

// The virtual printer's document kinds (the device's own meaning of the open's first field).
constexpr unsigned char kSale = 1;
constexpr unsigned char kCashIn = 3;
constexpr unsigned char kCashOut = 4;
constexpr unsigned char kServiceDocument = 5;
constexpr unsigned char kAmountKind = 1;  // a discount or surcharge given as an amount
constexpr unsigned char kPercentageKind = 0;

// Narrows the 64-bit sums, quantities and prices that the requests carry to the int parameters the
// library takes.
int to32(int64_t value) {
  return static_cast<int>(value);  // every value was checked against kMaxSum
}

// The lambda captures the kind and a copy of the cashier, so the step still holds the name's text
// when the worker runs it, long after the request is gone.
PlanStep openStep(unsigned char kind, const Operator& cashier) {
  return {"open", [kind, cashier] {
            return libOpenDocument(kind, static_cast<unsigned char>(cashier.number),
                                   cashier.name.c_str(), 0);
          }};
}

void addLines(TaskPlan& plan, const std::vector<std::string>& lines) {
  for (size_t i = 0; i < lines.size(); ++i)
    plan.steps.push_back({"line " + std::to_string(i),
                          [text = lines[i]] { return libPrintString(text.c_str(), 0); }});
}

// A percentage gives kind 0 and an amount gives kind 1. `surcharge` picks libAddMargin over
// libAddDiscount, so one helper serves both item-level and receipt-level adjustments.
void addAdjustment(TaskPlan& plan, const std::string& name, const Adjustment& a, bool surcharge) {
  const unsigned char kind = a.percentage ? kPercentageKind : kAmountKind;
  plan.steps.push_back({name, [a, kind, surcharge] {
                          return surcharge ? libAddMargin(kind, a.text.c_str(), to32(a.value))
                                           : libAddDiscount(kind, a.text.c_str(), to32(a.value));
                        }});
}

// Steps run in this order: open, text lines, then each item followed by its own discount and
// surcharge, subtotal, receipt discount and surcharge, total check, payments. For example, two
// items with a discount on the first and one payment give: open, item 0, item 0 discount, item 1,
// subtotal, total check, payment 0.
TaskPlan receiptPlan(const Receipt& r) {
  TaskPlan plan;
  // The worker runs these steps and then sends the close itself, because no close step is planned
  // here.
  plan.document = true;
  plan.steps.push_back(openStep(kSale, r.cashier));
  addLines(plan, r.lines);
  for (size_t i = 0; i < r.items.size(); ++i) {
    const Item& it = r.items[i];
    const std::string name = "item " + std::to_string(i);
    plan.steps.push_back({name, [it] {
                            return libAddPosition(it.name.c_str(), it.code.c_str(),
                                                  to32(it.quantity), to32(it.price),
                                                  static_cast<unsigned char>(it.department),
                                                  static_cast<unsigned char>(it.taxGroup), 0);
                          }});
    if (it.discount) addAdjustment(plan, name + " discount", *it.discount, false);
    if (it.surcharge) addAdjustment(plan, name + " surcharge", *it.surcharge, true);
  }
  plan.steps.push_back({"subtotal", [] { return libSubTotal(); }});
  if (r.discount) addAdjustment(plan, "discount", *r.discount, false);
  if (r.surcharge) addAdjustment(plan, "surcharge", *r.surcharge, true);
  // The printer confirms the declared total before anything is paid.
  plan.steps.push_back({"total check", [total = r.total] { return libCompareSum(to32(total)); }});
  // Payments come only after the total check, each as its own step named by its index.
  for (size_t i = 0; i < r.payments.size(); ++i)
    plan.steps.push_back({"payment " + std::to_string(i), [p = r.payments[i]] {
                            return libAddPayment(static_cast<unsigned char>(p.type), to32(p.amount),
                                                 p.text.c_str());
                          }});
  return plan;
}

// Builds a one-step plan that is not a document. `done` defaults to an empty object, which becomes
// the printed task's result.
TaskPlan single(const std::string& name, std::function<int()> run,
                nlohmann::json done = nlohmann::json::object()) {
  TaskPlan plan;
  plan.steps.push_back({name, std::move(run)});
  plan.done = std::move(done);
  return plan;
}

// Takes the current time from getCurMPTime and passes its values, masked to their low 16 and 24
// bits, to libSetVarekDateTime. It returns that call's result code.
int syncClock() {
  int date[2] = {0, 0};
  int packed = 0;
  getCurMPTime(date, &packed);
  return libSetVarekDateTime(date[0], date[1] & 0xFFFF, packed & 0xFFFFFF);
}

}  // namespace

// std::get throws std::bad_variant_access when the request does not hold the alternative its kind
// calls for.
TaskPlan planTask(TaskKind kind, const TaskRequest& request) {
  switch (kind) {
    case TaskKind::Receipt:
      return receiptPlan(std::get<Receipt>(request));
    case TaskKind::CashIn:
    case TaskKind::CashOut: {
      const auto& cash = std::get<CashMovement>(request);
      TaskPlan plan;
      plan.document = true;
      // Cash in and cash out differ only in the kind of document the first step opens.
      plan.steps.push_back(openStep(kind == TaskKind::CashIn ? kCashIn : kCashOut, cash.cashier));
      plan.steps.push_back(
          {"amount", [cash] { return libCashInOut(cash.text.c_str(), to32(cash.amount)); }});
      return plan;
    }
    case TaskKind::Text: {
      const auto& text = std::get<TextDocument>(request);
      TaskPlan plan;
      plan.document = true;
      plan.steps.push_back(openStep(kServiceDocument, text.cashier));
      addLines(plan, text.lines);
      return plan;
    }
    case TaskKind::XReport:
      return single("x report", [text = std::get<Report>(request).text] {
        return libPrintXReport(text.c_str());
      });
    case TaskKind::ZReport:
      return single("z report", [text = std::get<Report>(request).text] {
        return libPrintZReport(text.c_str(), 0);
      });
    case TaskKind::ClockSync:
      return single("clock sync", syncClock);
    case TaskKind::Cancel:
      // A successful cancel reports {"cancelled": true} as its result.
      return single("cancel", [] { return libCancelDocument(); }, {{"cancelled", true}});
  }
  // Reached only for a kind outside the listed values, and yields an empty plan.
  return {};
}

}  // namespace varekd
