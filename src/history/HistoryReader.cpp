#include "history/HistoryReader.h"

#include "history/HistoryEvent.h"

#include <sqlite3.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <system_error>

namespace kp {

namespace {

constexpr int64_t kMsPerDay = 86400000;

// A prepared statement finalised on every path out.
class Query {
public:
    Query(sqlite3* db, const std::string& sql) {
        m_rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &m_stmt, nullptr);
    }
    ~Query() { sqlite3_finalize(m_stmt); }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    bool Ok() const { return m_rc == SQLITE_OK; }
    sqlite3_stmt* operator*() const { return m_stmt; }
    std::string Text(int column) const {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        return t ? std::string(t, static_cast<size_t>(sqlite3_column_bytes(m_stmt, column)))
                 : std::string();
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
    int m_rc;
};

// The filter as a WHERE clause over bound parameters ?1..?4 (a missing one is NULL).
const char* const kFilterWhere =
    "(?1 IS NULL OR time_ms >= ?1) AND (?2 IS NULL OR time_ms < ?2) "
    "AND (?3 IS NULL OR page = ?3) AND (?4 IS NULL OR kind = ?4) AND (?5 = 0 OR kind <> 'trend')";

void BindFilter(sqlite3_stmt* stmt, const HistoryFilter& filter) {
    if (filter.sinceMs)
        sqlite3_bind_int64(stmt, 1, *filter.sinceMs);
    if (filter.untilMs)
        sqlite3_bind_int64(stmt, 2, *filter.untilMs);
    if (filter.page)
        sqlite3_bind_int(stmt, 3, *filter.page);
    if (filter.kind)
        sqlite3_bind_text(stmt, 4, filter.kind->data(), static_cast<int>(filter.kind->size()),
                          SQLITE_TRANSIENT);
    sqlite3_bind_int(stmt, 5, filter.skipTrend ? 1 : 0);
    sqlite3_bind_int(stmt, 6, filter.verdictData ? 1 : 0);
}

// The data fields the yield reads, taken out by SQLite only from well-formed data.
#define KP_HISTORY_DATA_COLUMNS                                                                    \
    "CASE WHEN json_valid(data) THEN json_extract(data, '$.from') END, "                           \
    "CASE WHEN json_valid(data) THEN json_extract(data, '$.first_ms') END, "                       \
    "CASE WHEN json_valid(data) THEN json_extract(data, '$.first') END, "                          \
    "CASE WHEN json_valid(data) THEN json_extract(data, '$.count') END"

const char* const kEventColumns =
    "SELECT station, seq, time_ms, version, kind, coalesce(page, -1), coalesce(verdict, ''), "
    "CASE WHEN ?6 = 0 AND kind IN ('verdict', 'verdict_flap', 'fpc_cycle') THEN '{}' "
    "WHEN json_valid(data) THEN json(data) ELSE data END, "
    "json_valid(data), " KP_HISTORY_DATA_COLUMNS " FROM events";

HistoryRow ReadEvent(const Query& q) {
    HistoryRow e;
    e.station = q.Text(0);
    e.seq = sqlite3_column_int64(*q, 1);
    e.timeMs = sqlite3_column_int64(*q, 2);
    e.version = q.Text(3);
    e.kind = q.Text(4);
    e.page = sqlite3_column_int(*q, 5);
    e.verdict = q.Text(6);
    e.data = q.Text(7);
    e.dataValid = sqlite3_column_int(*q, 8) != 0;
    if (sqlite3_column_type(*q, 9) == SQLITE_TEXT)
        e.from = q.Text(9);
    if (sqlite3_column_type(*q, 10) == SQLITE_INTEGER)
        e.firstMs = sqlite3_column_int64(*q, 10);
    if (sqlite3_column_type(*q, 11) == SQLITE_TEXT)
        e.first = q.Text(11);
    if (sqlite3_column_type(*q, 12) == SQLITE_INTEGER)
        e.count = sqlite3_column_int64(*q, 12);
    return e;
}

bool StepAll(sqlite3* db, Query& q, const std::function<void()>& row, std::string& error) {
    if (!q.Ok()) {
        error = std::string("cannot read the history: ") + sqlite3_errmsg(db);
        return false;
    }
    int rc;
    while ((rc = sqlite3_step(*q)) == SQLITE_ROW)
        row();
    if (rc != SQLITE_DONE) {
        error = std::string("cannot read the history: ") + sqlite3_errmsg(db);
        return false;
    }
    return true;
}

int64_t FloorDiv(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// Reads exactly n digits at text[pos]; advances pos.
std::optional<int> Digits(const std::string& text, size_t& pos, size_t n) {
    if (pos + n > text.size())
        return std::nullopt;
    int value = 0;
    for (size_t i = 0; i < n; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    pos += n;
    return value;
}

bool Expect(const std::string& text, size_t& pos, char c) {
    if (pos < text.size() && text[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

unsigned DaysInMonth(int64_t year, unsigned month) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

std::optional<int64_t> ParseRelative(const std::string& text, int64_t nowMs) {
    if (text.size() < 3 || text[0] != '-')
        return std::nullopt;
    int64_t n = 0;
    size_t i = 1;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        n = n * 10 + (text[i] - '0');
        if (n > 1000000000)
            return std::nullopt;
    }
    if (i == 1 || i + 1 != text.size())
        return std::nullopt;
    int64_t unit = 0;
    switch (text[i]) {
    case 's':
        unit = 1000;
        break;
    case 'm':
        unit = 60000;
        break;
    case 'h':
        unit = 3600000;
        break;
    case 'd':
        unit = kMsPerDay;
        break;
    default:
        return std::nullopt;
    }
    return nowMs - n * unit;
}

} // namespace

HistoryReader::~HistoryReader() {
    sqlite3_close_v2(m_db);
}

bool HistoryReader::Open(const std::string& path, std::string& error) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = "no history file at " + path;
        return false;
    }
    // Read-only: a reader never creates, migrates or repairs the station's file.
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        error = "cannot open " + path + ": " + sqlite3_errmsg(m_db);
        return false;
    }
    sqlite3_busy_timeout(m_db, 5000);
    Query check(m_db, "SELECT 1 FROM events LIMIT 0");
    if (!check.Ok()) {
        error = path + " is no station history: " + sqlite3_errmsg(m_db);
        return false;
    }
    return true;
}

bool HistoryReader::Events(const HistoryFilter& filter, std::vector<HistoryRow>& events,
                           std::string& error) {
    return ForEachEvent(
        filter, [&](const HistoryRow& e) { events.push_back(e); }, error);
}

bool HistoryReader::ForEachEvent(const HistoryFilter& filter,
                                 const std::function<void(const HistoryRow&)>& each,
                                 std::string& error) {
    Query q(m_db, std::string(kEventColumns) + " WHERE " + kFilterWhere +
                      " ORDER BY time_ms, station, seq");
    if (q.Ok())
        BindFilter(*q, filter);
    return StepAll(
        m_db, q, [&] { each(ReadEvent(q)); }, error);
}

bool HistoryReader::VerdictsBefore(int64_t timeMs, std::optional<int> page,
                                   std::vector<HistoryRow>& events, std::string& error) {
    // SQLite takes the bare columns from the row holding max(): the latest one per page.
    Query q(m_db, "SELECT station, seq, max(time_ms), version, kind, page, verdict, "
                  "CASE WHEN json_valid(data) THEN json(data) ELSE data END, "
                  "json_valid(data), " KP_HISTORY_DATA_COLUMNS
                  " FROM events WHERE kind IN ('verdict', 'verdict_flap') AND "
                  "page IS NOT NULL AND time_ms < ?1 AND (?2 IS NULL OR page = ?2) GROUP BY page "
                  "ORDER BY page");
    if (q.Ok()) {
        sqlite3_bind_int64(*q, 1, timeMs);
        if (page)
            sqlite3_bind_int(*q, 2, *page);
    }
    return StepAll(
        m_db, q, [&] { events.push_back(ReadEvent(q)); }, error);
}

bool HistoryReader::FailingChannels(const HistoryFilter& filter,
                                    std::vector<StoredFailingChannel>& channels,
                                    std::string& error) {
    return ForEachFailingChannel(
        filter, [&](const StoredFailingChannel& f) { channels.push_back(f); }, error);
}

bool HistoryReader::ForEachFailingChannel(
    const HistoryFilter& filter, const std::function<void(const StoredFailingChannel&)>& each,
    std::string& error) {
    // Only well-formed data is looked into; anything else has no channels to count.
    Query q(m_db, std::string("SELECT coalesce(page, -1), time_ms, "
                              "json_extract(f.value, '$.channel') FROM events, "
                              "json_each(CASE WHEN json_valid(data) THEN data ELSE '{}' END, "
                              "'$.failing') AS f WHERE kind = 'verdict' AND verdict = 'FAIL' "
                              "AND f.type = 'object' AND "
                              "typeof(json_extract(f.value, '$.channel')) = 'integer' AND ") +
                      kFilterWhere + " ORDER BY time_ms, seq");
    if (q.Ok())
        BindFilter(*q, filter);
    return StepAll(
        m_db, q,
        [&] {
            each({sqlite3_column_int(*q, 0), sqlite3_column_int64(*q, 1),
                  sqlite3_column_int(*q, 2)});
        },
        error);
}

std::optional<int64_t> HistoryReader::LastBoardChangeBefore(int64_t timeMs) {
    Query q(m_db, "SELECT max(time_ms) FROM events WHERE kind IN ('board_attached', "
                  "'board_detached') AND time_ms < ?1");
    if (!q.Ok())
        return std::nullopt;
    sqlite3_bind_int64(*q, 1, timeMs);
    if (sqlite3_step(*q) != SQLITE_ROW || sqlite3_column_type(*q, 0) == SQLITE_NULL)
        return std::nullopt;
    return sqlite3_column_int64(*q, 0);
}

std::optional<std::pair<int64_t, int64_t>> HistoryReader::TimeSpan() {
    Query q(m_db, "SELECT min(time_ms), max(time_ms) FROM events");
    if (!q.Ok() || sqlite3_step(*q) != SQLITE_ROW || sqlite3_column_type(*q, 0) == SQLITE_NULL)
        return std::nullopt;
    return std::make_pair(sqlite3_column_int64(*q, 0), sqlite3_column_int64(*q, 1));
}

const std::vector<std::string>& HistoryKindNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (int k = 0; k <= static_cast<int>(EventKind::EventsLost); ++k)
            all.emplace_back(EventKindName(static_cast<EventKind>(k)));
        return all;
    }();
    return names;
}

int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
    year -= month <= 2 ? 1 : 0;
    const int64_t era = FloorDiv(year, 400);
    const auto yoe = static_cast<unsigned>(year - era * 400);
    const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day) {
    days += 719468;
    const int64_t era = FloorDiv(days, 146097);
    const auto doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
}

std::string FormatUtcMs(int64_t timeMs) {
    const int64_t days = FloorDiv(timeMs, kMsPerDay);
    const int64_t msOfDay = timeMs - days * kMsPerDay;
    int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    CivilFromDays(days, year, month, day);
    const auto seconds = static_cast<int>(msOfDay / 1000);
    const auto ms = static_cast<int>(msOfDay % 1000);
    char text[48];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02d:%02d:%02d",
                  static_cast<long long>(year), month, day, seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    std::string out = text;
    if (ms != 0) {
        std::snprintf(text, sizeof text, ".%03d", ms);
        out += text;
    }
    return out + "Z";
}

std::optional<int64_t> ParseUtcTime(const std::string& text, int64_t nowMs) {
    if (text == "now")
        return nowMs;
    if (!text.empty() && text[0] == '-')
        return ParseRelative(text, nowMs);
    size_t pos = 0;
    const auto year = Digits(text, pos, 4);
    if (!year || !Expect(text, pos, '-'))
        return std::nullopt;
    const auto month = Digits(text, pos, 2);
    if (!month || *month < 1 || *month > 12 || !Expect(text, pos, '-'))
        return std::nullopt;
    const auto day = Digits(text, pos, 2);
    if (!day || *day < 1 || static_cast<unsigned>(*day) > DaysInMonth(*year, *month))
        return std::nullopt;
    int64_t ms = DaysFromCivil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)) *
                 kMsPerDay;
    if (pos < text.size() && (text[pos] == 'T' || text[pos] == ' ')) {
        ++pos;
        const auto hour = Digits(text, pos, 2);
        if (!hour || *hour > 23 || !Expect(text, pos, ':'))
            return std::nullopt;
        const auto minute = Digits(text, pos, 2);
        if (!minute || *minute > 59)
            return std::nullopt;
        ms += (*hour * 3600 + *minute * 60) * int64_t{1000};
        if (Expect(text, pos, ':')) {
            const auto second = Digits(text, pos, 2);
            if (!second || *second > 59)
                return std::nullopt;
            ms += *second * int64_t{1000};
            if (Expect(text, pos, '.')) {
                // Beyond milliseconds the digits are read and dropped.
                int scale = 100;
                const size_t start = pos;
                for (; pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]));
                     ++pos, scale /= 10)
                    ms += scale > 0 ? (text[pos] - '0') * scale : 0;
                if (pos == start)
                    return std::nullopt;
            }
        }
    }
    Expect(text, pos, 'Z');
    if (pos != text.size())
        return std::nullopt;
    return ms;
}

} // namespace kp
