// SPDX-License-Identifier: LGPL-2.1-or-later
// Feeds arbitrary bytes to the driver as the device's reply: through the byte
// reader, the reply validation, the query exports, every payload parser and the
// reply-field exports.
//
// Input layout: byte 0 picks the operation, byte 1 the session settings
// (amount decimals, batch mode, logging); the rest is what the "device" sends.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "VarekLib.h"
#include "fuzz_support.h"
#include "platform/serial_port.h"
#include "protocol/exchange.h"
#include "protocol/parsers.h"
#include "protocol/session.h"

namespace {

void runAllParsers(varek::Payload payload, int32_t amountDecimals) {
  int32_t one = 0, a = 0, b = 0, c = 0;
  char text[varek::kFieldCapacity + 1];
  int32_t values[16];
  (void)varek::parseSingleInt(payload, &one);
  (void)varek::parseSecondText(payload, text);
  (void)varek::parseThreeInts(payload, &a, &b, &c);
  for (int32_t count : {0, 1, 4, 6, 12, 16}) {
    for (int32_t kind : {1, 2, 3})
      (void)varek::parseValueList(payload, values, count, kind, amountDecimals);
  }
  (void)varek::parseRegisterTable(payload, values, text, amountDecimals);
}

// Every payload field of a record, as the reply-field exports read them, until there is none.
void readAllFields(const ReplyRecord& record) {
  char text[VAREK_REPLY_RECORD_RAW_SIZE];
  int value = 0;
  for (int index = 0;; ++index) {
    if (getReplyFieldText(&record, index, text, sizeof text) != VAREK_OK) break;
    (void)getReplyFieldInt(&record, index, &value);
    (void)getReplyFieldAmount(&record, index, &value);
  }
}

// A record made straight from the bytes, as a caller might hand one over: any length, even one
// the record cannot hold.
void readFieldsOfRawRecord(const uint8_t* data, size_t size) {
  ReplyRecord record{};
  std::memcpy(record.raw, data, std::min(size, sizeof record.raw));
  record.length = static_cast<int32_t>(std::min<size_t>(size, 1 << 20));
  readAllFields(record);
}

// The payload of the frame last read, whatever its validation said.
varek::Payload lastReplyPayload(const varek::Session& s) {
  if (s.rxLength < 9) return {};
  return {s.rxFrame + 6, static_cast<size_t>(s.rxLength - 9)};
}

void runOperation(varek::Session& s, uint8_t op) {
  int flags[3];
  int drawer = 0;
  char text[varek::kFieldCapacity + 1];
  int values[16];
  switch (op % 12) {
    case 0:
      (void)getStatusFlags(&flags[0], &flags[1], &flags[2]);
      break;
    case 1:
      (void)getKKTInfo(op >> 4, text);
      break;
    case 2:
      (void)getCashDrawerStatus(&drawer);
      break;
    case 3:
      (void)getCountersAndRegisters(1 + (op >> 4) % 14, values);
      break;
    case 4:
      (void)getCountersAndRegisters(12, values);
      break;
    case 5:
      readAllFields(libGetStatusFlags());
      break;
    case 6:
      readAllFields(libGetCountersAndRegisters(op >> 4));
      break;
    case 7:
      readAllFields(libGetVarekDateTime());
      break;
    case 8:
      (void)varek::exchange(s, varek::Request::raw(op), varek::ReplyPolicy::FollowBatchMode);
      break;
    case 9:
      (void)varek::exchange(s, varek::Request(varek::command::kExErrorInfo).byte(op),
                            varek::ReplyPolicy::AlwaysRead);
      break;
    default:
      // The payload parsers straight on the bytes, past any validation.
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  varek::fuzz::prepareDeviceTarget();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t op = data[0];
  const uint8_t settings = data[1];
  data += 2;
  size -= 2;

  varek::Session& s = varek::processSession();
  s.amountDecimals = static_cast<int8_t>(settings & 0x0F) - 2;  // -2 to 13
  s.batchMode = (settings & 0x10) ? 1 : 0;
  s.debugLevel = (settings & 0x20) ? 1 : 0;

  if (op % 12 >= 10) {
    runAllParsers({data, std::min(size, varek::kFrameCapacity)}, s.amountDecimals);
    readFieldsOfRawRecord(data, size);
    return 0;
  }
  if (!varek::fuzz::attachDevice(data, size)) return 0;
  runOperation(s, op);
  // Whatever a reply left in the frame must still parse safely.
  runAllParsers(lastReplyPayload(s), s.amountDecimals);
  varek::fuzz::detachDevice();
  return 0;
}
