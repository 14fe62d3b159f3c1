/*
 * Keeps the virtual register's current document through its whole life: opening, positions,
 * storno, adjustments, payments and free text, then close, cancel or postpone. Each content
 * command checks the document's state, updates DocumentState, and queues its printed lines in
 * doc().lines. Nothing of a document reaches the paper until endDocument prints the header, the
 * queued lines and a footer together, advances the document number, and resets the state while
 * keeping the cash in the drawer. A closed sale, return or cash document first books its sums into
 * the counters. In batch mode, listed commands get no reply, and their first refusal makes the
 * close refuse.
 */
#include "sale_model.h"

#include <algorithm>
#include <cstdio>

namespace varek::sim {

namespace {

// Every printed line is laid out for this width, and twoColumns and centred pad to it.
constexpr std::size_t kPaperWidth = 36;
// Payment type 0 is treated as cash. Only it may exceed what is due (in a sale, giving change),
// and only cash payments move the drawer.
constexpr int64_t kCashPayment = 0;

const std::string kDoubleRule(kPaperWidth, '=');
const std::string kRule(kPaperWidth, '-');

// Commands of every group that a real device leaves unanswered in batch mode.
constexpr uint8_t kBatchAwareCommands[] = {
    0x00, 0x04, 0x13, 0x81,                                // status, printer, clock, drawer
    0x34,                                                  // cut
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48,  // document content
    0x49, 0x52, 0x54,                                      //
    0xA0, 0xA1, 0xA3,                                      // shift and fiscal reports
    0x70, 0x71, 0x76, 0x78, 0xA2,                          // control tape
    0x11, 0x94, 0x9A, 0x9B,                                // service
    0x16,                                                  // delete logo
};

Reply refused(uint8_t code) {
  return refuse(code);
}

// Pads on the left only, by half the spare width rounded down: a 10-character text gets 13 spaces.
// Text at or over the width is returned unchanged.
std::string centred(const std::string& text) {
  if (text.size() >= kPaperWidth) return text;
  return std::string((kPaperWidth - text.size()) / 2, ' ') + text;
}

// A value outside the enum's cases falls through to "DOCUMENT".
const char* kindName(int type) {
  switch (static_cast<DocumentKind>(type)) {
    case DocumentKind::Sale:
      return "SALE";
    case DocumentKind::Return:
      return "RETURN";
    case DocumentKind::CashIn:
      return "CASH IN";
    case DocumentKind::CashOut:
      return "CASH OUT";
    case DocumentKind::Service:
      return "SERVICE DOCUMENT";
    case DocumentKind::Copy:
      return "COPY";
  }
  return "DOCUMENT";
}

// The value is in thousandths of a percent, so 12500 prints as "12.500%".
std::string formatPercent(int64_t thousandths) {
  return formatQuantity(thousandths) + "%";
}

// "DDMMYY" and "HHMMSS" as "DD.MM.YY HH:MM".
std::string printedDateTime(const std::vector<std::string>& dateTime) {
  // Needs at least two elements. "150324" and "093000" print as "15.03.24 09:30". Shorter texts
  // are printed as they came.
  const std::string& d = dateTime[0];
  const std::string& t = dateTime[1];
  if (d.size() < 6 || t.size() < 4) return d + " " + t;
  return d.substr(0, 2) + "." + d.substr(2, 2) + "." + d.substr(4) + " " + t.substr(0, 2) + ":" +
         t.substr(2, 2);
}

// Rounds a product in thousandths of hundredths to hundredths, half away from zero.
int64_t roundThousandths(int64_t value) {
  // Examples: 1234500 gives 1235, 1234499 gives 1234, and -1234500 gives -1235.
  return value >= 0 ? (value + 500) / 1000 : -((-value + 500) / 1000);
}

void addCounter(CounterSet& set, std::size_t index, int64_t value) {
  // An index outside the set is dropped, so the value goes uncounted rather than out of bounds.
  if (index < set.values.size()) set.values[index] += value;
}

}  // namespace

std::string formatQuantity(int64_t thousandths) {
  char text[32];
  // The sign is printed separately from the magnitude. -1500 gives "-1.500", and 7 gives "0.007".
  std::snprintf(text, sizeof text, "%s%lld.%03lld", thousandths < 0 ? "-" : "",
                static_cast<long long>(std::llabs(thousandths) / 1000),
                static_cast<long long>(std::llabs(thousandths) % 1000));
  return text;
}

std::vector<std::string> twoColumns(const std::string& left, const std::string& right) {
  // When the two parts fit with at least one space, right is aligned to the edge. "TOTAL" and
  // "12.50" get 26 spaces between them. Otherwise left takes its own line and right is
  // right-aligned on the next, or left as is when it is full width or wider.
  if (left.size() + 1 + right.size() <= kPaperWidth) {
    return {left + std::string(kPaperWidth - left.size() - right.size(), ' ') + right};
  }
  std::string second =
      right.size() < kPaperWidth ? std::string(kPaperWidth - right.size(), ' ') + right : right;
  return {left, second};
}

bool silentInBatchMode(uint8_t command) {
  return std::find(std::begin(kBatchAwareCommands), std::end(kBatchAwareCommands), command) !=
         std::end(kBatchAwareCommands);
}

Reply applyBatchMode(RegisterModel& model, uint8_t command, Reply reply) {
  DocumentState& doc = model.document;
  // Only listed commands in an open batch document are affected. Every other reply passes through
  // unchanged.
  if (!doc.open || !doc.batch || !silentInBatchMode(command)) return reply;
  // Only the first refusal is kept. Later ones are still silenced but leave batchError and the
  // stored text alone.
  if (reply.errorCode != 0 && doc.batchError == 0) {
    doc.batchError = reply.errorCode;
    doc.batchErrorCommand = command;
    char text[64];
    std::snprintf(text, sizeof text, "COMMAND %02X REFUSED WITH %02X", command, reply.errorCode);
    model.device.lastErrorCode = reply.errorCode;
    model.device.lastErrorText = text;
  }
  // Silenced whether the command succeeded or was refused.
  reply.noReply = true;
  return reply;
}

// ---- Lifecycle ------------------------------------------------------------

Reply SaleModel::open(const OpenRequest& request) {
  // An open document is refused before the type is even looked at.
  if (doc().open) return refused(errors::kDocumentOpen);
  // Bit 0x10 of the type selects batch mode. The remaining bits are the kind, which must lie
  // between Sale and Service in the enum.
  const int kind = request.documentType & ~0x10;
  if (kind < static_cast<int>(DocumentKind::Sale) || kind > static_cast<int>(DocumentKind::Service))
    return refused(errors::kUnknownDocumentType);
  // A fresh state wipes everything except cashInDrawer, which carries over from document to
  // document.
  const int64_t cash = doc().cashInDrawer;
  doc() = DocumentState{};
  doc().cashInDrawer = cash;
  doc().open = true;
  doc().batch = (request.documentType & 0x10) != 0;
  doc().type = kind;
  doc().operatorNumber = request.operatorNumber;
  doc().operatorName = request.operatorName;
  doc().customer = request.customer;
  model_.shift.open = true;  // the first document of the day opens the shift
  // Replies with the number the document will be registered under. That number advances only in
  // endDocument.
  return ok({std::to_string(model_.shift.documentNumber)});
}

Reply SaleModel::openCopy(const CopyRequest& request) {
  if (doc().open) return refused(errors::kDocumentOpen);
  // open cannot refuse here: no document is open, and Service passes its kind check. The type is
  // then changed to Copy afterwards.
  OpenRequest open{static_cast<int>(DocumentKind::Service), request.operatorNumber,
                   request.operatorName, 0};
  Reply reply = this->open(open);
  // As Copy, the document is neither sale nor return, so sale content is refused, and totals()
  // prints nothing for it.
  doc().type = static_cast<int>(DocumentKind::Copy);
  doc().lines.push_back(std::string("COPY OF ") + kindName(request.originalType) + " No. " +
                        std::to_string(request.documentNumber));
  doc().lines.push_back("SHIFT " + std::to_string(request.shiftNumber) + "  " +
                        printedDateTime({request.date, request.time}));
  return reply;
}

Reply SaleModel::close() {
  if (!doc().open) return refused(errors::kNoDocument);
  // The driver stops batch mode with the close, whatever its outcome.
  const bool wasBatch = doc().batch;
  // Batch mode ends before any refusal check below, so even a refused close leaves batch mode. The
  // document itself stays open.
  doc().batch = false;
  if (wasBatch && doc().batchError != 0) return refused(errors::kBatchRefused);
  if (isSaleOrReturn()) {
    // Only a sale or return needs a position and full payment. Cash and service documents close
    // without them.
    if (doc().positions.empty()) return refused(errors::kEmptyReceipt);
    if (doc().paid < doc().total) return refused(errors::kNotPaid);
  }
  // Read before endDocument, which advances the number and resets the document.
  const int number = model_.shift.documentNumber;
  const int64_t total = doc().total;
  const int64_t change = doc().change;
  // Booking must come first, because it reads the payments and totals that endDocument then wipes.
  bookClosedDocument();
  endDocument(totals());
  return ok({std::to_string(number), formatAmount(total), formatAmount(change)});
}

Reply SaleModel::cancel() {
  if (!doc().open) return refused(errors::kNoDocument);
  // A cancelled document is still printed and still takes a document number, but nothing is
  // booked.
  endDocument({centred("*** CANCELLED ***")});
  return ok();
}

Reply SaleModel::postpone(const std::string& text) {
  if (!doc().open) return refused(errors::kNoDocument);
  endDocument({centred("*** POSTPONED ***"), text});
  return ok();
}

Reply SaleModel::cut() {
  // Printed straight to the paper, not queued. A cut during an open document therefore lands
  // before that document's lines.
  paper_.printLine("- - - - - - - -  cut  - - - - - - - ");
  return ok();
}

// ---- Sale content ---------------------------------------------------------

bool SaleModel::isSaleOrReturn() const {
  const auto kind = static_cast<DocumentKind>(model_.document.type);
  return kind == DocumentKind::Sale || kind == DocumentKind::Return;
}

// Returns 0 when allowed. Otherwise the first failing check, in this order, gives the code.
uint8_t SaleModel::saleContentAllowed() const {
  if (!model_.document.open) return errors::kNoDocument;
  if (!isSaleOrReturn()) return errors::kNotInThisDocument;
  // After the first payment, no more positions, storno, adjustments or department sums.
  if (!model_.document.payments.empty()) return errors::kPaymentStarted;
  return 0;
}

int64_t SaleModel::due() const {
  return model_.document.total - model_.document.paid;
}

void SaleModel::addToTotal(int64_t sum, int department) {
  doc().total += sum;
  // Only departments 1 to 16 have a slot. Discounts and margins change total directly and never
  // reach departmentSums.
  if (department >= 1 && department <= 16) doc().departmentSums[department - 1] += sum;
}

Reply SaleModel::addPosition(const PositionRequest& p) {
  if (uint8_t refusal = saleContentAllowed()) return refused(refusal);
  // Quantity is in thousandths and price in hundredths. Both are capped at kMaxSum before they are
  // multiplied.
  if (p.quantity <= 0 || p.price < 0 || p.price > kMaxSum || p.quantity > kMaxSum ||
      p.department < 1 || p.department > 16 || p.taxGroup > 6)
    return refused(errors::kBadFieldValue);
  // Example: 1.500 x 2.99 is 1500 * 299 = 448500, which rounds to 449 hundredths (4.49).
  const int64_t sum = roundThousandths(p.quantity * p.price);
  if (sum > kMaxSum || doc().total + sum > kMaxSum) return refused(errors::kTotalTooLarge);
  addToTotal(sum, p.department);
  doc().positions.push_back({p.name, p.code, p.quantity, p.price, p.department, p.taxGroup});
  doc().lines.push_back(p.name);
  if (!p.code.empty()) doc().lines.push_back("  " + p.code);
  for (auto& line : twoColumns("  " + formatQuantity(p.quantity) + " x " + formatAmount(p.price),
                               formatAmount(sum)))
    doc().lines.push_back(line);
  return ok();
}

Reply SaleModel::stornoPosition(const PositionRequest& p) {
  if (uint8_t refusal = saleContentAllowed()) return refused(refusal);
  if (p.quantity <= 0) return refused(errors::kBadFieldValue);
  // Takes the earliest position that matches every field and has at least the quantity to remove.
  auto match = std::find_if(doc().positions.begin(), doc().positions.end(), [&](const Position& q) {
    return q.name == p.name && q.code == p.code && q.price == p.price &&
           q.department == p.department && q.taxGroup == p.taxGroup && q.quantity >= p.quantity;
  });
  if (match == doc().positions.end()) return refused(errors::kNoSuchPosition);
  // The total moves by the change in the rounded position sum, so it stays the sum of rounded
  // sums. For 3.000 x 0.33 (99), a storno of 1.000 leaves 66, and the total drops by 33.
  const int64_t before = roundThousandths(match->quantity * match->price);
  match->quantity -= p.quantity;
  const int64_t after = roundThousandths(match->quantity * match->price);
  addToTotal(after - before, p.department);
  // Once a position is fully removed, the receipt may become empty. Subtotal, payment and close
  // are then refused.
  if (match->quantity == 0) doc().positions.erase(match);
  doc().lines.push_back("STORNO " + p.name);
  for (auto& line : twoColumns("  -" + formatQuantity(p.quantity) + " x " + formatAmount(p.price),
                               formatAmount(after - before)))
    doc().lines.push_back(line);
  return ok();
}

Reply SaleModel::subtotal() {
  if (!doc().open) return refused(errors::kNoDocument);
  if (!isSaleOrReturn()) return refused(errors::kNotInThisDocument);
  if (doc().positions.empty()) return refused(errors::kEmptyReceipt);
  for (auto& line : twoColumns("SUBTOTAL", formatAmount(doc().total))) doc().lines.push_back(line);
  return ok({formatAmount(doc().total)});
}

Reply SaleModel::adjust(bool isMargin, bool isPercent, const std::string& text, int64_t value) {
  if (uint8_t refusal = saleContentAllowed()) return refused(refusal);
  if (doc().positions.empty()) return refused(errors::kEmptyReceipt);
  // The percentage is in thousandths of a percent, so 100000 means 100 %.
  if (value < 0) return refused(errors::kBadFieldValue);
  // Percentages in thousandths: a discount up to 100 %, a margin up to 1000 %.
  if (isPercent && value > (isMargin ? 1'000'000 : 100'000))
    return refused(errors::kAdjustmentTooLarge);
  if (!isPercent && value > kMaxSum) return refused(errors::kTotalTooLarge);
  // A percentage in thousandths of a percent: total * value / 100 000, rounded.
  const int64_t sum = isPercent ? (doc().total * value + 50'000) / 100'000 : value;
  // Example: total 1000 (10.00) and 12.500 % gives (1000 * 12500 + 50000) / 100000 = 125 (1.25). A
  // discount may not bring the total below zero.
  if (!isMargin && sum > doc().total) return refused(errors::kAdjustmentTooLarge);
  if (isMargin && doc().total + sum > kMaxSum) return refused(errors::kTotalTooLarge);
  // The adjustment changes the total only. The department sums stay as the positions left them.
  doc().total += isMargin ? sum : -sum;
  std::string label = std::string(isMargin ? "MARGIN " : "DISCOUNT ") + text;
  if (isPercent) label += " " + formatPercent(value);
  for (auto& line : twoColumns(label, formatAmount(isMargin ? sum : -sum)))
    doc().lines.push_back(line);
  return ok();
}

Reply SaleModel::pay(int type, int64_t amount, const std::string& text) {
  if (!doc().open) return refused(errors::kNoDocument);
  if (!isSaleOrReturn()) return refused(errors::kNotInThisDocument);
  if (doc().positions.empty()) return refused(errors::kEmptyReceipt);
  if (type < 0 || type > 15 || amount <= 0 || amount > kMaxSum)
    return refused(errors::kBadFieldValue);
  const bool isSale = static_cast<DocumentKind>(doc().type) == DocumentKind::Sale;
  const int64_t stillDue = due();
  // Once the total is covered, a further payment is refused.
  if (stillDue <= 0) return refused(errors::kNothingDue);
  // Change is given only in cash and only in a sale.
  if (amount > stillDue && (type != kCashPayment || !isSale)) return refused(errors::kOverpaid);
  // Example: 750 due and 1000 in cash in a sale gives change 250. The reply is then 0 still due
  // and 2.50 change.
  const int64_t change = amount > stillDue ? amount - stillDue : 0;
  // A cash return is paid out of the drawer, so the whole amount must be in it.
  if (!isSale && type == kCashPayment && amount > doc().cashInDrawer)
    return refused(errors::kNotEnoughCash);
  doc().paid += amount;
  doc().change += change;
  doc().payments.push_back({type, text, amount});
  // The first field is what is still due after this payment. It is zero once the total is covered,
  // including when change is given.
  return ok({formatAmount(stillDue - amount + change), formatAmount(change)});
}

Reply SaleModel::compareSum(int64_t amount) {
  if (!doc().open) return refused(errors::kNoDocument);
  // An exact comparison in hundredths, with no tolerance.
  if (amount != doc().total) return refused(errors::kSumMismatch);
  return ok({formatAmount(doc().total)});
}

// ---- Other content ----------------------------------------------------------

Reply SaleModel::printText(const std::string& line) {
  // Accepted in a document of any kind.
  if (!doc().open) return refused(errors::kNoDocument);
  doc().lines.push_back(line);
  return ok();
}

Reply SaleModel::cashInOut(const std::string& text, int64_t amount) {
  if (!doc().open) return refused(errors::kNoDocument);
  const auto kind = static_cast<DocumentKind>(doc().type);
  if (kind != DocumentKind::CashIn && kind != DocumentKind::CashOut)
    return refused(errors::kNotInThisDocument);
  if (amount <= 0 || amount > kMaxSum) return refused(errors::kBadFieldValue);
  if (doc().total + amount > kMaxSum) return refused(errors::kTotalTooLarge);
  // For cash out, everything taken so far plus this amount must be in the drawer. The drawer
  // itself changes only when the document is booked at close.
  if (kind == DocumentKind::CashOut && doc().total + amount > doc().cashInDrawer)
    return refused(errors::kNotEnoughCash);
  doc().total += amount;
  for (auto& line : twoColumns(text.empty() ? kindName(doc().type) : text, formatAmount(amount)))
    doc().lines.push_back(line);
  return ok();
}

Reply SaleModel::departmentSum(int department, int taxGroup, int64_t amount) {
  if (uint8_t refusal = saleContentAllowed()) return refused(refusal);
  if (department < 1 || department > 16 || taxGroup > 6 || amount <= 0 || amount > kMaxSum)
    return refused(errors::kBadFieldValue);
  if (doc().total + amount > kMaxSum) return refused(errors::kTotalTooLarge);
  // A sum without goods counts as a position of its department.
  doc().positions.push_back(
      {"DEPARTMENT " + std::to_string(department), "", 1000, amount, department, taxGroup});
  // The position has quantity 1.000 (1000) at amount, so its sum is exactly amount, with no
  // rounding.
  addToTotal(amount, department);
  for (auto& line : twoColumns("DEPARTMENT " + std::to_string(department), formatAmount(amount)))
    doc().lines.push_back(line);
  return ok();
}

Reply SaleModel::taxSum(int taxGroup, int64_t amount) {
  if (!doc().open) return refused(errors::kNoDocument);
  if (!isSaleOrReturn()) return refused(errors::kNotInThisDocument);
  if (taxGroup < 1 || taxGroup > 6 || amount < 0 || amount > kMaxSum)
    return refused(errors::kBadFieldValue);
  // Prints a line only. Neither the total nor any register changes.
  for (auto& line : twoColumns("  INCL. TAX " + std::to_string(taxGroup), formatAmount(amount)))
    doc().lines.push_back(line);
  return ok();
}

Reply SaleModel::zeroDrawerCash() {
  // Refused inside a sale or return. Otherwise the line is queued into the open document, or
  // printed at once when no document is open.
  if (doc().open && isSaleOrReturn()) return refused(errors::kNotInThisDocument);
  doc().cashInDrawer = 0;
  if (doc().open) {
    doc().lines.push_back("CASH IN DRAWER SET TO ZERO");
  } else {
    paper_.printLine("CASH IN DRAWER SET TO ZERO");
  }
  return ok();
}

// ---- Printing and booking -------------------------------------------------

std::vector<std::string> SaleModel::header() const {
  const DocumentState& d = model_.document;
  std::vector<std::string> lines = {kDoubleRule};
  lines.push_back(centred(isSaleOrReturn() ? "*** FISCAL RECEIPT ***" : "NON-FISCAL DOCUMENT"));
  // Reads documentNumber before endDocument advances it, so the printed number matches the one
  // open replied with.
  for (auto& line :
       twoColumns(kindName(d.type), "No. " + std::to_string(model_.shift.documentNumber)))
    lines.push_back(line);
  for (auto& line : twoColumns("SHIFT " + std::to_string(model_.shift.number),
                               printedDateTime(deviceDateTimeFields(model_.service))))
    lines.push_back(line);
  lines.push_back("OPERATOR " + std::to_string(d.operatorNumber) +
                  (d.operatorName.empty() ? "" : " " + d.operatorName));
  if (d.customer != 0) lines.push_back("CUSTOMER " + std::to_string(d.customer));
  lines.push_back(kRule);
  return lines;
}

std::vector<std::string> SaleModel::totals() const {
  const DocumentState& d = model_.document;
  const auto kind = static_cast<DocumentKind>(d.type);
  // Service documents and copies get no totals block.
  if (kind == DocumentKind::Service || kind == DocumentKind::Copy) return {};
  std::vector<std::string> lines = twoColumns("TOTAL", formatAmount(d.total));
  for (const auto& payment : d.payments) {
    std::string label =
        payment.text.empty() ? "PAYMENT " + std::to_string(payment.type) : payment.text;
    for (auto& line : twoColumns(label, formatAmount(payment.amount))) lines.push_back(line);
  }
  if (d.change > 0)
    for (auto& line : twoColumns("CHANGE", formatAmount(d.change))) lines.push_back(line);
  return lines;
}

// Prints the header, the queued lines, a rule, the footer and a double rule, in that order.
void SaleModel::endDocument(const std::vector<std::string>& footer) {
  for (const auto& line : header()) paper_.printLine(line);
  for (const auto& line : doc().lines) paper_.printLine(line);
  paper_.printLine(kRule);
  for (const auto& line : footer) paper_.printLine(line);
  paper_.printLine(kDoubleRule);
  ++model_.shift.documentNumber;  // the ended document is registered under its number
  syncShiftCounters(model_);
  // The drawer's cash survives the reset, as in open.
  const int64_t cash = doc().cashInDrawer;
  doc() = DocumentState{};
  doc().cashInDrawer = cash;
}

// Sums of a closed document go to the drawer and the registers.
void SaleModel::bookClosedDocument() {
  DocumentState& d = doc();
  auto& counters = model_.device.counters;
  const auto kind = static_cast<DocumentKind>(d.type);
  // Document counts are indexed by type - 1. A type outside the set, including 0 wrapping to a
  // huge size_t, is dropped by addCounter.
  addCounter(counters[7], static_cast<std::size_t>(d.type - 1), 1);
  if (kind == DocumentKind::CashIn || kind == DocumentKind::CashOut) {
    const bool in = kind == DocumentKind::CashIn;
    // A cash document moves the drawer by its whole total and books only index 0 of its counter.
    d.cashInDrawer += in ? d.total : -d.total;
    addCounter(counters[in ? 8 : 9], 0, d.total);
    return;
  }
  if (!isSaleOrReturn()) return;
  const bool sale = kind == DocumentKind::Sale;
  // Change comes out of the cash payments in order. Example: 12.00 due, 5.00 by card, then 10.00
  // cash, gives 3.00 change. Cash keeps 7.00, so the drawer gains 7.00, and the registers get 5.00
  // card and 7.00 cash.
  int64_t changeLeft = d.change;  // handed back out of the cash payments
  for (const auto& payment : d.payments) {
    int64_t kept = payment.amount;
    if (payment.type == kCashPayment) {
      const int64_t handedBack = std::min(changeLeft, kept);
      changeLeft -= handedBack;
      kept -= handedBack;
      // In a return, cash paid out lowers the drawer.
      d.cashInDrawer += sale ? kept : -kept;
    }
    // Sales go to registers 3 and 4, returns to 5 and 6, indexed by payment type. pay limits the
    // type to 0 to 15.
    addCounter(counters[sale ? 3 : 5], static_cast<std::size_t>(payment.type), kept);
    addCounter(counters[sale ? 4 : 6], static_cast<std::size_t>(payment.type), 1);
  }
  // Department sums go to 13 for a sale and 14 for a return.
  for (std::size_t i = 0; i < d.departmentSums.size(); ++i)
    addCounter(counters[sale ? 13 : 14], i, d.departmentSums[i]);
}

}  // namespace varek::sim
