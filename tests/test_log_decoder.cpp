// SPDX-License-Identifier: LGPL-2.1-or-later
// The tool's decoder of the exchange log: a log the library really wrote during a sale against
// the virtual printer, entries with a bad checksum, cut-off entries and the register-table text
// that the library writes without a header.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "VarekLib.h"
#include "log_decoder.h"
#include "support/printer_fixture.h"

namespace {

using namespace varek::test;
using varek::tool::ChecksumState;
using varek::tool::decodeLog;
using varek::tool::LogEntry;
using varek::tool::LogEntryKind;
namespace sim = varek::sim;

constexpr unsigned char kSale = 1;
constexpr unsigned char kCash = 0;

// Binary mode keeps the logged control bytes, which the decoder needs.
std::string readLog() {
  std::ifstream in("fr_varek.log", std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// A frame as the library logs it: the zero packet id leaves no trace.
std::string logged(const std::string& frame) {
  std::string text;
  for (char c : frame)
    if (c != '\0') text += c;
  return text;
}

class LogOfSale : public PrinterTest {
 protected:
  TempDir dir;  // the library writes fr_varek.log to the current directory
};

TEST_F(LogOfSale, DecodesWhatTheLibraryWrote) {
  setDebugLevel(1);
  // The sale logs, in order, commands 0x30, 0x42, 0x44, 0x47 and 0x31, each as a Send and a Read
  // pair.
  ASSERT_EQ(libOpenDocument(kSale, 1, "Anna", 0), VAREK_OK);
  ASSERT_EQ(libAddPosition("Milk", "4601234567890", 2000, 145, 1, 1, 0), VAREK_OK);
  ASSERT_EQ(libSubTotal(), VAREK_OK);
  ASSERT_EQ(libAddPayment(kCash, 500, "Cash"), VAREK_OK);
  ASSERT_EQ(libCloseDocument(0).result, VAREK_OK);
  int values[VAREK_COUNTER_VALUES_SIZE] = {};
  // This adds a 0x01 pair and then a text entry, giving entries 10 to 12.
  ASSERT_EQ(getCountersAndRegisters(12, values), VAREK_OK);  // logs its title text, no header
  // Entries 13 and 14 come from this exchange; the Read has a bad checksum.
  printer.pushFault(sim::Fault::BadChecksum());
  ASSERT_EQ(libGetStatusFlags().result, VAREK_ERR_CHECKSUM);
  // Entries 15 and 16 come from this exchange; the 5000-byte reply is logged cut short.
  printer.pushFault(sim::Fault::OverlongReply(5000));
  ASSERT_EQ(libGetStatusFlags().result, VAREK_ERR_REPLY_TOO_LONG);
  // Entries 17 and 18 come from this exchange: a reply carrying error 0x31.
  ASSERT_EQ(libCancelDocument(), 0x31);  // nothing open: a device error

  const auto log = decodeLog(readLog());
  // Nineteen entries stay under the default entry limit, so nothing is cut.
  ASSERT_FALSE(log.truncated);
  std::vector<std::string> shape;
  for (const LogEntry& e : log.entries) {
    const char* kind = e.kind == LogEntryKind::Send   ? "S"
                       : e.kind == LogEntryKind::Read ? "R"
                                                      : "T";
    // Each entry becomes its kind letter plus its two hex digits; text entries have no command and
    // give "T" alone.
    shape.push_back(kind + (e.command ? varek::sim::wire::hexByte(*e.command) : std::string()));
  }
  EXPECT_EQ(shape, (std::vector<std::string>{"S30", "R30", "S42", "R42", "S44", "R44", "S47", "R47",
                                             "S31", "R31", "S01", "R01", "T", "S00", "R00", "S00",
                                             "R00", "S32", "R32"}));

  const LogEntry& position = log.entries[2];
  EXPECT_EQ(position.password, "QZKV");
  // The position's 2000 is logged as "2.000" and its 145 as "1.45".
  EXPECT_EQ(position.fields,
            (std::vector<std::string>{"Milk", "4601234567890", "2.000", "1.45", "1", "1", "0"}));
  EXPECT_EQ(position.checksum, ChecksumState::Good);
  // Checks entries 0 to 11, from the sale and counter exchanges only, before the faults begin.
  for (std::size_t i = 0; i < 12; ++i) {
    if (log.entries[i].kind == LogEntryKind::Text) continue;
    EXPECT_TRUE(log.entries[i].complete) << i;
    EXPECT_EQ(log.entries[i].checksum, ChecksumState::Good) << i;
  }
  EXPECT_EQ(log.entries[3].errorCode, 0);
  // Field 1 of the counters reply matches the text entry that follows it byte for byte.
  EXPECT_EQ(log.entries[11].fields.at(1), log.entries[12].bytes);  // the title, again as text

  const LogEntry& badSum = log.entries[14];
  EXPECT_TRUE(badSum.complete);
  EXPECT_EQ(badSum.checksum, ChecksumState::Bad);
  // This pins the logged checksum of the faulted reply to one more than the computed one.
  EXPECT_EQ(*badSum.loggedChecksum, static_cast<uint8_t>(badSum.computedChecksum + 1));

  const LogEntry& overlong = log.entries[16];  // the library keeps the first 4096 bytes
  EXPECT_FALSE(overlong.complete);
  EXPECT_EQ(overlong.checksum, ChecksumState::Missing);
  // Of the 4096 bytes kept, the zero packet id is dropped from the log, leaving 4095.
  EXPECT_EQ(overlong.bytes.size(), 4095u);  // 4096 less the zero packet id

  EXPECT_EQ(log.entries[18].errorCode, 0x31);

  const std::string text = formatLog(log, getResultText);
  EXPECT_NE(text.find("send 0x42 add position \"Milk\" \"4601234567890\" \"2.000\" \"1.45\" \"1\" "
                      "\"1\" \"0\"  checksum good"),
            std::string::npos)
      << text;
  EXPECT_NE(
      text.find(
          "read 0x00 status flags  error 0x00 (success) \"8\" \"0\" \"0\"  checksum bad (logged "),
      std::string::npos)
      << text;
  EXPECT_NE(text.find("\"XXXX"), std::string::npos);
  // 4095 bytes less STX, two command characters and two error characters leave the 4090 payload
  // bytes reported.
  EXPECT_NE(text.find("X\"... (4090 bytes) (no field separator)  cut off: no ETX and checksum"),
            std::string::npos);
  EXPECT_NE(text.find("(no header: register-table text)"), std::string::npos);
  EXPECT_NE(
      text.find("read 0x32 cancel document  error 0x31 (" + std::string(getResultText(0x31)) + ")"),
      std::string::npos);

  // The JSON form goes through a real parser and keeps the same facts.
  const auto json = nlohmann::json::parse(logToJson(log, getResultText).dump());
  ASSERT_EQ(json["entries"].size(), log.entries.size());
  EXPECT_EQ(json["entries"][2]["name"], "add position");
  EXPECT_EQ(json["entries"][2]["function"], "libAddPosition");
  EXPECT_EQ(json["entries"][2]["fields"][0], "Milk");
  EXPECT_EQ(json["entries"][14]["checksum"], "bad");
  EXPECT_EQ(json["entries"][16]["complete"], false);
  EXPECT_EQ(json["entries"][18]["errorCode"], 0x31);
}

// Hand-made logs for what a good library run does not produce.
TEST(LogDecoder, DamagedAndUnusualEntries) {
  const std::string statusRequest = logged(requestFrame(0x00, {}));
  const std::string statusReply = logged(replyFrame(0x00, 0, {"0", "0", "0"}));
  // Each expected string needs only to appear somewhere in the formatted line of the entry at that
  // position.
  struct Case {
    const char* what;
    std::string log;
    std::vector<std::string> expected;  // formatted lines, each checked as a part of its line
  };
  // Among the cases: a header with nothing after it yields a cut-off entry; an ETX inside a text
  // field stays in the field, escaped as "\x03"; bytes after a complete reply become a separate
  // text entry; non-hexadecimal command, error or checksum characters are reported, not rejected;
  // and an empty log gives no entries.
  const Case cases[] = {
      {"empty log", "", {}},
      {"a header at the very end",
       "\nSend:" + statusRequest + "\nRead:",
       {"send 0x00 status flags  checksum good", "read cut off: nothing after the header"}},
      {"a log that ends mid-entry",
       "\nSend:" + statusRequest.substr(0, 7),
       {"send 0x00 status flags  cut off: no ETX and checksum"}},
      {"a tail that starts mid-entry",
       statusReply.substr(4) + "\nSend:" + statusRequest,
       {"text \"", "send 0x00"}},
      {"a text field with an ETX in a request",
       "\nSend:" + logged(requestFrame(0x40, {"a\x03"
                                              "bc",
                                              "0"})),
       {"send 0x40 print string \"a\\x03bc\" \"0\"  checksum good"}},
      {"an ETX right after the reader's stop",
       "\nRead:" + statusReply +
           "\x03"
           "x",
       {"read 0x00 status flags  error 0x00 (success) \"0\" \"0\" \"0\"  checksum good",
        "text \"\\x03x\""}},
      {"a reply with a packet id that is not zero",
       "\nRead:\x02\x07"
       "0000\x03"
       "04",
       {"read 0x00 status flags packet id 0x07  error 0x00 (success)  checksum good"}},
      {"checksum characters that are not hexadecimal",
       "\nRead:\x02"
       "0000\x03"
       "ZZ",
       {"checksum not hexadecimal"}},
      {"command and error characters that are not hexadecimal",
       "\nRead:\x02"
       "4G0x\x03"
       "00",
       {"read command \"4G\"  error \"0x\" (not hexadecimal)"}},
      {"a wrong password",
       "\nSend:\x02"
       "ABCD32\x03"
       "01",
       {"0x32 cancel document password \"ABCD\"  checksum"}},
      {"an unknown command",
       "\nSend:" + logged(requestFrame(0xEE, {})),
       {"send 0xEE unknown command"}},
      {"a field without its separator",
       "\nRead:\x02"
       "0000abc\x03"
       "00",
       {"\"abc\" (no field separator)"}},
      {"control characters in a text are escaped",
       "\nRead:" + statusReply + "\x1b[2J\n",
       {"read 0x00", "text \"\\x1B[2J\\n\""}},
  };
  for (const Case& c : cases) {
    varek::tool::DecodeOptions options;
    // Only the case with this exact name decodes with a mid-entry start, which turns its leading
    // partial reply into a text entry.
    options.startsMidEntry = std::string(c.what) == "a tail that starts mid-entry";
    const auto log = decodeLog(c.log, options);
    // On a wrong count, the whole log is printed with no result names to show what was decoded.
    ASSERT_EQ(log.entries.size(), c.expected.size()) << c.what << "\n" << formatLog(log, nullptr);
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      // Entries are numbered from 1 in the formatted output.
      const std::string line = varek::tool::formatEntry(log.entries[i], i + 1, getResultText);
      EXPECT_NE(line.find(c.expected[i]), std::string::npos) << c.what << ": " << line;
    }
    // Whatever the bytes, the JSON form is valid.
    EXPECT_TRUE(nlohmann::json::accept(logToJson(log, getResultText).dump())) << c.what;
  }
}

TEST(LogDecoder, EntryLimitAndTailOfALargeFile) {
  std::string big;
  // Each entry is 6 header bytes plus a 10-byte frame, so the log is 1600 bytes.
  for (int i = 0; i < 100; ++i) big += "\nSend:" + logged(requestFrame(0x00, {}));
  varek::tool::DecodeOptions options;
  options.maxEntries = 10;
  const auto log = decodeLog(big, options);
  EXPECT_EQ(log.entries.size(), 10u);
  // Ten entries out of a hundred mark the result as truncated, and the formatted text says more
  // follow.
  EXPECT_TRUE(log.truncated);
  EXPECT_NE(formatLog(log, nullptr).find("more entries follow"), std::string::npos);

  TempDir dir;
  std::ofstream("fr_varek.log", std::ios::binary) << big;
  // Only the last 20 bytes are read: 1580 are skipped, so the tail starts mid-entry.
  const auto tail = varek::tool::readLogFile("fr_varek.log", 20);
  ASSERT_TRUE(tail.ok);
  EXPECT_EQ(tail.skipped, big.size() - 20);
  EXPECT_EQ(tail.bytes, big.substr(big.size() - 20));
  // A missing file is reported through ok rather than as an empty log.
  EXPECT_FALSE(varek::tool::readLogFile("missing.log").ok);
}

}  // namespace
