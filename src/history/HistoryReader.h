#pragma once

// Reading a station's history file: the events a query selects, and UTC times as text.
// Opens the file read-only and never changes it, so it can run beside a recording station.

#include "history/SqliteStore.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kp {

struct HistoryFilter {
    std::optional<int64_t> sinceMs; // from this time on (inclusive)
    std::optional<int64_t> untilMs; // before this time (exclusive)
    std::optional<int> page;
    std::optional<std::string> kind;
    bool skipTrend = false; // leave the per-second trend out (the bulk of a file that has it)
    // false: verdict, flap and FPC events come with data "{}" (HistoryRow keeps what the
    // yield takes from it), so a long history fits in memory.
    bool verdictData = true;
};

// A stored event as read back, with what the yield needs out of its data.
struct HistoryRow : StoredEvent {
    bool dataValid = false; // data is well-formed JSON (then minified), else as stored
    // verdict and verdict_flap: data.from; verdict_flap also data.first_ms, data.first and
    // data.count.
    std::string from;
    std::optional<int64_t> firstMs;
    std::string first;
    std::optional<int64_t> count;
};

// A verdict change to FAIL's channel, as stored in its data.
struct StoredFailingChannel {
    int page = -1;
    int64_t timeMs = 0;
    int channel = 0;
};

class HistoryReader {
public:
    HistoryReader() = default;
    ~HistoryReader();
    HistoryReader(const HistoryReader&) = delete;
    HistoryReader& operator=(const HistoryReader&) = delete;

    // false with a message when the file is missing, unreadable or no history file.
    bool Open(const std::string& path, std::string& error);

    // The events the filter selects, in time order (then station and seq).
    bool Events(const HistoryFilter& filter, std::vector<HistoryRow>& events, std::string& error);
    // The same one at a time, for output that need not hold them all.
    bool ForEachEvent(const HistoryFilter& filter,
                      const std::function<void(const HistoryRow&)>& each, std::string& error);
    // The last verdict (or flap summary) of each page before timeMs, so a timeline starts in
    // the state the pages were in; one event per page.
    bool VerdictsBefore(int64_t timeMs, std::optional<int> page, std::vector<HistoryRow>& events,
                        std::string& error);
    // Every failing channel of the verdict changes to FAIL the filter selects.
    bool FailingChannels(const HistoryFilter& filter, std::vector<StoredFailingChannel>& channels,
                         std::string& error);
    bool ForEachFailingChannel(const HistoryFilter& filter,
                               const std::function<void(const StoredFailingChannel&)>& each,
                               std::string& error);
    // Time of the latest board attached or detached before timeMs.
    std::optional<int64_t> LastBoardChangeBefore(int64_t timeMs);
    // Time of the earliest and latest event, none when the history is empty.
    std::optional<std::pair<int64_t, int64_t>> TimeSpan();

private:
    ::sqlite3* m_db = nullptr;
};

// The kinds the recorder stores, for checking --kind.
const std::vector<std::string>& HistoryKindNames();

// "2026-12-14T09:30:00.250Z" (milliseconds only when not zero).
std::string FormatUtcMs(int64_t timeMs);
// ISO 8601 in UTC: YYYY-MM-DD, YYYY-MM-DDTHH:MM, ...:SS, ...:SS.sss, each with an optional
// trailing Z ("T" may be a blank); or relative to nowMs: -90s, -30m, -2h, -7d; or "now".
std::optional<int64_t> ParseUtcTime(const std::string& text, int64_t nowMs);
// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day);
void CivilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day);

} // namespace kp
