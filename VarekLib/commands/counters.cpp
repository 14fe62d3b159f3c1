// SPDX-License-Identifier: LGPL-2.1-or-later
// Counters and registers: command 0x01 with a one-byte selector. The parsed
// form knows, for each of the fourteen selectors, how many values the reply
// carries and of which kind; it gives them no further meaning.
#include "commands/counters.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "VarekLib.h"
#include "protocol/exchange.h"
#include "protocol/parsers.h"

namespace {

using varek::command::kCountersAndRegisters;

constexpr int kValueSlots = 16;

enum class Layout { Integers, Amounts, RegisterTable };

struct CounterShape {
  Layout layout;
  int32_t values;  // how many values the reply carries after its first field
};

// Selectors 1 to 14; the reply's first field is always skipped. Selector 12 is
// the register table: a text, then integers and amounts alternating.
std::optional<CounterShape> shapeOf(int counterType) {
  switch (counterType) {
    case 1:
    case 2:
      return CounterShape{Layout::Integers, 1};
    case 3:
    case 5:
    case 13:
    case 14:
      return CounterShape{Layout::Amounts, 16};
    case 4:
    case 6:
      return CounterShape{Layout::Integers, 16};
    case 7:
      return CounterShape{Layout::Integers, 6};
    case 8:
    case 9:
      return CounterShape{Layout::Amounts, 4};
    case 10:
    case 11:
      return CounterShape{Layout::Amounts, 6};
    case 12:
      return CounterShape{Layout::RegisterTable, 12};
    default:
      return std::nullopt;
  }
}

// VAREK_VALUE_INTEGER or VAREK_VALUE_AMOUNT for value `index` of the shape: the register
// table's values are integer and amount alternating, integer first.
int valueKind(const CounterShape& shape, int32_t index) {
  switch (shape.layout) {
    case Layout::Integers:
      return VAREK_VALUE_INTEGER;
    case Layout::Amounts:
      return VAREK_VALUE_AMOUNT;
    case Layout::RegisterTable:
      return index % 2 == 0 ? VAREK_VALUE_INTEGER : VAREK_VALUE_AMOUNT;
  }
  return VAREK_VALUE_INTEGER;
}

int32_t parseInto(varek::Payload payload, const CounterShape& shape, int32_t amountDecimals,
                  int32_t* scratch) {
  switch (shape.layout) {
    case Layout::Integers:
      return varek::parseValueList(payload, scratch, shape.values,
                                   static_cast<int32_t>(varek::ValueKind::Integer), amountDecimals);
    case Layout::Amounts:
      return varek::parseValueList(payload, scratch, shape.values,
                                   static_cast<int32_t>(varek::ValueKind::Amount), amountDecimals);
    case Layout::RegisterTable: {
      // The table's text goes to the exchange log; the caller gets the values.
      char text[varek::kFieldCapacity + 1] = {};
      return varek::parseRegisterTable(payload, scratch, text, amountDecimals);
    }
  }
  return VAREK_ERR_FIELD_COUNT;
}

}  // namespace

namespace varek {

int32_t counterValueCount(int32_t counterType) {
  const std::optional<CounterShape> shape = shapeOf(counterType);
  return shape ? shape->values : 0;
}

namespace {

Reply queryCounters(Session& s, int32_t counterType) {
  return exchange(s, Request(kCountersAndRegisters).byte(counterType),
                  kCountersAndRegisters.policy);
}

ReplyRecord countersRecord(Session& s, int32_t counterType) {
  return replyRecord(s, queryCounters(s, counterType).result);
}

// The reply is decoded into a scratch array and copied to `values` only after
// a complete parse, so on any failure the caller's array is as it was.
int32_t countersAndRegisters(Session& s, int32_t counterType, int* values) {
  const std::optional<CounterShape> shape = shapeOf(counterType);
  if (!shape) return VAREK_ERR_COUNTER_TYPE;
  const Reply reply = queryCounters(s, counterType);
  if (!reply.ok()) return reply.result;
  int32_t scratch[kValueSlots] = {};
  const int32_t result = parseInto(reply.fields, *shape, s.amountDecimals, scratch);
  if (result != VAREK_OK) return result;
  if (values != nullptr) std::copy_n(scratch, shape->values, values);
  return VAREK_OK;
}

}  // namespace

}  // namespace varek

using varek::processSession;

extern "C" {

VAREK_API ReplyRecord libGetCountersAndRegisters(int counterType) {
  return varek::countersRecord(processSession(), counterType);
}

VAREK_API int getCountersAndRegisters(int counterType, int* values) {
  return varek::countersAndRegisters(processSession(), counterType, values);
}

// Read from the same table as getCountersAndRegisters, so that a caller's labels cannot fall
// out of step with what it parses.
VAREK_API int getCounterLayout(int counterType, int* valueCount, int* kinds) {
  const std::optional<CounterShape> shape = shapeOf(counterType);
  if (!shape) return VAREK_ERR_COUNTER_TYPE;
  if (valueCount != nullptr) *valueCount = shape->values;
  for (int32_t i = 0; kinds != nullptr && i < shape->values; ++i) kinds[i] = valueKind(*shape, i);
  return VAREK_OK;
}

}  // extern "C"
