// SPDX-License-Identifier: LGPL-2.1-or-later
// How the `varek` tool reports: results as text lines or one JSON document,
// reply frames made readable, and the confirmation question.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "VarekLib.h"
#include "globals.h"

namespace varek::tool {

using nlohmann::json;

// "0 success", "49 device error 49 (0x31)", "1009 no complete reply within 10 seconds".
std::string describeResult(int result);

// What a subcommand reports: in text mode lines on standard output as it goes;
// with --json one JSON document on standard output at the end. Failures are
// also written to standard error.
class Output {
 public:
  Output(std::string command, bool jsonMode);

  bool jsonMode() const { return json_; }
  // One library call and its result, e.g. "libSubTotal()  -> 0 success".
  void call(const std::string& call, int result, const std::string& note = {});
  // A decoded value: "  label: value" in text, data[key] in JSON.
  void value(const std::string& key, const json& value, const std::string& label);
  // Text shown only in text mode.
  void text(const std::string& line);
  // An error message: standard error always, and "error" in the JSON document.
  void error(const std::string& message);
  json& data() { return data_; }
  // Writes the JSON document (with "ok" and "exitStatus"); returns exitStatus.
  int finish(int exitStatus);

 private:
  std::string command_;
  bool json_;
  json data_ = json::object();
};

// Asks on the terminal whether `action` should go ahead (y/N), or takes
// --yes. Throws UsageError when neither is possible or the answer is no.
void confirm(const Globals& globals, const std::string& action);

// The payload fields of a raw reply, read by the library (getReplyFieldText)
// and so by its one rule: each field is ended by FS, bytes after the last FS
// form no field, and a record whose result is not 0 has none.
std::vector<std::string> replyFields(const ReplyRecord& record);
// The whole payload of a raw reply as it came (between the two error digits
// and the ETX), for the replies whose payload is one text without an FS,
// such as memory reads.
std::string replyPayload(const ReplyRecord& record);
// The reply bytes with control characters shown as <STX>, <FS>, <ETX>, ...
std::string printableFrame(const ReplyRecord& record);
std::string joinFields(const std::vector<std::string>& fields);
std::string quotedText(const std::string& text);
std::string hexByte(int value);  // "0x31"

}  // namespace varek::tool
