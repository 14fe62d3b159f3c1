// SPDX-License-Identifier: LGPL-2.1-or-later
// The payload fields of a raw reply (a ReplyRecord) read by number, as text, integer or scaled
// amount: the parsed form of replies that the library hands over raw (the close, the subtotal,
// the raw queries). A payload is read as the library's own parsers read one: each field is ended
// by FS, and bytes after the last FS form no field.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "VarekLib.h"
#include "protocol/parsers.h"
#include "protocol/session.h"

namespace {

constexpr int kPayloadStart = 6;  // STX, packet id, two command characters, two error digits
constexpr int kTrailer = 3;       // ETX and two checksum digits
constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kFieldSeparator = 0x1C;

// Finds field `index` (from 0) of the payload held in the record. Returns 0, the record's own
// result when it is a failure, or 1010 when the record holds no such field (a payload with fewer
// fields, a field cut off with the frame at 256 bytes).
int findField(const ReplyRecord* reply, int index, std::string_view& field) {
  if (reply == nullptr) return VAREK_ERR_FIELD_COUNT;
  if (reply->result != VAREK_OK) return reply->result;
  const int32_t held = std::clamp(reply->length, 0, VAREK_REPLY_RECORD_RAW_SIZE);
  // A whole frame ends with ETX and the checksum. A reply longer than the record is held cut at
  // 256 bytes, with no trailer in it: there every field ended by FS is whole.
  const bool cut = held == VAREK_REPLY_RECORD_RAW_SIZE && reply->raw[held - kTrailer] != kEtx;
  const int32_t end = cut ? held : held - kTrailer;
  const auto* bytes = reinterpret_cast<const char*>(reply->raw);
  int32_t start = kPayloadStart;
  for (int32_t at = kPayloadStart; at < end; ++at) {
    if (static_cast<uint8_t>(bytes[at]) != kFieldSeparator) continue;
    if (index-- == 0) {
      field = std::string_view(bytes + start, static_cast<size_t>(at - start));
      return VAREK_OK;
    }
    start = at + 1;
  }
  return VAREK_ERR_FIELD_COUNT;
}

// Field `index` parsed by `parse` into `value`; 1010 when the value does not fit 32 bits.
template <typename Parse>
int readNumber(const ReplyRecord* reply, int index, int* value, Parse parse) {
  std::string_view field;
  const int found = findField(reply, index, field);
  if (found != VAREK_OK) return found;
  const std::optional<int32_t> parsed = parse(field);
  if (!parsed || value == nullptr) return VAREK_ERR_FIELD_COUNT;
  *value = *parsed;
  return VAREK_OK;
}

}  // namespace

extern "C" {

VAREK_API int getReplyFieldText(const ReplyRecord* reply, int index, char* text, int size) {
  std::string_view field;
  const int found = findField(reply, index, field);
  if (found != VAREK_OK) return found;
  if (text == nullptr || size < 1) return VAREK_ERR_FIELD_COUNT;
  const size_t copied = std::min(field.size(), static_cast<size_t>(size) - 1);
  std::memcpy(text, field.data(), copied);
  text[copied] = '\0';
  return VAREK_OK;
}

VAREK_API int getReplyFieldInt(const ReplyRecord* reply, int index, int* value) {
  return readNumber(reply, index, value, varek::parseIntegerText);
}

VAREK_API int getReplyFieldAmount(const ReplyRecord* reply, int index, int* value) {
  return readNumber(reply, index, value, [](std::string_view text) {
    return varek::parseAmountText(text, varek::processSession().amountDecimals);
  });
}

}  // extern "C"
