// SPDX-License-Identifier: LGPL-2.1-or-later
// A field-less query (the status flags) against one virtual printer on a pty,
// through the Linux library and through VarekLib.dll under Wine, in one run;
// the cost of a call through the DLL host alone; the processor time of the
// Wine process over a silent 10-second wait; and how long a hang-up of the
// line takes to end a read in the DLL.
//
//   tests/wine/run.sh build/default/bench/wine/bench_dll
#include <benchmark/benchmark.h>

#include <chrono>

#include "VarekLib.h"
#include "dll_client.h"
#include "varek_sim/virtual_printer.h"

// The same functions run by the DLL (see tests/wine/through_dll.h).
extern "C" {
int dll_openPort(const char* portName, int baudRate);
int dll_releasePort(void);
int dll_getDriverVersion(void);
ReplyRecord dll_libGetStatusFlags(void);
}

namespace {

varek::sim::VirtualPrinter& printer() {
  static varek::sim::VirtualPrinter instance;
  static const bool started = (instance.start(), true);
  (void)started;
  return instance;
}

template <typename Open, typename Query, typename Release>
void roundTrip(benchmark::State& state, Open open, Query query, Release release) {
  if (open(printer().portPath().c_str(), 115200) != VAREK_OK) {
    state.SkipWithError("openPort failed");
    return;
  }
  for (auto _ : state) {
    ReplyRecord record = query();
    if (record.result != VAREK_OK) state.SkipWithError("exchange failed");
    benchmark::DoNotOptimize(record);
    printer().clearTranscript();
  }
  release();
}

void LinuxLibraryRoundTrip(benchmark::State& state) {
  roundTrip(state, &openPort, &libGetStatusFlags, &releasePort);
}
BENCHMARK(LinuxLibraryRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

void DllUnderWineRoundTrip(benchmark::State& state) {
  roundTrip(state, &dll_openPort, &dll_libGetStatusFlags, &dll_releasePort);
}
BENCHMARK(DllUnderWineRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

// What the harness adds to every call through the DLL: a line to the host and
// its answer back, around a call that does no work.
void DllHostCallAlone(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(dll_getDriverVersion());
}
BENCHMARK(DllHostCallAlone)->UseRealTime()->Unit(benchmark::kMicrosecond);

void DllSilentReplyWaitCpu(benchmark::State& state) {
  dll_openPort(printer().portPath().c_str(), 115200);
  for (auto _ : state) {
    printer().pushFault(varek::sim::Fault::Silence());
    const double before = varek::wine::hostCpuSeconds();
    const ReplyRecord record = dll_libGetStatusFlags();
    const double used = varek::wine::hostCpuSeconds() - before;
    state.counters["cpu_seconds"] = used;
    state.counters["cpu_percent_of_10s"] = used / 10.0 * 100.0;
    if (record.result != VAREK_ERR_TIMEOUT) state.SkipWithError("expected a time-out");
  }
  dll_releasePort();
}
BENCHMARK(DllSilentReplyWaitCpu)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// From the request to the 1009 that a line hanging up mid-reply gives.
void DllHangUpEndsTheRead(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  double worstMs = 0;
  for (auto _ : state) {
    if (dll_openPort(printer().currentSlavePath().c_str(), 115200) != VAREK_OK) {
      state.SkipWithError("openPort failed");
      break;
    }
    printer().pushFault(varek::sim::Fault::HangUp());
    const auto start = Clock::now();
    const ReplyRecord record = dll_libGetStatusFlags();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    worstMs = ms > worstMs ? ms : worstMs;
    if (record.result != VAREK_ERR_TIMEOUT) state.SkipWithError("expected 1009");
  }
  state.counters["worst_ms"] = worstMs;
  dll_releasePort();
}
BENCHMARK(DllHangUpEndsTheRead)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
