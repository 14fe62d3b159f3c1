// SPDX-License-Identifier: LGPL-2.1-or-later
// Electronic control tape commands: the request of each command, the optional
// fields of the information request and the reading of replies in batch mode.
#include <gtest/gtest.h>

#include "VarekLib.h"
#include "protocol/session.h"
#include "support/command_cases.h"
#include "support/printer_fixture.h"

using namespace varek::test;

namespace {

// Keeps only the result code of the information request, so its cases fit the same int-returning
// call as every other command in the table.
int infoResult(int kind, int value1, int value2) {
  return libGetInfoFromECT(kind, value1, value2).result;
}

// One case per command: a name, the call, the command code expected on the wire and the request
// fields expected in order; the list is built once and shared by the three table-driven tests.
const std::vector<CommandCase>& ectCases() {
  // Integer arguments travel as their low byte: 258 becomes "2", and info kinds 266 and 269 become
  // 10 and 13, as does -243, since -243 + 256 = 13. The kind also decides the optional fields: 9
  // and 14 send the kind alone, 10 to 12 add the first value, and 13 adds both. A date goes as its
  // four hex digits followed by the year's last two, so 0x503 with 2014 gives "050314".
  static const std::vector<CommandCase> cases = {
      {"activation", [] { return libActivizationECT(); }, 0x70, {}},
      {"close archive", [] { return libCloseArchiveECT(); }, 0x71, {}},
      {"control tape", [] { return libPrintControlTapeFromECT(-7); }, 0x72, {"-7"}},
      {"document", [] { return libPrintDocumentFromECT(123456); }, 0x73, {"123456"}},
      {"report by shifts",
       [] { return libPrintReportFromECTByShifts(258, 1, 20); },
       0x74,
       {"2", "1", "20"}},
      {"report by dates",
       [] { return libPrintReportFromECTByDate(1, 2014, 0x503, 2015, 0x0101); },
       0x75,
       {"1", "050314", "010115"}},
      {"activation report", [] { return libPrintReportActivizationECT(); }, 0x76, {}},
      {"shift report", [] { return libPrintReportFromECTByShift(42); }, 0x77, {"42"}},
      {"info kind 9: kind alone", [] { return infoResult(9, 5, 6); }, 0x78, {"9"}},
      {"info kind 10", [] { return infoResult(10, 5, 6); }, 0x78, {"10", "5"}},
      {"info kind 11", [] { return infoResult(11, -5, 6); }, 0x78, {"11", "-5"}},
      {"info kind 12", [] { return infoResult(12, 5, 6); }, 0x78, {"12", "5"}},
      {"info kind 13: both values", [] { return infoResult(13, 5, 6); }, 0x78, {"13", "5", "6"}},
      {"info kind 14: kind alone", [] { return infoResult(14, 5, 6); }, 0x78, {"14"}},
      {"info kind 266 (low byte 10)", [] { return infoResult(266, 5, 6); }, 0x78, {"10", "5"}},
      {"info kind 269 (low byte 13)", [] { return infoResult(269, 5, 6); }, 0x78, {"13", "5", "6"}},
      {"info kind -243 (low byte 13)",
       [] { return infoResult(-243, 5, 6); },
       0x78,
       {"13", "5", "6"}},
      {"service channel", [] { return libEnableServiceChannelToECT(); }, 0xA2, {}},
  };
  return cases;
}

// An empty subclass, so these tests run under a suite name of their own.
class ControlTapeCommands : public PrinterTest {};

}  // namespace

TEST_F(ControlTapeCommands, EachCommandSendsItsFieldsInOrder) {
  expectRequestsOnWire(printer, ectCases());
}

TEST_F(ControlTapeCommands, OnlyTheBatchAwareCommandsSkipTheReplyInBatchMode) {
  expectBatchBehaviour(printer, ectCases());
}

// The information request is also checked on its own, because its record carries a length, and
// that length must stay 0 when nothing was sent.
TEST_F(ControlTapeCommands, WithoutAPortNothingIsSent) {
  expectNoPortRefusal(printer, ectCases());
  ReplyRecord record = libGetInfoFromECT(13, 1, 2);
  EXPECT_EQ(record.result, VAREK_ERR_NO_PORT);
  EXPECT_EQ(record.length, 0);
}

TEST_F(ControlTapeCommands, InfoRecordHoldsTheRawReply) {
  printer.setPayload(0x78, {"10", "77"});
  ReplyRecord record = libGetInfoFromECT(10, 3, 0);
  EXPECT_EQ(record.result, VAREK_OK);
  // The record text is the whole reply frame, with error 0, not just its fields.
  EXPECT_EQ(textOf(record), replyFrame(0x78, 0, {"10", "77"}));

  // A device error still hands over the reply as received.
  printer.pushFault(varek::sim::Fault::DeviceError(0x33));
  record = libGetInfoFromECT(10, 3, 0);
  EXPECT_EQ(record.result, 0x33);
  // With error 0x33, the length matches a frame built with that error code and the same fields.
  EXPECT_EQ(record.length, static_cast<int>(replyFrame(0x78, 0x33, {"10", "77"}).size()));

  // In batch mode nothing is read: result 0 and an empty record.
  setBatchMode(printer, true);
  // Batch mode reads nothing, so the device is told to stay silent rather than leave a reply in
  // the line.
  printer.pushFault(varek::sim::Fault::Silence());
  record = libGetInfoFromECT(10, 3, 0);
  setBatchMode(printer, false);
  EXPECT_EQ(record.result, VAREK_OK);
  EXPECT_EQ(record.length, 0);
}

TEST_F(ControlTapeCommands, RegisterKeepsItsTapeBetweenShifts) {
  // Result codes the device returns for these refusals, as the calls below expect them.
  constexpr int kShiftOpen = 0x41, kEctNotActive = 0x45, kEctActive = 0x46, kNotOnEct = 0x47;
  EXPECT_EQ(libPrintReportFromECTByShift(1), kEctNotActive);
  EXPECT_EQ(libCloseArchiveECT(), kEctNotActive);
  EXPECT_EQ(libPrintReportActivizationECT(), kEctNotActive);
  ASSERT_EQ(libActivizationECT(), VAREK_OK);
  // A second activation is refused because the tape is already active.
  EXPECT_EQ(libActivizationECT(), kEctActive);
  ASSERT_EQ(libPrintReportActivizationECT(), VAREK_OK);

  ASSERT_EQ(libOpenDocument(1, 1, "Anna", 0), VAREK_OK);
  // A quantity of 1000 at a price of 1999 gives the 19.99 that the tape reprint and the kind 13
  // totals show below.
  ASSERT_EQ(libAddPosition("Tea", "", 1000, 1999, 1, 0, 0), VAREK_OK);
  ASSERT_EQ(libAddPayment(0, 2000, ""), VAREK_OK);
  ASSERT_EQ(libCloseDocument(0).result, VAREK_OK);
  // The archive cannot be closed while shift 1 is still open.
  EXPECT_EQ(libCloseArchiveECT(), kShiftOpen);
  EXPECT_EQ(libPrintDocumentFromECT(1), VAREK_OK) << "the working shift is on the tape";
  ASSERT_EQ(libPrintZReport("", 0), VAREK_OK);

  // The paper is cleared, so the search below sees only the tape printed after the Z report.
  printer.clearPaper();
  EXPECT_EQ(libPrintControlTapeFromECT(1), VAREK_OK);
  EXPECT_EQ(libPrintReportFromECTByShifts(1, 1, 1), VAREK_OK);
  EXPECT_NE(printer.paper().find("19.99"), std::string::npos) << printer.paper();
  // The only sale was document 1 in shift 1, so document 2 and shift 2 were never written to the
  // tape.
  EXPECT_EQ(libPrintDocumentFromECT(2), kNotOnEct);
  EXPECT_EQ(libPrintReportFromECTByShift(2), kNotOnEct);

  ReplyRecord totals = libGetInfoFromECT(13, 1, 1);
  ASSERT_EQ(totals.result, VAREK_OK);
  EXPECT_EQ(textOf(totals), replyFrame(0x78, 0, {"13", "1", "19.99", "0.00"}));
  ReplyRecord document = libGetInfoFromECT(11, 1, 0);
  EXPECT_EQ(textOf(document), replyFrame(0x78, 0, {"11", "1", "1"}));

  ASSERT_EQ(libCloseArchiveECT(), VAREK_OK);
  ReplyRecord state = libGetInfoFromECT(0, 0, 0);
  ASSERT_EQ(state.result, VAREK_OK);
  // After the six header characters come the first three fields, each ended by 0x1C: "0", "2" and
  // "0".
  EXPECT_EQ(textOf(state).substr(6, 6), std::string("0\x1C") + "2\x1C" + "0\x1C");
}
