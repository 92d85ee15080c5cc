#pragma once

// The history as one self-contained HTML page: charts drawn as inline SVG, no script and no
// outside resource (its content security policy forbids both). Every text from the history
// file is HTML-escaped.

#include "common/Text.h"
#include "history/HistoryReader.h"
#include "history/YieldTally.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kp {

// Collects what the page shows while the history streams past, so a long history need not be
// held: the events (counted, up to kMaxStations stations named, FPC cycles per bar of the chart,
// the changes up to kMaxChanges with kMaxChangeBytes of their data each), the verdict segments
// (reduced to what each pixel column of the timeline shows) and the failing channels (counted).
// What it keeps depends on the chart's width and these bounds, never on the length of the range.
class HtmlReportBuilder {
public:
    static constexpr size_t kMaxChanges = 1000;
    static constexpr size_t kMaxChangeBytes = 2048;
    static constexpr size_t kMaxStations = 8;

    HtmlReportBuilder(std::string historyPath, int64_t fromMs, int64_t toMs, int64_t generatedMs);

    // Whether the station was running or off when the range begins
    // (HistorySource::LastRunMarkBefore); before the first event.
    void RunBefore(std::optional<RunMark> mark);
    // The range's events in time order.
    void Event(const HistoryRow& e);
    void Segment(const VerdictSegment& s);
    void Failing(const StoredFailingChannel& f);
    size_t EventCount() const { return m_eventCount; }
    // The units section's content (UnitReport), shown when not empty.
    void Units(std::string html) { m_unitsHtml = std::move(html); }
    // yield: over the whole range.
    std::string Build(const std::vector<YieldRow>& yield) const;

    // What one pixel column of a page's timeline shows: the worst verdict in it, and the time
    // the segments of that verdict in it cover.
    struct Column {
        std::string verdict; // empty: nothing
        int64_t startMs = 0;
        int64_t endMs = 0;
        std::string why; // a gap's: why the station stopped, empty when not one reason
    };

private:
    std::string Timeline(const std::vector<YieldRow>& yield) const;
    void AddGap(const char* kind, int64_t fromMs, int64_t toMs, const std::string& why);
    std::string FpcChart() const;
    std::string ChannelChart() const;
    std::string ChangesTable() const;

    std::string m_historyPath;
    int64_t m_fromMs;
    int64_t m_toMs;
    int64_t m_generatedMs;
    size_t m_eventCount = 0;
    std::set<std::string> m_stations;
    size_t m_stationsLeftOut = 0;
    int64_t m_fpcStepMs;
    int64_t m_fpcStartMs;
    std::vector<int64_t> m_fpcCounts;
    std::map<int, std::vector<Column>> m_timeline;
    // The station's gaps as the timeline draws them: "OFF" from a stop to the next start,
    // "UNRECORDED" from the last event of a run that ended without its stop to the next start.
    std::vector<Column> m_gaps;
    enum class Run { Unknown, Running, Off } m_run = Run::Unknown;
    int64_t m_offSinceMs = 0;
    std::string m_offWhy;
    std::optional<int64_t> m_lastEventMs;
    std::map<int, int64_t> m_failingByChannel;
    // A row of the change table: one change, or its identical repeats in a row.
    struct Change {
        int64_t firstMs = 0;
        int64_t lastMs = 0;
        std::string kind;
        int page = -1;
        std::string sentence; // as ChangeSentence says it, not escaped
        int64_t repeats = 1;  // the actions the row stands for (ChangeActions, summed)
        std::string data;     // a kind without words: its data, cut to kMaxChangeBytes
    };
    std::vector<Change> m_changes;
    size_t m_changesLeftOut = 0;
    std::string m_unitsHtml;
};

} // namespace kp
