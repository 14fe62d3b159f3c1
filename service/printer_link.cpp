// SPDX-License-Identifier: LGPL-2.1-or-later
#include "printer_link.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <string>
#include <thread>

namespace varekd {

namespace {

constexpr int kFlagDocumentOpen = 0x01;
constexpr int kFlagPaperOut = 0x02;
constexpr int kFlagCoverOpen = 0x04;
constexpr int kFlagShiftOpen = 0x08;

}  // namespace

bool outcomeUnknown(int result) {
  // 2000 and 1012: nothing was sent. Device codes: refused. Anything else from 1001 on: the
  // request went out and no valid reply came back.
  return result > VAREK_DEVICE_ERROR_MAX && result != VAREK_ERR_NO_PORT &&
         result != VAREK_ERR_FRAME_TOO_LONG && result != VAREK_ERR_COUNTER_TYPE &&
         result != VAREK_ERR_BATCH_NO_REPLY;
}

bool PrinterLink::connect() {
  forget();  // another printer may be on the line now
  releasePort();
  connected_ = openPort(device_.c_str(), baudRate_) == VAREK_OK;
  if (!connected_) {
    lastError_ = VAREK_ERR_PORT_OPEN;
    return false;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(settleMs_));
  settleMs_ = std::min(settleMs_ * 2, kLongestSettleMs);
  return true;
}

void PrinterLink::disconnect() {
  forget();
  releasePort();
  connected_ = false;
}

int PrinterLink::note(int result) {
  forget();
  if (result == VAREK_OK || deviceRefused(result)) inStep();
  return noteQuery(result);
}

int PrinterLink::noteQuery(int result) {
  if (result != VAREK_OK) {
    lastError_ = result;
    forget();
  }
  if (result > VAREK_DEVICE_ERROR_MAX && result != VAREK_ERR_FRAME_TOO_LONG) connected_ = false;
  return result;
}

void PrinterLink::forget() {
  documentCounter_.reset();
  ready_ = false;
}

void PrinterLink::documentClosed(int64_t number) {
  documentCounter_ = number;
  ready_ = true;  // it just printed the document: no document open, paper there, cover closed
}

// Read raw, so that the selector the reply echoes can be checked: after a worker was killed in
// the middle of an exchange, the printer may still answer its last request, and a late reply to
// "counter 1" would pass for one to "counter 2" (same command, same packet id).
int PrinterLink::readCounter(int selector, int64_t& value) {
  const ReplyRecord reply = libGetCountersAndRegisters(selector);
  if (noteQuery(reply.result) != VAREK_OK) return reply.result;
  const auto fields = replyFields(reply);
  int64_t parsed = 0;
  if (fields.size() < 2 || fields[0] != std::to_string(selector) ||
      !parseInteger(fields[1], parsed)) {
    connected_ = false;  // a reply that belongs to another request: start the line afresh
    return noteQuery(VAREK_ERR_FIELD_COUNT);
  }
  value = parsed;
  if (selector == kDocumentCounter) documentCounter_ = parsed;
  return VAREK_OK;
}

int PrinterLink::readFlags(StatusFlags& flags) {
  int first = 0, second = 0, third = 0;
  const int result = noteQuery(getStatusFlags(&first, &second, &third));
  if (result == VAREK_OK) {
    flags = {(first & kFlagDocumentOpen) != 0, (first & kFlagPaperOut) != 0,
             (first & kFlagCoverOpen) != 0, (first & kFlagShiftOpen) != 0};
    ready_ = !flags.documentOpen && !flags.paperOut && !flags.coverOpen;
  }
  return result;
}

int PrinterLink::readClock(std::string& date, std::string& time) {
  const ReplyRecord reply = libGetVarekDateTime();
  if (noteQuery(reply.result) != VAREK_OK) return reply.result;
  const auto fields = replyFields(reply);
  if (fields.size() < 2 || fields[0].size() != 6 || fields[1].size() != 6) {
    connected_ = false;  // a reply that belongs to another request: start the line afresh
    return noteQuery(VAREK_ERR_FIELD_COUNT);
  }
  const std::string& d = fields[0];
  const std::string& t = fields[1];
  date = "20" + d.substr(4, 2) + "-" + d.substr(2, 2) + "-" + d.substr(0, 2);
  time = t.substr(0, 2) + ":" + t.substr(2, 2) + ":" + t.substr(4, 2);
  return VAREK_OK;
}

bool parseInteger(const std::string& field, int64_t& value) {
  const char* end = field.data() + field.size();
  const auto [stop, error] = std::from_chars(field.data(), end, value);
  return !field.empty() && error == std::errc() && stop == end;
}

std::vector<std::string> replyFields(const ReplyRecord& reply) {
  std::vector<std::string> fields;
  char text[VAREK_REPLY_RECORD_RAW_SIZE];
  while (getReplyFieldText(&reply, static_cast<int>(fields.size()), text, sizeof text) == VAREK_OK)
    fields.emplace_back(text);
  return fields;
}

}  // namespace varekd
