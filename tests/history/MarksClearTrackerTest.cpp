#include "history/MarksClearTracker.h"
#include "support/CollectedEvents.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

using namespace kp;
using namespace std::chrono_literals;

namespace {

// The clears each event of one source stands for, added up, and how many events that took.
struct SourceTally {
    int events = 0;
    int clears = 0;
};

SourceTally Tally(const testsupport::CollectedEvents& sink, const std::string& by) {
    SourceTally tally;
    for (const HistoryEvent& e : sink.OfKind(EventKind::MarksCleared)) {
        const std::string prefix = R"({"by":")" + by + R"(","count":)";
        if (e.data.rfind(prefix, 0) != 0)
            continue;
        ++tally.events;
        tally.clears += std::stoi(e.data.substr(prefix.size()));
    }
    return tally;
}

} // namespace

TEST(MarksClearTracker, AFloodOfClearsIsRecordedAtMostOnceASecondAndNoClearIsLost) {
    testsupport::CollectedEvents sink;
    MarksClearTracker tracker(sink);
    const auto start = std::chrono::steady_clock::now();
    constexpr int kFlood = 500;
    for (int i = 0; i < kFlood; ++i)
        tracker.Cleared("modbus");
    tracker.Cleared("operator");

    // The first clear of each source is recorded at once, each source on its own.
    const auto first = sink.OfKind(EventKind::MarksCleared);
    ASSERT_GE(first.size(), 2u);
    EXPECT_EQ(first[0].data, R"({"by":"modbus","count":1})");
    EXPECT_EQ(Tally(sink, "operator").clears, 1);

    // The rest come as one summary once their second is over, with no further clear to
    // bring it: the tracker's own thread records it.
    for (int i = 0; i < 250 && Tally(sink, "modbus").clears < kFlood; ++i)
        std::this_thread::sleep_for(20ms);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const SourceTally modbus = Tally(sink, "modbus");
    EXPECT_EQ(modbus.clears, kFlood);
    EXPECT_LE(modbus.events,
              2 + std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
    const auto events = sink.OfKind(EventKind::MarksCleared);
    const HistoryEvent& summary = events.back();
    ASSERT_NE(summary.data.find(R"("last_ms":)"), std::string::npos) << summary.data;
    EXPECT_GE(std::stoll(summary.data.substr(summary.data.find(R"("last_ms":)") + 10)),
              summary.timeMs);

    // Clears held when the station stops are recorded by the flush, not lost.
    for (int i = 0; i < 3; ++i)
        tracker.Cleared("modbus");
    tracker.Flush();
    EXPECT_EQ(Tally(sink, "modbus").clears, kFlood + 3);
    EXPECT_EQ(Tally(sink, "operator").events, 1);
}
