#pragma once

// Reading a station's history file: the events a query selects, and UTC times as text.
// Opens the file read-only and never changes it, so it can run beside a recording station.
// The file is outside input: only a real table `events` of the recorder's columns is read,
// with SQLite's defensive mode on and its schema untrusted, and no value longer than
// kMaxHistoryValueBytes is taken in (its row is left out and counted).

#include "common/Limits.h"
#include "history/SqliteStore.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kp {

// The longest text or blob a reader takes from a history file.
inline constexpr int kMaxHistoryValueBytes = 1 << 20;
// A page column that is no int (or a negative number) reads as this, never as a page or -1.
inline constexpr int kNoSuchPage = -2147483647 - 1;
// Times the tallies work with: about ±2^62 ms (±146 million years), so that the difference
// of any two fits int64 and a period bound beside one does too.
inline constexpr int64_t kEarliestMs = -(int64_t{1} << 62);
inline constexpr int64_t kLatestMs = (int64_t{1} << 62) - 1;

// Arithmetic on times and counts from a file: at the ends of int64 it stays there.
inline int64_t SaturatingAdd(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b < 0 ? INT64_MIN : INT64_MAX;
    return sum;
}
inline int64_t SaturatingSub(int64_t a, int64_t b) {
    int64_t difference = 0;
    if (__builtin_sub_overflow(a, b, &difference))
        return b > 0 ? INT64_MIN : INT64_MAX;
    return difference;
}

inline int64_t SaturatingMul(int64_t a, int64_t b) {
    int64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product))
        return (a < 0) != (b < 0) ? INT64_MIN : INT64_MAX;
    return product;
}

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

// The kinds after which no page's verdict still holds (SQL list).
inline constexpr const char* kResetKinds = "('board_attached', 'board_detached', 'board_flap', "
                                           "'station_started', 'station_stopped')";
bool IsResetKind(const std::string& kind);

// A start or stop of the station as a reader needs it.
struct RunMark {
    int64_t timeMs = 0;
    bool stopped = false; // station_stopped; else station_started
};

// Where the reading commands take the history from: a station's file, or a plant's database.
class HistorySource {
public:
    virtual ~HistorySource() = default;
    // The events the filter selects, one at a time in time order (then station, seq).
    virtual bool ForEachEvent(const HistoryFilter& filter,
                              const std::function<void(const HistoryRow&)>& each,
                              std::string& error) = 0;
    // The last verdict (or flap summary) of each page before timeMs, so a timeline starts in
    // the state the pages were in; one event per page (the file's reader: of pages 0..99, and
    // without station, version or data, which the state does not need).
    virtual bool VerdictsBefore(int64_t timeMs, std::optional<int> page,
                                std::vector<HistoryRow>& events, std::string& error) = 0;
    // Rows of the source left out because a value was longer than kMaxHistoryValueBytes.
    virtual size_t LeftOutRows() const { return 0; }
    // Every failing channel of the verdict changes to FAIL the filter selects.
    virtual bool ForEachFailingChannel(const HistoryFilter& filter,
                                       const std::function<void(const StoredFailingChannel&)>& each,
                                       std::string& error) = 0;
    // Time of the latest event before timeMs that ends every page's state: a board attached,
    // detached or flapping (kResetKinds), the station started or stopped.
    virtual std::optional<int64_t> LastResetBefore(int64_t timeMs) = 0;
    // The latest station_started or station_stopped before timeMs: whether the station was
    // running or off then (none: the history does not say).
    virtual std::optional<RunMark> LastRunMarkBefore(int64_t timeMs) = 0;
    // Time of the earliest and latest event, none when the history is empty.
    virtual std::optional<std::pair<int64_t, int64_t>> TimeSpan() = 0;
};

class HistoryReader : public HistorySource {
public:
    HistoryReader() = default;
    ~HistoryReader() override;
    HistoryReader(const HistoryReader&) = delete;
    HistoryReader& operator=(const HistoryReader&) = delete;

    // false with a message when the file is missing, unreadable or no history file (no
    // table `events` of the recorder's columns: a view or virtual table is none).
    bool Open(const std::string& path, std::string& error);

    // The events the filter selects, all at once.
    bool Events(const HistoryFilter& filter, std::vector<HistoryRow>& events, std::string& error);
    bool ForEachEvent(const HistoryFilter& filter,
                      const std::function<void(const HistoryRow&)>& each,
                      std::string& error) override;
    bool VerdictsBefore(int64_t timeMs, std::optional<int> page, std::vector<HistoryRow>& events,
                        std::string& error) override;
    // The failing channels, all at once.
    bool FailingChannels(const HistoryFilter& filter, std::vector<StoredFailingChannel>& channels,
                         std::string& error);
    bool ForEachFailingChannel(const HistoryFilter& filter,
                               const std::function<void(const StoredFailingChannel&)>& each,
                               std::string& error) override;
    std::optional<int64_t> LastResetBefore(int64_t timeMs) override;
    std::optional<RunMark> LastRunMarkBefore(int64_t timeMs) override;
    std::optional<std::pair<int64_t, int64_t>> TimeSpan() override;
    size_t LeftOutRows() const override { return m_tooLong.size(); }
    // The newest rows of one kind, newest first, at most limit: each row's station and either
    // its data (field empty) or one field of it (a JSON path such as "$.unit"; NULL, read as
    // "", where the data is no JSON). A value over the bound ends the reading with an error.
    bool NewestOfKind(const std::string& kind, const std::string& field, size_t limit,
                      const std::function<void(const std::string& station,
                                               const std::string& value)>& each,
                      std::string& error);

    class Query; // a prepared statement of the file's, for the reading code in the .cpp

private:
    // Steps the rows of select (whose first two columns are time_ms and rowid) in (time_ms,
    // rowid) order; a row with a value too long is left out and the rest read on.
    bool ForEachRow(const std::string& select, const std::string& where,
                    const HistoryFilter& filter, const std::function<void(Query&)>& each,
                    std::string& error);

    ::sqlite3* m_db = nullptr;
    std::set<int64_t> m_tooLong; // rowids
};

// A plant's PostgreSQL (libpq's conventions for the password) read for one station's events;
// nullptr with error set when it cannot be reached, or in a build without PostgreSQL.
std::unique_ptr<HistorySource> OpenPlantHistory(const std::string& conninfo,
                                                const std::string& station, std::string& error);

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
