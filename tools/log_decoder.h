// SPDX-License-Identifier: LGPL-2.1-or-later
// Decoding of the exchange log "fr_varek.log" that the library writes while its
// debug level is on.
//
// The log is a plain run of entries with no time stamps and no separators of
// their own: "\nSend:" or "\nRead:" followed by the frame's bytes as they went
// over the line (the zero packet id leaves no trace), and, with no header at
// all, the title text of a register-table query, which runs on directly after
// whatever entry came before it. A log can also end in the middle of an entry
// (a copy taken while it was written, or a tail of a larger file).
//
// The decoder never trusts the bytes: any input gives a list of entries, and
// nothing it does grows faster than the input.
//
// Commands are named by the library (getCommandName, getCommandFunction): a
// program using the decoder links it, as the tool links libVarekLib.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varek::tool {

enum class LogEntryKind {
  Send,  // a request frame
  Read,  // a reply frame
  Text,  // bytes under no header: the register-table title text, or the rest of an entry
         // whose start lies before the part of the log that was read
};

enum class ChecksumState {
  Good,
  Bad,      // two hexadecimal digits that do not match the frame's bytes
  NotHex,   // the two characters after the ETX are not hexadecimal digits
  Missing,  // the entry is cut off before its checksum
};

struct LogEntry {
  LogEntryKind kind = LogEntryKind::Text;
  std::size_t offset = 0;  // where the entry begins in the decoded bytes (its header, if any)
  std::string bytes;       // the entry's bytes after the header

  // Frames: the frame ends with ETX and two more characters. Text: false for the rest of an
  // entry cut by the start of what was read.
  bool complete = false;

  // Frame entries only.
  bool startsWithStx = false;
  std::string password;              // requests: the four password characters
  std::optional<uint8_t> packetId;   // replies: a packet id that is not zero (zero is not logged)
  std::string commandChars;          // the two command characters as logged
  std::optional<uint8_t> command;    // their value, when they are two hexadecimal digits
  std::string errorChars;            // replies: the two error-code characters as logged
  std::optional<uint8_t> errorCode;  // their value, when hexadecimal
  std::vector<std::string> fields;   // each field's text; the field separators removed
  std::string unterminatedField;     // text after the last field separator, before the ETX
  ChecksumState checksum = ChecksumState::Missing;
  uint8_t computedChecksum = 0;
  std::optional<uint8_t> loggedChecksum;
};

struct DecodeOptions {
  // Entries beyond this many are not decoded; `truncated` reports it.
  std::size_t maxEntries = 1'000'000;
  // The bytes are a tail of the log: text before the first header is the rest of an entry
  // whose start was not read, and is marked as cut off.
  bool startsMidEntry = false;
};

struct DecodedLog {
  std::vector<LogEntry> entries;
  bool truncated = false;  // more entries followed than maxEntries
};

DecodedLog decodeLog(std::string_view log, const DecodeOptions& options = {});

// Text of a result code (the library's getResultText, or another table); may be null.
using ResultTextFn = const char* (*)(int code);

// One readable line per entry, e.g.
//   #3    send 0x42 add position "Milk" "" "2.000" "1.45" "1" "1" "0"  checksum good
//   #4    read 0x42 add position  error 0x00 (success)  checksum good
std::string formatEntry(const LogEntry& entry, std::size_t number, ResultTextFn resultText);
std::string formatLog(const DecodedLog& log, ResultTextFn resultText);

nlohmann::json entryToJson(const LogEntry& entry, ResultTextFn resultText);
nlohmann::json logToJson(const DecodedLog& log, ResultTextFn resultText);

// A text for showing untrusted bytes: printable ASCII as it is, everything else as \xNN
// (a line feed as \n), so that a log cannot move the cursor or change the terminal.
std::string printable(std::string_view bytes);

struct LogFile {
  std::string bytes;
  std::size_t skipped = 0;  // bytes at the start of the file that were not read
  bool ok = false;
  std::string error;
};

// Reads the log at `path`, keeping at most its last `maxBytes` bytes (the log grows without
// limit); an entry cut by the start of what was kept decodes as Text.
LogFile readLogFile(const std::string& path, std::size_t maxBytes = 64u << 20);

}  // namespace varek::tool
