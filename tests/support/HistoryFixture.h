#pragma once

// History files for the reading tests, written by the recorder's own code: the verdict and
// FPC trackers make the events, SqliteStore stores them.

#include "history/EventSink.h"
#include "history/HistoryEvent.h"
#include "history/SqliteStore.h"
#include "history/VerdictTracker.h"

#include <string>
#include <vector>

namespace kp::testsupport {

// 2026-12-14T06:00:00Z, the start of an early shift.
inline constexpr int64_t kT0 = 1797228000000;
inline constexpr int64_t kMinute = 60000;

class HistoryBuilder : public EventSink {
public:
    bool Record(HistoryEvent event) override {
        m_events.push_back(std::move(event));
        return true;
    }

    void Verdict(int page, PageVerdict verdict, int64_t t,
                 std::vector<FailingChannel> failing = {}) {
        m_verdicts.Report(page, verdict, t, failing);
    }
    void FpcCycle(int64_t t) { m_cycles.Cleared(t); }
    void Tick(int64_t t) { m_verdicts.Tick(t); }
    void Add(EventKind kind, int page, int64_t t, std::string data) {
        Record({t, kind, page, {}, std::move(data)});
    }

    // Stores what was recorded as the recorder would: seq from 1. false when it could not.
    bool Write(const std::string& path, const std::string& station = "line3-st07") {
        SqliteStore store;
        std::string error;
        int64_t lastSeq = 0;
        return store.Open(path, false, error) == StoreResult::Ok &&
               store.Append(station, "1.3.1.12", 0, m_events, lastSeq, error) == StoreResult::Ok;
    }

private:
    std::vector<HistoryEvent> m_events;
    VerdictTracker m_verdicts{*this};
    FpcCycleTracker m_cycles{*this};
};

// A shift's worth of a 2-page station, worked by hand in the tests:
//   page 0  PASS 06:00, FAIL 06:10 (CH03, CH07), PASS 06:25, FAIL 13:50 (CH03), PASS 14:20
//   page 1  PASS 06:00, FAIL 06:50 (CH03), LOAD 07:10
//   FPC cycles 06:30 and 07:20; board attached 06:00, detached 15:00;
//   set-up loaded 06:00, baseline changed 08:00 (texts with hostile characters), trend 08:01
inline constexpr const char* kHostileText = "<script>document.body.dataset.pwned=1</script>"
                                            "\x1b[31mred\x1b[0m \xc2\x9b \"q\",c\r\nx\\y \xff";

inline HistoryBuilder ShiftFixture() {
    HistoryBuilder h;
    h.Add(EventKind::BoardAttached, -1, kT0,
          JsonObject().Add("board", "quad").Add("check", "OpenDomain").Str());
    h.Add(EventKind::SetupLoaded, -1, kT0,
          JsonObject().Add("path", std::string("/srv/") + kHostileText).Add("cols", 2).Str());
    h.Verdict(0, PageVerdict::Pass, kT0);
    h.Verdict(1, PageVerdict::Pass, kT0);
    h.Verdict(0, PageVerdict::Fail, kT0 + 10 * kMinute, {{3, 1300, 100, 1200}, {7, 50, 100, 1200}});
    h.Verdict(0, PageVerdict::Pass, kT0 + 25 * kMinute);
    h.FpcCycle(kT0 + 30 * kMinute);
    h.Verdict(1, PageVerdict::Fail, kT0 + 50 * kMinute, {{3, 1250, 100, 1200}});
    h.Verdict(1, PageVerdict::Load, kT0 + 70 * kMinute);
    h.FpcCycle(kT0 + 80 * kMinute);
    h.Add(
        EventKind::BaselineChanged, 0, kT0 + 120 * kMinute,
        JsonObject()
            .AddRaw(
                "changes",
                "[" +
                    JsonObject().Add("field", kHostileText).Add("old", 100).Add("new", 120).Str() +
                    "]")
            .Str());
    h.Add(EventKind::Trend, 0, kT0 + 121 * kMinute,
          JsonObject().AddRaw("channels", "[{\"min\":990,\"mean\":1000,\"max\":1010}]").Str());
    h.Verdict(0, PageVerdict::Fail, kT0 + 470 * kMinute, {{3, 1400, 100, 1200}});
    h.Verdict(0, PageVerdict::Pass, kT0 + 500 * kMinute);
    h.Add(EventKind::BoardDetached, -1, kT0 + 540 * kMinute,
          JsonObject().Add("board", "quad").Str());
    return h;
}

// Three runs of a 2-page station, worked by hand in the tests:
//   06:00 started, board attached; page 0 PASS, page 1 FAIL (CH03)
//   06:10 stopped by SIGTERM
//   06:30 started, board attached; page 0 FAIL 06:31 (CH07), PASS 06:40; then nothing: the
//         run ended without its stop (kill -9, a power cut)
//   07:00 started (no board until 07:05); page 0 FAIL 07:06 (CH03)
//   07:10 stopped normally
inline HistoryBuilder RunsFixture() {
    HistoryBuilder h;
    const auto started = [&](int64_t t) {
        h.Add(EventKind::StationStarted, -1, t, R"({"program":"kelvaneplus"})");
    };
    const auto attached = [&](int64_t t) {
        h.Add(EventKind::BoardAttached, -1, t, R"({"board":"quad","check":"OpenDomain"})");
    };
    started(kT0);
    attached(kT0);
    h.Verdict(0, PageVerdict::Pass, kT0);
    h.Verdict(1, PageVerdict::Fail, kT0, {{3, 1300, 100, 1200}});
    h.Add(EventKind::StationStopped, -1, kT0 + 10 * kMinute,
          R"({"program":"kelvaneplus","why":"signal","signal":"SIGTERM","started_ms":1})");
    started(kT0 + 30 * kMinute);
    attached(kT0 + 30 * kMinute);
    h.Verdict(0, PageVerdict::Fail, kT0 + 31 * kMinute, {{7, 50, 100, 1200}});
    h.Verdict(0, PageVerdict::Pass, kT0 + 40 * kMinute);
    started(kT0 + 60 * kMinute);
    attached(kT0 + 65 * kMinute);
    h.Verdict(0, PageVerdict::Fail, kT0 + 66 * kMinute, {{3, 1300, 100, 1200}});
    h.Add(EventKind::StationStopped, -1, kT0 + 70 * kMinute,
          R"({"program":"kelvaneplus","why":"normal","started_ms":1})");
    return h;
}

} // namespace kp::testsupport
