// SPDX-License-Identifier: LGPL-2.1-or-later
// The faults a register meets in a shop, each run through a sale against varek-sim as a process
// of its own: what the caller gets, that no call waits beyond the 10-second reply limit or spins
// while it waits, that openPort reconnects, and that the documented recovery makes the next sale
// go through. Each fault is its own test, so the ones that wait out the limit run in parallel.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "VarekLib.h"
#include "support/printer_fixture.h"
#include "support/process_usage.h"
#include "support/sim_process.h"

using namespace varek::test;
using namespace std::chrono_literals;

namespace {

constexpr int kBaud = 115200;
constexpr unsigned char kSale = 1;
// Counters selector 2: the number of the last registered document (0 on a new register). A
// close that registers its receipt moves it on by one and answers the new value.
constexpr int kDocumentCounter = 2;
constexpr int kDocumentOpenFlag = 0x01;
constexpr int kPaperOutFlag = 0x02;
constexpr int kCoverOpenFlag = 0x04;
constexpr int kShiftOpenFlag = 0x08;  // the sale opened the shift
// The limit counts whole seconds, so a wait may last up to 11 s; 1.5 s more for a busy machine.
constexpr double kLongestCallSeconds = 12.5;

double processCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Runs one library call, checking that it returns within the reply limit and that the process
// sleeps rather than spins while it waits.
template <class Call>
auto timed(const std::string& what, Call&& call) {
  const auto wallStart = std::chrono::steady_clock::now();
  const double cpuStart = processCpuSeconds();
  auto result = call();
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  const double cpu = processCpuSeconds() - cpuStart;
  EXPECT_LT(wall, kLongestCallSeconds) << what << " waited too long";
  EXPECT_LT(cpu, 0.05 + 0.1 * wall) << what << " used " << cpu << " s of CPU in " << wall << " s";
  return result;
}

int count(const std::string& text, const std::string& word) {
  int found = 0;
  for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++found;
  return found;
}

enum class Verdict { Registered, NotRegistered, Unclear };

// A shop: the printer process, the library's port on its link, and the steps of a sale.
class Shop {
 public:
  explicit Shop(const std::string& dir) : sim(dir, {"--baud", std::to_string(kBaud)}) {}

  void openSale() {
    documentsBefore = documentCounter();
    ASSERT_EQ(timed("open", [] { return libOpenDocument(kSale, 1, "Anna", 0); }), VAREK_OK);
    fillSale();
  }
  void fillSale() {
    ASSERT_EQ(timed("position", [] { return libAddPosition("Milk", "", 1000, 145, 1, 0, 0); }),
              VAREK_OK);
    ASSERT_EQ(timed("payment", [] { return libAddPayment(0, 200, "Cash"); }), VAREK_OK);
  }
  int close() {
    lastClose = timed("close", [] { return libCloseDocument(0); });
    return lastClose.result;
  }
  // The document number of the last close's reply, its first field.
  int closedDocumentNumber() const {
    const std::string frame(reinterpret_cast<const char*>(lastClose.raw),
                            static_cast<size_t>(lastClose.length));
    return std::atoi(frame.substr(6, frame.find('\x1c') - 6).c_str());
  }

  // openPort on the printer's link, again until it opens (the cable may still be out).
  bool reconnect(int baud = kBaud) {
    auto deadline = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (timed("openPort", [&] { return openPort(sim.linkPath().c_str(), baud); }) == VAREK_OK)
        return true;
      std::this_thread::sleep_for(250ms);
    }
    return false;
  }

  int documentCounter() {
    int values[VAREK_COUNTER_VALUES_SIZE] = {};
    EXPECT_EQ(getCountersAndRegisters(kDocumentCounter, values), VAREK_OK);
    return values[0];
  }
  int firstStatusFlag() {
    int flags[3] = {};
    EXPECT_EQ(getStatusFlags(&flags[0], &flags[1], &flags[2]), VAREK_OK);
    return flags[0];
  }

  // After a close whose reply was lost: the document counter against its value before the open,
  // and the open-document flag, tell whether the receipt was registered.
  Verdict closeVerdict() {
    const int documents = documentCounter();
    const bool open = (firstStatusFlag() & kDocumentOpenFlag) != 0;
    if (documents == documentsBefore + 1 && !open) return Verdict::Registered;
    if (documents == documentsBefore && open) return Verdict::NotRegistered;
    return Verdict::Unclear;
  }

  int receipts() const { return count(sim.paper(), "\nTOTAL "); }

  void expectNextSaleSucceeds() {
    const int before = receipts();
    openSale();
    EXPECT_EQ(close(), VAREK_OK);
    EXPECT_EQ(documentCounter(), documentsBefore + 1);
    EXPECT_EQ(closedDocumentNumber(), documentsBefore + 1) << "the reply names the new count";
    EXPECT_EQ(receipts(), before + 1);
  }

  SimProcess sim;
  int documentsBefore = 0;
  ReplyRecord lastClose{};
};

struct FaultCase {
  const char* name;
  void (*run)(Shop& shop);
};

// The reply to the close is lost after the register booked the receipt; the caller follows the
// procedure instead of closing again, and the receipt is on the paper once.
void lostCloseReply(Shop& shop, const std::string& fault) {
  ASSERT_TRUE(shop.sim.control(fault));
  shop.openSale();
  EXPECT_EQ(shop.close(), VAREK_ERR_TIMEOUT);
  ASSERT_TRUE(shop.reconnect());
  EXPECT_EQ(shop.closeVerdict(), Verdict::Registered);
  EXPECT_EQ(shop.receipts(), 1) << "no duplicate";
}

const FaultCase kFaults[] = {
    {"LostCloseReply", [](Shop& shop) { lostCloseReply(shop, "lose-reply 31"); }},
    {"CutOffCloseReply", [](Shop& shop) { lostCloseReply(shop, "lose-reply 31 7"); }},
    {"LostOpenReply",
     [](Shop& shop) {
       // The document opened, the caller does not know: the flag tells, a cancel ends it.
       ASSERT_TRUE(shop.sim.control("lose-reply 30"));
       EXPECT_EQ(timed("open", [] { return libOpenDocument(kSale, 1, "Anna", 0); }),
                 VAREK_ERR_TIMEOUT);
       ASSERT_TRUE(shop.reconnect());
       EXPECT_EQ(shop.firstStatusFlag() & kDocumentOpenFlag, kDocumentOpenFlag);
       EXPECT_EQ(timed("cancel", [] { return libCancelDocument(); }), VAREK_OK);
     }},
    {"PowerCutBeforeTheClose",
     [](Shop& shop) {
       shop.openSale();
       ASSERT_TRUE(shop.sim.send("power-cut"));
       ASSERT_TRUE(shop.sim.waitForExit(10s));
       const int closed = shop.close();
       EXPECT_TRUE(closed == VAREK_ERR_WRITE || closed == VAREK_ERR_TIMEOUT) << closed;
       ASSERT_TRUE(shop.sim.start()) << "the register is switched on again";
       ASSERT_TRUE(shop.reconnect());
       EXPECT_EQ(shop.closeVerdict(), Verdict::NotRegistered) << "the state kept the document";
       EXPECT_EQ(shop.close(), VAREK_OK);
       EXPECT_EQ(shop.documentCounter(), shop.documentsBefore + 1);
       EXPECT_EQ(shop.receipts(), 1);
     }},
    {"PaperOutInTheReceipt",
     [](Shop& shop) {
       ASSERT_TRUE(shop.sim.control("paper-out 5"));
       shop.openSale();
       EXPECT_EQ(shop.close(), 0x50);
       EXPECT_EQ(shop.firstStatusFlag(), kShiftOpenFlag | kDocumentOpenFlag | kPaperOutFlag);
       EXPECT_EQ(timed("position", [] { return libAddPosition("Tea", "", 1000, 1, 1, 0, 0); }),
                 0x50)
           << "nothing is printed without paper";
       ASSERT_TRUE(shop.sim.control("paper-loaded"));
       EXPECT_EQ(shop.close(), VAREK_OK) << "reload paper and continue";
       EXPECT_EQ(shop.receipts(), 1);
     }},
    {"CoverOpenInTheReceipt",
     [](Shop& shop) {
       ASSERT_TRUE(shop.sim.control("cover-open 3"));
       shop.openSale();
       EXPECT_EQ(shop.close(), 0x51);
       EXPECT_EQ(shop.firstStatusFlag(), kShiftOpenFlag | kDocumentOpenFlag | kCoverOpenFlag);
       ASSERT_TRUE(shop.sim.control("cover-closed"));
       EXPECT_EQ(shop.close(), VAREK_OK);
       EXPECT_EQ(shop.receipts(), 1);
     }},
    {"DocumentAtTheRegister",
     [](Shop& shop) {
       // Made at the register's own keyboard: the counter moves on with nothing on the line; not
       // while a sale is open.
       shop.documentsBefore = shop.documentCounter();
       ASSERT_TRUE(shop.sim.control("keypad-document"));
       EXPECT_EQ(shop.documentCounter(), shop.documentsBefore + 1);
       EXPECT_EQ(count(shop.sim.paper(), "MADE AT THE REGISTER"), 1);
       shop.openSale();
       EXPECT_FALSE(shop.sim.control("keypad-document")) << "refused while a document is open";
       EXPECT_EQ(shop.close(), VAREK_OK);
       EXPECT_EQ(shop.closedDocumentNumber(), shop.documentsBefore + 1);
       EXPECT_EQ(count(shop.sim.paper(), "MADE AT THE REGISTER"), 1);
     }},
    {"BusyPrinter",
     [](Shop& shop) {
       shop.openSale();
       ASSERT_TRUE(shop.sim.control("busy 9000"));
       const auto start = std::chrono::steady_clock::now();
       EXPECT_EQ(shop.close(), VAREK_OK) << "a late reply within the limit is taken";
       EXPECT_GE(std::chrono::steady_clock::now() - start, 9s);
       ASSERT_TRUE(shop.sim.control("busy 0"));
     }},
    {"WrongBaudRate",
     [](Shop& shop) {
       shop.documentsBefore = shop.documentCounter();
       ASSERT_TRUE(shop.reconnect(9600));
       EXPECT_EQ(timed("open", [] { return libOpenDocument(kSale, 1, "Anna", 0); }),
                 VAREK_ERR_TIMEOUT)
           << "garbage instead of a reply";
       ASSERT_TRUE(shop.reconnect(kBaud));
       EXPECT_EQ(shop.firstStatusFlag(), 0) << "nothing was opened";
       EXPECT_EQ(shop.documentCounter(), shop.documentsBefore);
     }},
    {"UnplugAndReplug",
     [](Shop& shop) {
       shop.openSale();
       ASSERT_TRUE(shop.sim.control("unplug 3000"));
       struct stat link {};
       for (int i = 0; i < 500 && lstat(shop.sim.linkPath().c_str(), &link) == 0; ++i)
         std::this_thread::sleep_for(10ms);
       const int closed = shop.close();
       EXPECT_TRUE(closed == VAREK_ERR_WRITE || closed == VAREK_ERR_TIMEOUT) << closed;
       EXPECT_NE(openPort(shop.sim.linkPath().c_str(), kBaud), VAREK_OK) << "still unplugged";
       ASSERT_TRUE(shop.reconnect());
       EXPECT_EQ(shop.closeVerdict(), Verdict::NotRegistered);
       EXPECT_EQ(shop.close(), VAREK_OK);
       EXPECT_EQ(shop.receipts(), 1);
     }},
};

void PrintTo(const FaultCase& fault, std::ostream* out) {
  *out << fault.name;
}

class ShopFaults : public ::testing::TestWithParam<FaultCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(shop.sim.start());
    ASSERT_EQ(openPort(shop.sim.linkPath().c_str(), kBaud), VAREK_OK);
  }
  void TearDown() override { releasePort(); }

  TempDir dir;
  Shop shop{dir.path()};
};

}  // namespace

TEST_P(ShopFaults, SaleRecoversAfterTheFault) {
  GetParam().run(shop);
  ASSERT_TRUE(shop.reconnect()) << "openPort reconnects";
  shop.expectNextSaleSucceeds();
}

INSTANTIATE_TEST_SUITE_P(Table, ShopFaults, ::testing::ValuesIn(kFaults),
                         [](const auto& param) { return std::string(param.param.name); });

// A register reconnected a thousand times, with an exchange on each connection: descriptors do
// not pile up and memory stays flat.
TEST(Reconnects, AThousandLeaveDescriptorsAndMemoryFlat) {
  varek::sim::Options options;
  options.transcriptRequests = 16;
  options.transcriptBytes = 4096;
  varek::sim::VirtualPrinter printer(options);
  printer.start();
  auto reconnectAndAsk = [&] {
    ASSERT_EQ(openPort(printer.portPath().c_str(), kBaud), VAREK_OK);
    int flags[3] = {};
    ASSERT_EQ(getStatusFlags(&flags[0], &flags[1], &flags[2]), VAREK_OK);
  };
  for (int i = 0; i < 100; ++i) reconnectAndAsk();
  const std::size_t descriptors = openDescriptors();
  const long resident = residentKiB();
  for (int i = 100; i < 1000; ++i) reconnectAndAsk();
  EXPECT_EQ(openDescriptors(), descriptors);
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer keeps freed memory in quarantine, so the resident set grows by design.
  (void)resident;
#else
  EXPECT_LT(residentKiB() - resident, 512) << "resident set grew from " << resident << " KiB";
#endif
  releasePort();
}
