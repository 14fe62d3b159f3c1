// SPDX-License-Identifier: LGPL-2.1-or-later
// varek drawer, beep, settings, memory read and raw: the service commands.
#include <cstdio>
#include <string>
#include <vector>

#include "hex_digits.h"
#include "tool.h"

namespace varek::tool {

namespace {

// A memory read answers hexadecimal text, two characters per byte, and the
// reply record keeps 256 bytes of the frame: reads of 64 bytes fit with room
// to spare, so longer ranges are read in pieces of that size.
constexpr int kMemoryPiece = 64;
// Bytes per hex-dump row.
constexpr int kDumpWidth = 16;

// The bytes of a memory read's hexadecimal payload; false when it is not hex.
bool decodeHex(const std::string& text, std::vector<unsigned char>& bytes) {
  // An odd length cannot split into pairs. `bytes` is appended to, never cleared, so `readMemory`
  // collects every piece in one vector.
  if (text.size() % 2 != 0) return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    const auto byte = hexPair(text[i], text[i + 1]);
    if (!byte) return false;
    bytes.push_back(*byte);
  }
  return true;
}

// Address, sixteen bytes in hex, and the same bytes as text.
std::string hexDump(long long address, const std::vector<unsigned char>& bytes) {
  std::string dump;
  // Each row covers 16 bytes, so 20 bytes give two rows, the second with 4 bytes. Each missing
  // byte in a short row is padded with three spaces so its text column lines up with full rows.
  for (size_t row = 0; row < bytes.size(); row += kDumpWidth) {
    // The longest row is 9 characters of address and space plus 16 × 3 for the bytes, 57 in all,
    // well inside 128.
    char line[128];
    // Each row's address is the start address plus its offset: starting at 0x100, the second row
    // shows 00000110.
    int at = std::snprintf(line, sizeof line, "%08llX ", address + static_cast<long long>(row));
    std::string text;
    for (size_t i = row; i < row + kDumpWidth; ++i) {
      if (i < bytes.size()) {
        at += std::snprintf(line + at, sizeof line - static_cast<size_t>(at), " %02X", bytes[i]);
        // Only printable ASCII, 0x20 to 0x7E, appears as itself; every other byte shows as '.'.
        text.push_back(bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.');
      } else {
        at += std::snprintf(line + at, sizeof line - static_cast<size_t>(at), "   ");
      }
    }
    dump += std::string(line) + "  |" + text + "|\n";
  }
  return dump;
}

// Reads `length` bytes in pieces of at most 64. For example, 150 bytes are read as 64 at
// `address`, 64 at `address`+64 and 22 at `address`+128. A piece that fails or comes back
// malformed stops the whole read with nothing shown.
int readMemory(Device& device, Output& out, int kind, int address, int length) {
  std::vector<unsigned char> bytes;
  for (int done = 0; done < length; done += kMemoryPiece) {
    const int piece = std::min(kMemoryPiece, length - done);
    const std::string call = "libReadMemoryBlock(" + std::to_string(kind) + ", " +
                             std::to_string(address + done) + ", " + std::to_string(piece) + ")";
    const ReplyRecord reply = device.check(call, libReadMemoryBlock(kind, address + done, piece));
    if (reply.result != VAREK_OK) {
      device.reportFailure(call, reply.result);
      return kExitDevice;
    }
    // The contents come as one text of hex digits, not as a field: no FS ends
    // them, though a device that closes them with one is read as well.
    std::string hex = replyPayload(reply);
    if (!hex.empty() && hex.back() == '\x1C') hex.pop_back();
    // The reply must hold exactly two digits per byte asked for: a piece of 22 needs 44
    // characters.
    if (hex.size() != 2 * static_cast<size_t>(piece) || !decodeHex(hex, bytes)) {
      out.error(call + ": the reply is not hexadecimal memory contents");
      return kExitDevice;
    }
  }
  // The JSON hex is rebuilt from the decoded bytes in uppercase, whatever letter case the device
  // sent.
  std::string hex;
  for (unsigned char byte : bytes) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", byte);
    hex += pair;
  }
  out.data()["kind"] = kind;
  out.data()["address"] = address;
  out.data()["hex"] = hex;
  out.text(hexDump(address, bytes));
  return kExitOk;
}

// `pointers` points into `sent`, which lives until `libSendCommand` returns. The call is named
// with the code in hex and the fields as typed.
int rawCommand(Device& device, Output& out, int code, const std::vector<std::string>& fields) {
  const std::vector<std::string> sent = device.printerTexts(fields);
  std::vector<const char*> pointers;
  std::string call = "libSendCommand(" + hexByte(code);
  for (size_t i = 0; i < fields.size(); ++i) {
    pointers.push_back(sent[i].c_str());
    call += ", " + quotedText(fields[i]);
  }
  const ReplyRecord reply = device.check(
      call + ")", libSendCommand(code, static_cast<int>(pointers.size()), pointers.data()));
  // The raw frame is shown before the result is checked, so a refused command still shows what
  // came back.
  out.data()["raw"] = printableFrame(reply);
  out.text("    raw: " + printableFrame(reply));
  if (reply.result != VAREK_OK) {
    device.reportFailure(call + ")", reply.result);
    return kExitDevice;
  }
  out.value("fields", replyFields(reply), "reply fields");
  return kExitOk;
}

}  // namespace

void addServiceCommands(CLI::App& app, Tool& tool) {
  // `drawer open` and `beep` both bind their VALUE to this one static, which stays 0 when no value
  // is given.
  static int value = 0;
  auto* drawer = app.add_subcommand("drawer", "the cash drawer");
  drawer->require_subcommand(1);
  auto* open = drawer->add_subcommand("open", "open the cash drawer");
  open->add_option("VALUE", value, "the value the open command carries (default 0)");
  tool.onDevice(open, "drawer open", [](Device& device, Output&) {
    return device.outcome("libOpenCashDrawer(" + std::to_string(value) + ")",
                          libOpenCashDrawer(value));
  });
  tool.onDevice(drawer->add_subcommand("status", "is the cash drawer open?"), "drawer status",
                [](Device& device, Output& out) {
                  int status = 0;
                  if (!device.succeeded("getCashDrawerStatus()", getCashDrawerStatus(&status)))
                    return kExitDevice;
                  out.value("drawerStatus", status, "cash drawer status (device's value)");
                  return kExitOk;
                });

  auto* beep = app.add_subcommand("beep", "sound the printer's beeper");
  beep->add_option("VALUE", value, "the value the beep command carries (default 0)");
  tool.onDevice(beep, "beep", [](Device& device, Output&) {
    return device.outcome("libBeep(" + std::to_string(value) + ")", libBeep(value));
  });

  // `settings get` and `settings set` share `table`, `index` and `text`; only one of them runs per
  // invocation.
  static int table = 0, index = 0;
  static std::string text;
  auto* settings = app.add_subcommand("settings", "read or write the settings tables");
  settings->require_subcommand(1);
  auto* get = settings->add_subcommand("get", "read one entry of a settings table");
  get->add_option("T", table, "table number")->required();
  get->add_option("I", index, "index in the table")->required();
  tool.onDevice(get, "settings get", [](Device& device, Output& out) {
    const std::string call =
        "libReadSettingsTable(" + std::to_string(table) + ", " + std::to_string(index) + ")";
    const ReplyRecord reply = device.check(call, libReadSettingsTable(table, index));
    if (reply.result != VAREK_OK) {
      device.reportFailure(call, reply.result);
      return kExitDevice;
    }
    const auto fields = replyFields(reply);
    out.value("fields", fields, "reply fields");
    // Only a reply of exactly three fields gets its third field reported as the value; any other
    // reply shows just the field list.
    if (fields.size() == 3) out.value("value", fields[2], "value");
    return kExitOk;
  });
  auto* set = settings->add_subcommand("set", "write one entry of a settings table");
  set->add_option("T", table, "table number")->required();
  set->add_option("I", index, "index in the table")->required();
  set->add_option("VALUE", text, "the new value, as text")->required();
  tool.onDevice(
      set, "settings set",
      [](Device& device, Output&) {
        return device.outcome(
            "libWriteSettingsTable(" + std::to_string(table) + ", " + std::to_string(index) + ", " +
                quotedText(text) + ")",
            libWriteSettingsTable(table, index, device.printerText(text).c_str()));
      },
      "change the printer's settings");

  // Kept as text so that `parseNumber` can accept both decimal and 0x hex. It runs only once the
  // command executes.
  static std::string address;
  static int kind = 0, length = 0;
  auto* memory = app.add_subcommand("memory", "read the printer's memory");
  memory->require_subcommand(1);
  auto* read = memory->add_subcommand("read", "read memory as a hex dump");
  read->add_option("KIND", kind, "memory kind")->required();
  read->add_option("ADDRESS", address, "address (decimal, or hex with 0x)")
      ->required()
      ->check(kNumber);
  // At most 65536 bytes, which is 1024 pieces of 64.
  read->add_option("LENGTH", length, "bytes to read")->required()->check(CLI::Range(1, 65536));
  tool.onDevice(read, "memory read", [](Device& device, Output& out) {
    return readMemory(device, out, kind, parseNumber(address, "ADDRESS"), length);
  });

  static std::string code;
  static std::vector<std::string> fields;
  auto* raw = app.add_subcommand("raw", "send any command code with text fields");
  raw->add_option("CODE", code, "command code, 0 to 255 (hex with 0x)")->required()->check(kNumber);
  raw->add_option("FIELD", fields, "text fields, sent as they are");
  tool.onDevice(
      raw, "raw",
      [](Device& device, Output& out) {
        const int number = parseNumber(code, "CODE");
        // The 0 to 255 range is enforced here, after parsing, because the command code is a single
        // byte.
        if (number < 0 || number > 0xFF) throw UsageError("CODE must lie between 0 and 255");
        return rawCommand(device, out, number, fields);
      },
      "send a raw command to the printer");
}

}  // namespace varek::tool
