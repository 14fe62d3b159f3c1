// SPDX-License-Identifier: LGPL-2.1-or-later
// Device information queries: status flags, device information, receipt data,
// printer status, service and extended error information, the device clock and
// the cash drawer. Each has a raw form returning the whole reply; three also
// have a parsed form that writes decoded values to the caller's pointers.
#include <cstdint>
#include <cstring>

#include "VarekLib.h"
#include "protocol/exchange.h"
#include "protocol/parsers.h"

namespace varek {

namespace {

using namespace command;

// The whole reply of a field-less query.
ReplyRecord query(Session& s, const CommandSpec& spec) {
  return replyRecord(s, exchange(s, Request(spec), spec.policy).result);
}

// The whole reply of a query with a one-byte selector.
ReplyRecord selectorQuery(Session& s, const CommandSpec& spec, int32_t selector) {
  return replyRecord(s, exchange(s, Request(spec).byte(selector), spec.policy).result);
}

// A field-less query whose reply is parsed. In batch mode the request is
// written but no reply is read, so there is nothing of this query's own to
// parse: that is 1015, rather than the values of some earlier reply.
Reply queryForParsing(Session& s, const CommandSpec& spec) {
  const bool batch = s.batchMode != 0;
  const Reply reply = exchange(s, Request(spec), spec.policy);
  if (reply.ok() && batch) return {VAREK_ERR_BATCH_NO_REPLY};
  return reply;
}

template <typename T>
void store(T* out, T value) {
  if (out != nullptr) *out = value;
}

// The outputs are written only after the whole reply parsed, so a caller never
// sees a mix of new and old flags.
int32_t statusFlags(Session& s, int* flags1, int* flags2, int* flags3) {
  const Reply reply = queryForParsing(s, kStatusFlags);
  if (!reply.ok()) return reply.result;
  int32_t parsed[3] = {};
  const int32_t result = parseThreeInts(reply.fields, &parsed[0], &parsed[1], &parsed[2]);
  if (result != VAREK_OK) return result;
  store(flags1, parsed[0]);
  store(flags2, parsed[1]);
  store(flags3, parsed[2]);
  return VAREK_OK;
}

int32_t kktInfo(Session& s, int32_t infoType, char* infoText) {
  const Reply reply = exchange(s, Request(kKktInfo).byte(infoType), kKktInfo.policy);
  if (!reply.ok()) return reply.result;
  char text[kFieldCapacity + 1] = {};
  const int32_t result = parseSecondText(reply.fields, text);
  if (result != VAREK_OK) return result;
  if (infoText != nullptr) std::memcpy(infoText, text, std::strlen(text) + 1);
  return VAREK_OK;
}

int32_t cashDrawerStatus(Session& s, int* drawerStatus) {
  const Reply reply = queryForParsing(s, kCashDrawerStatus);
  if (!reply.ok()) return reply.result;
  int32_t parsed = 0;
  const int32_t result = parseSingleInt(reply.fields, &parsed);
  if (result != VAREK_OK) return result;
  store(drawerStatus, parsed);
  return VAREK_OK;
}

}  // namespace

}  // namespace varek

using varek::processSession;
using namespace varek::command;

extern "C" {

VAREK_API ReplyRecord libGetStatusFlags(void) {
  return varek::query(processSession(), kStatusFlags);
}

VAREK_API int getStatusFlags(int* flags1, int* flags2, int* flags3) {
  return varek::statusFlags(processSession(), flags1, flags2, flags3);
}

VAREK_API ReplyRecord libGetKKTInfo(int infoType) {
  return varek::selectorQuery(processSession(), kKktInfo, infoType);
}

VAREK_API int getKKTInfo(int infoType, char* infoText) {
  return varek::kktInfo(processSession(), infoType, infoText);
}

VAREK_API ReplyRecord libGetReceiptData(int dataType) {
  return varek::selectorQuery(processSession(), kReceiptData, dataType);
}

VAREK_API ReplyRecord libGetPrinterStatus(void) {
  return varek::query(processSession(), kPrinterStatus);
}

VAREK_API ReplyRecord libGetServiceInfo(int infoType) {
  return varek::selectorQuery(processSession(), kServiceInfo, infoType);
}

VAREK_API ReplyRecord libGetExErrorInfo(int infoType) {
  return varek::selectorQuery(processSession(), kExErrorInfo, infoType);
}

VAREK_API ReplyRecord libGetVarekDateTime(void) {
  return varek::query(processSession(), kGetDateTime);
}

VAREK_API ReplyRecord libGetCashDrawerStatus(void) {
  return varek::query(processSession(), kCashDrawerStatus);
}

VAREK_API int getCashDrawerStatus(int* drawerStatus) {
  return varek::cashDrawerStatus(processSession(), drawerStatus);
}

}  // extern "C"
