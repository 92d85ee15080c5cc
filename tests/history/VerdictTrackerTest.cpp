/*
 * Feeds verdicts and clear signals with made-up millisecond times to the trackers and checks the
 * events that reach an in-memory sink. Time passes only through the arguments, so minutes of
 * flapping run without waiting. A verdict goes through a check for change, then a report, then a
 * tick; the tick lets a summary come out while the verdict stays the same.
 */
#include "history/VerdictTracker.h"

#include <gtest/gtest.h>

namespace kp {
namespace {

// Accepts whatever it is given and keeps it in order of arrival. A reference into the vector may
// dangle once another event is recorded, so tests finish with it before the next step.
struct Collected : EventSink {
    bool Record(HistoryEvent event) override {
        events.push_back(std::move(event));
        return true;
    }
    std::vector<HistoryEvent> events;
};

// Feeds a verdict the way the acquisition step does: the cheap check, then the report.
void Step(VerdictTracker& tracker, int page, PageVerdict v, int64_t ms,
          const std::vector<FailingChannel>& failing = {}) {
    if (tracker.Changed(page, v))
        tracker.Report(page, v, ms, failing);
    // Runs even without a change, since the end of a flap is noticed by time passing and not by a
    // new verdict.
    tracker.Tick(ms);
}

TEST(VerdictTrackerTest, RecordsEachChangeOnceWithTheFailingChannelsOfThatSample) {
    Collected sink;
    VerdictTracker tracker(sink);
    Step(tracker, 0, PageVerdict::Pass, 1000);
    Step(tracker, 0, PageVerdict::Pass, 1100); // no change, no event
    Step(tracker, 1, PageVerdict::Load, 1100);
    Step(tracker, 0, PageVerdict::Fail, 2000, {{3, 1200, 800, 1100}, {17, 10, 20, 900}});
    Step(tracker, 0, PageVerdict::Fail, 2100, {{3, 1300, 800, 1100}});
    Step(tracker, 0, PageVerdict::Pass, 5000);
    // Six steps give four events. The second FAIL has another measured value, but only the verdict
    // itself counts as a change.
    ASSERT_EQ(sink.events.size(), 4u);
    const HistoryEvent& fail = sink.events[2];
    EXPECT_EQ(fail.kind, EventKind::Verdict);
    EXPECT_EQ(fail.page, 0);
    EXPECT_EQ(fail.verdict, "FAIL");
    EXPECT_EQ(fail.timeMs, 2000);
    EXPECT_EQ(fail.data, R"({"from":"PASS","failing":[{"channel":3,"value":1200,"low":800,)"
                         R"("high":1100},{"channel":17,"value":10,"low":20,"high":900}]})");
    // A page's first verdict has no predecessor, so "from" is empty. The list of failing channels
    // is left out when there are none.
    EXPECT_EQ(sink.events[0].data, R"({"from":""})");
    EXPECT_EQ(sink.events[1].page, 1);
    EXPECT_EQ(sink.events[1].verdict, "LOAD");
    EXPECT_EQ(sink.events[3].data, R"({"from":"FAIL"})");
}

TEST(VerdictTrackerTest, SummarisesAFlappingPageAndRecordsChangesAgainOnceItIsQuiet) {
    Collected sink;
    VerdictTracker tracker(sink);
    // 20 changes 50 ms apart on page 2: the first four are recorded, the rest summarised.
    int64_t ms = 10000;
    for (int i = 0; i < 20; ++i, ms += 50)
        Step(tracker, 2, i % 2 ? PageVerdict::Fail : PageVerdict::Pass, ms);
    // The loop leaves ms one step past the last change: 11000 against 10950.
    const int64_t lastChange = ms - 50;
    // A steady page next to it is unaffected.
    Step(tracker, 3, PageVerdict::Pass, ms);
    EXPECT_EQ(sink.events.size(), 5u); // 4 changes + page 3, no summary while it flaps
    // The verdict repeats, so only the tick can act: 999 ms of quiet are too few, 1000 are enough.
    Step(tracker, 2, PageVerdict::Fail, lastChange + 999);
    EXPECT_EQ(sink.events.size(), 5u);
    Step(tracker, 2, PageVerdict::Fail, lastChange + 1000);
    ASSERT_EQ(sink.events.size(), 6u);
    const HistoryEvent& flap = sink.events[5];
    EXPECT_EQ(flap.kind, EventKind::VerdictFlap);
    EXPECT_EQ(flap.page, 2);
    EXPECT_EQ(flap.verdict, "FAIL");
    EXPECT_EQ(flap.timeMs, lastChange);
    // Changes at 10000 to 10150 were recorded singly. The remaining 16 start with PASS at 10200
    // and end with FAIL at 10950; "from" is the FAIL of the last single event. The event bears the
    // time of the last change, not of the tick.
    EXPECT_EQ(flap.data, R"({"count":16,"from":"FAIL","first_ms":10200,"first":"PASS",)"
                         R"("last_ms":10950,"last":"FAIL"})");
    // Quiet again: the next change is its own event.
    Step(tracker, 2, PageVerdict::Load, lastChange + 5000);
    ASSERT_EQ(sink.events.size(), 7u);
    EXPECT_EQ(sink.events[6].kind, EventKind::Verdict);
    EXPECT_EQ(sink.events[6].data, R"({"from":"FAIL"})");
}

TEST(VerdictTrackerTest, AFlapThatNeverStopsIsSummarisedAtLeastOnceAMinute) {
    Collected sink;
    VerdictTracker tracker(sink);
    int64_t ms = 0;
    for (int i = 0; i < 3000; ++i, ms += 50) // 150 s of flapping
        Step(tracker, 0, i % 2 ? PageVerdict::Fail : PageVerdict::Pass, ms);
    int summaries = 0;
    for (const HistoryEvent& e : sink.events)
        summaries += e.kind == EventKind::VerdictFlap;
    // Two full minutes fit into 150 s. What has gathered since the second summary is still open
    // and comes out with the flush.
    EXPECT_EQ(summaries, 2);
    tracker.Flush(ms);
    EXPECT_EQ(sink.events.back().kind, EventKind::VerdictFlap);
    // A loose upper bound: 3000 changes must not become anywhere near as many events.
    EXPECT_LT(sink.events.size(), 30u);
}

TEST(VerdictTrackerTest, ResetMakesTheNextVerdictAChangeAndOutOfRangePagesAreIgnored) {
    Collected sink;
    VerdictTracker tracker(sink);
    Step(tracker, 0, PageVerdict::Pass, 1);
    tracker.Reset();
    Step(tracker, 0, PageVerdict::Pass, 2);
    Step(tracker, -1, PageVerdict::Fail, 3);
    Step(tracker, VerdictTracker::kMaxPages, PageVerdict::Fail, 3);
    // Both events are from page 0, before and after the reset. Valid pages run from 0 to kMaxPages
    // - 1, so the last two steps add nothing.
    EXPECT_EQ(sink.events.size(), 2u);
}

TEST(FpcCycleTrackerTest, TellsTheTimeSinceThePreviousClear) {
    Collected sink;
    FpcCycleTracker tracker(sink);
    tracker.Cleared(1000);
    tracker.Cleared(4500);
    ASSERT_EQ(sink.events.size(), 2u);
    EXPECT_EQ(sink.events[0].kind, EventKind::FpcCycle);
    EXPECT_EQ(sink.events[0].data, R"({"cycle":1})");
    // The first clear has nothing to measure from and omits the interval; the second gives 4500 -
    // 1000 = 3500.
    EXPECT_EQ(sink.events[1].data, R"({"cycle":2,"since_previous_ms":3500})");
}

} // namespace
} // namespace kp
