// SPDX-License-Identifier: LGPL-2.1-or-later
// Soak run: a million exchanges through the library against the virtual printer, 1 % of them
// under a fault: every frame fault and every shop fault that needs no restart of the printer.
// It prints what each kind of exchange returned, with the count of unexpected results (which
// must be 0), the resident memory and open descriptors after the first 10,000 exchanges and at
// the end, and the run time.
//
//   nice -n 19 build/default/bench/bench_soak [EXCHANGES [WAITS_PER_KIND]]
//
// The faults that end in the 10-second reply limit (a silent, lost, cut-off or late reply, no
// ACK, the wrong line speed) cost 10 to 11 seconds each, so each of them comes WAITS_PER_KIND
// times (default 10), spread evenly over the run; the other faults share the 1 % in turn.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "VarekLib.h"
#include "support/process_usage.h"
#include "varek_sim/virtual_printer.h"

namespace {

using varek::sim::Fault;
using varek::sim::VirtualPrinter;
using varek::test::openDescriptors;
using varek::test::residentKiB;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kBaud = 115200;

// Owns one virtual printer reached through a link path that is unique to this process.
// Construction starts the printer, connect() must succeed before any exchange, and the destructor
// releases the port. Every exchange goes through the library's process-wide port, not through this
// object.
class Soak {
 public:
  // printer_ is built from options(link_), so link_ must stay declared before printer_; members
  // are initialised in declaration order, not in the order of this list.
  Soak() : link_("/tmp/varek-soak-" + std::to_string(getpid())), printer_(options(link_)) {
    printer_.start();
  }
  ~Soak() { releasePort(); }

  // Retries openPort every 5 ms for up to 5 s and gives false only if no attempt succeeds. The
  // same call serves the first connection and the reconnect after a kind that hangs up the line,
  // when the link may not be back at once.
  bool connect() {
    auto deadline = Clock::now() + 5s;
    while (Clock::now() < deadline) {
      if (openPort(link_.c_str(), kBaud) == VAREK_OK) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  // Only the result code matters here; the three flag values are thrown away.
  int status() {
    int flags[3] = {};
    return getStatusFlags(&flags[0], &flags[1], &flags[2]);
  }
  int upload() {
    // Fifteen initialisers for 16 bytes, so the last byte is 0. Going through the receipt design
    // upload makes the ACK faults below apply.
    static const unsigned char design[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    return libLoadReceiptDesign(sizeof design, design);
  }
  // The fault is armed on the printer before the query, so it applies to this status exchange.
  int statusWith(Fault fault) {
    printer_.pushFault(std::move(fault));
    return status();
  }
  int uploadWith(Fault fault) {
    printer_.pushFault(std::move(fault));
    return upload();
  }

  VirtualPrinter& printer() { return printer_; }

 private:
  // Bounds the printer's transcript at 64 KiB and 1000 requests and its paper at 64 KiB.
  static varek::sim::Options options(const std::string& link) {
    varek::sim::Options o;
    o.linkPath = link;
    o.transcriptBytes = 64u << 10;
    o.transcriptRequests = 1000;
    o.paperBytes = 64u << 10;
    return o;
  }

  std::string link_;
  VirtualPrinter printer_;
};

// One kind of exchange: run performs it and returns the library's code. A code not in expected
// counts as unexpected, and the last such code is kept for the report. reconnect makes main call
// openPort again after each run.
struct Kind {
  const char* name;
  bool waits;  // ends in the 10-second reply limit
  std::function<int(Soak&)> run;
  std::set<int> expected;
  bool reconnect = false;  // the line hung up: openPort again
  long count = 0;
  long unexpected = 0;
  int lastUnexpected = 0;
};

// Entry 0 must be the fault-free status query, because main uses all[0] as the default exchange
// and leaves it out of both fault pools.
std::vector<Kind> kinds() {
  return {
      {"no fault", false, [](Soak& s) { return s.status(); }, {VAREK_OK}},
      // Frame faults.
      {"noise before STX",
       false,
       [](Soak& s) {
         return s.statusWith(Fault::Noise({0x06, 'x', 0x03}));
       },
       {VAREK_OK}},
      {"wrong packet id",
       false,
       [](Soak& s) { return s.statusWith(Fault::WrongPacketId(1)); },
       {VAREK_ERR_PACKET_ID}},
      {"wrong first command char",
       false,
       [](Soak& s) { return s.statusWith(Fault::WrongFirstChar('9')); },
       {VAREK_ERR_COMMAND_CHAR1}},
      {"wrong second command char",
       false,
       [](Soak& s) { return s.statusWith(Fault::WrongSecondChar('9')); },
       {VAREK_ERR_COMMAND_CHAR2}},
      {"bad checksum",
       false,
       [](Soak& s) { return s.statusWith(Fault::BadChecksum()); },
       {VAREK_ERR_CHECKSUM}},
      {"lower-case hex",
       false,
       [](Soak& s) { return s.statusWith(Fault::LowerCaseHex()); },
       {VAREK_OK}},
      {"device error 3A",
       false,
       [](Soak& s) { return s.statusWith(Fault::DeviceError(0x3A)); },
       {0x3A}},
      {"4-byte reply",
       false,
       [](Soak& s) {
         return s.statusWith(Fault::Raw({0x02, 0x03, 'x', 'y'}));
       },
       {VAREK_ERR_SHORT_REPLY}},
      {"overlong reply",
       false,
       [](Soak& s) { return s.statusWith(Fault::OverlongReply(5000)); },
       {VAREK_ERR_REPLY_TOO_LONG}},
      {"hang-up",
       false,
       [](Soak& s) { return s.statusWith(Fault::HangUp()); },
       {VAREK_ERR_TIMEOUT},
       true},
      {"garbage before ACK",
       false,
       [](Soak& s) {
         return s.uploadWith(Fault::AckGarbage({'?', 0x02, '!'}));
       },
       {VAREK_OK}},
      {"ACK 20 ms late",
       false,
       [](Soak& s) { return s.uploadWith(Fault::AckDelay(20ms)); },
       {VAREK_OK}},
      // Shop faults.
      {"paper out",
       false,
       [](Soak& s) {
         // Each shop fault is undone right after the exchange, so the next exchange meets a normal
         // printer again.
         s.printer().paperOutAfter(0);
         int result = libCutDocument();
         s.printer().loadPaper();
         return result;
       },
       {varek::sim::errors::kPaperOut}},
      {"cover open",
       false,
       [](Soak& s) {
         s.printer().openCoverAfter(0);
         int result = libCutDocument();
         s.printer().closeCover();
         return result;
       },
       {varek::sim::errors::kCoverOpen}},
      {"busy 20 ms",
       false,
       [](Soak& s) {
         s.printer().setBusy(20ms);
         int result = s.status();
         s.printer().setBusy(0ms);
         return result;
       },
       {VAREK_OK}},
      {"unplug and replug after 50 ms",
       false,
       [](Soak& s) { return s.statusWith(Fault::Unplug(50ms)); },
       {VAREK_ERR_TIMEOUT},
       true},
      // Faults that wait out the reply limit.
      {"silence",
       true,
       [](Soak& s) { return s.statusWith(Fault::Silence()); },
       {VAREK_ERR_TIMEOUT}},
      {"cut-off reply",
       true,
       [](Soak& s) { return s.statusWith(Fault::CutOff(5)); },
       {VAREK_ERR_TIMEOUT}},
      {"reply 11 s late",
       true,
       [](Soak& s) {
         int result = s.statusWith(Fault::Delay(11s));
         // The 11-second delay is longer than the 10-second reply limit, so status() gives a
         // time-out before this sleep starts.
         std::this_thread::sleep_for(1500ms);  // the late reply arrives, to be dropped
         return result;
       },
       {VAREK_ERR_TIMEOUT}},
      {"no ACK", true, [](Soak& s) { return s.uploadWith(Fault::NoAck()); }, {VAREK_ERR_TIMEOUT}},
      {"lost reply",
       true,
       [](Soak& s) {
         // Unlike the Fault kinds, this arms the fault through the printer's own call and then
         // runs a plain status query.
         s.printer().loseReply(0x00);
         return s.status();
       },
       {VAREK_ERR_TIMEOUT}},
      {"lost reply, cut off",
       true,
       [](Soak& s) {
         s.printer().loseReply(0x00, 7);
         return s.status();
       },
       {VAREK_ERR_TIMEOUT}},
      {"wrong baud rate",
       true,
       [](Soak& s) {
         s.printer().setBaudRate(9600);
         int result = s.status();
         s.printer().setBaudRate(0);
         return result;
       },
       {VAREK_ERR_TIMEOUT}},
  };
}

}  // namespace

int main(int argc, char** argv) {
  // Both arguments go through atol. With a waitsPerKind of 0 or less, waitEvery becomes 0 and no
  // waiting kind ever runs.
  const long exchanges = argc > 1 ? std::atol(argv[1]) : 1'000'000;
  const long waitsPerKind = argc > 2 ? std::atol(argv[2]) : 10;
  std::vector<Kind> all = kinds();
  std::vector<Kind*> quick, waiting;
  // Splits every kind except all[0] into the quick pool and the waiting pool by its waits flag.
  for (auto& kind : all)
    if (&kind != &all[0]) (kind.waits ? waiting : quick).push_back(&kind);
  // The +1 keeps the last wait before the end. With the defaults, the 7 waiting kinds need 70
  // waits, and 1,000,000 / 71 = 14084. So waits fall on exchanges 14084, 28168, and so on up to
  // 985,880.
  const long waitEvery =
      waitsPerKind > 0 ? exchanges / (waitsPerKind * static_cast<long>(waiting.size()) + 1) : 0;

  Soak soak;
  if (!soak.connect()) {
    std::fprintf(stderr, "bench_soak: openPort failed\n");
    return 1;
  }
  const auto start = Clock::now();
  long residentEarly = 0, residentAt = 0;
  std::size_t descriptorsEarly = 0;
  long nextQuick = 0, nextWaiting = 0;
  for (long i = 1; i <= exchanges; ++i) {
    Kind* kind = &all[0];
    // A due wait takes the slot even when i is also a multiple of 100. nextWaiting stops at
    // waitsPerKind times the pool size, so each waiting kind runs exactly waitsPerKind times, in
    // turn.
    if (waitEvery > 0 && i % waitEvery == 0 &&
        nextWaiting < waitsPerKind * static_cast<long>(waiting.size())) {
      kind = waiting[static_cast<std::size_t>(nextWaiting++) % waiting.size()];
    } else if (i % 100 == 0) {
      // Every 100th exchange takes the next of the 16 quick kinds in rotation. For example, i =
      // 100 runs quick[0], i = 1600 runs quick[15], and i = 1700 runs quick[0] again.
      kind = quick[static_cast<std::size_t>(nextQuick++) % quick.size()];
    }
    const int result = kind->run(soak);
    ++kind->count;
    if (kind->expected.count(result) == 0) {
      ++kind->unexpected;
      kind->lastUnexpected = result;
    }
    // A failed reopen ends the whole run with status 1, because every later exchange would fail as
    // well.
    if (kind->reconnect && !soak.connect()) {
      std::fprintf(stderr, "bench_soak: no reconnect after %s\n", kind->name);
      return 1;
    }
    // The early figures are taken after 10,000 exchanges and set against the final ones in the
    // report; residentAt only feeds the progress line.
    if (i == 10'000) {
      residentEarly = residentKiB();
      descriptorsEarly = openDescriptors();
    }
    // Progress goes to stderr, so stdout holds only the table and the totals.
    if (i % 100'000 == 0) {
      residentAt = residentKiB();
      std::fprintf(stderr, "%ld exchanges, %.0f s, resident %ld KiB, %zu descriptors\n", i,
                   std::chrono::duration<double>(Clock::now() - start).count(), residentAt,
                   openDescriptors());
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

  long unexpected = 0;
  std::printf("%-32s %10s %10s  %s\n", "kind", "exchanges", "unexpected", "expected result");
  for (const auto& kind : all) {
    std::string codes;
    // The expected codes are joined by spaces, in the set's ascending order.
    for (int code : kind.expected) codes += (codes.empty() ? "" : " ") + std::to_string(code);
    std::printf("%-32s %10ld %10ld  %s", kind.name, kind.count, kind.unexpected, codes.c_str());
    if (kind.unexpected > 0) std::printf(" (last unexpected: %d)", kind.lastUnexpected);
    std::printf("\n");
    unexpected += kind.unexpected;
  }
  std::printf("exchanges: %ld, unexpected: %ld\n", exchanges, unexpected);
  std::printf("resident memory: %ld KiB after 10,000 exchanges, %ld KiB at the end\n",
              residentEarly, residentKiB());
  std::printf("open descriptors: %zu after 10,000 exchanges, %zu at the end\n", descriptorsEarly,
              openDescriptors());
  std::printf("run time: %.1f s (%.1f us per exchange)\n", seconds,
              seconds / static_cast<double>(exchanges) * 1e6);
  // The exit status is 0 only when no kind returned an unexpected code.
  return unexpected == 0 ? 0 : 1;
}
