// SPDX-License-Identifier: LGPL-2.1-or-later
// Positions, discounts, margins, payments and the sum check: the sale content
// of an open document. All are batch-aware. Quantities, amounts and
// percentages are scaled by the session's decimal places in force when the
// request is built.
#include <cstdint>

#include "VarekLib.h"
#include "protocol/exchange.h"

namespace varek {

namespace {

using namespace command;

// Adding and deleting (storno) a position send the same fields.
int32_t positionCommand(Session& s, const CommandSpec& spec, const char* text1, const char* text2,
                        int32_t quantity, int32_t amount, uint8_t byteParam1, uint8_t byteParam2,
                        uint8_t byteParam3) {
  const Request request = Request(spec)
                              .text(text1)
                              .text(text2)
                              .fixed(quantity, s.quantityDecimals)
                              .fixed(amount, s.amountDecimals)
                              .byte(byteParam1)
                              .byte(byteParam2)
                              .byte(byteParam3);
  return exchange(s, request, spec.policy).result;
}

// Discount and margin: kind 0 carries a percentage, any other kind an amount,
// and the kind byte that is sent is the one that picks the scale.
int32_t adjustmentCommand(Session& s, const CommandSpec& spec, uint8_t valueKind, const char* text,
                          int32_t amountOrPercent) {
  const int32_t decimals = valueKind == 0 ? s.percentDecimals : s.amountDecimals;
  const Request request = Request(spec).byte(valueKind).text(text).fixed(amountOrPercent, decimals);
  return exchange(s, request, spec.policy).result;
}

int32_t addPayment(Session& s, uint8_t byteParam, int32_t amount, const char* text) {
  const Request request =
      Request(kAddPayment).byte(byteParam).fixed(amount, s.amountDecimals).text(text);
  return exchange(s, request, kAddPayment.policy).result;
}

int32_t compareSum(Session& s, int32_t amount) {
  return exchange(s, Request(kCompareSum).fixed(amount, s.amountDecimals), kCompareSum.policy)
      .result;
}

}  // namespace

}  // namespace varek

using varek::processSession;
using namespace varek::command;

extern "C" {

VAREK_API int libAddPosition(const char* text1, const char* text2, int quantity, int amount,
                             unsigned char byteParam1, unsigned char byteParam2,
                             unsigned char byteParam3) {
  return varek::positionCommand(processSession(), kAddPosition, text1, text2, quantity, amount,
                                byteParam1, byteParam2, byteParam3);
}

VAREK_API int libDelPosition(const char* text1, const char* text2, int quantity, int amount,
                             unsigned char byteParam1, unsigned char byteParam2,
                             unsigned char byteParam3) {
  return varek::positionCommand(processSession(), kDelPosition, text1, text2, quantity, amount,
                                byteParam1, byteParam2, byteParam3);
}

VAREK_API int libSubTotal(void) {
  return varek::bareCommand(processSession(), kSubTotal);
}

VAREK_API int libAddDiscount(unsigned char valueKind, const char* text, int amountOrPercent) {
  return varek::adjustmentCommand(processSession(), kAddDiscount, valueKind, text, amountOrPercent);
}

VAREK_API int libAddMargin(unsigned char valueKind, const char* text, int amountOrPercent) {
  return varek::adjustmentCommand(processSession(), kAddMargin, valueKind, text, amountOrPercent);
}

VAREK_API int libAddPayment(unsigned char byteParam, int amount, const char* text) {
  return varek::addPayment(processSession(), byteParam, amount, text);
}

VAREK_API int libCompareSum(int amount) {
  return varek::compareSum(processSession(), amount);
}

}  // extern "C"
