// The history's costs: what recording adds to an acquisition step when nothing changed, and
// how many events per second go into SQLite and, batched, into PostgreSQL, also from a plant
// of 100 stations at once. The PostgreSQL figures need the PG* environment of a server
// (scripts/bench runs this program under tests/history/WithPostgres.sh).
#include "history/PlantForwarder.h"
#include "history/Recorder.h"
#include "history/TrendTracker.h"
#include "history/VerdictTracker.h"

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <stdlib.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kp {
namespace {

using Clock = std::chrono::steady_clock;

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kp-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr)
            m_path = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    std::string File(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

struct Discard : EventSink {
    bool Record(HistoryEvent) override { return true; }
};

// The per-step work recording adds on a 2 x 2 station when no verdict changed: the clock, the
// check of each shown page and the tick that ends flap summaries.
void BM_VerdictTrackingPerStepNothingChanged(benchmark::State& state) {
    Discard sink;
    VerdictTracker tracker(sink);
    const PageVerdict verdicts[4] = {PageVerdict::Pass, PageVerdict::Fail, PageVerdict::Pass,
                                     PageVerdict::Load};
    for (int p = 0; p < 4; ++p)
        tracker.Report(p, verdicts[p], UtcNowMs());
    // As the station's step does it: the clock, each shown page's check, the tick.
    for (auto _ : state) {
        const int64_t now = UtcNowMs();
        for (int p = 0; p < 4; ++p)
            if (tracker.Changed(p, verdicts[p]))
                tracker.Report(p, verdicts[p], now);
        tracker.Tick(now);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_VerdictTrackingPerStepNothingChanged);

// What --trend adds to a step: every shown page's values folded in, and once a second per page
// the event formatted and handed over. Steps 1 ms apart, as with one report per USB frame.
void BM_TrendPerStep(benchmark::State& state) {
    const int pages = static_cast<int>(state.range(0));
    Discard sink;
    TrendTracker trend(sink);
    std::array<int32_t, TrendTracker::kChannels> values{};
    for (size_t ch = 0; ch < values.size(); ++ch)
        values[ch] = 1000 + static_cast<int32_t>(ch);
    int64_t now = UtcNowMs();
    for (auto _ : state) {
        ++now;
        values[static_cast<size_t>(now % TrendTracker::kChannels)] ^= 7; // noise
        for (int p = 0; p < pages; ++p)
            trend.Sample(p, values, now);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TrendPerStep)->Arg(4)->Arg(100);

HistoryEvent SampleEvent(int i) {
    HistoryEvent e;
    e.timeMs = UtcNowMs();
    e.kind = EventKind::Verdict;
    e.page = i % 4;
    e.verdict = i % 2 ? "FAIL" : "PASS";
    e.data = JsonObject()
                 .Add("from", i % 2 ? "PASS" : "FAIL")
                 .AddRaw("failing", R"([{"channel":3,"value":1210,"low":800,"high":1100}])")
                 .Str();
    return e;
}

// Hands count events to the recorder as fast as its queue takes them.
void Feed(Recorder& recorder, int count) {
    for (int i = 0; i < count;) {
        if (recorder.Record(SampleEvent(i)))
            ++i;
        else
            std::this_thread::yield();
    }
}

// Events per second stored in the station's SQLite file, queue to disk, sustained.
void BM_SqliteSustainedEventsPerSecond(benchmark::State& state) {
    constexpr int kEvents = 100000;
    TempFolder folder;
    RecorderConfig config;
    config.path = folder.File("bench.sqlite");
    config.station = "bench";
    config.version = "bench";
    config.flushInterval = std::chrono::milliseconds(20);
    Recorder recorder(config);
    recorder.Start();
    int64_t target = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        Feed(recorder, kEvents);
        target += kEvents;
        while (recorder.LastSeq() < target)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    recorder.Stop();
    state.counters["events"] = static_cast<double>(target);
}
BENCHMARK(BM_SqliteSustainedEventsPerSecond)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

bool HavePostgres() {
    return std::getenv("PGHOST") != nullptr;
}

// An empty table, made as the owner's plant-setup makes it: the forwarders make none.
void ClearPlant() {
    PGconn* conn = PQconnectdb("");
    PQclear(PQexec(conn, "SET client_min_messages = warning; DROP TABLE IF EXISTS kp_events"));
    PQfinish(conn);
    PlantSetupResult setup;
    std::string error;
    if (!SetUpPlantDatabase("postgresql://", setup, error))
        std::fprintf(stderr, "plant-setup: %s\n", error.c_str());
}

// Events per second from the station's file into PostgreSQL, in batches of 500.
void BM_PostgresSustainedEventsPerSecond(benchmark::State& state) {
    if (!HavePostgres()) {
        state.SkipWithError("no PostgreSQL server (PGHOST unset)");
        return;
    }
    ClearPlant();
    constexpr int kEvents = 50000;
    TempFolder folder;
    RecorderConfig config;
    config.path = folder.File("bench.sqlite");
    config.station = "bench-pg";
    config.version = "bench";
    {
        Recorder recorder(config);
        recorder.Start();
        Feed(recorder, kEvents); // stored before the clock starts: the forwarder's own rate
        recorder.Stop();
    }
    int64_t sent = 0;
    for (auto _ : state) {
        ClearPlant();
        // A copy per round: its forward position starts at nothing again.
        const std::string copy = folder.File("round" + std::to_string(sent) + ".sqlite");
        std::filesystem::copy_file(config.path, copy);
        ForwarderConfig link;
        link.sqlitePath = copy;
        link.conninfo = "postgresql://";
        link.station = config.station;
        std::string error;
        const auto start = Clock::now();
        auto forwarder = StartPlantForwarder(link, error);
        if (!forwarder) {
            state.SkipWithError(error.c_str());
            return;
        }
        while (forwarder->ForwardedSeq() < kEvents)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        forwarder->Stop();
        sent += kEvents;
    }
    state.counters["events"] = static_cast<double>(sent);
}
BENCHMARK(BM_PostgresSustainedEventsPerSecond)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// A plant: 100 stations, each recording 20 events a second for 10 s (a station whose pages
// change verdict often), each with its recorder and forwarder into one PostgreSQL. Reports
// the events per second the plant database took and the lag from an event's time to its
// arrival there.
void BM_Plant100Stations(benchmark::State& state) {
    if (!HavePostgres()) {
        state.SkipWithError("no PostgreSQL server (PGHOST unset)");
        return;
    }
    constexpr int kStations = 100;
    constexpr int kPerSecond = 20;
    constexpr int kSeconds = 10;
    for (auto _ : state) {
        ClearPlant();
        TempFolder folder;
        std::vector<std::unique_ptr<Recorder>> recorders;
        std::vector<std::unique_ptr<PlantForwarder>> forwarders;
        for (int s = 0; s < kStations; ++s) {
            RecorderConfig config;
            config.path = folder.File("st" + std::to_string(s) + ".sqlite");
            config.station = "st" + std::to_string(s);
            config.version = "bench";
            recorders.push_back(std::make_unique<Recorder>(config));
            recorders.back()->Start();
            ForwarderConfig link;
            link.sqlitePath = config.path;
            link.conninfo = "postgresql://";
            link.station = config.station;
            std::string error;
            forwarders.push_back(StartPlantForwarder(link, error));
            if (!forwarders.back()) {
                state.SkipWithError(error.c_str());
                return;
            }
        }
        const auto start = Clock::now();
        for (int tick = 0; tick < kSeconds * kPerSecond; ++tick) {
            for (auto& recorder : recorders)
                recorder->Record(SampleEvent(tick));
            std::this_thread::sleep_until(start +
                                          tick * std::chrono::milliseconds(1000 / kPerSecond));
        }
        const int64_t each = kSeconds * kPerSecond;
        bool done = false;
        while (!done && Clock::now() - start < std::chrono::seconds(kSeconds + 60)) {
            done = true;
            for (auto& f : forwarders)
                done = done && f->ForwardedSeq() >= each;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        for (auto& f : forwarders)
            f->Stop();
        for (auto& r : recorders)
            r->Stop();
        PGconn* conn = PQconnectdb("");
        PGresult* r = PQexec(conn, "SELECT count(*), "
                                   "max(extract(epoch FROM received_at) * 1000 - time_ms), "
                                   "percentile_cont(0.95) WITHIN GROUP (ORDER BY "
                                   "extract(epoch FROM received_at) * 1000 - time_ms) "
                                   "FROM kp_events");
        if (PQresultStatus(r) == PGRES_TUPLES_OK) {
            const double count = std::atof(PQgetvalue(r, 0, 0));
            state.counters["events"] = count;
            state.counters["expected"] = static_cast<double>(each * kStations);
            state.counters["events_per_s"] = count / seconds;
            state.counters["offered_per_s"] = kStations * kPerSecond;
            state.counters["lag_max_ms"] = std::atof(PQgetvalue(r, 0, 1));
            state.counters["lag_p95_ms"] = std::atof(PQgetvalue(r, 0, 2));
        }
        PQclear(r);
        PQfinish(conn);
        if (!done)
            state.SkipWithError("the plant did not catch up within a minute");
    }
}
BENCHMARK(BM_Plant100Stations)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kp
