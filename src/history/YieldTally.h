#pragma once

// The yield of a station's pages over time, worked out from its history: FAIL episodes, time
// in FAIL, FPC cycles and the most failing channels, per page and period.

#include "history/HistoryReader.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kp {

// Periods in UTC. Shifts: early 06-14, late 14-22, night 22-06 (named after the day it starts).
enum class YieldPeriod { All, Hour, Shift, Day };

struct YieldRow {
    int64_t periodStartMs = 0; // the period's own bounds (All: the range asked for)
    int64_t periodEndMs = 0;
    int page = -1;            // -1: FPC cycles of a station with no page judged
    int64_t failEpisodes = 0; // changes to FAIL
    int64_t failMs = 0;       // time in FAIL within the range
    int64_t fpcCycles = 0;    // automatic clears; one without a page counts for every page
    std::vector<std::pair<int, int64_t>> channels; // (channel, times failing), most first
};

struct YieldInput {
    int64_t fromMs = 0; // the range: [fromMs, toMs)
    int64_t toMs = 0;
    // Each page's last verdict event before fromMs (HistoryReader::VerdictsBefore), and the
    // latest reset before fromMs (a board change, the station started or stopped:
    // HistorySource::LastResetBefore), which makes the states before it unknown.
    std::vector<HistoryRow> before;
    std::optional<int64_t> resetBeforeMs;
    std::vector<HistoryRow> events; // every event in the range, in time order
    std::vector<StoredFailingChannel> failing;
    std::optional<int> page; // only this page
};

// A stretch of time a page showed one verdict: PASS, FAIL, LOAD, or FLAP for the time a
// summary covers.
struct VerdictSegment {
    int page = -1;
    int64_t startMs = 0;
    int64_t endMs = 0;
    std::string verdict;
};

struct YieldResult {
    std::vector<YieldRow> rows;           // by period, then page; quiet periods of a page left out
    std::vector<VerdictSegment> segments; // within the range, by page, then time
};

YieldResult TallyYield(const YieldInput& input, YieldPeriod by);

struct YieldRange {
    int64_t fromMs = 0; // [fromMs, toMs)
    int64_t toMs = 0;
    std::optional<int> page; // only this page
};

// The range a yield or report covers: [since, until) cut to the span the events cover, which
// runs from the first event to the last one or now, whichever is later (a page's state lasts
// until now). Without events, [since or now, until or now). Always within
// [kEarliestMs, kLatestMs], from <= to.
YieldRange CoveredRange(std::optional<int64_t> sinceMs, std::optional<int64_t> untilMs,
                        std::optional<std::pair<int64_t, int64_t>> eventSpan, int64_t nowMs,
                        std::optional<int> page);

// More rows than a yield gives: a tally that would need more stops and says so.
inline constexpr size_t kMaxYieldRows = 100000;

// The same tally while the events stream past, so a long history need not be held: each
// page's state before the range, then the range's events in time order, then the failing
// channels, then Finish. Only the tallies per period and page are kept; the verdict segments
// go to onSegment as they end (in time order, not by page). A board change and the station's
// start or stop end every page's state: a stopped station tests nothing, and a start that
// follows no stop ends what the run before it left open.
class YieldStream {
public:
    YieldStream(const YieldRange& range, YieldPeriod by,
                std::function<void(const VerdictSegment&)> onSegment = {});
    ~YieldStream();
    YieldStream(const YieldStream&) = delete;
    YieldStream& operator=(const YieldStream&) = delete;

    void Before(const std::vector<HistoryRow>& before, std::optional<int64_t> resetBeforeMs);
    void Event(const HistoryRow& e);
    void Failing(const StoredFailingChannel& f);
    // Ends every page's state at the end of the range; the rows by period, then page.
    std::vector<YieldRow> Finish();
    // The range and period asked for more than kMaxYieldRows rows: the tally stopped there
    // and its rows are incomplete.
    bool TooManyRows() const;
    // Events left out because their page is none a grid can show (outside 0..99).
    int64_t OutsidePages() const;

private:
    class Builder;
    std::unique_ptr<Builder> m_builder;
};

int64_t PeriodStart(int64_t timeMs, YieldPeriod by);
int64_t PeriodEnd(int64_t startMs, YieldPeriod by);
// ms as H:MM:SS (hours not wrapped at a day).
std::string FormatDuration(int64_t ms);
// The row's n most failing channels: "CH03 x5, CH07 x2".
std::string TopChannelsText(const YieldRow& row, size_t n);
// "2026-12-14 09:00", "2026-12-14 early 06-14", "2026-12-14"; All: "FROM .. TO".
std::string PeriodLabel(const YieldRow& row, YieldPeriod by);

} // namespace kp
