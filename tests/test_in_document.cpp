// SPDX-License-Identifier: LGPL-2.1-or-later
// The other in-document commands: the exact request of each, which of them
// read their reply while batch mode is on, and the copy of a receipt, which
// opens a document without ever touching batch mode.
#include <gtest/gtest.h>

#include "VarekLib.h"
#include "protocol/session.h"
#include "support/command_cases.h"
#include "support/printer_fixture.h"

using namespace varek::test;
using varek::processSession;

namespace {

// Each case gives a name, a call, the command code and the fields expected on the wire. The
// amounts assume two decimal places: 5 becomes "0.05" and 150 becomes "1.50". In the receipt copy,
// the date 0x0A03 gives "10" and "03", and 2024 adds "24"; the year 2100 adds "100", so that field
// grows to seven characters. The time 0x1E0D09 is written low byte first: 09, 13, 30, giving
// "091330". A null text pointer is sent as an empty field, like "".
const std::vector<CommandCase>& inDocumentCases() {
  static const std::vector<CommandCase> cases = {
      {"print string", [] { return libPrintString("Thank you", 4); }, 0x40, {"Thank you", "4"}},
      {"print bar code",
       [] { return libPrintBarCode(1, 2, 3, 255, "4601234567890"); },
       0x41,
       {"1", "2", "3", "255", "4601234567890"}},
      {"cash in", [] { return libCashInOut("Float", 5); }, 0x48, {"Float", "0.05"}},
      {"requisites",
       [] { return libPrintRequsit(1, 2, "a", "", nullptr, "d"); },
       0x49,
       {"1", "2", "a", "", "", "d"}},
      {"sum to department",
       [] { return libRegisterSumToDepart(44, 1, 150); },
       0x50,
       {"44", "1", "1.50"}},
      {"tax sum", [] { return libRegisterTaxSum(2, 12345); }, 0x51, {"2", "123.45"}},
      {"copy of a receipt",
       [] { return libOpenCopyReceipt(1, 2, "Anna", 17, -3, 2024, 0x0A03, 0x1E0D09); },
       0x53,
       {"1", "2", "Anna", "17", "-3", "100324", "091330"}},
      {"copy of a receipt, year 2100",
       [] { return libOpenCopyReceipt(1, 2, "", 0, 0, 2100, 0x0A03, 0); },
       0x53,
       {"1", "2", "", "0", "0", "1003100", "000000"}},
      {"zero the drawer cash", [] { return libSetToZeroCashInCashDrawer(); }, 0x54, {}},
  };
  // The table is built once and shared by every test, so the cases must not depend on the session
  // state at build time.
  return cases;
}

class InDocumentCommands : public PrinterTest {};

TEST_F(InDocumentCommands, EachCommandSendsItsFieldsInOrder) {
  expectRequestsOnWire(printer, inDocumentCases());
}

TEST_F(InDocumentCommands, InBatchModeOnlyTheBatchAwareOnesSkipTheReply) {
  expectBatchBehaviour(printer, inDocumentCases());
}

TEST_F(InDocumentCommands, WithoutAPortNothingIsSentInEitherMode) {
  expectNoPortRefusal(printer, inDocumentCases());
  // Through the exports batch mode cannot be switched on without a port.
  if (kThroughDll) return;
  // This writes the process-wide session directly, so batch mode is on without any port.
  processSession().batchMode = 1;
  for (const auto& c : inDocumentCases()) EXPECT_EQ(c.call(), VAREK_ERR_NO_PORT) << c.name;
  // The session outlives the test, so the flag is reset here and later tests start with batch mode
  // off.
  processSession().batchMode = 0;
}

TEST_F(InDocumentCommands, AmountsFollowTheAmountPlacesInForce) {
  // With zero amount places the same 150 is sent as "150.0" rather than "1.50", so the amount is
  // not scaled by the places in force.
  setAmountDecimalPlaces(0);
  printer.setReply(0x50, {});
  EXPECT_EQ(libRegisterSumToDepart(1, 1, 150), VAREK_OK);
  EXPECT_EQ(lastRequestFrame(), requestFrame(0x50, {"1", "1", "150.0"}));
  // The setting is shared by the process, and the case table relies on two places, so it is
  // restored.
  setAmountDecimalPlaces(2);
}

TEST_F(InDocumentCommands, CopyOfAReceiptLeavesBatchModeAlone) {
  VAREK_WHITE_BOX();
  printer.setReply(0x53, {});
  // Both starting values are tried, so the check catches the command setting the flag as well as
  // clearing it.
  for (uint8_t flag : {uint8_t{0}, uint8_t{1}}) {
    processSession().batchMode = flag;
    EXPECT_EQ(libOpenCopyReceipt(0x10, 0x10, "", 0, 0, 2024, 0x0101, 0), VAREK_OK);
    EXPECT_EQ(processSession().batchMode, flag);
  }
  // Leaves the shared session with batch mode off for the tests that follow.
  processSession().batchMode = 0;
}

}  // namespace
