/*
 * Builds one self-contained HTML page of SVG charts and tables from a station's history over a
 * fixed time window. The constructor fixes the window and the length of an FPC bar; Event, Segment
 * and Failing then fold incoming rows into counters, pixel columns and a capped list of changes,
 * and Build turns that state into text without altering it. Gaps in the station's running are
 * found by comparing each event with the state left by the one before, so RunBefore has to come
 * before the first Event, and events have to arrive in time order. Verdicts and gaps share the
 * same column folding and the same time axis, which keeps them aligned when one is drawn over the
 * other.
 */
#include "cli/HtmlReport.h"

#include "cli/ChangeSentence.h"

#include "common/Catalogue.h"
#include "common/Text.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

namespace kp {

namespace {

constexpr int64_t kHourMs = 3600000;
constexpr int64_t kDayMs = 24 * kHourMs;
constexpr int kChartWidth = 960;
constexpr int kLabelWidth = 80;
// The 20 taken off is a right margin: 80 for labels, 860 for the plot and 20 spare make up 960. It
// is also the number of columns in a timeline lane, so one column is one pixel.
constexpr int kPlotWidth = kChartWidth - kLabelWidth - 20;
constexpr size_t kMaxChannelBars = kChannels;
// FPC bars at least two pixels wide: hours up to a week, then days, then several days a bar.
constexpr int64_t kMaxFpcBars = kPlotWidth / 2;
constexpr size_t kTopChannels = 3;

// The class names here have to match those written by the chart and table code below. The text
// goes into the page's style element unescaped.
const char* const kStyle = R"css(
body { font: 14px/1.4 system-ui, sans-serif; margin: 24px; color: #222; background: #fff; }
h1 { font-size: 22px; margin: 0 0 4px; }
h2 { font-size: 17px; margin: 28px 0 8px; border-bottom: 1px solid #ccc; padding-bottom: 2px; }
.meta { color: #555; margin: 0; }
svg { display: block; background: #fafafa; border: 1px solid #ddd; }
svg text { font: 12px system-ui, sans-serif; fill: #333; }
.legend span { display: inline-block; margin-right: 16px; }
.legend i { display: inline-block; width: 12px; height: 12px; margin-right: 4px;
            vertical-align: -1px; }
table { border-collapse: collapse; margin-top: 4px; }
th, td { border: 1px solid #ddd; padding: 3px 8px; text-align: left; vertical-align: top; }
th { background: #f0f0f0; }
td.n { text-align: right; }
td.t { white-space: nowrap; }
code { font-size: 12px; word-break: break-all; }
.empty { color: #777; font-style: italic; }
)css";

struct VerdictColour {
    const char* verdict;
    const char* colour;
};

// The order here is the order of the legend in Timeline. OFF and UNRECORDED are left out because
// gaps are drawn with their own two colours.
constexpr VerdictColour kColours[] = {
    {"PASS", "#2e9d4f"}, {"FAIL", "#d23b3b"}, {"LOAD", "#e0a800"}, {"FLAP", "#8e44ad"}};

constexpr const char* kOffColour = "#c8c8c8";
constexpr const char* kUnrecordedColour = "#5a5a5a";

const char* ColourOf(const std::string& verdict) {
    for (const VerdictColour& c : kColours)
        if (verdict == c.verdict)
            return c.colour;
    // A verdict not in the table is still drawn, in grey, rather than dropped.
    return "#999";
}

// SVG wants a point, whatever the process's locale says.
std::string Num(double value) {
    char text[32];
    // Fixed notation with one decimal, so 12.34 gives "12.3". If the number does not fit the
    // buffer the result is an empty string, not a partly written one.
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
    return std::string(text, result.ec == std::errc() ? result.ptr : text);
}

// A bar's length in ms: an hour, a day, or as many days as keep the bars within kMaxFpcBars.
int64_t FpcStep(int64_t fromMs, int64_t toMs) {
    const int64_t span = SaturatingSub(toMs, fromMs);
    if (span <= 7 * kDayMs)
        return kHourMs;
    // The + 1 rounds the number of days up so that the bars fit: 429 days give 1-day bars, 430
    // days give 2-day bars, and 1000 days give 1000 / 430 + 1 = 3-day bars, about 334 of them.
    return kDayMs * std::max<int64_t>(1, span / kDayMs / kMaxFpcBars + 1);
}

std::string FpcChartTitle(int64_t step) {
    if (step == kHourMs)
        return ReportText(KP_TR_NOOP("HtmlReport", "每小时 FPC 循环次数"));
    if (step == kDayMs)
        return ReportText(KP_TR_NOOP("HtmlReport", "每天 FPC 循环次数"));
    // Reached for steps of two days or more; the step is a whole number of days, so the division
    // is exact.
    return ReportCount(KP_TR_N_NOOP("HtmlReport", "每 %n 天 FPC 循环次数"), step / kDayMs);
}

// "12-14 09:30" for axis labels, "12-14 09:30:15" where ticks stand less than a minute apart
// (a short run) and minutes alone would repeat; the date is in the page's heading.
std::string ShortTime(int64_t ms, bool seconds) {
    const std::string t = FormatUtcMs(ms);
    // Cuts by position: month and day at offset 5, the time at offset 11. It depends on the layout
    // FormatUtcMs writes, and substr throws if the text is shorter than its start offset.
    return t.substr(5, 5) + " " + t.substr(11, seconds ? 8 : 5);
}

// Maps times to x positions in the plot. Times outside the range land on its edges, so callers
// need not cut what they draw to the window.
class TimeAxis {
public:
    TimeAxis(int64_t from, int64_t to)
        : m_from(from), m_span(std::max<int64_t>(SaturatingSub(to, from), 1)) {}
    // Returns 80 at the range's start and 940 at its end; a quarter of the way through gives 80 +
    // 0.25 * 860 = 295.
    double X(int64_t t) const {
        // In double: the difference of two times from a file may not fit int64.
        const double f =
            (static_cast<double>(t) - static_cast<double>(m_from)) / static_cast<double>(m_span);
        return kLabelWidth + std::clamp(f, 0.0, 1.0) * kPlotWidth;
    }
    // Six labelled ticks along the bottom at y.
    std::string Ticks(int y) const {
        // Ticks are a fifth of the span apart, so seconds appear for ranges under five minutes: 4
        // minutes give 48 s between ticks, 10 minutes give 2 minutes.
        const bool seconds = m_span / 5 < 60000;
        std::string out;
        for (int i = 0; i <= 5; ++i) {
            // Dividing before multiplying keeps the product within the span, so it cannot
            // overflow. The last tick may fall up to 4 ms before the true end.
            const int64_t t = SaturatingAdd(m_from, m_span / 5 * i);
            const std::string x = Num(X(t));
            out += "<line x1=\"" + x + "\" x2=\"" + x + "\" y1=\"0\" y2=\"" + std::to_string(y) +
                   "\" stroke=\"#ddd\"/>";
            // The first and last labels are anchored at their inner ends, so that they do not run
            // past the plot's edges as centred text would.
            out += "<text x=\"" + x + "\" y=\"" + std::to_string(y + 14) + "\" text-anchor=\"" +
                   (i == 0   ? "start"
                    : i == 5 ? "end"
                             : "middle") +
                   "\">" + ShortTime(t, seconds) + "</text>";
        }
        return out;
    }

private:
    int64_t m_from;
    int64_t m_span;
};

// The label is escaped here, but the body goes in as markup: callers have to escape any text they
// put in it.
std::string Svg(const char* id, int height, const std::string& label, const std::string& body) {
    return "<svg id=\"" + std::string(id) + "\" role=\"img\" aria-label=\"" + HtmlEscape(label) +
           "\" width=\"" + std::to_string(kChartWidth) + "\" height=\"" + std::to_string(height) +
           "\" viewBox=\"0 0 " + std::to_string(kChartWidth) + " " + std::to_string(height) +
           "\">" + body + "</svg>\n";
}

// The title becomes the tool tip and is escaped here; fill and cls are written as they are. Widths
// below one pixel, including negative ones, are raised to 1 so that a short item stays visible.
std::string Rect(double x, double y, double w, double h, const char* fill, const std::string& title,
                 const char* cls) {
    return "<rect class=\"" + std::string(cls) + "\" x=\"" + Num(x) + "\" y=\"" + Num(y) +
           "\" width=\"" + Num(std::max(w, 1.0)) + "\" height=\"" + Num(h) + "\" fill=\"" + fill +
           "\"><title>" + HtmlEscape(title) + "</title></rect>";
}

using Column = HtmlReportBuilder::Column;

// Stretches of one verdict as drawn: where several fall into one pixel column the worst
// shows, so a page that changed a million times still draws at most one rectangle a column.
struct PixelRun {
    // The columns count from the plot's left edge, not the chart's, and endColumn is one past the
    // last. Drawing adds kLabelWidth.
    int firstColumn = 0;
    int endColumn = 0;
    std::string verdict;
    int64_t startMs = 0;
    int64_t endMs = 0;
    std::string why;
};

// Gaps have their own columns: a run that ended unrecorded outweighs a stop.
int Severity(const std::string& verdict) {
    // PASS and unknown verdicts rank 0, so anything listed here covers them when they share a
    // column.
    return verdict == "UNRECORDED" ? 5
           : verdict == "OFF"      ? 4
           : verdict == "FAIL"     ? 3
           : verdict == "FLAP"     ? 2
           : verdict == "LOAD"     ? 1
                                   : 0;
}

// Folds one segment into the columns it covers; the order segments come in does not matter.
void AddToColumns(std::vector<Column>& columns, const VerdictSegment& s, const TimeAxis& axis,
                  const std::string& why = {}) {
    // Rounds the start down and the end up, so each column the segment touches is counted: on an
    // 860 s axis, 1.5 s to 3.2 s gives first 1 and end 4, that is columns 1 to 3. The lower bound
    // of first + 1 gives a segment of no length one column. The vector must already hold
    // kPlotWidth columns, since the loop indexes it without a check.
    const int first = std::clamp(static_cast<int>(std::floor(axis.X(s.startMs))) - kLabelWidth, 0,
                                 kPlotWidth - 1);
    const int end = std::clamp(static_cast<int>(std::ceil(axis.X(s.endMs))) - kLabelWidth,
                               first + 1, kPlotWidth);
    for (int c = first; c < end; ++c) {
        Column& column = columns[static_cast<size_t>(c)];
        if (!column.verdict.empty() && Severity(column.verdict) == Severity(s.verdict)) {
            // Equal ranks share the column: its times widen to cover both segments, and the tool
            // tip then gives the whole stretch from the earliest start to the latest end.
            column.startMs = std::min(column.startMs, s.startMs);
            column.endMs = std::max(column.endMs, s.endMs);
            if (column.why != why)
                column.why.clear();
        } else if (column.verdict.empty() || Severity(s.verdict) > Severity(column.verdict)) {
            // A worse verdict replaces the whole column, times and reason included; a milder one
            // falls through both branches and leaves no trace.
            column = {s.verdict, s.startMs, s.endMs, why};
        }
    }
}

// The reason a stop gives, when it is one of the station's own.
std::string StopReason(const HistoryRow& e) {
    if (!e.dataValid)
        return {};
    // Matches the stored text literally, with no space after the colon. The closing quote is part
    // of the pattern, so a longer value that merely begins with one of these words does not match.
    for (const char* why : {"normal", "signal", "session_end"})
        if (e.data.find("\"why\":\"" + std::string(why) + "\"") != std::string::npos)
            return why;
    return {};
}

std::vector<PixelRun> PixelRuns(const std::vector<Column>& columns) {
    std::vector<PixelRun> runs;
    for (int c = 0; c < kPlotWidth; ++c) {
        const Column& column = columns[static_cast<size_t>(c)];
        if (column.verdict.empty())
            continue;
        // A run grows only if it ends exactly at this column, so an empty column between two equal
        // verdicts splits them. PASS in columns 3, 4 and 6 gives the runs 3 to 5 and 6 to 7, ends
        // exclusive.
        if (!runs.empty() && runs.back().endColumn == c && runs.back().verdict == column.verdict) {
            runs.back().endColumn = c + 1;
            runs.back().startMs = std::min(runs.back().startMs, column.startMs);
            runs.back().endMs = std::max(runs.back().endMs, column.endMs);
            // As in AddToColumns, joined columns with different reasons end up with none.
            if (runs.back().why != column.why)
                runs.back().why.clear();
        } else {
            runs.push_back({c, c + 1, column.verdict, column.startMs, column.endMs, column.why});
        }
    }
    return runs;
}

// A table's header cells, each text in the page's language.
std::string HeaderCells(std::initializer_list<const char*> sources) {
    std::string out;
    for (const char* source : sources)
        out += "<th>" + HtmlEscape(ReportText(source)) + "</th>";
    return out;
}

// The reason a stop gave as its gap's tool tip says it.
std::string StopReasonText(const std::string& why) {
    if (why == "normal")
        return ReportText(KP_TR_NOOP("HtmlReport", "正常结束"));
    if (why == "signal")
        return ReportText(KP_TR_NOOP("HtmlReport", "信号"));
    if (why == "session_end")
        return ReportText(KP_TR_NOOP("HtmlReport", "用户会话结束"));
    return why;
}

// Unit records have a section of their own: as changes they would crowd out the set-up loads.
bool IsChange(const std::string& kind) {
    // Lists what is not a change, so a kind this code does not know counts as one and gets a row
    // in the table.
    return kind != "verdict" && kind != "verdict_flap" && kind != "fpc_cycle" && kind != "trend" &&
           kind != "unit_started" && kind != "unit_result";
}

// The kinds ChangeSentence says in words; another kind's row shows its data too.
bool IsKnownChange(const std::string& kind) {
    // Has to be kept in step with ChangeSentence. A kind missing here still gets its row, but with
    // its stored data after the sentence.
    for (const char* known : {"board_attached", "board_detached", "board_flap", "station_started",
                              "station_stopped", "setup_loaded", "setup_saved", "setup_imported",
                              "baseline_changed", "settings_written", "device_type_chosen",
                              "marks_cleared", "events_lost"})
        if (kind == known)
            return true;
    return false;
}

std::string YieldTable(const std::vector<YieldRow>& yield) {
    if (yield.empty())
        return "<p class=\"empty\">" +
               HtmlEscape(ReportText(KP_TR_NOOP("HtmlReport", "此时间内没有判定任何页。"))) +
               "</p>\n";
    std::string out =
        "<table id=\"yield\"><tr>" +
        HeaderCells({KP_TR_NOOP("HtmlReport", "页"), KP_TR_NOOP("HtmlReport", "FAIL 次数"),
                     KP_TR_NOOP("HtmlReport", "FAIL 时长"), KP_TR_NOOP("HtmlReport", "FPC 循环"),
                     KP_TR_NOOP("HtmlReport", "最常失败的通道")}) +
        "</tr>\n";
    // A negative page stands for no page and is shown as a dash.
    for (const YieldRow& r : yield)
        out += "<tr><td>" + (r.page >= 0 ? std::to_string(r.page) : std::string("-")) +
               "</td><td class=\"n\">" + std::to_string(r.failEpisodes) + "</td><td class=\"n\">" +
               FormatDuration(r.failMs) + "</td><td class=\"n\">" + std::to_string(r.fpcCycles) +
               "</td><td>" + TopChannelsText(r, kTopChannels) + "</td></tr>\n";
    return out + "</table>\n";
}

} // namespace

// Initialisers run in the order the class declares its members, and later ones here read m_fromMs,
// m_toMs, m_fpcStepMs, so the declarations have to keep that order. A range whose end lies before
// its start collapses to an empty one at fromMs.
HtmlReportBuilder::HtmlReportBuilder(std::string historyPath, int64_t fromMs, int64_t toMs,
                                     int64_t generatedMs)
    : m_historyPath(std::move(historyPath)), m_fromMs(std::clamp(fromMs, kEarliestMs, kLatestMs)),
      m_toMs(std::clamp(toMs, m_fromMs, kLatestMs)), m_generatedMs(generatedMs),
      m_fpcStepMs(FpcStep(m_fromMs, m_toMs)),
      m_fpcStartMs(
          PeriodStart(m_fromMs, m_fpcStepMs == kHourMs ? YieldPeriod::Hour : YieldPeriod::Day)) {
    // The first bar starts at the beginning of the hour or day holding m_fromMs, so it may reach
    // back before the window. For 09:30 to 11:15 in hourly bars, 2 h 15 min from 09:00 gives 2 + 1
    // = 3 bars.
    const int64_t bars = SaturatingSub(m_toMs, m_fpcStartMs) / m_fpcStepMs + 1;
    // One bar more than kMaxFpcBars is allowed because rounding the start down can add one. There
    // is always at least one, which FpcChart needs to take a maximum.
    m_fpcCounts.assign(static_cast<size_t>(std::clamp<int64_t>(bars, 1, kMaxFpcBars + 1)), 0);
    m_gaps.resize(kPlotWidth);
}

// Sets the state the station was in when the window opens. Without a mark the state is left alone,
// so a first start in the window draws no gap on the strength of this call.
void HtmlReportBuilder::RunBefore(std::optional<RunMark> mark) {
    if (!mark)
        return;
    m_run = mark->stopped ? Run::Off : Run::Running;
    m_offSinceMs = m_fromMs;
    // Takes the window's start as the last sign of life, so that a start with no stop before it is
    // drawn as an unrecorded gap from the left edge.
    m_lastEventMs = m_fromMs;
}

void HtmlReportBuilder::AddGap(const char* kind, int64_t fromMs, int64_t toMs,
                               const std::string& why) {
    // The start is clamped first because it is the lower bound for the end; times out of order
    // then give an empty gap instead of an inverted one.
    fromMs = std::clamp(fromMs, m_fromMs, m_toMs);
    toMs = std::clamp(toMs, fromMs, m_toMs);
    AddToColumns(m_gaps, {-1, fromMs, toMs, kind}, TimeAxis(m_fromMs, m_toMs), why);
}

// Updates each summary from one row: run state and gaps, stations, FPC bars and changes. A row can
// count in more than one of them; station_started, for instance, both closes a gap and is listed
// as a change.
void HtmlReportBuilder::Event(const HistoryRow& e) {
    ++m_eventCount;
    if (e.kind == "station_started") {
        // A start after a recorded stop closes an OFF gap that began at the stop. A start while
        // the station still counts as running means the earlier run left no stop, so the time
        // since the last event is UNRECORDED.
        if (m_run == Run::Off)
            AddGap("OFF", m_offSinceMs, e.timeMs, m_offWhy);
        else if (m_run == Run::Running && m_lastEventMs)
            AddGap("UNRECORDED", *m_lastEventMs, e.timeMs, {});
        m_run = Run::Running;
    } else if (e.kind == "station_stopped") {
        m_run = Run::Off;
        m_offSinceMs = e.timeMs;
        m_offWhy = StopReason(e);
    }
    // Must stay after the gap logic above: set earlier, it would make an unrecorded gap start at
    // the very event that ends it.
    m_lastEventMs = e.timeMs;
    // A station already in the set passes even when the set is full. The other counter therefore
    // counts events from stations not listed, not distinct stations; Build only asks whether it is
    // above zero.
    if (m_stations.size() < kMaxStations || m_stations.count(e.station) != 0)
        m_stations.insert(e.station);
    else
        ++m_stationsLeftOut;
    if (e.kind == "fpc_cycle" && e.timeMs >= m_fpcStartMs) {
        // Whole steps since the first bar: with hourly bars from 09:00, an event at 11:30 goes to
        // bar 2. Times past the last bar are dropped by the check below.
        const int64_t bar = SaturatingSub(e.timeMs, m_fpcStartMs) / m_fpcStepMs;
        if (bar < static_cast<int64_t>(m_fpcCounts.size())) {
            int64_t& n = m_fpcCounts[static_cast<size_t>(bar)];
            n = SaturatingAdd(n, 1);
        }
    }
    if (IsChange(e.kind)) {
        std::string sentence = ChangeSentence(e);
        const int64_t actions = ChangeActions(e);
        // Merges with the last listed row only, so equal changes separated by a different listed
        // one keep their own rows and the table stays in time order. Because this test comes
        // before the size limit, a full list can still count repeats of its last row.
        if (!m_changes.empty() && m_changes.back().kind == e.kind &&
            m_changes.back().page == e.page && m_changes.back().sentence == sentence) {
            Change& last = m_changes.back();
            // Adds the actions this row stands for, not 1, since one history row may report
            // several.
            last.repeats = SaturatingAdd(last.repeats, actions);
            last.lastMs = e.timeMs;
        } else if (m_changes.size() < kMaxChanges) {
            Change change{e.timeMs, e.timeMs, e.kind, e.page, std::move(sentence), actions, {}};
            // A kind the report has no words for shows its data as it is stored.
            if (!IsKnownChange(e.kind)) {
                // Cut where no UTF-8 character is split.
                change.data = std::string(Utf8Prefix(e.data, kMaxChangeBytes));
                if (change.data.size() < e.data.size())
                    change.data += " …";
            }
            m_changes.push_back(std::move(change));
        } else {
            ++m_changesLeftOut;
        }
    }
}

// Folds a verdict segment into its page's lane. The lane is made at full width on the page's first
// segment, so its number of columns does not grow with the number of segments.
void HtmlReportBuilder::Segment(const VerdictSegment& s) {
    auto [it, added] = m_timeline.try_emplace(s.page);
    if (added)
        it->second.resize(kPlotWidth);
    AddToColumns(it->second, s, TimeAxis(m_fromMs, m_toMs));
}

void HtmlReportBuilder::Failing(const StoredFailingChannel& f) {
    // Channel numbers outside 0 to kChannels - 1 are ignored, so they never become bars.
    if (f.channel < 0 || f.channel >= kChannels)
        return;
    int64_t& n = m_failingByChannel[f.channel];
    n = SaturatingAdd(n, 1);
}

std::string HtmlReportBuilder::Timeline(const std::vector<YieldRow>& yield) const {
    // Pages come from the segments and from the yield rows, so a page with yield figures but no
    // segment still gets a labelled, empty lane. The set removes duplicates and puts the lanes in
    // page order.
    std::set<int> pageSet;
    for (const auto& [page, columns] : m_timeline)
        pageSet.insert(page);
    for (const YieldRow& r : yield)
        if (r.page >= 0)
            pageSet.insert(r.page);
    const std::vector<int> pages(pageSet.begin(), pageSet.end());
    constexpr int kLane = 24;
    constexpr int kGap = 6;
    // At least one lane, which leaves room for the message shown when there are no pages.
    const int lanes = std::max<int>(static_cast<int>(pages.size()), 1);
    // Each lane takes 24 + 6 = 30 pixels below a top margin of 4: three pages put the axis at 94,
    // and the third lane starts at 64.
    const int axisY = lanes * (kLane + kGap) + 4;
    const TimeAxis axis(m_fromMs, m_toMs);
    std::string body = axis.Ticks(axisY);
    for (size_t i = 0; i < pages.size(); ++i) {
        const int y = static_cast<int>(i) * (kLane + kGap) + 4;
        const std::string page = std::to_string(pages[i]);
        body += "<text x=\"4\" y=\"" + std::to_string(y + 16) + "\">" +
                HtmlEscape(ReportText(KP_TR_NOOP("HtmlReport", "第 %1 页"), {page})) + "</text>";
        const auto columns = m_timeline.find(pages[i]);
        if (columns == m_timeline.end())
            continue;
        for (const PixelRun& run : PixelRuns(columns->second))
            body += Rect(
                kLabelWidth + run.firstColumn, y, run.endColumn - run.firstColumn, kLane,
                ColourOf(run.verdict),
                ReportText(KP_TR_NOOP("HtmlReport", "第 %1 页：%2 %3 .. %4"),
                           {page, run.verdict, FormatUtcMs(run.startMs), FormatUtcMs(run.endMs)}),
                "segment");
    }
    // The station's gaps over every lane, above the verdicts: a run that ended without its
    // stop leaves its pages' last state drawn up to the next start, shaded as not known.
    std::vector<Column> gaps = m_gaps;
    if (m_run == Run::Off) {
        const VerdictSegment still{-1, std::clamp(m_offSinceMs, m_fromMs, m_toMs), m_toMs, "OFF"};
        // An empty stretch is skipped, since AddToColumns would still paint one column for it.
        if (still.startMs < still.endMs)
            AddToColumns(gaps, still, axis, m_offWhy);
    }
    for (const PixelRun& run : PixelRuns(gaps)) {
        const bool off = run.verdict == "OFF";
        const std::string from = FormatUtcMs(run.startMs);
        const std::string to = FormatUtcMs(run.endMs);
        const std::string title =
            !off ? ReportText(KP_TR_NOOP("HtmlReport",
                                         "没有停止记录：工位未留记录而结束（崩溃、被杀死、断电），"
                                         "在 %1 与 %2 之间"),
                              {from, to})
            : run.why.empty()
                ? ReportText(KP_TR_NOOP("HtmlReport", "工位关闭 %1 .. %2"), {from, to})
                : ReportText(KP_TR_NOOP("HtmlReport", "工位关闭（停止原因：%1）%2 .. %3"),
                             {StopReasonText(run.why), from, to});
        // SVG paints in document order, so the gaps have to follow the lanes to lie over them. The
        // fill is partly transparent and lets the verdicts show through.
        body += "<rect class=\"gap " + std::string(off ? "off" : "unrecorded") + "\" x=\"" +
                Num(kLabelWidth + run.firstColumn) + "\" y=\"0\" width=\"" +
                Num(std::max(run.endColumn - run.firstColumn, 1)) + "\" height=\"" +
                std::to_string(axisY) + "\" fill=\"" + (off ? kOffColour : kUnrecordedColour) +
                "\" fill-opacity=\"" + (off ? "0.8" : "0.6") + "\"><title>" + HtmlEscape(title) +
                "</title></rect>";
    }
    if (pages.empty())
        body += "<text class=\"empty\" x=\"" + std::to_string(kLabelWidth) + "\" y=\"20\">" +
                HtmlEscape(ReportText(KP_TR_NOOP("HtmlReport", "此时间内没有记录任何判定"))) +
                "</text>";
    std::string legend = "<p class=\"legend\">";
    for (const VerdictColour& c : kColours)
        legend += "<span><i style=\"background:" + std::string(c.colour) + "\"></i>" +
                  (std::string(c.verdict) == "FLAP"
                       ? HtmlEscape(ReportText(KP_TR_NOOP("HtmlReport", "变化过于频繁（已汇总）")))
                       : std::string(c.verdict)) +
                  "</span>";
    legend += "<span><i style=\"background:" + std::string(kOffColour) + "\"></i>" +
              HtmlEscape(ReportText(KP_TR_NOOP("HtmlReport", "工位关闭"))) +
              "</span><span><i style=\"background:" + kUnrecordedColour + "\"></i>" +
              HtmlEscape(ReportText(KP_TR_NOOP("HtmlReport", "没有停止记录（状态未知）"))) +
              "</span>";
    return Svg("verdict-timeline", axisY + 22,
               ReportText(KP_TR_NOOP("HtmlReport", "各页判定时间线")), body) +
           legend + "</p>\n";
}

std::string HtmlReportBuilder::FpcChart() const {
    const int64_t step = m_fpcStepMs;
    const int64_t start = m_fpcStartMs;
    const std::vector<int64_t>& counts = m_fpcCounts;
    const size_t buckets = counts.size();
    // At least 1, so that a chart without any cycles does not divide by zero.
    const int64_t most = std::max<int64_t>(1, *std::max_element(counts.begin(), counts.end()));
    constexpr int kPlotHeight = 140;
    // Spans whole bars instead of the window, so each bar has the same width even if the window
    // starts or ends inside one.
    const TimeAxis axis(start,
                        SaturatingAdd(start, SaturatingMul(static_cast<int64_t>(buckets), step)));
    std::string body = axis.Ticks(kPlotHeight + 8);
    body += "<text x=\"4\" y=\"14\">" + std::to_string(most) + "</text><text x=\"4\" y=\"" +
            std::to_string(kPlotHeight + 8) + "\">0</text>";
    for (size_t b = 0; b < buckets; ++b) {
        if (counts[b] == 0)
            continue;
        const int64_t t = SaturatingAdd(start, SaturatingMul(static_cast<int64_t>(b), step));
        const double x = axis.X(t);
        // The tallest bar gets the full 140 pixels: with a maximum of 50, a count of 25 is 70 high
        // and starts at y = 148 - 70 = 78.
        const double h = static_cast<double>(counts[b]) * kPlotHeight / static_cast<double>(most);
        body +=
            Rect(x + 1, kPlotHeight + 8 - h, axis.X(SaturatingAdd(t, step)) - x - 2, h, "#3b6fd2",
                 ReportCount(KP_TR_N_NOOP("HtmlReport", "%1：%n 次 FPC 循环"), counts[b],
                             {FormatUtcMs(t)}),
                 "bar");
    }
    const std::string per = FpcChartTitle(step);
    return "<p class=\"meta\">" + HtmlEscape(per) + "</p>\n" +
           Svg("fpc-cycles", kPlotHeight + 30, per, body);
}

std::string HtmlReportBuilder::ChannelChart() const {
    std::vector<std::pair<int, int64_t>> bars(m_failingByChannel.begin(), m_failingByChannel.end());
    // The stable sort keeps channels with equal counts in the order the container gives them, so
    // the same data draws the same chart.
    std::stable_sort(bars.begin(), bars.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    if (bars.size() > kMaxChannelBars)
        bars.resize(kMaxChannelBars);
    constexpr int kBar = 16;
    constexpr int kGap = 4;
    // After the sort the first bar is the longest, so this has to be read after it.
    const int64_t most = bars.empty() ? 1 : std::max<int64_t>(bars.front().second, 1);
    std::string body;
    for (size_t i = 0; i < bars.size(); ++i) {
        const int y = static_cast<int>(i) * (kBar + kGap) + 6;
        char label[24];
        std::snprintf(label, sizeof label, "CH%02d", bars[i].first);
        const double w =
            static_cast<double>(bars[i].second) * (kPlotWidth - 60) / static_cast<double>(most);
        body += "<text x=\"4\" y=\"" + std::to_string(y + 12) + "\">" + label + "</text>";
        body += Rect(kLabelWidth, y, w, kBar, "#d23b3b",
                     ReportCount(KP_TR_N_NOOP("HtmlReport", "%1：在 %n 次变为 FAIL 时失败"),
                                 bars[i].second, {label}),
                     "bar");
        body += "<text x=\"" + Num(kLabelWidth + w + 6) + "\" y=\"" + std::to_string(y + 12) +
                "\">" + std::to_string(bars[i].second) + "</text>";
    }
    if (bars.empty())
        body += "<text class=\"empty\" x=\"4\" y=\"20\">" +
                HtmlEscape(ReportText(KP_TR_NOOP("HtmlReport", "此时间内没有记录任何失败通道"))) +
                "</text>";
    // The minimum of 32 keeps the empty chart's message at y = 20 inside the picture.
    const int height = std::max<int>(static_cast<int>(bars.size()) * (kBar + kGap) + 10, 32);
    return Svg("failing-channels", height,
               ReportText(KP_TR_NOOP("HtmlReport", "按次数排列的失败通道")), body);
}

// Writes one row per merged change: a time range where the first and last times differ, and a
// count where it is above 1. Kind, sentence and data come from the history and are escaped here.
std::string HtmlReportBuilder::ChangesTable() const {
    std::string rows;
    for (const Change& c : m_changes) {
        rows += "<tr data-kind=\"" + HtmlEscape(c.kind) + "\"><td class=\"t\">" +
                FormatUtcMs(c.firstMs) +
                (c.lastMs != c.firstMs ? " .. " + FormatUtcMs(c.lastMs) : std::string()) +
                "</td><td>" + (c.page >= 0 ? std::to_string(c.page) : std::string("-")) +
                "</td><td>" + HtmlEscape(c.sentence) +
                (c.repeats > 1 ? " <b class=\"repeats\">× " + std::to_string(c.repeats) + "</b>"
                               : std::string()) +
                (c.data.empty() ? std::string() : " <code>" + HtmlEscape(c.data) + "</code>") +
                "</td></tr>\n";
    }
    if (m_changesLeftOut > 0)
        rows += "<tr><td colspan=\"3\" class=\"empty\">" +
                HtmlEscape(
                    ReportCount(KP_TR_N_NOOP("HtmlReport", "此时间内另有 %n 项变更未在此列出"
                                                           "（kelvaneplus-cli history 列出全部）"),
                                static_cast<int64_t>(m_changesLeftOut))) +
                "</td></tr>\n";
    if (rows.empty())
        return "<p class=\"empty\">" +
               HtmlEscape(ReportText(KP_TR_NOOP("HtmlReport", "此时间内没有记录任何变更。"))) +
               "</p>\n";
    return "<table id=\"changes\"><tr>" +
           HeaderCells({KP_TR_NOOP("HtmlReport", "时间 (UTC)"), KP_TR_NOOP("HtmlReport", "页"),
                        KP_TR_NOOP("HtmlReport", "变更内容")}) +
           "</tr>\n" + rows + "</table>\n";
}

// Assembles the page from the state gathered so far. The yield rows come from the caller, and both
// the timeline and the yield table use them, so they should cover the same window as the events.
std::string HtmlReportBuilder::Build(const std::vector<YieldRow>& yield) const {
    // Joined unescaped, because it is passed on as an argument for other texts; the title and the
    // heading escape the finished text once.
    std::string stationText;
    for (const std::string& s : m_stations)
        stationText += (stationText.empty() ? "" : ", ") + s;
    if (m_stationsLeftOut > 0)
        stationText = ReportText(KP_TR_NOOP("HtmlReport", "%1 等"), {stationText});
    // The page's language is the one its texts come in: the catalogue says it beside them.
    //: The page's language tag (BCP 47), the language of these translations.
    const std::string language = ReportText(KP_TR_NOOP("HtmlReport", "zh-CN"));
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"" + HtmlEscape(language) +
        "\">\n<head>\n<meta charset=\"utf-8\">\n"
        // Nothing from outside the page, and no script, whatever the history holds.
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "style-src 'unsafe-inline'\">\n"
        "<title>" +
        HtmlEscape(ReportText(KP_TR_NOOP("HtmlReport", "工位历史记录 %1"), {stationText})) +
        "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
    html +=
        "<h1>" +
        HtmlEscape(stationText.empty()
                       ? ReportText(KP_TR_NOOP("HtmlReport", "工位历史记录"))
                       : ReportText(KP_TR_NOOP("HtmlReport", "工位历史记录：%1"), {stationText})) +
        "</h1>\n";
    html += "<p class=\"meta\">" +
            HtmlEscape(ReportCount(
                KP_TR_N_NOOP("HtmlReport", "%1 .. %2 (UTC)，%n 个事件，来自 %3；生成于 %4"),
                static_cast<int64_t>(std::min<size_t>(m_eventCount, INT64_MAX)),
                {FormatUtcMs(m_fromMs), FormatUtcMs(m_toMs), m_historyPath,
                 FormatUtcMs(m_generatedMs)})) +
            "</p>\n";
    const auto heading = [](const char* source) {
        return "<h2>" + HtmlEscape(ReportText(source)) + "</h2>\n";
    };
    html += heading(KP_TR_NOOP("HtmlReport", "各页判定时间线")) + Timeline(yield);
    html += heading(KP_TR_NOOP("HtmlReport", "FPC 循环")) + FpcChart();
    html += heading(KP_TR_NOOP("HtmlReport", "按次数排列的失败通道")) + "<p class=\"meta\">" +
            HtmlEscape(ReportText(
                KP_TR_NOOP("HtmlReport", "每个通道在变为 FAIL 时位列失败通道中的次数。"))) +
            "</p>\n" + ChannelChart();
    html += heading(KP_TR_NOOP("HtmlReport", "各页良率")) + YieldTable(yield);
    // The section is left out when there is nothing in it. The string goes in as markup, so its
    // text must already be escaped.
    if (!m_unitsHtml.empty())
        html += heading(KP_TR_NOOP("HtmlReport", "单元")) + m_unitsHtml;
    html += heading(KP_TR_NOOP("HtmlReport", "变更")) + ChangesTable();
    return html + "</body>\n</html>\n";
}

} // namespace kp
