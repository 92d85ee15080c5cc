// What the operator's line PC feels of the station loop: the software cost of one
// acquisition step against the time its USB reports take, the steps per second a board
// with real USB pacing allows, the cost of one supervision step, and how long another thread
// waits for the running loop's locks.
#include "grid/GridModel.h"
#include "sim/QuadStationFirmware.h"
#include "sim/SimulatedBus.h"
#include "sim/SingleStationFirmware.h"
#include "station/Station.h"
#include "station/UnitTracker.h"
#include "history/EventSink.h"
#include "support/RunningAcquisition.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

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

using testsupport::RunningAcquisition;

// What a thread beside the running acquisition (1 ms frames, its own thread) waits: each
// iteration is one wait, asked at a random moment of the loop's step. Counters: the worst
// wait and the 99th percentile; the mean step period over the run, the wait's limit (the
// waiter gets in when the step under way ends); and the most steps the loop completed during
// one wait (the board counts them: one at most when the lock is handed over, whatever the
// machine's load).
template <class Request>
void MeasureWaits(benchmark::State& state, RunningAcquisition& running, Request request) {
    if (!running.Polling()) {
        state.SkipWithError("the acquisition does not run");
        return;
    }
    std::mt19937 random(7);
    std::vector<double> waits;
    waits.reserve(static_cast<size_t>(state.max_iterations));
    uint64_t worstSteps = 0;
    const uint64_t stepsBefore = running.Steps();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 5000));
        const uint64_t before = running.Steps();
        const auto asked = std::chrono::steady_clock::now();
        request();
        const double waited =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
        worstSteps = std::max(worstSteps, running.Steps() - before);
        waits.push_back(waited);
        state.SetIterationTime(waited);
    }
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto steps = static_cast<double>(running.Steps() - stepsBefore);
    std::sort(waits.begin(), waits.end());
    state.counters["worst_wait_s"] = waits.empty() ? 0 : waits.back();
    state.counters["p99_wait_s"] = waits.empty() ? 0 : waits[waits.size() * 99 / 100];
    state.counters["step_s"] = steps > 0 ? elapsed / steps : 0;
    state.counters["worst_steps"] = static_cast<double>(worstSteps);
}

// The window's thread asking for the acquisition lock, as the baseline dialog and the set-up
// commands do: arg 0 the single-station board, 1 the four-station one.
void BM_UiWaitForAcquisitionLock(benchmark::State& state) {
    RunningAcquisition running(state.range(0) == 0 ? RunningAcquisition::Board::Single
                                                   : RunningAcquisition::Board::Quad);
    SettingsTarget target = running.station.MakeSettingsTarget();
    MeasureWaits(state, running, [&] { ScopedLock lock(target.acquireLock); });
}
BENCHMARK(BM_UiWaitForAcquisitionLock)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(600)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A whole supervision step beside the running acquisition: its searches wait for the board's
// lock between the loop's exchanges.
void BM_SuperviseStepWhileAcquiring(benchmark::State& state) {
    RunningAcquisition running(RunningAcquisition::Board::Quad);
    MeasureWaits(state, running, [&] { running.station.SuperviseStep(); });
}
BENCHMARK(BM_SuperviseStepWhileAcquiring)
    ->Iterations(300)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Keeps what it is handed, as the recorder's queue does, so a record's cost includes moving its
// event on; emptied between the measured parts.
class KeptEvents : public EventSink {
public:
    bool Record(HistoryEvent event) override {
        events.push_back(std::move(event));
        return true;
    }
    std::vector<HistoryEvent> events;
};

// What unit mode adds to a step while no record ends: arg 0 without unit mode, 1 with a record
// open on each of the four pages (FPC test off, so no cycle ends them).
void BM_AcquireStepUnits(benchmark::State& state) {
    KeptEvents events; // outlives the station, whose stop records into it
    AttachedStation s(0us);
    s.station.SetHistory(&events);
    s.station.Grid().SetFpcTest(0);
    if (state.range(0) == 1) {
        UnitOptions options;
        options.program = "bench";
        s.station.EnableUnits(options, {});
        for (const char* serial : {"S0", "S1", "S2", "S3"})
            if (s.station.AssignSerial(serial).refusal != SerialRefusal::None)
                state.SkipWithError("a serial was refused");
    }
    for (auto _ : state)
        s.station.AcquireStep();
    const UnitsView view = s.station.Units();
    state.counters["open_records"] = static_cast<double>(
        std::count_if(view.pages.begin(), view.pages.end(),
                      [](const UnitPageView& p) { return p.state == UnitPageState::Testing; }));
}
BENCHMARK(BM_AcquireStepUnits)->Arg(0)->Arg(1)->Repetitions(7)->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

// The tracker's own share of such a step, without the board: four open records, one judged
// sample each.
void BM_UnitTrackerStep(benchmark::State& state) {
    TestPageTable pages;
    pages.SetDefaults();
    for (int p = 0; p < 4; ++p)
        pages[p].mask.fill(MaskOn);
    KeptEvents events;
    UnitTracker tracker(&events, UnitOptions{}, {}, 0);
    UnitContext context;
    context.columns = 2;
    context.rows = 2;
    context.board = "quad";
    for (const char* serial : {"S0", "S1", "S2", "S3"})
        tracker.Enter(serial, context, pages, 1);
    GridEvaluation verdict;
    verdict.columns = 2;
    verdict.rows = 2;
    int64_t now = 2;
    for (auto _ : state) {
        pages[0].liveValue[3] = static_cast<int32_t>(now & 1023);
        tracker.Step(verdict, context, pages, ++now);
        benchmark::DoNotOptimize(tracker.OpenRecords());
    }
}
BENCHMARK(BM_UnitTrackerStep)->Repetitions(7)->ReportAggregatesOnly(true)
    ->Unit(benchmark::kNanosecond);

// Completing a batch: arg records open (4: the four-station board; 20: every page a set-up can
// show), each decided over its 32 channels and its unit_result written and handed on.
void BM_UnitBatchComplete(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    TestPageTable pages;
    pages.SetDefaults();
    for (int p = 0; p < records; ++p)
        pages[p].mask.fill(MaskOn);
    KeptEvents events;
    UnitTracker tracker(&events, UnitOptions{}, {}, 0);
    UnitContext context;
    context.columns = records == 4 ? 2 : 5;
    context.rows = records == 4 ? 2 : 4;
    context.board = "quad";
    GridEvaluation verdict;
    verdict.columns = context.columns;
    verdict.rows = context.rows;
    int64_t now = 1;
    int serial = 0;
    for (auto _ : state) {
        state.PauseTiming();
        events.events.clear();
        for (int p = 0; p < records; ++p)
            tracker.Enter("SN" + std::to_string(serial++), context, pages, ++now);
        tracker.Step(verdict, context, pages, ++now);
        state.ResumeTiming();
        benchmark::DoNotOptimize(tracker.Complete(UnitEnd::Completed, context, pages, ++now));
    }
}
BENCHMARK(BM_UnitBatchComplete)->Arg(4)->Arg(20)->Repetitions(7)->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

} // namespace
