// What the operator's line PC feels of the station loop: the software cost of one
// acquisition step against the time its USB reports take, the steps per second a board
// with real USB pacing allows, and the cost of one supervision step.
#include "grid/GridModel.h"
#include "sim/QuadStationFirmware.h"
#include "sim/SimulatedBus.h"
#include "sim/SingleStationFirmware.h"
#include "station/Station.h"

#include <benchmark/benchmark.h>

#include <chrono>

using namespace kp;
using namespace std::chrono_literals;

namespace {

// One four-station step moves four reports: ReadLiveValues (command, answer) and
// SetResultOutput (command, data). At one report per 1 ms USB frame that caps it at 250/s.
constexpr double kQuadReportsPerStep = 4.0;
constexpr double kUsbFrameSeconds = 0.001;

struct AttachedStation {
    explicit AttachedStation(std::chrono::microseconds latency) {
        bus.AddDevice(MakeDemoQuadBoard(9));
        station.Initialise();
        station.SuperviseStep(); // finds the board, reads its settings
        station.StopAcquisition();
        bus.SetFrameLatency(latency);
    }
    ~AttachedStation() { station.Stop(); }
    SimulatedBus bus;
    Station station{bus, SupervisionTiming{1ms, 1ms}};
};

// The step with the grid judged in it, on the board's 2 x 2 grid or on a 10 x 10 one.
void BM_AcquireStepOverhead(benchmark::State& state) {
    AttachedStation s(0us);
    const auto side = static_cast<int32_t>(state.range(0));
    s.station.Grid().SetColumnCount(side);
    s.station.Grid().SetRowCount(side);
    // Goal: at most 20 us a step with the 2 x 2 grid, 2 % of one USB frame.
    for (auto _ : state)
        s.station.AcquireStep();
}
BENCHMARK(BM_AcquireStepOverhead)->Arg(2)->Arg(10)->Unit(benchmark::kMicrosecond);

void BM_AcquireStepsWithUsbFrames(benchmark::State& state) {
    AttachedStation s(1000us);
    for (auto _ : state)
        s.station.AcquireStep();
    const double limit = 1.0 / (kQuadReportsPerStep * kUsbFrameSeconds);
    state.counters["steps_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["usb_limit_per_s"] = limit; // goal: steps_per_s at least 95 % of it
}
BENCHMARK(BM_AcquireStepsWithUsbFrames)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_SuperviseStepAttached(benchmark::State& state) {
    AttachedStation s(0us);
    for (auto _ : state)
        s.station.SuperviseStep();
}
BENCHMARK(BM_SuperviseStepAttached)->Unit(benchmark::kMicrosecond);

} // namespace
