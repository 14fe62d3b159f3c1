// SPDX-License-Identifier: LGPL-2.1-or-later
#include "log_decoder.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "VarekLib.h"
#include "hex_digits.h"

namespace varek::tool {

namespace {

constexpr char kStx = 0x02;
constexpr char kEtx = 0x03;
constexpr char kFieldSeparator = 0x1C;
// Both headers are six characters long, a line feed included.
constexpr std::size_t kHeaderLength = 6;  // "\nSend:" or "\nRead:"
constexpr std::string_view kSendHeader = "\nSend:";
constexpr std::string_view kReadHeader = "\nRead:";

// Two logged characters as a byte; nothing when fewer were logged or they are not hexadecimal.
std::optional<uint8_t> hexPair(std::string_view two) {
  if (two.size() != 2) return std::nullopt;
  return varek::tool::hexPair(two[0], two[1]);
}

// Where the next header starts at or after `from`; npos when there is none.
std::size_t findHeader(std::string_view log, std::size_t from) {
  // A header counts only where a line feed is followed by "Send:" or "Read:"; any other line feed
  // is skipped. For "abc\nRead:x" the result is 3, the line feed's position.
  while (from < log.size()) {
    const std::size_t lineFeed = log.find('\n', from);
    if (lineFeed == std::string_view::npos) return lineFeed;
    const std::string_view rest = log.substr(lineFeed, kHeaderLength);
    if (rest == kSendHeader || rest == kReadHeader) return lineFeed;
    from = lineFeed + 1;
  }
  return std::string_view::npos;
}

uint8_t xorOf(std::string_view bytes) {
  uint8_t sum = 0;
  for (char c : bytes) sum ^= static_cast<uint8_t>(c);
  return sum;
}

// Where the library's reply reader stopped: at the second byte after an ETX that no further
// ETX follows within those two bytes. Returns the ETX's position.
std::optional<std::size_t> readerEnd(std::string_view body) {
  // The scan starts at 1 so the STX is never taken, and it needs both bytes after the ETX to be
  // present. In STX "A" ETX ETX "BC", the first ETX is passed over because an ETX follows it, and
  // the second is returned.
  for (std::size_t at = 1; at + 2 < body.size(); ++at) {
    if (body[at] == kEtx && body[at + 1] != kEtx && body[at + 2] != kEtx) return at;
  }
  return std::nullopt;
}

// A request ends where the library sealed it. Text fields may hold an ETX of their own, so the
// first ETX whose checksum matches is taken; failing that, the reader's rule.
std::optional<std::size_t> requestEnd(std::string_view body) {
  for (std::size_t at = 1; at + 2 < body.size(); ++at) {
    if (body[at] != kEtx) continue;
    const auto logged = hexPair(body.substr(at + 1, 2));
    // The checksum covers everything after the STX up to and including the ETX, positions 1 to at.
    if (logged && *logged == xorOf(body.substr(1, at))) return at;
  }
  return readerEnd(body);
}

// Each separator ends one field. Whatever follows the last separator goes to unterminatedField, so
// that field is empty when the text ends with a separator, and it holds all of the text when there
// is no separator.
void splitFields(std::string_view text, LogEntry& entry) {
  std::size_t start = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != kFieldSeparator) continue;
    entry.fields.emplace_back(text.substr(start, at - start));
    start = at + 1;
  }
  entry.unterminatedField = std::string(text.substr(start));
}

// The frame between STX and ETX (or the end of what was logged): the header characters, then
// the fields.
void decodeFrameText(std::string_view inner, LogEntry& entry) {
  std::size_t at = 0;
  // take() advances past the end as well; the std::min clamp makes every part beyond the logged
  // bytes an empty string rather than an out-of-range substr.
  auto take = [&](std::size_t count) {
    const std::string_view part = inner.substr(std::min(at, inner.size()), count);
    at += count;
    return std::string(part);
  };
  if (entry.kind == LogEntryKind::Send) {
    // A request starts with four password characters and is never checked for a packet id.
    entry.password = take(4);
  } else if (!inner.empty() && !hexDigit(inner[0])) {
    // A zero packet id is not logged; any other shows as a character of its own, which is never
    // one of the hexadecimal command characters that otherwise come first.
    entry.packetId = static_cast<uint8_t>(inner[0]);
    at = 1;
  }
  entry.commandChars = take(2);
  entry.command = hexPair(entry.commandChars);
  if (entry.kind == LogEntryKind::Read) {
    entry.errorChars = take(2);
    entry.errorCode = hexPair(entry.errorChars);
  }
  // The fields follow the command (and, in a reply, the error code).
  if (at < inner.size()) splitFields(inner.substr(at), entry);
}

// Decodes one frame entry's body. Returns where the frame ends in it, so that text after it
// can become an entry of its own.
std::size_t decodeFrame(std::string_view body, LogEntry& entry) {
  entry.startsWithStx = !body.empty() && body[0] == kStx;
  // Without an STX the whole body is kept as bytes and consumed, so no trailing text entry
  // follows.
  if (!entry.startsWithStx) {
    entry.bytes = std::string(body);
    return body.size();
  }
  const auto etx = entry.kind == LogEntryKind::Send ? requestEnd(body) : readerEnd(body);
  // The frame ends three bytes past the ETX, which covers the ETX and its two checksum digits;
  // without an ETX the frame runs to the end of the body.
  const std::size_t frameEnd = etx ? *etx + 3 : body.size();
  entry.bytes = std::string(body.substr(0, frameEnd));
  entry.complete = etx.has_value();
  // The inner text runs from just after the STX up to the ETX itself, or up to the end when no ETX
  // was found.
  decodeFrameText(body.substr(1, (etx ? *etx : body.size()) - 1), entry);
  if (etx) {
    entry.computedChecksum = xorOf(body.substr(1, *etx));
    entry.loggedChecksum = hexPair(body.substr(*etx + 1, 2));
    if (!entry.loggedChecksum)
      entry.checksum = ChecksumState::NotHex;
    else
      entry.checksum = *entry.loggedChecksum == entry.computedChecksum ? ChecksumState::Good
                                                                       : ChecksumState::Bad;
  }
  return frameEnd;
}

class LogDecoder {
 public:
  LogDecoder(std::string_view log, const DecodeOptions& options) : log_(log), options_(options) {}

  DecodedLog run() {
    std::size_t at = findHeader(log_, 0);
    if (at == std::string_view::npos) at = log_.size();
    addText(0, log_.substr(0, at));
    // The leading text is the only entry at this point, so startsMidEntry marks it cut off;
    // formatEntry then calls it the rest of an earlier entry.
    if (!result_.entries.empty() && options_.startsMidEntry) result_.entries[0].complete = false;
    while (at < log_.size() && !result_.truncated) {
      // The search starts past the current header so that the same header is not found again.
      std::size_t next = findHeader(log_, at + kHeaderLength);
      if (next == std::string_view::npos) next = log_.size();
      // The body runs from the end of this header up to the line feed of the next one, so text
      // after a frame stays within it.
      addFrame(at, log_.substr(at + kHeaderLength, next - at - kHeaderLength));
      at = next;
    }
    return std::move(result_);
  }

 private:
  // Once the limit is reached, truncated is set, and run() stops. A maxEntries of 0 sets it on the
  // first entry.
  bool room() {
    if (result_.entries.size() < options_.maxEntries) return true;
    result_.truncated = true;
    return false;
  }

  void addText(std::size_t offset, std::string_view text) {
    if (text.empty() || !room()) return;
    LogEntry entry;
    entry.kind = LogEntryKind::Text;
    entry.offset = offset;
    entry.bytes = std::string(text);
    entry.complete = true;
    result_.entries.push_back(std::move(entry));
  }

  void addFrame(std::size_t offset, std::string_view body) {
    if (!room()) return;
    LogEntry entry;
    entry.kind =
        log_.substr(offset, kHeaderLength) == kSendHeader ? LogEntryKind::Send : LogEntryKind::Read;
    entry.offset = offset;
    const std::size_t frameEnd = decodeFrame(body, entry);
    result_.entries.push_back(std::move(entry));
    // Whatever follows the frame in its body becomes a text entry, with its offset counted from
    // the start of the log; an empty remainder adds nothing.
    addText(offset + kHeaderLength + frameEnd, body.substr(frameEnd));
  }

  std::string_view log_;
  DecodeOptions options_;
  DecodedLog result_;
};

const char* kindName(LogEntryKind kind) {
  switch (kind) {
    case LogEntryKind::Send:
      return "send";
    case LogEntryKind::Read:
      return "read";
    case LogEntryKind::Text:
      return "text";
  }
  // This is reached only by a value outside the enumerators.
  return "text";
}

const char* checksumName(ChecksumState state) {
  switch (state) {
    case ChecksumState::Good:
      return "good";
    case ChecksumState::Bad:
      return "bad";
    case ChecksumState::NotHex:
      return "not hexadecimal";
    case ChecksumState::Missing:
      return "missing";
  }
  return "missing";
}

std::string hex2(unsigned value) {
  char text[8];
  // Only the low byte is shown, so 0x1AB gives "AB".
  std::snprintf(text, sizeof text, "%02X", value & 0xFFu);
  return text;
}

std::string commandLabel(const LogEntry& entry) {
  // Command characters that are not hexadecimal are shown as they were logged.
  if (!entry.command) return "command \"" + printable(entry.commandChars) + "\"";
  const char* name = getCommandName(*entry.command);
  return "0x" + hex2(*entry.command) + " " + (name != nullptr ? name : "unknown command");
}

std::string errorLabel(const LogEntry& entry, ResultTextFn resultText) {
  if (!entry.errorCode) return "error \"" + printable(entry.errorChars) + "\" (not hexadecimal)";
  std::string label = "error 0x" + hex2(*entry.errorCode);
  const char* text = resultText ? resultText(*entry.errorCode) : nullptr;
  if (text != nullptr) label += std::string(" (") + text + ")";
  return label;
}

// A quoted text for a line: long ones (an over-long reply) are shortened to their start.
std::string quotedShort(std::string_view bytes) {
  // A 100-byte field shows its first 64 bytes followed by "... (100 bytes)".
  constexpr std::size_t kShown = 64;
  if (bytes.size() <= kShown) return "\"" + printable(bytes) + "\"";
  return "\"" + printable(bytes.substr(0, kShown)) + "\"... (" + std::to_string(bytes.size()) +
         " bytes)";
}

std::string fieldList(const LogEntry& entry) {
  std::string list;
  for (const auto& field : entry.fields) list += " " + quotedShort(field);
  if (!entry.unterminatedField.empty())
    list += " " + quotedShort(entry.unterminatedField) + " (no field separator)";
  return list;
}

std::string frameLine(const LogEntry& entry, ResultTextFn resultText) {
  if (entry.bytes.empty()) return "cut off: nothing after the header";
  if (!entry.startsWithStx) return "not a frame (no STX): " + quotedShort(entry.bytes);
  std::string line = commandLabel(entry);
  // The password is shown only when it differs from that string.
  if (entry.kind == LogEntryKind::Send && entry.password != "QZKV")
    line += " password \"" + printable(entry.password) + "\"";
  if (entry.packetId) line += " packet id 0x" + hex2(*entry.packetId);
  // The error label appears only when both error characters were logged.
  if (entry.kind == LogEntryKind::Read && entry.errorChars.size() == 2)
    line += "  " + errorLabel(entry, resultText);
  line += fieldList(entry);
  if (!entry.complete) return line + "  cut off: no ETX and checksum";
  line += "  checksum " + std::string(checksumName(entry.checksum));
  if (entry.checksum == ChecksumState::Bad)
    line += " (logged " + hex2(*entry.loggedChecksum) + ", computed " +
            hex2(entry.computedChecksum) + ")";
  return line;
}

}  // namespace

DecodedLog decodeLog(std::string_view log, const DecodeOptions& options) {
  return LogDecoder(log, options).run();
}

// Line feed, backslash and double quote are escaped, and every other byte outside 0x20 to 0x7E
// becomes \xHH, for example 0x02 as "\x02".
std::string printable(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\n') {
      text += "\\n";
    } else if (byte == '\\') {
      text += "\\\\";
    } else if (byte == '"') {
      text += "\\\"";
    } else if (byte >= 0x20 && byte < 0x7F) {
      text += c;
    } else {
      text += "\\x" + hex2(byte);
    }
  }
  return text;
}

std::string formatEntry(const LogEntry& entry, std::size_t number, ResultTextFn resultText) {
  char prefix[32];
  // The number is left-aligned in four columns, for example "#1    send ".
  std::snprintf(prefix, sizeof prefix, "#%-4zu %s ", number, kindName(entry.kind));
  if (entry.kind == LogEntryKind::Text) {
    const char* what = entry.complete ? "no header: register-table text"
                                      : "cut off: the rest of an entry that began before";
    return prefix + quotedShort(entry.bytes) + "  (" + what + ")";
  }
  return prefix + frameLine(entry, resultText);
}

std::string formatLog(const DecodedLog& log, ResultTextFn resultText) {
  std::string text;
  for (std::size_t i = 0; i < log.entries.size(); ++i)
    text += formatEntry(log.entries[i], i + 1, resultText) + "\n";
  if (log.truncated) text += "(more entries follow; not decoded)\n";
  return text;
}

nlohmann::json entryToJson(const LogEntry& entry, ResultTextFn resultText) {
  nlohmann::json json = {
      {"kind", kindName(entry.kind)}, {"offset", entry.offset}, {"bytes", printable(entry.bytes)}};
  json["complete"] = entry.complete;
  // A text entry has no frame fields to add.
  if (entry.kind == LogEntryKind::Text) return json;
  json["frame"] = entry.startsWithStx;
  if (!entry.startsWithStx) return json;
  json["commandChars"] = printable(entry.commandChars);
  if (entry.command) {
    json["command"] = *entry.command;
    if (const char* name = getCommandName(*entry.command)) json["name"] = name;
    if (const char* function = getCommandFunction(*entry.command)) json["function"] = function;
  }
  if (entry.kind == LogEntryKind::Send) json["password"] = printable(entry.password);
  if (entry.packetId) json["packetId"] = *entry.packetId;
  if (entry.kind == LogEntryKind::Read) {
    json["errorChars"] = printable(entry.errorChars);
    if (entry.errorCode) {
      json["errorCode"] = *entry.errorCode;
      const char* text = resultText ? resultText(*entry.errorCode) : nullptr;
      if (text != nullptr) json["errorText"] = text;
    }
  }
  nlohmann::json fields = nlohmann::json::array();
  for (const auto& field : entry.fields) fields.push_back(printable(field));
  json["fields"] = std::move(fields);
  if (!entry.unterminatedField.empty())
    json["unterminatedField"] = printable(entry.unterminatedField);
  json["checksum"] = checksumName(entry.checksum);
  // A checksum was computed only when an ETX was found.
  if (entry.complete) json["computedChecksum"] = entry.computedChecksum;
  if (entry.loggedChecksum) json["loggedChecksum"] = *entry.loggedChecksum;
  return json;
}

nlohmann::json logToJson(const DecodedLog& log, ResultTextFn resultText) {
  nlohmann::json entries = nlohmann::json::array();
  for (const auto& entry : log.entries) entries.push_back(entryToJson(entry, resultText));
  return {{"entries", std::move(entries)}, {"truncated", log.truncated}};
}

LogFile readLogFile(const std::string& path, std::size_t maxBytes) {
  LogFile file;
  // Opening at the end lets tellg() give the file's size.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    file.error = "cannot open " + path + ": " + std::strerror(errno);
    return file;
  }
  const std::streamoff size = in.tellg();
  if (size < 0) {
    file.error = "cannot read " + path;
    return file;
  }
  const auto length = static_cast<std::size_t>(size);
  // Only the last maxBytes are read: a 10 000-byte log with maxBytes 4096 skips 5904 bytes and
  // reads 4096.
  file.skipped = length > maxBytes ? length - maxBytes : 0;
  in.seekg(static_cast<std::streamoff>(file.skipped));
  file.bytes.resize(length - file.skipped);
  in.read(file.bytes.data(), static_cast<std::streamsize>(file.bytes.size()));
  // A log that shrank meanwhile: keep what was read.
  file.bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  // A short read sets only eof and fail, so ok stays true for it; only badbit makes it false.
  file.ok = !in.bad();
  if (!file.ok) file.error = "cannot read " + path;
  return file;
}

}  // namespace varek::tool
