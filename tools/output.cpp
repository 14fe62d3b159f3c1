// SPDX-License-Identifier: LGPL-2.1-or-later
// How the tool reports: result codes with their texts, calls and values as
// text lines or one JSON document, reply frames made readable, progress bars
// on a terminal, and the confirmation question.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "platform.h"
#include "tool.h"

namespace varek::tool {

namespace {

constexpr int kReplyHeaderBytes = 6;   // STX, packet id, two command characters, two error digits
constexpr int kReplyTrailerBytes = 3;  // ETX and two checksum digits
constexpr int kBarWidth = 40;

// Strings are shown without JSON quotes, and any other value as compact JSON, e.g. 12 or true.
std::string valueText(const json& value) {
  return value.is_string() ? value.get<std::string>() : value.dump();
}

}  // namespace

// Only the low byte is shown: 0x131 gives "0x31" and -1 gives "0xFF". Eight characters hold "0xFF"
// and its terminator.
std::string hexByte(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value & 0xFF);
  return text;
}

std::string describeResult(int result) {
  std::string text = std::to_string(result) + " " + getResultText(result);
  // Only codes in the device-error range get the hex form; library codes such as 1009 do not.
  if (result >= VAREK_DEVICE_ERROR_MIN && result <= VAREK_DEVICE_ERROR_MAX)
    text += " (" + hexByte(result) + ")";
  return text;
}

// The document starts with command and an empty calls array, so both appear even when nothing was
// called.
Output::Output(std::string command, bool jsonMode) : command_(std::move(command)), json_(jsonMode) {
  data_["command"] = command_;
  data_["calls"] = json::array();
}

void Output::call(const std::string& call, int result, const std::string& note) {
  // Calls are recorded in both modes, but printed only in text mode. The flush makes each line
  // appear while the next device call runs.
  data_["calls"].push_back(
      {{"call", call}, {"result", result}, {"resultText", getResultText(result)}});
  if (json_) return;
  std::printf("  %-60s -> %s%s%s\n", call.c_str(), describeResult(result).c_str(),
              note.empty() ? "" : "  ", note.c_str());
  std::fflush(stdout);
}

void Output::value(const std::string& key, const json& value, const std::string& label) {
  data_[key] = value;
  text("    " + label + ": " + valueText(value));
}

void Output::text(const std::string& line) {
  if (json_) return;
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void Output::error(const std::string& message) {
  // Only the first error is kept in the JSON document; every error goes to standard error.
  if (!data_.contains("error")) data_["error"] = message;
  std::fprintf(stderr, "varek%s%s: %s\n", command_.empty() ? "" : " ", command_.c_str(),
               message.c_str());
  std::fflush(stderr);
}

int Output::finish(int exitStatus) {
  data_["ok"] = exitStatus == kExitOk;
  data_["exitStatus"] = exitStatus;
  if (json_) {
    // The replace handler turns invalid UTF-8, such as device text, into replacement characters
    // instead of letting dump throw.
    std::printf("%s\n", data_.dump(2, ' ', false, json::error_handler_t::replace).c_str());
    std::fflush(stdout);
  }
  return exitStatus;
}

std::vector<std::string> replyFields(const ReplyRecord& record) {
  std::vector<std::string> fields;
  char text[VAREK_REPLY_RECORD_RAW_SIZE];
  // Asks for field 0, 1, 2 and so on until the library returns anything but VAREK_OK.
  while (getReplyFieldText(&record, static_cast<int>(fields.size()), text, sizeof text) == VAREK_OK)
    fields.emplace_back(text);
  return fields;
}

std::string replyPayload(const ReplyRecord& record) {
  // end is where the ETX starts, capped at the raw buffer. Example: length 20 gives end 17 and an
  // 11-byte payload from offset 6. A length of 9 or less gives nothing.
  const int end = std::min(record.length - kReplyTrailerBytes, VAREK_REPLY_RECORD_RAW_SIZE);
  if (end <= kReplyHeaderBytes) return {};
  return std::string(reinterpret_cast<const char*>(record.raw) + kReplyHeaderBytes,
                     static_cast<size_t>(end - kReplyHeaderBytes));
}

std::string printableFrame(const ReplyRecord& record) {
  static const char* const kNames[] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                       "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                       "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                       "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
  std::string text;
  for (int i = 0; i < record.length && i < VAREK_REPLY_RECORD_RAW_SIZE; ++i) {
    const unsigned char byte = record.raw[i];
    // Bytes below 0x20 index the 32 control names. Bytes from 0x7F up are shown as hex, e.g. 0xA9
    // as <A9>.
    if (byte < 0x20) {
      text += std::string("<") + kNames[byte] + ">";
    } else if (byte >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02X>", byte);
      text += hex;
    } else {
      text.push_back(static_cast<char>(byte));
    }
  }
  return text;
}

std::string joinFields(const std::vector<std::string>& fields) {
  std::string text;
  for (const auto& field : fields) text += (text.empty() ? "" : " | ") + field;
  return text;
}

std::string quotedText(const std::string& text) {
  return "\"" + text + "\"";
}

ProgressBar::ProgressBar(std::string unit)
    : unit_(std::move(unit)), active_(platform::isTerminal(platform::Stream::Error)) {}

ProgressBar::~ProgressBar() {
  // Ends the bar's line so later messages start on a fresh line.
  if (drawn_) std::fputc('\n', stderr);
}

void ProgressBar::show(int done, int total) {
  if (!active_) return;
  // done is capped at total, and a total of 0 draws a full bar. Example: 5 of 20 fills 10 of 40
  // cells.
  const int filled = total > 0 ? std::min(done, total) * kBarWidth / total : kBarWidth;
  std::string bar = "[" + std::string(static_cast<size_t>(filled), '#') +
                    std::string(static_cast<size_t>(kBarWidth - filled), '.') + "] " +
                    std::to_string(done) + "/" + std::to_string(total) + " " + unit_;
  // The carriage return redraws over the previous bar on the same line.
  std::fprintf(stderr, "\r%s", bar.c_str());
  std::fflush(stderr);
  drawn_ = true;
}

void confirm(const Globals& globals, const std::string& action) {
  if (globals.yes) return;
  // Asking needs both standard input and standard error on a terminal. Otherwise it throws before
  // anything is sent.
  if (!platform::isTerminal(platform::Stream::Input) ||
      !platform::isTerminal(platform::Stream::Error)) {
    throw UsageError("this would " + action +
                     "; it needs confirmation: run it on a terminal, or add --yes");
  }
  std::fprintf(stderr, "This will %s. Go ahead? [y/N] ", action.c_str());
  std::fflush(stderr);
  std::string answer;
  // Only "y", "Y" or "yes" goes ahead; end of input or any other answer refuses.
  if (!std::getline(std::cin, answer) || (answer != "y" && answer != "Y" && answer != "yes")) {
    throw UsageError("not confirmed; nothing was sent");
  }
}

}  // namespace varek::tool
