#include "board/hiddata_quadrel5.h"
#include "board/hiddata_simple_runoff.h"
#include "sim/QuadStationFirmware.h"
#include "sim/SimulatedBus.h"
#include "sim/SingleStationFirmware.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace {

using namespace kp;
using Clock = std::chrono::steady_clock;

// Share of one 1 ms full-speed USB frame, in percent, that one exchange costs the PC side;
// a real exchange waits at least two frames (command out, answer in).
void ReportFrameShare(benchmark::State& state, Clock::duration elapsed) {
    const double perExchangeMs =
        std::chrono::duration<double, std::milli>(elapsed).count() /
        static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["frame_pct"] = perExchangeMs * 100.0;
}

// One ReadLiveValues exchange on a zero-latency simulated board: the board lock, the stale
// input check, one report out through the firmware model's signal model and one answer in.
void BM_SingleReadLiveValues(benchmark::State& state) {
    SimulatedBus bus;
    bus.AddDevice(MakeDemoSingleBoard(u"marlo-demo", 1));
    hiddata_simple_runoff board(bus);
    if (board.OpenDemo() != 0) {
        state.SkipWithError("demo board not found");
        return;
    }
    const auto start = Clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(board.ReadLiveValues());
    }
    ReportFrameShare(state, Clock::now() - start);
}
BENCHMARK(BM_SingleReadLiveValues);

void BM_QuadReadLiveValues(benchmark::State& state) {
    SimulatedBus bus;
    bus.AddDevice(MakeDemoQuadBoard(1));
    hiddata_quadrel5 board(bus);
    if (board.OpenDomain() != 0) {
        state.SkipWithError("demo board not found");
        return;
    }
    uint8_t page = 2;
    const auto start = Clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(board.ReadLiveValues(page));
        page = page == 6 ? 2 : static_cast<uint8_t>(page + 1);
    }
    ReportFrameShare(state, Clock::now() - start);
}
BENCHMARK(BM_QuadReadLiveValues);

} // namespace
