// SPDX-License-Identifier: LGPL-2.1-or-later
// The guide's recovery of a close whose reply was lost (lost_close.c, taken from docs/guide.md)
// against the virtual printer: a receipt the printer registered is never closed again, one it
// never received is closed once, and a line that went away is opened again.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "VarekLib.h"
#include "varek_sim/virtual_printer.h"

extern "C" int closeOutcomeUnknown(int result);
extern "C" int settleLostClose(const char* device, int baudRate, int documentsBefore);

namespace {

constexpr int kBaud = 115200;

class LostCloseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/varek-lost-close-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    varek::sim::Options options;
    options.linkPath = link();
    printer_ = std::make_unique<varek::sim::VirtualPrinter>(options);
    printer_->start();
    ASSERT_EQ(openPort(link().c_str(), kBaud), VAREK_OK);
    int values[VAREK_COUNTER_VALUES_SIZE] = {};
    ASSERT_EQ(getCountersAndRegisters(2, values), VAREK_OK);
    documentsBefore_ = values[0];
    // A paid receipt, ready to be closed.
    ASSERT_EQ(libOpenDocument(1, 1, "Anna", 0), VAREK_OK);
    ASSERT_EQ(libAddPosition("Bread", "", 1000, 120, 1, 0, 0), VAREK_OK);
    ASSERT_EQ(libAddPayment(0, 120, "Cash"), VAREK_OK);
  }

  void TearDown() override {
    releasePort();
    printer_.reset();
    rmdir(dir_.c_str());
  }

  std::string link() const { return dir_ + "/line"; }

  size_t closeRequests() const {
    size_t count = 0;
    for (const auto& request : printer_->requests()) count += request.command == 0x31;
    return count;
  }

  size_t receiptsPrinted() const {
    const std::string paper = printer_->paper();
    size_t count = 0;
    for (size_t at = paper.find("FISCAL RECEIPT"); at != std::string::npos;
         at = paper.find("FISCAL RECEIPT", at + 1))
      ++count;
    return count;
  }

  std::string dir_;
  std::unique_ptr<varek::sim::VirtualPrinter> printer_;
  int documentsBefore_ = 0;
};

// The printer carried out the close and its reply was lost (silence, or the line hung up):
// the receipt is reported registered and no second close goes out.
TEST_F(LostCloseTest, RegisteredReceiptIsNotClosedAgain) {
  size_t receipts = 0;
  for (auto fault : {varek::sim::Fault::Silence(), varek::sim::Fault::HangUp()}) {
    SCOPED_TRACE(fault.silence ? "silence" : "hang-up");
    if (receipts > 0) {  // the next receipt, paid and ready
      printer_->clearTranscript();
      documentsBefore_ += 1;
      ASSERT_EQ(libOpenDocument(1, 1, "Anna", 0), VAREK_OK);
      ASSERT_EQ(libAddPosition("Bread", "", 1000, 120, 1, 0, 0), VAREK_OK);
      ASSERT_EQ(libAddPayment(0, 120, "Cash"), VAREK_OK);
    }
    printer_->pushFault(fault);
    ReplyRecord closed = libCloseDocument(0);
    ASSERT_EQ(closed.result, VAREK_ERR_TIMEOUT);
    ASSERT_TRUE(closeOutcomeUnknown(closed.result));
    EXPECT_EQ(settleLostClose(link().c_str(), kBaud, documentsBefore_), 1);
    EXPECT_EQ(closeRequests(), 1u);
    EXPECT_EQ(receiptsPrinted(), ++receipts);
  }
}

// The close never reached the printer: the document is still open and is closed once.
TEST_F(LostCloseTest, UnregisteredReceiptIsClosedOnce) {
  EXPECT_EQ(settleLostClose(link().c_str(), kBaud, documentsBefore_), 1);
  EXPECT_EQ(closeRequests(), 1u);
  EXPECT_EQ(receiptsPrinted(), 1u);
}

// Which results leave the close's outcome open.
TEST(LostCloseOutcome, OnlyLostOrBrokenRepliesAreUnknown) {
  for (int known : std::initializer_list<int>{VAREK_OK, 1, 0x36, 255, VAREK_ERR_NO_PORT,
                                              VAREK_ERR_FRAME_TOO_LONG})
    EXPECT_FALSE(closeOutcomeUnknown(known)) << known;
  for (int unknown :
       std::initializer_list<int>{VAREK_ERR_TIMEOUT, VAREK_ERR_CHECKSUM, VAREK_ERR_WRITE,
                                  VAREK_ERR_REPLY_TOO_LONG, VAREK_ERR_ERROR_CODE})
    EXPECT_TRUE(closeOutcomeUnknown(unknown)) << unknown;
}

}  // namespace
