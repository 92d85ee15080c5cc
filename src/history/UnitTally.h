#pragma once

// Unit records read back from a history (only unit_result events: each holds its whole
// record), and the unit yield worked out from them: units tested, first-pass and final yield,
// retests, and the outcomes apart, per page and period and over all pages.

#include "history/HistoryReader.h"
#include "history/UnitRecord.h"
#include "history/YieldTally.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kp {

inline constexpr const char* kUnitResultKind = "unit_result";

// The records a reader selects: by the result's time (its end), page and serial.
struct UnitQuery {
    std::optional<int64_t> sinceMs; // inclusive
    std::optional<int64_t> untilMs; // exclusive
    std::optional<int> page;
    std::optional<std::string> serial;
};

// The record of a stored unit_result event, with the event's station and seq; nullopt when
// its data is no record.
std::optional<UnitRecord> UnitRecordOf(const HistoryRow& event);

// Every record the query selects, in the order the history holds them (by end time).
// unreadable counts the unit_result events whose data is no record. false with error when
// the history cannot be read.
bool ForEachUnitRecord(HistorySource& source, const UnitQuery& query,
                       const std::function<void(const UnitRecord&)>& each, size_t& unreadable,
                       std::string& error);

// A time as every unit export writes it: UTC, always with milliseconds,
// "2027-01-02T07:43:08.123Z".
std::string FormatUnitTime(int64_t timeMs);

struct UnitFigures {
    int64_t units = 0; // distinct serials
    int64_t records = 0;
    int64_t firstPass = 0; // serials whose first record is PASS
    int64_t finalPass = 0; // serials whose last record is PASS
    int64_t retests = 0;   // records beyond each serial's first
    int64_t pass = 0;
    int64_t fail = 0;
    int64_t error = 0;
    int64_t aborted = 0;
};

// Percent of the units, none without units.
std::optional<double> YieldPercent(int64_t count, int64_t units);

struct UnitYieldRow {
    int64_t periodStartMs = 0;
    int64_t periodEndMs = 0;
    int page = -1;      // the page; total rows: -1
    bool total = false; // every page of the period together
    UnitFigures figures;
};

// Distinct (period, scope, serial) entries a tally keeps; past them it stops and says so.
inline constexpr size_t kMaxUnitTallySerials = 1000000;

// The tally over records given in time order. A serial's first and last record are its first
// and last in the period (and, per page, on that page): a retest in a later period counts as
// that period's first record of the serial.
class UnitTally {
public:
    UnitTally(const YieldRange& range, YieldPeriod by);
    // A stored event: a unit_result of the range and page is tallied (true, its record into
    // tallied when given), anything else ignored.
    bool Event(const HistoryRow& event, UnitRecord* tallied = nullptr);
    bool Add(const UnitRecord& record, int64_t timeMs);
    // By period, then page, each period's total after its pages (only where records were).
    std::vector<UnitYieldRow> Rows() const;
    // Over the whole range and every page (for a report).
    const UnitFigures& Overall() const { return m_overall.figures; }
    // Per channel: the distinct units (serials) with a record failing it, and such records.
    struct ChannelFailures {
        int64_t units = 0;
        int64_t records = 0;
    };
    const std::array<ChannelFailures, kUnitChannels>& Channels() const { return m_channels; }
    size_t Unreadable() const { return m_unreadable; }
    bool TooMany() const { return m_tooMany; }

private:
    struct Scope {
        UnitFigures figures;
        std::unordered_map<std::string, std::pair<UnitOutcome, UnitOutcome>> serials;
    };
    void Count(Scope& scope, const UnitRecord& record);

    YieldRange m_range;
    YieldPeriod m_by;
    std::map<std::pair<int64_t, int>, Scope> m_pages; // (period start, page); page -1: total
    Scope m_overall;
    std::array<ChannelFailures, kUnitChannels> m_channels{};
    std::array<std::unordered_set<std::string>, kUnitChannels> m_channelSerials;
    size_t m_entries = 0;
    size_t m_unreadable = 0;
    bool m_tooMany = false;
};

} // namespace kp
