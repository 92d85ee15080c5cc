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

State StateOf(const std::string& verdict) {
    if (verdict == "PASS")
        return State::Pass;
    if (verdict == "FAIL")
        return State::Fail;
    if (verdict == "LOAD")
        return State::Load;
    return State::Unknown;
}

int64_t FloorTo(int64_t t, int64_t step, int64_t offset) {
    const int64_t shifted = t - offset;
    return (shifted / step - (shifted % step < 0 ? 1 : 0)) * step + offset;
}

struct Tally {
    int episodes = 0;
    int64_t failMs = 0;
    int fpc = 0;
    bool judged = false; // the page had a verdict change in the period
    std::map<int, int> channels;
};

} // namespace

class YieldStream::Builder {
public:
    Builder(const YieldRange& range, YieldPeriod by,
            std::function<void(const VerdictSegment&)> onSegment)
        : m_in(range), m_by(by), m_onSegment(std::move(onSegment)) {}

    void Before(const std::vector<HistoryRow>& before, std::optional<int64_t> boardChangeBeforeMs) {
        for (const HistoryRow& e : before)
            if (Wanted(e.page) && (!boardChangeBeforeMs || e.timeMs >= *boardChangeBeforeMs))
                Page(e.page) = {StateOf(e.verdict), m_in.fromMs};
    }

    void Failing(const StoredFailingChannel& f) {
        if (Wanted(f.page) && f.timeMs >= m_in.fromMs && f.timeMs < m_in.toMs)
            ++At(f.timeMs, f.page).channels[f.channel];
    }

    std::vector<YieldRow> Finish() {
        for (auto& [page, state] : m_pages)
            SetState(page, State::Unknown, m_in.toMs);
        return Rows();
    }

    void Apply(const HistoryRow& e) {
        if (e.kind == "board_attached" || e.kind == "board_detached") {
            // What the pages showed before says nothing about the next board.
            for (auto& [page, state] : m_pages)
                SetState(page, State::Unknown, e.timeMs);
        } else if (e.kind == "fpc_cycle") {
            CountCycle(e);
        } else if (e.kind == "verdict" && Wanted(e.page)) {
            const State state = StateOf(e.verdict);
            At(e.timeMs, e.page).judged = true;
            if (state == State::Fail && Page(e.page).state != State::Fail)
                ++At(e.timeMs, e.page).episodes;
            SetState(e.page, state, e.timeMs);
        } else if (e.kind == "verdict_flap" && Wanted(e.page)) {
            ApplyFlap(e);
        }
    }

private:
    struct PageState {
        State state = State::Unknown;
        int64_t sinceMs = 0;
        bool flap = false;
    };

    bool Wanted(int page) const { return page >= 0 && (!m_in.page || *m_in.page == page); }

    PageState& Page(int page) { return m_pages[page]; }

    int64_t Start(int64_t t) const {
        return m_by == YieldPeriod::All ? m_in.fromMs : PeriodStart(t, m_by);
    }

    Tally& At(int64_t t, int page) { return m_tallies[{Start(t), page}]; }

    // Time in FAIL from a to b, split over the periods it spans.
    void AddFail(int page, int64_t a, int64_t b) {
        a = std::max(a, m_in.fromMs);
        b = std::min(b, m_in.toMs);
        while (a < b) {
            const int64_t end =
                m_by == YieldPeriod::All ? b : std::min(b, PeriodEnd(PeriodStart(a, m_by), m_by));
            At(a, page).failMs += end - a;
            a = end;
        }
    }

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

    static const char* Name(State state) {
        return state == State::Pass ? "PASS" : state == State::Fail ? "FAIL" : "LOAD";
    }

    // A summary stands for changes between from and first, back and forth, from firstMs to
    // the event's time; the page counts as failing throughout when either was FAIL.
    void ApplyFlap(const HistoryRow& e) {
        PageState& p = Page(e.page);
        const int64_t first =
            std::clamp(e.firstMs.value_or(e.timeMs), std::max(p.sinceMs, m_in.fromMs), e.timeMs);
        const State from = StateOf(e.from);
        const State firstState = StateOf(e.first);
        const int count = static_cast<int>(std::clamp<int64_t>(e.count.value_or(1), 0, 1000000));
        int episodes = 0;
        if (firstState == State::Fail)
            episodes = (count + 1) / 2;
        else if (from == State::Fail)
            episodes = count / 2;
        else if (StateOf(e.verdict) == State::Fail)
            episodes = 1;
        Tally& t = At(first, e.page);
        t.judged = true;
        t.episodes += episodes;
        SetState(e.page, from == State::Fail || firstState == State::Fail ? State::Fail : from,
                 first, true);
        SetState(e.page, StateOf(e.verdict), e.timeMs);
    }

    void CountCycle(const HistoryRow& e) {
        if (e.page >= 0) {
            if (Wanted(e.page))
                ++At(e.timeMs, e.page).fpc;
            return;
        }
        // The automatic clear is the whole grid's: every page judged then saw it.
        bool any = false;
        for (auto& [page, state] : m_pages)
            if (state.state != State::Unknown) {
                ++At(e.timeMs, page).fpc;
                any = true;
            }
        if (!any && !m_in.page)
            ++At(e.timeMs, -1).fpc;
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
            std::stable_sort(row.channels.begin(), row.channels.end(),
                             [](const auto& a, const auto& b) { return a.second > b.second; });
            rows.push_back(std::move(row));
        }
        return rows;
    }

    YieldRange m_in;
    YieldPeriod m_by;
    std::function<void(const VerdictSegment&)> m_onSegment;
    std::map<int, PageState> m_pages;
    std::map<std::pair<int64_t, int>, Tally> m_tallies;
};

YieldStream::YieldStream(const YieldRange& range, YieldPeriod by,
                         std::function<void(const VerdictSegment&)> onSegment)
    : m_builder(std::make_unique<Builder>(range, by, std::move(onSegment))) {}

YieldStream::~YieldStream() = default;

void YieldStream::Before(const std::vector<HistoryRow>& before,
                         std::optional<int64_t> boardChangeBeforeMs) {
    m_builder->Before(before, boardChangeBeforeMs);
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
    return timeMs;
}

int64_t PeriodEnd(int64_t startMs, YieldPeriod by) {
    switch (by) {
    case YieldPeriod::Hour:
        return startMs + kHourMs;
    case YieldPeriod::Shift:
        return startMs + kShiftMs;
    case YieldPeriod::Day:
        return startMs + kDayMs;
    case YieldPeriod::All:
        break;
    }
    return startMs;
}

YieldResult TallyYield(const YieldInput& input, YieldPeriod by) {
    YieldResult result;
    YieldStream stream({input.fromMs, input.toMs, input.page}, by,
                       [&](const VerdictSegment& s) { result.segments.push_back(s); });
    stream.Before(input.before, input.boardChangeBeforeMs);
    for (const HistoryRow& e : input.events)
        stream.Event(e);
    for (const StoredFailingChannel& f : input.failing)
        stream.Failing(f);
    result.rows = stream.Finish();
    std::stable_sort(result.segments.begin(), result.segments.end(),
                     [](const auto& a, const auto& b) { return a.page < b.page; });
    return result;
}

std::string FormatDuration(int64_t ms) {
    const int64_t seconds = std::max<int64_t>(ms, 0) / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02d:%02d", static_cast<long long>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    return text;
}

std::string TopChannelsText(const YieldRow& row, size_t n) {
    std::string text;
    for (size_t i = 0; i < row.channels.size() && i < n; ++i) {
        char item[40];
        std::snprintf(item, sizeof item, "%sCH%02d x%d", i ? ", " : "", row.channels[i].first,
                      row.channels[i].second);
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
