// SPDX-License-Identifier: LGPL-2.1-or-later
#include "printer_link.h"

#include <charconv>
#include <string>

namespace varekd {

namespace {

constexpr int kFlagDocumentOpen = 0x01;
constexpr int kFlagPaperOut = 0x02;
constexpr int kFlagCoverOpen = 0x04;

}  // namespace

bool outcomeUnknown(int result) {
  // 2000 and 1012: nothing was sent. Device codes: refused. Anything else from 1001 on: the
  // request went out and no valid reply came back.
  return result > VAREK_DEVICE_ERROR_MAX && result != VAREK_ERR_NO_PORT &&
         result != VAREK_ERR_FRAME_TOO_LONG && result != VAREK_ERR_COUNTER_TYPE &&
         result != VAREK_ERR_BATCH_NO_REPLY;
}

bool PrinterLink::connect() {
  releasePort();
  connected_ = openPort(device_.c_str(), baudRate_) == VAREK_OK;
  if (!connected_) lastError_ = VAREK_ERR_PORT_OPEN;
  return connected_;
}

void PrinterLink::disconnect() {
  releasePort();
  connected_ = false;
}

int PrinterLink::note(int result) {
  if (result != VAREK_OK) lastError_ = result;
  if (result > VAREK_DEVICE_ERROR_MAX && result != VAREK_ERR_FRAME_TOO_LONG) connected_ = false;
  return result;
}

// Read raw, so that the selector the reply echoes can be checked: after a worker was killed in
// the middle of an exchange, the printer may still answer its last request, and a late reply to
// "counter 1" would pass for one to "counter 2" (same command, same packet id).
int PrinterLink::readCounter(int selector, int64_t& value) {
  const ReplyRecord reply = libGetCountersAndRegisters(selector);
  if (note(reply.result) != VAREK_OK) return reply.result;
  const auto fields = replyFields(reply);
  int64_t parsed = 0;
  if (fields.size() < 2 || fields[0] != std::to_string(selector) ||
      std::from_chars(fields[1].data(), fields[1].data() + fields[1].size(), parsed).ec !=
          std::errc()) {
    connected_ = false;  // a reply that belongs to another request: start the line afresh
    return note(VAREK_ERR_FIELD_COUNT);
  }
  value = parsed;
  return VAREK_OK;
}

int PrinterLink::readFlags(StatusFlags& flags) {
  int first = 0, second = 0, third = 0;
  const int result = note(getStatusFlags(&first, &second, &third));
  if (result == VAREK_OK)
    flags = {(first & kFlagDocumentOpen) != 0, (first & kFlagPaperOut) != 0,
             (first & kFlagCoverOpen) != 0};
  return result;
}

int PrinterLink::readClock(std::string& date, std::string& time) {
  const ReplyRecord reply = libGetVarekDateTime();
  if (note(reply.result) != VAREK_OK) return reply.result;
  const auto fields = replyFields(reply);
  if (fields.size() < 2 || fields[0].size() != 6 || fields[1].size() != 6)
    return VAREK_ERR_FIELD_COUNT;
  const std::string& d = fields[0];
  const std::string& t = fields[1];
  date = "20" + d.substr(4, 2) + "-" + d.substr(2, 2) + "-" + d.substr(0, 2);
  time = t.substr(0, 2) + ":" + t.substr(2, 2) + ":" + t.substr(4, 2);
  return VAREK_OK;
}

std::vector<std::string> replyFields(const ReplyRecord& reply) {
  std::vector<std::string> fields;
  char text[VAREK_REPLY_RECORD_RAW_SIZE];
  while (getReplyFieldText(&reply, static_cast<int>(fields.size()), text, sizeof text) == VAREK_OK)
    fields.emplace_back(text);
  return fields;
}

}  // namespace varekd
