/*
 * Turns stored verdict events into yield rows per period and page: failing episodes, time in FAIL,
 * FPC cycles and failing channels. YieldStream hands its calls to Builder, which keeps the state
 * each page is in and books a stretch of time when SetState ends it. Before has to come ahead of
 * the events, as it sets the states at the start of the range. Finish closes the stretches still
 * open at the range's end and then builds the rows. TallyYield runs that sequence over input held
 * in memory.
 */
#include "history/YieldTally.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace kp {

namespace {

constexpr int64_t kHourMs = 3600000;
constexpr int64_t kDayMs = 24 * kHourMs;
constexpr int64_t kShiftMs = 8 * kHourMs;
constexpr int64_t kFirstShiftMs = 6 * kHourMs; // the early shift starts at 06:00

enum class State { Unknown, Pass, Fail, Load };

// Any other text, an empty one included, gives Unknown, which yields neither a segment nor failing
// time.
State StateOf(const std::string& verdict) {
    if (verdict == "PASS")
        return State::Pass;
    if (verdict == "FAIL")
        return State::Fail;
    if (verdict == "LOAD")
        return State::Load;
    return State::Unknown;
}

// Rounds down to a period start. Division truncates towards zero, so a negative remainder takes
// one step more. With 8 h steps from 06:00, 05:00 shifts to -1 h, the quotient 0 becomes -1, and
// -8 h + 6 h gives 22:00 of the day before.
int64_t FloorTo(int64_t t, int64_t step, int64_t offset) {
    const int64_t shifted = std::clamp(t, kEarliestMs, kLatestMs) - offset;
    return (shifted / step - (shifted % step < 0 ? 1 : 0)) * step + offset;
}

// The sums of one period and page; page -1 takes FPC cycles that no judged page could be given.
struct Tally {
    int64_t episodes = 0;
    int64_t failMs = 0;
    int64_t fpc = 0;
    bool judged = false; // the page had a verdict change in the period
    std::map<int, int64_t> channels;
};

// fromMs is clamped first because it is the lower bound for toMs: a reversed range becomes an
// empty one at fromMs.
YieldRange ClampRange(YieldRange range) {
    range.fromMs = std::clamp(range.fromMs, kEarliestMs, kLatestMs);
    range.toMs = std::clamp(range.toMs, range.fromMs, kLatestMs);
    return range;
}

} // namespace

class YieldStream::Builder {
public:
    Builder(const YieldRange& range, YieldPeriod by,
            std::function<void(const VerdictSegment&)> onSegment)
        : m_in(ClampRange(range)), m_by(by), m_onSegment(std::move(onSegment)),
          m_lastMs(m_in.fromMs) {}

    // Rows older than the last reset are skipped, as the reset ended what they showed. The state
    // starts at fromMs, so a page already in FAIL adds failing time from there but no new episode.
    void Before(const std::vector<HistoryRow>& before, std::optional<int64_t> resetBeforeMs) {
        for (const HistoryRow& e : before)
            if (Wanted(e.page) && (!resetBeforeMs || e.timeMs >= *resetBeforeMs))
                Page(e.page) = {StateOf(e.verdict), m_in.fromMs};
    }

    // Uses neither the page states nor m_lastMs, so these calls need not be interleaved with the
    // events by time.
    void Failing(const StoredFailingChannel& f) {
        if (Wanted(f.page) && f.timeMs >= m_in.fromMs && f.timeMs < m_in.toMs && f.channel >= 0 &&
            f.channel < kChannels) {
            int64_t& n = At(f.timeMs, f.page).channels[f.channel];
            n = SaturatingAdd(n, 1);
        }
    }

    bool TooManyRows() const { return m_tooMany; }
    int64_t OutsidePages() const { return m_outsidePages; }

    std::vector<YieldRow> Finish() {
        // Unknown ends the open stretch without starting one that counts. SetState looks the page
        // up in m_pages, but the key is already there, so the loop's iterator stays valid.
        for (auto& [page, state] : m_pages)
            SetState(page, State::Unknown, m_in.toMs);
        return Rows();
    }

    // Page -1 is let through for events that belong to no single page. Any other page outside the
    // history is counted and dropped before it can move m_lastMs.
    void Apply(const HistoryRow& e) {
        if (e.page != -1 && !IsHistoryPage(e.page)) {
            m_outsidePages = SaturatingAdd(m_outsidePages, 1);
            return;
        }
        // Time never runs back, and stays in the range: whatever a file holds, every
        // stretch of time worked out below is within the range and not negative.
        const int64_t t = std::clamp(e.timeMs, m_lastMs, m_in.toMs);
        // An event dated 10:00 that follows one of 10:05 is booked at 10:05.
        m_lastMs = t;
        if (IsResetKind(e.kind)) {
            // What the pages showed before says nothing about the next board, and nothing
            // is shown while the station is off.
            for (auto& [page, state] : m_pages)
                SetState(page, State::Unknown, t);
        } else if (e.kind == "fpc_cycle") {
            CountCycle(e.page, t);
        } else if (e.kind == "verdict" && Wanted(e.page)) {
            const State state = StateOf(e.verdict);
            // Marks the page as judged even when it passes, so a page without failures still gets
            // a row.
            At(t, e.page).judged = true;
            // An episode is an entry into FAIL, booked in the period where it starts: FAIL, FAIL,
            // PASS, FAIL makes two. The check has to run before SetState replaces the old state.
            if (state == State::Fail && Page(e.page).state != State::Fail) {
                Tally& tally = At(t, e.page);
                tally.episodes = SaturatingAdd(tally.episodes, 1);
            }
            SetState(e.page, state, t);
        } else if (e.kind == "verdict_flap" && Wanted(e.page)) {
            ApplyFlap(e, t);
        }
    }

private:
    // The stretch a page is in: its state, when it began, and whether it comes from a flap
    // summary, which its segment shows as FLAP.
    struct PageState {
        State state = State::Unknown;
        int64_t sinceMs = 0;
        bool flap = false;
    };

    bool Wanted(int page) const {
        return IsHistoryPage(page) && (!m_in.page || *m_in.page == page);
    }

    PageState& Page(int page) { return m_pages[page]; }

    // For All, each time maps to fromMs, so a page has a single tally.
    int64_t Start(int64_t t) const {
        return m_by == YieldPeriod::All ? m_in.fromMs : PeriodStart(t, m_by);
    }

    // The tally of t's period and the page; once there would be more than a yield gives, a
    // scratch one that no row comes of.
    Tally& At(int64_t t, int page) {
        const std::pair<int64_t, int> key{Start(t), page};
        if (m_tallies.size() >= kMaxYieldRows && m_tallies.count(key) == 0) {
            m_tooMany = true;
            // Emptied on each use, so nothing builds up in it. The reference is shared by later
            // calls that hit the limit.
            m_scratch = {};
            return m_scratch;
        }
        return m_tallies[key];
    }

    // Time in FAIL from a to b, split over the periods it spans.
    void AddFail(int page, int64_t a, int64_t b) {
        a = std::max(a, m_in.fromMs);
        b = std::min(b, m_in.toMs);
        // Each pass books up to the next period end: by hour, FAIL from 09:50 to 11:20 gives 10,
        // 60 and 20 minutes. The loop stops once the row limit is hit.
        while (a < b && !m_tooMany) {
            const int64_t end =
                m_by == YieldPeriod::All ? b : std::min(b, PeriodEnd(PeriodStart(a, m_by), m_by));
            Tally& t = At(a, page);
            t.failMs = SaturatingAdd(t.failMs, SaturatingSub(end, a));
            a = end;
        }
    }

    // Ends the page's stretch at t and starts the next one there. The ended stretch is labelled by
    // the flag stored with it; the flap argument belongs to the new one. An empty stretch gives no
    // segment.
    void SetState(int page, State state, int64_t t, bool flap = false) {
        PageState& p = Page(page);
        if (p.state == State::Fail)
            AddFail(page, p.sinceMs, t);
        const int64_t a = std::max(p.sinceMs, m_in.fromMs);
        const int64_t b = std::min(t, m_in.toMs);
        if (p.state != State::Unknown && a < b && m_onSegment)
            m_onSegment({page, a, b, p.flap ? "FLAP" : Name(p.state)});
        p = {state, t, flap};
    }

    // SetState passes no Unknown here, so what is left after PASS and FAIL is LOAD.
    static const char* Name(State state) {
        return state == State::Pass ? "PASS" : state == State::Fail ? "FAIL" : "LOAD";
    }

    // A summary stands for changes between from and first, back and forth, from firstMs to
    // the event's time; the page counts as failing throughout when either was FAIL.
    void ApplyFlap(const HistoryRow& e, int64_t timeMs) {
        // The summary may not reach back before the page's present stretch, or time already booked
        // would count twice. sinceMs is never later than timeMs, which keeps the clamp's bounds in
        // order.
        PageState& p = Page(e.page);
        const int64_t first =
            std::clamp(e.firstMs.value_or(timeMs), std::max(p.sinceMs, m_in.fromMs), timeMs);
        const State from = StateOf(e.from);
        const State firstState = StateOf(e.first);
        const int64_t count = std::clamp<int64_t>(e.count.value_or(1), 0, 1000000);
        // The changes alternate, so the odd ones enter first and the even ones return to from.
        // With five changes, FAIL as first gives 3 episodes and FAIL as from gives 2. If neither
        // is FAIL, a final verdict of FAIL counts as one.
        int64_t episodes = 0;
        if (firstState == State::Fail)
            episodes = (count + 1) / 2;
        else if (from == State::Fail)
            episodes = count / 2;
        else if (StateOf(e.verdict) == State::Fail)
            episodes = 1;
        // All the summary's episodes go to the period of its first change, even when it runs into
        // the next one; its failing time is split.
        Tally& t = At(first, e.page);
        t.judged = true;
        t.episodes = SaturatingAdd(t.episodes, episodes);
        // The first call ends the earlier stretch and opens the flapping one; the second closes
        // that at the event's time and goes on with the verdict the page settled on.
        SetState(e.page, from == State::Fail || firstState == State::Fail ? State::Fail : from,
                 first, true);
        SetState(e.page, StateOf(e.verdict), timeMs);
    }

    void CountCycle(int cyclePage, int64_t timeMs) {
        const auto count = [&](int page) {
            Tally& t = At(timeMs, page);
            t.fpc = SaturatingAdd(t.fpc, 1);
        };
        if (cyclePage >= 0) {
            if (Wanted(cyclePage))
                count(cyclePage);
            return;
        }
        // The automatic clear is the whole grid's: every page judged then saw it.
        bool any = false;
        for (auto& [page, state] : m_pages)
            if (state.state != State::Unknown) {
                count(page);
                any = true;
            }
        // With no page judged, the cycle is kept under page -1. When a single page was asked for,
        // it is left out.
        if (!any && !m_in.page)
            count(-1);
    }

    std::vector<YieldRow> Rows() const {
        std::vector<YieldRow> rows;
        for (const auto& [key, t] : m_tallies) {
            if (!t.judged && t.episodes == 0 && t.failMs == 0 && t.fpc == 0 && t.channels.empty())
                continue;
            YieldRow row;
            row.periodStartMs = key.first;
            row.periodEndMs = m_by == YieldPeriod::All ? m_in.toMs : PeriodEnd(key.first, m_by);
            row.page = key.second;
            row.failEpisodes = t.episodes;
            row.failMs = t.failMs;
            row.fpcCycles = t.fpc;
            row.channels.assign(t.channels.begin(), t.channels.end());
            // The map gives channels in rising order and the sort is stable, so equal counts keep
            // the lower channel first: CH07 x5, CH01 x2, CH03 x2.
            std::stable_sort(row.channels.begin(), row.channels.end(),
                             [](const auto& a, const auto& b) { return a.second > b.second; });
            rows.push_back(std::move(row));
        }
        return rows;
    }

    // Members are initialised in the order declared here, and m_lastMs reads m_in.fromMs, so m_in
    // must stay above it.
    YieldRange m_in;
    YieldPeriod m_by;
    std::function<void(const VerdictSegment&)> m_onSegment;
    int64_t m_lastMs;
    std::map<int, PageState> m_pages;
    std::map<std::pair<int64_t, int>, Tally> m_tallies;
    Tally m_scratch;
    bool m_tooMany = false;
    int64_t m_outsidePages = 0;
};

YieldStream::YieldStream(const YieldRange& range, YieldPeriod by,
                         std::function<void(const VerdictSegment&)> onSegment)
    : m_builder(std::make_unique<Builder>(range, by, std::move(onSegment))) {}

// Defined here because unique_ptr needs the complete Builder to delete it.
YieldStream::~YieldStream() = default;

void YieldStream::Before(const std::vector<HistoryRow>& before,
                         std::optional<int64_t> resetBeforeMs) {
    m_builder->Before(before, resetBeforeMs);
}

void YieldStream::Event(const HistoryRow& e) {
    m_builder->Apply(e);
}

void YieldStream::Failing(const StoredFailingChannel& f) {
    m_builder->Failing(f);
}

std::vector<YieldRow> YieldStream::Finish() {
    return m_builder->Finish();
}

bool YieldStream::TooManyRows() const {
    return m_builder->TooManyRows();
}

int64_t YieldStream::OutsidePages() const {
    return m_builder->OutsidePages();
}

// Narrows the asked range to what the history covers; without events, a missing bound is nowMs.
// The end is exclusive, hence the 1 added to the last event's time: events from 100 to 500 with
// now at 400 and no bounds give 100 to 501, before the final clamp.
YieldRange CoveredRange(std::optional<int64_t> sinceMs, std::optional<int64_t> untilMs,
                        std::optional<std::pair<int64_t, int64_t>> eventSpan, int64_t nowMs,
                        std::optional<int> page) {
    YieldRange range{sinceMs.value_or(nowMs), untilMs.value_or(nowMs), page};
    if (eventSpan) {
        const int64_t first = eventSpan->first;
        const int64_t end = std::max(nowMs, SaturatingAdd(eventSpan->second, 1));
        range.fromMs = sinceMs ? std::max(*sinceMs, first) : first;
        range.toMs = untilMs ? std::min(*untilMs, end) : end;
    }
    return ClampRange(range);
}

int64_t PeriodStart(int64_t timeMs, YieldPeriod by) {
    switch (by) {
    case YieldPeriod::Hour:
        return FloorTo(timeMs, kHourMs, 0);
    case YieldPeriod::Shift:
        return FloorTo(timeMs, kShiftMs, kFirstShiftMs);
    case YieldPeriod::Day:
        return FloorTo(timeMs, kDayMs, 0);
    case YieldPeriod::All:
        break;
    }
    // All has no start of its own, so the time comes back unchanged and callers put the range's
    // start in its place.
    return timeMs;
}

// startMs has to be a value from PeriodStart, since the period's length is simply added to it.
int64_t PeriodEnd(int64_t startMs, YieldPeriod by) {
    switch (by) {
    case YieldPeriod::Hour:
        return SaturatingAdd(startMs, kHourMs);
    case YieldPeriod::Shift:
        return SaturatingAdd(startMs, kShiftMs);
    case YieldPeriod::Day:
        return SaturatingAdd(startMs, kDayMs);
    case YieldPeriod::All:
        break;
    }
    return startMs;
}

YieldResult TallyYield(const YieldInput& input, YieldPeriod by) {
    YieldResult result;
    YieldStream stream({input.fromMs, input.toMs, input.page}, by,
                       [&](const VerdictSegment& s) { result.segments.push_back(s); });
    stream.Before(input.before, input.resetBeforeMs);
    for (const HistoryRow& e : input.events)
        stream.Event(e);
    for (const StoredFailingChannel& f : input.failing)
        stream.Failing(f);
    // Finish emits the last segments, so it has to run before the sort. Segments arrive as
    // stretches end, with pages mixed; the stable sort groups them by page and keeps each page's
    // time order.
    result.rows = stream.Finish();
    std::stable_sort(result.segments.begin(), result.segments.end(),
                     [](const auto& a, const auto& b) { return a.page < b.page; });
    return result;
}

// Hours are not wrapped into days: 93784000 ms gives "26:03:04". A negative duration shows as
// zero.
std::string FormatDuration(int64_t ms) {
    const int64_t seconds = std::max<int64_t>(ms, 0) / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02d:%02d", static_cast<long long>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    return text;
}

// Takes the first n channels as they stand, so it relies on the row being sorted by count, as Rows
// leaves it.
std::string TopChannelsText(const YieldRow& row, size_t n) {
    std::string text;
    for (size_t i = 0; i < row.channels.size() && i < n; ++i) {
        char item[40];
        std::snprintf(item, sizeof item, "%sCH%02d x%lld", i ? ", " : "", row.channels[i].first,
                      static_cast<long long>(row.channels[i].second));
        text += item;
    }
    return text;
}

std::string PeriodLabel(const YieldRow& row, YieldPeriod by) {
    const std::string start = FormatUtcMs(row.periodStartMs);
    const std::string date = start.substr(0, 10);
    switch (by) {
    case YieldPeriod::Hour:
        return date + " " + start.substr(11, 5);
    case YieldPeriod::Shift: {
        // The second modulo keeps the hour within 0 to 23 for times before 1970 too. Shifts start
        // at 6, 14 or 22, and the night shift carries the date on which it began.
        const int64_t hour = (row.periodStartMs % kDayMs + kDayMs) % kDayMs / kHourMs;
        return date + (hour == 6 ? " early 06-14" : hour == 14 ? " late 14-22" : " night 22-06");
    }
    case YieldPeriod::Day:
        return date;
    case YieldPeriod::All:
        break;
    }
    return start + " .. " + FormatUtcMs(row.periodEndMs);
}

} // namespace kp
