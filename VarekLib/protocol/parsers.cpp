// SPDX-License-Identifier: LGPL-2.1-or-later
#include "protocol/parsers.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

#include "VarekLib.h"
#include "protocol/log.h"
#include "protocol/request.h"

namespace varek {

namespace {

// Blank means a space or any control character from tab through carriage return (tab, newline,
// vertical tab, form feed, carriage return), the same set that atoi skips.
bool isBlank(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

bool fitsInt32(int64_t value) {
  return value >= std::numeric_limits<int32_t>::min() &&
         value <= std::numeric_limits<int32_t>::max();
}

// Scans the payload field by field, handing each field's number and text to
// `rule`, which returns false to stop with 1010 (a value that does not fit).
// Returns 0 when the count of FS bytes equals `expected`, else 1010. Bytes
// after the last FS form no field. An empty payload is always 1010.
template <typename FieldRule>
int32_t scanFields(Payload payload, int32_t expected, const FieldRule& rule) {
  // The payload is refused before scanning. With no bytes there is no FS, so every caller's count
  // of at least one field would fail anyway.
  if (payload.empty()) return VAREK_ERR_FIELD_COUNT;
  int32_t number = 0;
  // The extra byte keeps a terminating zero after a full 31-character field. Bytes past 31 are
  // dropped, but the field still ends only at the next FS.
  char field[kFieldCapacity + 1] = {};
  size_t fieldLength = 0;
  for (const uint8_t byte : payload) {
    if (byte != FS) {
      if (fieldLength < kFieldCapacity) field[fieldLength++] = static_cast<char>(byte);
      continue;
    }
    // The rule gets the field's zero-based position. The buffer is then zeroed and the count
    // advanced, so `number` always equals the FS bytes seen so far.
    if (!rule(number, std::string_view(field, fieldLength))) return VAREK_ERR_FIELD_COUNT;
    std::memset(field, 0, sizeof field);
    fieldLength = 0;
    ++number;
  }
  // For example, "5<FS>x" with expected 1 has one FS, so the result is 0. The trailing x never
  // reaches the rule.
  return number == expected ? VAREK_OK : VAREK_ERR_FIELD_COUNT;
}

bool storeInteger(std::string_view text, int32_t* out) {
  auto value = parseIntegerText(text);
  if (!value) return false;
  *out = *value;
  return true;
}

bool storeAmount(std::string_view text, int32_t decimals, int32_t* out) {
  auto value = parseAmountText(text, decimals);
  if (!value) return false;
  *out = *value;
  return true;
}

// `out` must hold text.size() + 1 bytes. Fields come from scanFields cut to 31 characters, so 32
// bytes are enough.
void copyText(std::string_view text, char* out) {
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
}

}  // namespace

std::optional<int32_t> parseIntegerText(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    // The 2^32 bound stops the loop long before int64 could overflow. It still lets through
    // 2147483648, the magnitude of the int32 minimum, which fitsInt32 then accepts only when
    // negative. "12ab" stops at 'a' and gives 12; "" or "-" gives 0.
    if (magnitude > int64_t{1} << 32) return std::nullopt;
  }
  int64_t value = negative ? -magnitude : magnitude;
  if (!fitsInt32(value)) return std::nullopt;
  return static_cast<int32_t>(value);
}

std::optional<int32_t> parseAmountText(std::string_view text, int32_t decimals) {
  size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Negative decimals are treated as zero places.
  const int32_t places = decimals > 0 ? decimals : 0;
  constexpr int64_t kLimit = int64_t{1} << 32;
  int64_t units = 0;
  auto addDigit = [&](char c) {
    units = units * 10 + (c - '0');
    return units <= kLimit;
  };
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    if (!addDigit(text[i])) return std::nullopt;
  int32_t fractionDigits = 0;
  // Fraction digits are appended to the same count of units. For "12.345" with 2 decimals, the
  // units run 1, 12, 123, 1234, and the 5 is skipped.
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (fractionDigits == places) continue;  // beyond the decimals: truncated
      if (!addDigit(text[i])) return std::nullopt;
      ++fractionDigits;
    }
  }
  // Missing places are made up by scaling. "1.5" with 2 decimals reaches 15 after the digits, then
  // 150 here.
  for (; fractionDigits < places; ++fractionDigits) {
    if (units == 0) break;  // zero stays zero however many places follow
    units *= 10;
    if (units > kLimit) return std::nullopt;
  }
  int64_t value = negative ? -units : units;
  if (!fitsInt32(value)) return std::nullopt;
  return static_cast<int32_t>(value);
}

int32_t parseSingleInt(Payload payload, int32_t* value) {
  return scanFields(payload, 1, [&](int32_t n, std::string_view text) {
    // Only the first field is parsed. Any other field passes, and the final FS count decides the
    // result.
    return n != 0 || storeInteger(text, value);
  });
}

int32_t parseSecondText(Payload payload, char* text) {
  return scanFields(payload, 2, [&](int32_t n, std::string_view field) {
    // The second field is copied and the first is ignored. `text` needs 32 bytes.
    if (n == 1) copyText(field, text);
    return true;
  });
}

int32_t parseThreeInts(Payload payload, int32_t* first, int32_t* second, int32_t* third) {
  int32_t* outputs[] = {first, second, third};
  return scanFields(payload, 3, [&](int32_t n, std::string_view text) {
    // Positions 0 to 2 fill the three outputs. A fourth field passes here, but the count check
    // then gives 1010, with the outputs already written.
    return n > 2 || storeInteger(text, outputs[n]);
  });
}

int32_t parseValueList(Payload payload, int32_t* values, int32_t count, int32_t kind,
                       int32_t amountDecimals) {
  // With count 3 the payload needs 4 fields: field 0 is skipped and fields 1 to 3 go into
  // values[0..2].
  if (count < 0 || count >= static_cast<int32_t>(kFrameCapacity)) return VAREK_ERR_FIELD_COUNT;
  return scanFields(payload, count + 1, [&](int32_t n, std::string_view text) {
    if (n < 1 || n > count) return true;
    if (kind == static_cast<int32_t>(ValueKind::Integer)) return storeInteger(text, &values[n - 1]);
    if (kind == static_cast<int32_t>(ValueKind::Amount))
      return storeAmount(text, amountDecimals, &values[n - 1]);
    return true;
  });
}

int32_t parseRegisterTable(Payload payload, int32_t* values, char* text, int32_t amountDecimals) {
  return scanFields(payload, 14, [&](int32_t n, std::string_view field) {
    if (n == 1) {
      copyText(field, text);
      logText(text);  // recorded whatever the debug level
      return true;
    }
    if (n < 2 || n > 13) return true;
    // Even positions are integers and odd positions are amounts, each stored at n - 2. So field 2
    // goes to values[0] as an integer, field 3 to values[1] as an amount, and field 13 to
    // values[11] as an amount.
    return n % 2 == 0 ? storeInteger(field, &values[n - 2])
                      : storeAmount(field, amountDecimals, &values[n - 2]);
  });
}

}  // namespace varek
