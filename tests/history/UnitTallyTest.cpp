// The unit yield over records given as stored events: per period and page, and the totals.
#include "history/UnitTally.h"
#include "history/UnitRecord.h"

#include <gtest/gtest.h>

namespace kp {
namespace {

// Checks the tally by feeding it hand-built history rows and comparing its figures as text. Result
// wraps a unit record as JSON in a row, the tests pass such rows one by one to Event, and Figures
// turns the resulting counts into one string. The first test covers grouping by hour and page, the
// second which rows are taken at all.
constexpr int64_t kHour = 3600000;
constexpr int64_t kT0 = 1797228000000; // 2026-12-14T06:00Z

// The row's time and the record's end are the same instant. Only a Fail carries channels, 4 and 9,
// so the channel figures can be traced to the failed records. The station is set on the row alone,
// not on the record.
HistoryRow Result(const std::string& serial, int page, int64_t endMs, UnitOutcome outcome) {
    UnitRecord r;
    r.serial = serial;
    r.page = page;
    r.startMs = endMs - 1000;
    r.endMs = endMs;
    r.outcome = outcome;
    if (outcome == UnitOutcome::Fail)
        r.failing = {4, 9};
    HistoryRow e;
    e.kind = kUnitResultKind;
    e.timeMs = endMs;
    e.page = page;
    e.station = "st";
    e.data = UnitResultJson(r);
    e.dataValid = true;
    return e;
}

// The last four numbers are pass/fail/error/aborted, and in the expected strings they add up to
// the records.
std::string Figures(const UnitFigures& f) {
    return std::to_string(f.units) + " units " + std::to_string(f.records) + " records " +
           std::to_string(f.firstPass) + " first " + std::to_string(f.finalPass) + " final " +
           std::to_string(f.retests) + " retests " + std::to_string(f.pass) + "/" +
           std::to_string(f.fail) + "/" + std::to_string(f.error) + "/" + std::to_string(f.aborted);
}

// A serial failed before the hour turned and passed after it: each hour counts its own first
// and last record of it, the whole range both.
TEST(UnitTally, EachPeriodCountsItsOwnFirstAndLastRecordOfASerial) {
    const std::vector<HistoryRow> events = {
        Result("X", 0, kT0 + 50 * 60000, UnitOutcome::Fail),
        Result("Y", 1, kT0 + 55 * 60000, UnitOutcome::Error),
        Result("X", 1, kT0 + 70 * 60000, UnitOutcome::Pass),
        Result("Y", 1, kT0 + 80 * 60000, UnitOutcome::Aborted),
        Result("Y", 1, kT0 + 90 * 60000, UnitOutcome::Pass),
    };
    // The empty third field sets no page filter, so pages 0 and 1 both count.
    const YieldRange range{kT0, kT0 + 2 * kHour, {}};
    UnitTally hourly(range, YieldPeriod::Hour);
    UnitTally all(range, YieldPeriod::All);
    for (const HistoryRow& e : events) {
        hourly.Event(e);
        all.Event(e);
    }
    std::vector<std::string> rows;
    // Rows come by period, then page, with the period's total last. Page 0 has no record in hour 1
    // and so gets no row. There Y's first record is Aborted and its last Pass: 3 records of 2
    // serials give 1 first, 2 final and 1 retest.
    for (const UnitYieldRow& r : hourly.Rows())
        rows.push_back(std::to_string((r.periodStartMs - kT0) / kHour) + " " +
                       (r.total ? "all" : std::to_string(r.page)) + ": " + Figures(r.figures));
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "0 0: 1 units 1 records 0 first 0 final 0 retests 0/1/0/0",
                        "0 1: 1 units 1 records 0 first 0 final 0 retests 0/0/1/0",
                        "0 all: 2 units 2 records 0 first 0 final 0 retests 0/1/1/0",
                        "1 1: 2 units 3 records 1 first 2 final 1 retests 2/0/0/1",
                        "1 all: 2 units 3 records 1 first 2 final 1 retests 2/0/0/1",
                    }));
    // Over the whole range neither serial passed first, yet both passed last; 5 records less 2
    // units leave 3 retests.
    EXPECT_EQ(Figures(all.Overall()), "2 units 5 records 0 first 2 final 3 retests 2/1/1/1");
    EXPECT_EQ(all.Channels()[4].units, 1);
    EXPECT_EQ(all.Channels()[9].records, 1);
    EXPECT_EQ(all.Channels()[5].records, 0);
}

TEST(UnitTally, TakesOnlyReadableResultsOfTheRangeAndPage) {
    UnitTally tally({kT0, kT0 + kHour, 1}, YieldPeriod::All);
    HistoryRow broken = Result("Z", 1, kT0 + 1000, UnitOutcome::Pass);
    broken.data = R"({"serial":"Z"})";
    HistoryRow started = Result("Z", 1, kT0 + 1000, UnitOutcome::Pass);
    started.kind = "unit_started";
    HistoryRow invalid = Result("Z", 1, kT0 + 1000, UnitOutcome::Pass);
    invalid.dataValid = false;
    UnitRecord kept;
    EXPECT_TRUE(tally.Event(Result("A", 1, kT0 + 2000, UnitOutcome::Pass), &kept));
    EXPECT_EQ(kept.serial, "A");
    // The record never had a station, so this one comes from the row.
    EXPECT_EQ(kept.station, "st");
    for (const HistoryRow& e : {broken, started, invalid, Result("B", 0, kT0, UnitOutcome::Pass),
                                Result("C", 1, kT0 + kHour, UnitOutcome::Pass),
                                Result("D", 1, kT0 - 1, UnitOutcome::Pass)})
        EXPECT_FALSE(tally.Event(e));
    // Broken JSON and the invalid flag count as unreadable; another kind, page or time is passed
    // over uncounted. The range's end is exclusive, as C shows.
    EXPECT_EQ(tally.Unreadable(), 2u);
    EXPECT_EQ(Figures(tally.Overall()), "1 units 1 records 1 first 1 final 0 retests 1/0/0/0");
    EXPECT_EQ(FormatUnitTime(kT0), "2026-12-14T06:00:00.000Z");
    EXPECT_EQ(FormatUnitTime(kT0 + 7), "2026-12-14T06:00:00.007Z");
    EXPECT_DOUBLE_EQ(YieldPercent(1, 3).value_or(-1), 100.0 / 3);
    // A share of nothing has no value, rather than 0 percent.
    EXPECT_FALSE(YieldPercent(0, 0));
}

} // namespace
} // namespace kp
