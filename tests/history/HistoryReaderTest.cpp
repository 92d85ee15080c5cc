/*
 * Checks the way from a stored history file to yield figures: parsing and formatting times,
 * reading filtered rows, and tallying fail episodes, time in FAIL and timeline segments per page.
 * Most tests write a fixture or a generated history to a temporary file, open it with a
 * HistoryReader and compare the answers with figures worked out by hand. For a tally, the reader
 * supplies the verdicts and the last reset before the range, then the events and failing channels
 * inside it. The long generated history runs the same data through TallyYield and YieldStream,
 * which must agree.
 */
#include "history/HistoryReader.h"
#include "history/YieldTally.h"
#include "support/HistoryFixture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace kp {
namespace {

using testsupport::kMinute;
using testsupport::kT0;
using testsupport::ShiftFixture;
using testsupport::TempDir;

// A fixed "now", one day after kT0, so that relative times such as -2h give the same result on
// every run.
constexpr int64_t kNow = kT0 + 24 * 60 * kMinute;

// Digits past the millisecond are cut, not rounded: .2509 gives 250 ms. Dates must exist in the
// calendar, so 29 February passes in 2024 and fails in 2025, and an hour needs its minutes.
TEST(HistoryTimeTest, ParsesUtcTimesAndTimesBackFromNow) {
    const struct {
        const char* text;
        // Empty where the text must be refused; 0 is a valid time, the start of 1970, and cannot
        // serve as the mark of failure.
        std::optional<int64_t> ms;
    } cases[] = {
        {"2026-12-14", kT0 - 6 * 60 * kMinute},
        {"2026-12-14T06:00", kT0},
        {"2026-12-14 06:00:00Z", kT0},
        {"2026-12-14T06:00:01.25Z", kT0 + 1250},
        {"2026-12-14T06:00:01.2509Z", kT0 + 1250},
        {"2024-02-29T00:00Z", 1709164800000},
        {"1970-01-01", 0},
        {"now", kNow},
        {"-90s", kNow - 90000},
        {"-30m", kNow - 30 * kMinute},
        {"-2h", kNow - 120 * kMinute},
        {"-7d", kNow - 7 * 24 * 60 * kMinute},
        {"2025-02-29", std::nullopt},
        {"2026-13-01", std::nullopt},
        {"2026-12-14T24:00", std::nullopt},
        {"2026-12-14T06", std::nullopt},
        {"2026-12-14T06:00+01:00", std::nullopt}, // UTC only
        {"2026-12-14T06:00:00.Z", std::nullopt},
        {"-2", std::nullopt},
        {"-2w", std::nullopt},
        {"--2h", std::nullopt},
        {"", std::nullopt},
        {"yesterday", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseUtcTime(c.text, kNow), c.ms) << c.text;
}

TEST(HistoryTimeTest, FormatsWhatItParses) {
    // The explicit int64_t gives all the elements one type, which the deduced initializer list
    // needs. The large value is the leap day of 2000, a century year that has one.
    for (const int64_t ms : {kT0, kT0 + 1250, int64_t{0}, int64_t{951782400000}, -int64_t{1500}}) {
        const std::string text = FormatUtcMs(ms);
        EXPECT_EQ(ParseUtcTime(text, 0), ms) << text;
    }
    EXPECT_EQ(FormatUtcMs(kT0), "2026-12-14T06:00:00Z");
    // The fraction is left out when zero and otherwise padded to three digits, so 7 ms reads .007.
    EXPECT_EQ(FormatUtcMs(kT0 + 7), "2026-12-14T06:00:00.007Z");
    // Before 1970 the seconds round down and the fraction stays positive: -1500 ms is second -2
    // plus 500 ms, hence 58.500.
    EXPECT_EQ(FormatUtcMs(-1500), "1969-12-31T23:59:58.500Z");
}

// Gives each test its own copy of the fixture's history on disk and a reader opened on it.
class HistoryReaderTest : public ::testing::Test {
protected:
    // The ASSERTs end the set-up at the first failure, and googletest then skips the test body, so
    // no test queries an unopened reader.
    void SetUp() override {
        ASSERT_TRUE(ShiftFixture().Write(m_path));
        std::string error;
        ASSERT_TRUE(m_reader.Open(m_path, error)) << error;
    }

    // Uses EXPECT because ASSERT returns without a value and cannot stand in a function that
    // returns one. A failed read marks the test as failed and still hands back whatever was
    // gathered.
    std::vector<HistoryRow> Select(const HistoryFilter& filter) {
        std::vector<HistoryRow> events;
        std::string error;
        EXPECT_TRUE(m_reader.Events(filter, events, error)) << error;
        return events;
    }

    // The order of these members matters: m_path is initialised from m_dir, and destruction in
    // reverse order ends the reader before the directory object.
    TempDir m_dir;
    std::string m_path = m_dir.File("st.sqlite");
    HistoryReader m_reader;
};

TEST_F(HistoryReaderTest, FiltersByTimePageAndKind) {
    const struct {
        const char* name;
        // Positional: start, end, page, kind, then a flag that leaves trend rows out and one that,
        // when false, leaves out the verdicts' data. An empty field does not filter.
        HistoryFilter filter;
        size_t count;
    } cases[] = {
        {"all", {}, 15},
        {"since (inclusive)", {kT0 + 470 * kMinute, {}, {}, {}}, 3},
        {"until (exclusive)", {{}, kT0 + 10 * kMinute, {}, {}}, 4},
        {"since and until", {kT0 + 25 * kMinute, kT0 + 80 * kMinute, {}, {}}, 4},
        {"page", {{}, {}, 1, {}}, 3},
        {"kind", {{}, {}, {}, "fpc_cycle"}, 2},
        {"page and kind", {{}, {}, 0, "verdict"}, 5},
        {"nothing", {kT0 + 600 * kMinute, {}, {}, {}}, 0},
        {"trend left out", {{}, {}, {}, "trend", true}, 0},
        {"trend", {{}, {}, {}, "trend"}, 1},
    };
    for (const auto& c : cases) {
        const auto events = Select(c.filter);
        EXPECT_EQ(events.size(), c.count) << c.name;
        // Equal times may follow each other; only a step back in time is an error.
        for (size_t i = 1; i < events.size(); ++i)
            EXPECT_LE(events[i - 1].timeMs, events[i].timeMs) << c.name;
    }
    // Without the verdicts' data the fields the yield takes from it are still there.
    const auto bare = Select({kT0 + 10 * kMinute, kT0 + 11 * kMinute, 0, "verdict", false, false});
    // The minute from 06:10 holds one verdict of page 0, its first change from PASS to FAIL.
    ASSERT_EQ(bare.size(), 1u);
    // The data that was left out reads as an empty JSON object rather than empty text, so it still
    // parses.
    EXPECT_EQ(bare[0].data, "{}");
    EXPECT_EQ(bare[0].from, "PASS");
    const auto fail = Select({kT0 + 10 * kMinute, kT0 + 11 * kMinute, 0, "verdict"});
    ASSERT_EQ(fail.size(), 1u);
    EXPECT_EQ(fail[0].verdict, "FAIL");
    EXPECT_EQ(fail[0].from, "PASS");
    EXPECT_EQ(fail[0].station, "line3-st07");
    EXPECT_TRUE(fail[0].dataValid);
}

// At 07:00 page 0 has failed at 06:10 and recovered at 06:25, while page 1 has been failing since
// 06:50. The answer is the latest verdict of each page, in page order, not every verdict before
// that time.
TEST_F(HistoryReaderTest, KnowsEachPageStateBeforeATimeAndTheFailingChannels) {
    std::vector<HistoryRow> before;
    std::string error;
    ASSERT_TRUE(m_reader.VerdictsBefore(kT0 + 60 * kMinute, std::nullopt, before, error));
    ASSERT_EQ(before.size(), 2u);
    EXPECT_EQ(before[0].page, 0);
    EXPECT_EQ(before[0].verdict, "PASS");
    EXPECT_EQ(before[1].page, 1);
    EXPECT_EQ(before[1].verdict, "FAIL");

    std::vector<StoredFailingChannel> channels;
    ASSERT_TRUE(m_reader.FailingChannels({}, channels, error));
    // One row per channel and FAIL verdict: channels 3 and 7 of page 0 at 06:10, channel 3 of page
    // 1 at 06:50 and channel 3 of page 0 again at 13:50.
    ASSERT_EQ(channels.size(), 4u);
    EXPECT_EQ(channels[0].channel, 3);
    EXPECT_EQ(channels[1].channel, 7);
    EXPECT_EQ(channels[2].page, 1);
    // The reset found is the board's detaching at 15:00, an hour before the time asked for.
    EXPECT_EQ(m_reader.LastResetBefore(kT0 + 600 * kMinute), kT0 + 540 * kMinute);
    EXPECT_EQ(m_reader.LastResetBefore(kT0), std::nullopt);
}

// SQLite's plain open creates a missing file, so the test also looks whether the path is still
// absent after the refusal.
TEST(HistoryReaderOpenTest, RefusesWhatIsNoHistoryAndNeverCreatesAFile) {
    TempDir dir;
    HistoryReader reader;
    std::string error;
    EXPECT_FALSE(reader.Open(dir.File("missing.sqlite"), error));
    EXPECT_NE(error.find("no history file"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.File("missing.sqlite")));

    // SQLite can open a file without reading it, so text that is no database is noticed only once
    // something is read; Open itself must report it, not the first query.
    testsupport::WriteBytes(dir.File("text.sqlite"), "not a database at all, just some text.....");
    // A fresh reader, so that the refusal cannot be a leftover of the failed open before it.
    HistoryReader other;
    EXPECT_FALSE(other.Open(dir.File("text.sqlite"), error));
}

// The first row's data is no JSON at all. The second's is valid JSON, but holds a number where the
// list of failing channels belongs.
TEST(HistoryReaderOpenTest, ReadsBrokenDataWithoutTrustingIt) {
    TempDir dir;
    testsupport::HistoryBuilder h;
    h.Add(EventKind::MarksCleared, 2, kT0, "{\"by\": oops");
    h.Add(EventKind::Verdict, 2, kT0 + 1, "{\"failing\": 7}");
    ASSERT_TRUE(h.Write(dir.File("st.sqlite")));
    HistoryReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(dir.File("st.sqlite"), error));
    std::vector<HistoryRow> events;
    ASSERT_TRUE(reader.Events({}, events, error)) << error;
    ASSERT_EQ(events.size(), 2u);
    // Broken data is flagged and handed over exactly as stored, and the row itself is not dropped.
    EXPECT_FALSE(events[0].dataValid);
    EXPECT_EQ(events[0].data, "{\"by\": oops");
    std::vector<StoredFailingChannel> channels;
    // A value of the wrong type counts as no channels. It must not fail the query, or one bad row
    // would hide the channels of all the others.
    EXPECT_TRUE(reader.FailingChannels({}, channels, error)) << error;
    EXPECT_TRUE(channels.empty());
}

// The fixture's yield worked by hand (ShiftFixture's timeline).
class YieldTest : public HistoryReaderTest {
protected:
    // Gathers the input as a caller of TallyYield must. The page narrows the earlier verdicts and
    // the failing channels but not the events: some concern the whole board, such as attaching and
    // detaching, which the long history below files under page -1, and a page filter would lose
    // them. TallyYield gets the page in its input and narrows the rest itself.
    YieldResult Tally(int64_t from, int64_t to, YieldPeriod by, std::optional<int> page = {}) {
        YieldInput in;
        in.fromMs = from;
        in.toMs = to;
        in.page = page;
        std::string error;
        // Verdicts older than the last reset say nothing about the state at the start of the
        // range, so the tally needs to know when that reset was.
        in.resetBeforeMs = m_reader.LastResetBefore(from);
        EXPECT_TRUE(m_reader.VerdictsBefore(from, page, in.before, error));
        EXPECT_TRUE(m_reader.Events({from, to, {}, {}}, in.events, error));
        EXPECT_TRUE(m_reader.FailingChannels({from, to, page, {}}, in.failing, error));
        return TallyYield(in, by);
    }
};

// One expected row, with the time in FAIL in minutes, so that the tables below can be checked
// against the fixture's clock times.
struct Expected {
    const char* period;
    int page;
    int episodes;
    int64_t failMinutes;
    int fpc;
    const char* channels;
};

// Compares the rows by position, so their order, by period and then by page, is part of what is
// checked.
void ExpectRows(const std::vector<YieldRow>& rows, YieldPeriod by,
                const std::vector<Expected>& expected) {
    // ASSERT, since with differing sizes the loop would index past the end of expected.
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(PeriodLabel(rows[i], by), expected[i].period);
        EXPECT_EQ(rows[i].page, expected[i].page);
        EXPECT_EQ(rows[i].failEpisodes, expected[i].episodes);
        EXPECT_EQ(rows[i].failMs, expected[i].failMinutes * kMinute);
        EXPECT_EQ(rows[i].fpcCycles, expected[i].fpc);
        // Up to three channels, each with the number of episodes it failed in, the most frequent
        // first.
        EXPECT_EQ(TopChannelsText(rows[i], 3), expected[i].channels);
    }
}

TEST_F(YieldTest, WholeRange) {
    // Page 0 fails 06:10-06:25 and 13:50-14:20: 15 + 30 = 45 min; page 1 06:50-07:10.
    // Both pages are judged at either FPC clear.
    const std::string all = "2026-12-14T06:00:00Z .. 2026-12-14T16:00:00Z";
    // The label of an undivided range is the range itself. It is kept in a named string because
    // Expected holds a bare pointer that must stay valid through the comparison.
    ExpectRows(
        Tally(kT0, kT0 + 600 * kMinute, YieldPeriod::All).rows, YieldPeriod::All,
        {{all.c_str(), 0, 2, 45, 2, "CH03 x2, CH07 x1"}, {all.c_str(), 1, 1, 20, 2, "CH03 x1"}});
}

// An episode and its channels count in the hour in which it begins, its minutes in each hour it
// touches. Page 1's FAIL from 06:50 to 07:10 is thus one episode with 10 min at 06:00 and none
// with 10 min at 07:00. Hours with nothing to count, 08:00 to 12:00 here, get no row.
TEST_F(YieldTest, ByHourSplitsTimeInFailAtTheHour) {
    ExpectRows(Tally(kT0, kT0 + 600 * kMinute, YieldPeriod::Hour).rows, YieldPeriod::Hour,
               {
                   {"2026-12-14 06:00", 0, 1, 15, 1, "CH03 x1, CH07 x1"},
                   {"2026-12-14 06:00", 1, 1, 10, 1, "CH03 x1"},
                   {"2026-12-14 07:00", 0, 0, 0, 1, ""},
                   {"2026-12-14 07:00", 1, 0, 10, 1, ""},
                   {"2026-12-14 13:00", 0, 1, 10, 0, "CH03 x1"},
                   {"2026-12-14 14:00", 0, 0, 20, 0, ""},
               });
}

TEST_F(YieldTest, ByShiftAndDay) {
    // 13:50-14:20 spans the early and the late shift: 10 + 20 minutes.
    ExpectRows(Tally(kT0, kT0 + 600 * kMinute, YieldPeriod::Shift).rows, YieldPeriod::Shift,
               {
                   {"2026-12-14 early 06-14", 0, 2, 25, 2, "CH03 x2, CH07 x1"},
                   {"2026-12-14 early 06-14", 1, 1, 20, 2, "CH03 x1"},
                   {"2026-12-14 late 14-22", 0, 0, 20, 0, ""},
               });
    // The range lies within one UTC day, so the figures equal those of the undivided range.
    ExpectRows(Tally(kT0, kT0 + 600 * kMinute, YieldPeriod::Day).rows, YieldPeriod::Day,
               {
                   {"2026-12-14", 0, 2, 45, 2, "CH03 x2, CH07 x1"},
                   {"2026-12-14", 1, 1, 20, 2, "CH03 x1"},
               });
}

// The 40 min are 10 left of the first episode, 06:15 to 06:25, and the 30 of the second. The first
// one's channels were stored at 06:10, before the range, so only the second's CH03 counts. In the
// other case page 1 fails from 06:50 and the range ends at 07:00, which leaves 10 min.
TEST_F(YieldTest, StartsFromThePagesStateBeforeTheRange) {
    // From 06:15 page 0 is already failing: 10 min of that episode count, not the episode.
    ExpectRows(Tally(kT0 + 15 * kMinute, kT0 + 600 * kMinute, YieldPeriod::Day, 0).rows,
               YieldPeriod::Day, {{"2026-12-14", 0, 1, 40, 2, "CH03 x1"}});
    // A FAIL still open at the end of the range counts up to the end.
    ExpectRows(Tally(kT0, kT0 + 60 * kMinute, YieldPeriod::Day, 1).rows, YieldPeriod::Day,
               {{"2026-12-14", 1, 1, 10, 1, "CH03 x1"}});
}

TEST_F(YieldTest, TimelineSegmentsCoverTheRange) {
    const auto segments = Tally(kT0, kT0 + 600 * kMinute, YieldPeriod::All).segments;
    ASSERT_EQ(segments.size(), 8u);
    EXPECT_EQ(segments[0].page, 0);
    EXPECT_EQ(segments[1].verdict, "FAIL");
    // Page 0's first FAIL, whose 15 min the tallies above count too.
    EXPECT_EQ(segments[1].startMs, kT0 + 10 * kMinute);
    EXPECT_EQ(segments[1].endMs, kT0 + 25 * kMinute);
    // Page 1's LOAD lasts until the board is detached at 15:00.
    EXPECT_EQ(segments.back().page, 1);
    EXPECT_EQ(segments.back().verdict, "LOAD");
    // A reset ends a segment early: the range itself runs on until 16:00.
    EXPECT_EQ(segments.back().endMs, kT0 + 540 * kMinute);
}

// The rows are built by hand and need no file, which pins down how the fields of a summary are
// read.
TEST(YieldFlapTest, CountsASummaryAsItsChangesToFail) {
    // PASS, then 5 changes between FAIL and PASS from 06:01:00 to 06:01:10 ending in FAIL
    // (FAIL, PASS, FAIL, PASS, FAIL: 3 episodes), FAIL until 06:02:00.
    YieldInput in;
    in.fromMs = kT0;
    in.toMs = kT0 + 2 * kMinute;
    HistoryRow pass;
    pass.kind = "verdict";
    pass.page = 4;
    pass.verdict = "PASS";
    pass.timeMs = kT0;
    HistoryRow flap = pass;
    flap.kind = "verdict_flap";
    // A summary carries the time of its last change here and that of its first in firstMs, so this
    // one covers the 10 s from 06:01:00.
    flap.timeMs = kT0 + kMinute + 10000;
    flap.verdict = "FAIL";
    flap.from = "PASS";
    // The state after the first change; verdict holds the one after the last. With the changes
    // alternating, this and the count give the episodes: of 5 changes starting with FAIL, the 1st,
    // 3rd and 5th enter FAIL.
    flap.first = "FAIL";
    flap.firstMs = kT0 + kMinute;
    flap.count = 5;
    in.events = {pass, flap};
    const YieldResult r = TallyYield(in, YieldPeriod::All);
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0].failEpisodes, 3);
    EXPECT_EQ(r.rows[0].failMs, kMinute); // the flap's 10 s and the 50 s after it
    // PASS up to 06:01:00, the summary as a stretch of its own, then FAIL to the end of the range.
    ASSERT_EQ(r.segments.size(), 3u);
    EXPECT_EQ(r.segments[1].verdict, "FLAP");
}

// The night shift crosses midnight, so a time before 06:00 belongs to the shift that began at
// 22:00 the day before. The last case, 1 ms before 1970, needs division that rounds down: C++
// rounds towards zero and would put it in the following day.
TEST(YieldPeriodTest, ShiftsStartAt06_14And22Utc) {
    const int64_t day = kT0 - 6 * 60 * kMinute;
    const struct {
        int64_t t;
        int64_t start;
    } cases[] = {
        {day, day - 2 * 60 * kMinute},                        // 00:00: last night's shift
        {day + 6 * 60 * kMinute - 1, day - 2 * 60 * kMinute}, // 05:59:59.999
        {day + 6 * 60 * kMinute, day + 6 * 60 * kMinute},
        {day + 21 * 60 * kMinute, day + 14 * 60 * kMinute},
        {day + 22 * 60 * kMinute, day + 22 * 60 * kMinute},
        {-1, -2 * 60 * kMinute},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PeriodStart(c.t, YieldPeriod::Shift), c.start) << c.t;
    YieldRow night;
    night.periodStartMs = day - 2 * 60 * kMinute;
    // The label takes the date on which the shift began, even for the hours after midnight.
    EXPECT_EQ(PeriodLabel(night, YieldPeriod::Shift), "2026-12-13 night 22-06");
    // Hours do not wrap into days: 27 h and 61 s read 27:01:01.
    EXPECT_EQ(FormatDuration(27 * 3600000 + 61000), "27:01:01");
}

// A long, irregular history: the yield worked out while the rows stream past equals the one
// worked out from everything loaded at once, for every period, range and page.
TEST(YieldStreamTest, StreamingGivesWhatTheLoadedHistoryGives) {
    testsupport::HistoryBuilder history;
    // A fixed seed, and the standard lays down this generator's output, so the history is the same
    // on every platform.
    std::mt19937 random(17);
    // A plain remainder rather than a standard distribution, whose results may differ between
    // libraries.
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    int64_t t = kT0;
    history.Add(EventKind::BoardAttached, -1, t, R"({"board":"quad"})");
    for (int i = 0; i < 20000; ++i) {
        // Steps of 0.2 to 40.2 s, about 20 s on average, make 20000 rounds span between four and
        // five days. The ranges tested below rely on that length.
        t += 200 + pick(40000);
        history.Tick(t); // as every judged sample does: a flap that went quiet is summarised
        // Of 100 rounds about 75 give a verdict, 5 a burst of 8 changes on page 1 within 720 ms,
        // 12 an FPC cycle, 5 a trend, 2 written settings and 1 an attached or detached board.
        const int roll = pick(100);
        if (roll < 75) {
            const int page = pick(4);
            const PageVerdict v = static_cast<PageVerdict>(pick(3));
            std::vector<FailingChannel> failing;
            // Only a FAIL gets channels, 1 to 3 of them. The same channel may be drawn twice for
            // one verdict, so both tallies meet repeats as well.
            for (int n = pick(3) + 1; v == PageVerdict::Fail && n > 0; --n)
                failing.push_back({pick(32), 1300, 800, 1200});
            history.Verdict(page, v, t, failing);
        } else if (roll < 80) {
            // Flapping: more changes in a second than are recorded one by one.
            for (int k = 0; k < 8; ++k, t += 90)
                history.Verdict(1, k % 2 ? PageVerdict::Fail : PageVerdict::Pass, t);
        } else if (roll < 92) {
            history.FpcCycle(t);
        } else if (roll < 97) {
            history.Add(EventKind::Trend, pick(4), t, R"({"samples":1})");
        } else if (roll < 99) {
            history.Add(EventKind::SettingsWritten, pick(4), t, R"({"board":"quad"})");
        } else {
            history.Add(pick(2) ? EventKind::BoardDetached : EventKind::BoardAttached, -1, t,
                        R"({"board":"quad"})");
        }
    }
    TempDir dir;
    const std::string path = dir.File("long.sqlite");
    ASSERT_TRUE(history.Write(path));
    HistoryReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(path, error)) << error;

    // Turned into text so that a mismatch prints readable rows. Asking for 32 channels lists them
    // all, as the history draws them from 0 to 31.
    const auto rowsText = [](const std::vector<YieldRow>& rows) {
        std::string text;
        for (const YieldRow& r : rows)
            text += std::to_string(r.periodStartMs) + " " + std::to_string(r.page) + " " +
                    std::to_string(r.failEpisodes) + " " + std::to_string(r.failMs) + " " +
                    std::to_string(r.fpcCycles) + " " + TopChannelsText(r, 32) + "\n";
        return text;
    };
    // Takes a copy to sort. The two ways may mix the pages differently, so segments are grouped by
    // page first; the stable sort keeps the order within a page, which is still compared.
    const auto segmentsText = [](std::vector<VerdictSegment> segments) {
        std::stable_sort(segments.begin(), segments.end(),
                         [](const auto& a, const auto& b) { return a.page < b.page; });
        std::string text;
        for (const VerdictSegment& s : segments)
            text += std::to_string(s.page) + " " + std::to_string(s.startMs) + " " +
                    std::to_string(s.endMs) + " " + s.verdict + "\n";
        return text;
    };
    const int64_t day = 24 * 60 * kMinute;
    // The ranges start before the history, inside it and at its first event, and end at t or well
    // before or after it. The end is exclusive, so t + 1 takes in an event at t, which the range
    // ending at t leaves out.
    const struct {
        YieldRange range;
        YieldPeriod by;
    } cases[] = {
        {{kT0 - day, t + 1, {}}, YieldPeriod::All},
        {{kT0 + day / 3, kT0 + 2 * day, {}}, YieldPeriod::Hour},
        {{kT0 + day / 2, t, 1}, YieldPeriod::Shift},
        {{kT0, t + day, 2}, YieldPeriod::Day},
    };
    int flaps = 0; // cases whose timeline shows a summarised page
    for (const auto& c : cases) {
        // Trend rows and the verdicts' data are left out, since the tally needs neither. No page
        // is set, so that events of the whole board reach both tallies.
        const HistoryFilter all{c.range.fromMs, c.range.toMs, {}, {}, true, false};
        // Used for the failing channels alone, which can be narrowed to the page while reading.
        HistoryFilter pageRange = all;
        pageRange.page = c.range.page;

        YieldInput loaded;
        loaded.fromMs = c.range.fromMs;
        loaded.toMs = c.range.toMs;
        loaded.page = c.range.page;
        loaded.resetBeforeMs = reader.LastResetBefore(c.range.fromMs);
        ASSERT_TRUE(reader.VerdictsBefore(c.range.fromMs, c.range.page, loaded.before, error));
        ASSERT_TRUE(reader.Events(all, loaded.events, error)) << error;
        ASSERT_TRUE(reader.FailingChannels(pageRange, loaded.failing, error)) << error;
        const YieldResult expected = TallyYield(loaded, c.by);

        std::vector<VerdictSegment> segments;
        // Segments arrive through the callback while the stream runs, so the vector is compared
        // only after Finish.
        YieldStream stream(c.range, c.by, [&](const VerdictSegment& s) { segments.push_back(s); });
        // Goes in ahead of the first event: the state at the start of the range decides whether
        // time in FAIL is already running.
        stream.Before(loaded.before, loaded.resetBeforeMs);
        ASSERT_TRUE(reader.ForEachEvent(
            all, [&](const HistoryRow& e) { stream.Event(e); }, error));
        // A second pass over the file, after all the events, so the stream must match channels to
        // periods that it has already gone through.
        ASSERT_TRUE(reader.ForEachFailingChannel(
            pageRange, [&](const StoredFailingChannel& f) { stream.Failing(f); }, error));
        const std::vector<YieldRow> rows = stream.Finish();

        // Two empty results would be equal too; these lower bounds make sure that each case
        // compares something substantial.
        ASSERT_GT(expected.rows.size(), 2u);
        ASSERT_GT(expected.segments.size(), 100u);
        flaps += segmentsText(expected.segments).find("FLAP") != std::string::npos ? 1 : 0;
        EXPECT_EQ(rowsText(rows), rowsText(expected.rows));
        EXPECT_EQ(segmentsText(segments), segmentsText(expected.segments));
    }
    // Makes sure that summaries took part in the comparison; without them the hardest rows to
    // tally would go unchecked.
    EXPECT_GE(flaps, 2);
}

// A stopped station judges nothing: every page's state ends at its stop, and at the next
// start where the stop is missing; a range that begins while the station is off starts with
// no state. (RunsFixture's runs; without the stops page 0's last FAIL would run on to 08:00.)
TEST(YieldRunsTest, PageStatesEndAtAStopAndAtAStartThatFollowsNoStop) {
    // The station runs from 06:00 to 06:10, from 06:30 with no recorded stop until it starts again
    // at 07:00, and on to a stop at 07:10. Over all three runs page 0 fails from 06:31 to 06:40
    // and from 07:06 to 07:10, 9 + 4 = 13 min.
    TempDir dir;
    const std::string path = dir.File("runs.sqlite");
    ASSERT_TRUE(testsupport::RunsFixture().Write(path));
    HistoryReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(path, error)) << error;
    const auto at = [](int minutes) { return kT0 + minutes * kMinute; };
    const struct {
        const char* name;
        int from; // minutes after 06:00
        int to;
        const char* rows;     // page: episodes, minutes in FAIL
        const char* segments; // page verdict from-to, in minutes
    } cases[] = {
        {"all three runs", 0, 120, "0: 2 13\n1: 1 10\n",
         "0 PASS 0-10\n0 FAIL 31-40\n0 PASS 40-60\n0 FAIL 66-70\n1 FAIL 0-10\n"},
        {"from while off", 15, 120, "0: 2 13\n", "0 FAIL 31-40\n0 PASS 40-60\n0 FAIL 66-70\n"},
        {"from within the run that ended unrecorded", 45, 120, "0: 1 4\n",
         "0 PASS 45-60\n0 FAIL 66-70\n"},
        {"from after the last stop", 75, 120, "", ""},
        {"to within the first run", 0, 5, "0: 0 0\n1: 1 5\n", "0 PASS 0-5\n1 FAIL 0-5\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        YieldInput in;
        in.fromMs = at(c.from);
        in.toMs = at(c.to);
        // From 06:15 this is the stop at 06:10, later than page 1's FAIL, so that FAIL does not
        // carry over and page 1 gets no row. From 06:45 it is older than page 0's PASS, which does
        // carry over.
        in.resetBeforeMs = reader.LastResetBefore(in.fromMs);
        ASSERT_TRUE(reader.VerdictsBefore(in.fromMs, {}, in.before, error));
        // The failing channels stay empty, as no channel is compared here.
        ASSERT_TRUE(reader.Events({in.fromMs, in.toMs, {}, {}}, in.events, error));
        const YieldResult r = TallyYield(in, YieldPeriod::All);
        std::string rows;
        for (const YieldRow& row : r.rows)
            rows += std::to_string(row.page) + ": " + std::to_string(row.failEpisodes) + " " +
                    std::to_string(row.failMs / kMinute) + "\n";
        std::string segments;
        for (const VerdictSegment& s : r.segments)
            segments += std::to_string(s.page) + " " + s.verdict + " " +
                        std::to_string((s.startMs - kT0) / kMinute) + "-" +
                        std::to_string((s.endMs - kT0) / kMinute) + "\n";
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(segments, c.segments);
    }
    // Whether the station was running when a range begins.
    const struct {
        int minutes;
        // The latest start or stop strictly before the time: asked at 06:00, the start at that
        // very moment does not count. At 06:50 the mark is the start at 06:30, so the station
        // counts as running.
        std::optional<RunMark> mark;
    } marks[] = {
        {0, std::nullopt},           {5, RunMark{at(0), false}},
        {20, RunMark{at(10), true}}, {50, RunMark{at(30), false}},
        {90, RunMark{at(70), true}},
    };
    for (const auto& m : marks) {
        const auto got = reader.LastRunMarkBefore(at(m.minutes));
        // Ends the test on a mismatch, so that m.mark surely holds a value where it is read below.
        ASSERT_EQ(got.has_value(), m.mark.has_value()) << m.minutes;
        if (got) {
            EXPECT_EQ(got->timeMs, m.mark->timeMs) << m.minutes;
            EXPECT_EQ(got->stopped, m.mark->stopped) << m.minutes;
        }
    }
    // A start counts as a reset just as a detached board does. Without that, the states of the run
    // with no recorded stop would reach past 07:00.
    EXPECT_EQ(reader.LastResetBefore(at(62)), at(60)) << "a start without a board";
}

} // namespace
} // namespace kp
