/*
 * Reads a station's history file through a read-only SQLite connection, and converts between
 * millisecond times and UTC text. Open has to succeed first: it restricts the connection and
 * checks that the file holds a plain events table. The filtered readers share one path:
 * FilterWhere and BindFilter turn a HistoryFilter into numbered SQL parameters, and ForEachRow
 * steps through the rows in time order, hands them to a callback and leaves out rows with a value
 * over the size limit, noting them in m_tooLong. The other queries fetch single answers or short
 * lists and do not skip such rows.
 */
#include "history/HistoryReader.h"

#include "history/HistoryEvent.h"

#include <sqlite3.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <system_error>

namespace kp {

// A prepared statement finalised on every path out.
class HistoryReader::Query {
public:
    // When preparing fails m_stmt stays null, which sqlite3_finalize accepts; Ok has to be checked
    // before the statement is bound or stepped.
    Query(sqlite3* db, const std::string& sql) {
        m_rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &m_stmt, nullptr);
    }
    ~Query() { sqlite3_finalize(m_stmt); }
    // A copy would finalise the same statement a second time.
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    bool Ok() const { return m_rc == SQLITE_OK; }
    sqlite3_stmt* operator*() const { return m_stmt; }
    std::string Text(int column) const {
        // The text is fetched before its length: this call may convert the value to UTF-8, and
        // sqlite3_column_bytes then gives the length of the converted text. NULL comes back as an
        // empty string.
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        return t ? std::string(t, static_cast<size_t>(sqlite3_column_bytes(m_stmt, column)))
                 : std::string();
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
    int m_rc;
};

namespace {

using Query = HistoryReader::Query;

constexpr int64_t kMsPerDay = 86400000;

// Only integer times (a REAL in range too) are events: a text or blob would sort after every
// number and break the time order; this also leaves the index on time_ms usable.
const char* const kIsTime = "time_ms BETWEEN -9223372036854775808 AND 9223372036854775807";

// The filter as a WHERE clause over bound parameters ?1..?5 (those not given are not bound).
std::string FilterWhere(const HistoryFilter& filter, bool withKind) {
    // The parameter numbers are fixed whichever conditions are present, so BindFilter can bind by
    // number without knowing the clause. The start is inclusive and the end exclusive: two ranges
    // that meet at 5000 count an event at 5000 once, in the later one.
    std::string where = kIsTime;
    if (filter.sinceMs)
        where += " AND time_ms >= ?1";
    if (filter.untilMs)
        where += " AND time_ms < ?2";
    if (filter.page)
        where += " AND page = ?3";
    if (withKind && filter.kind)
        where += " AND kind = ?4";
    if (withKind && filter.skipTrend)
        where += " AND kind <> 'trend'";
    return where;
}

// Must follow the same numbers as FilterWhere. Binding a number beyond those a statement has only
// returns an error, ignored here, so the same function serves statements that leave out the kind
// or the ?5 switch.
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
    // Bound on every call: with ?5 left NULL the comparison with 0 in kEventColumns would not
    // hold, and the verdict data would be read although nobody asked for it.
    sqlite3_bind_int(stmt, 5, filter.verdictData ? 1 : 0);
}

// The data fields the yield reads, taken out by SQLite only from well-formed data.
#define KP_HISTORY_DATA_COLUMNS                                                                    \
    "CASE WHEN json_valid(data) THEN json_extract(data, '$.from') END, "                           \
    "CASE WHEN json_valid(data) THEN json_extract(data, '$.first_ms') END, "                       \
    "CASE WHEN json_valid(data) THEN json_extract(data, '$.first') END, "                          \
    "CASE WHEN json_valid(data) THEN json_extract(data, '$.count') END"

// time_ms and rowid first: the order the rows are read in, and where to go on after a row
// left out.
const char* const kEventColumns =
    "SELECT time_ms, rowid, station, seq, time_ms, version, kind, page, coalesce(verdict, ''), "
    "CASE WHEN ?5 = 0 AND kind IN ('verdict', 'verdict_flap', 'fpc_cycle') THEN '{}' "
    "WHEN json_valid(data) THEN json(data) ELSE data END, "
    "json_valid(data), " KP_HISTORY_DATA_COLUMNS " FROM events";
// The two columns before this one belong to ForEachRow; ReadEvent starts after them.
// VerdictsBefore selects without them and reads from 0.
constexpr int kFirstEventColumn = 2;

// A page as stored: NULL is none (-1), a number outside int or below 0 no page there can be.
int PageOf(sqlite3_stmt* stmt, int column) {
    if (sqlite3_column_type(stmt, column) == SQLITE_NULL)
        return -1;
    const int64_t page = sqlite3_column_int64(stmt, column);
    // The range is tested on the 64-bit number, before the cast: a stored 4294967296 cut down to
    // 32 bits would pass for page 0.
    return page >= 0 && page <= INT32_MAX ? static_cast<int>(page) : kNoSuchPage;
}

// Takes thirteen columns in a fixed order starting at at; a change to the order in kEventColumns
// or in VerdictsBefore has to be made here as well.
HistoryRow ReadEvent(const Query& q, int at) {
    HistoryRow e;
    e.station = q.Text(at);
    e.seq = sqlite3_column_int64(*q, at + 1);
    e.timeMs = sqlite3_column_int64(*q, at + 2);
    e.version = q.Text(at + 3);
    e.kind = q.Text(at + 4);
    e.page = PageOf(*q, at + 5);
    e.verdict = q.Text(at + 6);
    e.data = q.Text(at + 7);
    e.dataValid = sqlite3_column_int(*q, at + 8) != 0;
    // The last four columns come out of free-form JSON and may hold any type. A value of another
    // type, such as a count stored as the text "12", leaves the field at its default instead of
    // being converted.
    if (sqlite3_column_type(*q, at + 9) == SQLITE_TEXT)
        e.from = q.Text(at + 9);
    if (sqlite3_column_type(*q, at + 10) == SQLITE_INTEGER)
        e.firstMs = sqlite3_column_int64(*q, at + 10);
    if (sqlite3_column_type(*q, at + 11) == SQLITE_TEXT)
        e.first = q.Text(at + 11);
    if (sqlite3_column_type(*q, at + 12) == SQLITE_INTEGER)
        e.count = sqlite3_column_int64(*q, at + 12);
    return e;
}

std::string ReadError(sqlite3* db) {
    return std::string("cannot read the history: ") + sqlite3_errmsg(db);
}

// Runs a bound query to its end. Rows handed over before a failure are not taken back, so on false
// the caller may hold part of the result.
bool StepAll(sqlite3* db, Query& q, const std::function<void()>& row, std::string& error) {
    if (!q.Ok()) {
        error = ReadError(db);
        return false;
    }
    int rc;
    while ((rc = sqlite3_step(*q)) == SQLITE_ROW)
        row();
    if (rc != SQLITE_DONE) {
        error = ReadError(db);
        return false;
    }
    return true;
}

// The recorder's columns; a table without one of them is no history.
constexpr const char* kColumns[] = {"station", "seq",  "time_ms", "version",
                                    "kind",    "page", "verdict", "data"};

// Empty when the file's `events` is a plain table with the recorder's columns, none of them
// computed; else what it is instead.
std::string CheckEventsTable(sqlite3* db) {
    // SQLite compares table names without regard to case, so the lookup does too; a table named
    // Events would answer the later queries just the same.
    Query what(db, "SELECT type, sql FROM sqlite_master WHERE name = 'events' COLLATE NOCASE");
    if (!what.Ok() || sqlite3_step(*what) != SQLITE_ROW)
        return "it has no table events";
    const std::string type = what.Text(0);
    std::string sql = what.Text(1);
    for (char& c : sql)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A virtual table also has the type "table" in the schema; only its SQL, which begins with
    // CREATE VIRTUAL TABLE, tells it apart.
    if (type != "table" || sql.rfind("CREATE TABLE", 0) != 0)
        return "its events are a " + std::string(type == "table" ? "virtual table" : "view") +
               ", not a table";
    // A second entry would leave open which of the two the checks above have looked at.
    if (sqlite3_step(*what) != SQLITE_DONE)
        return "its schema names events twice";
    Query columns(db, "SELECT name, hidden FROM pragma_table_xinfo('events')");
    if (!columns.Ok())
        return sqlite3_errmsg(db);
    std::set<std::string> found;
    while (sqlite3_step(*columns) == SQLITE_ROW) {
        // Hidden 2 and 3 are generated columns: computed on reading, by the file's own SQL.
        if (sqlite3_column_int(*columns, 1) != 0)
            return "its events have a computed column";
        found.insert(columns.Text(0));
    }
    // Further columns are accepted; only a missing one is refused. The names are compared with
    // their case.
    for (const char* column : kColumns)
        if (found.count(column) == 0)
            return std::string("its events have no column ") + column;
    return {};
}

// Division in C++ rounds toward zero, but times before 1970 need rounding down: one millisecond
// before 1970 is -1, which plain division puts into day 0 and this puts into day -1. b is positive
// in all calls here.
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
    // Moved only on success; after a failure pos still points at the first character of the field.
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
    // A century year is a leap year only when 400 divides it: 2000 had 29 days in February, 1900
    // had 28. month must be 1 to 12, as it indexes the table.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// Reads a time back from now, such as -90m: 90 times 60000 gives 5400000 ms before nowMs. The
// shortest valid text has three characters: the sign, one digit and the unit.
std::optional<int64_t> ParseRelative(const std::string& text, int64_t nowMs) {
    if (text.size() < 3 || text[0] != '-')
        return std::nullopt;
    int64_t n = 0;
    size_t i = 1;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        n = n * 10 + (text[i] - '0');
        // Tested at each digit, so a long run of digits cannot overflow n. Even the largest n in
        // days is 8.64e16 ms, well inside int64.
        if (n > 1000000000)
            return std::nullopt;
    }
    // i is 1 when no digit followed the sign. The second test wants exactly one character after
    // the digits, so -5mm is refused, and so is -50, where text[i] would lie past the end.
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
    // Unlike sqlite3_close, this form does not refuse while a statement is still alive; the
    // connection then goes away with the last one.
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
        // SQLite normally sets m_db even when opening fails, so the message can be read from it
        // and the destructor still has a handle to close.
        error = "cannot open " + path + ": " + sqlite3_errmsg(m_db);
        return false;
    }
    // The file's schema is not ours: no function of it runs with our rights, no view or
    // trigger of it runs at all, and no value longer than the bound is taken in.
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    // These switches come before the first query, so that even the table check below runs under
    // them.
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    // A longer value makes a step fail with SQLITE_TOOBIG. ForEachRow works round that row; in the
    // other queries it ends the read.
    sqlite3_limit(m_db, SQLITE_LIMIT_LENGTH, kMaxHistoryValueBytes);
    // A reader that meets a lock held by a writer retries for up to five seconds before it reports
    // the file as busy.
    sqlite3_busy_timeout(m_db, 5000);
    const std::string wrong = CheckEventsTable(m_db);
    // Preparing is enough, no row is read: it shows that SQLite can compile a query on the table
    // under the switches set above.
    Query check(m_db, "SELECT 1 FROM events LIMIT 0");
    if (!wrong.empty() || !check.Ok()) {
        error = path + " is no station history: " + (wrong.empty() ? sqlite3_errmsg(m_db) : wrong);
        return false;
    }
    return true;
}

// field is a JSON path such as $.name; when it is empty the whole data text is handed over. A row
// without the field still counts toward limit and reaches each with an empty value. Among equal
// times the row with the higher rowid comes first.
bool HistoryReader::NewestOfKind(
    const std::string& kind, const std::string& field, size_t limit,
    const std::function<void(const std::string& station, const std::string& value)>& each,
    std::string& error) {
    // Through the index on (kind, time_ms): the newest rows cost no scan of the rest.
    const std::string value =
        field.empty() ? "data" : "CASE WHEN json_valid(data) THEN json_extract(data, ?2) END";
    Query q(m_db, "SELECT station, " + value + " FROM events WHERE kind = ?1 AND " + kIsTime +
                      " ORDER BY time_ms DESC, events.rowid DESC LIMIT ?3");
    if (!q.Ok()) {
        error = ReadError(m_db);
        return false;
    }
    sqlite3_bind_text(*q, 1, kind.c_str(), static_cast<int>(kind.size()), SQLITE_TRANSIENT);
    // Without a field the SQL has no ?2, while ?1 and ?3 keep their numbers.
    if (!field.empty())
        sqlite3_bind_text(*q, 2, field.c_str(), static_cast<int>(field.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(*q, 3, static_cast<sqlite3_int64>(limit));
    int rc;
    while ((rc = sqlite3_step(*q)) == SQLITE_ROW)
        each(q.Text(0), q.Text(1));
    if (rc != SQLITE_DONE) {
        error = ReadError(m_db);
        return false;
    }
    return true;
}

// select must give time_ms and the rowid as its first two columns, and ?6 to ?8 are kept for use
// here. each gets the statement standing on a row, so it has to read what it needs before it
// returns.
bool HistoryReader::ForEachRow(const std::string& select, const std::string& where,
                               const HistoryFilter& filter, const std::function<void(Query&)>& each,
                               std::string& error) {
    // The rowid is named with its table because a select may join json_each, which has a rowid of
    // its own. It also settles the order of events with equal times, so the place to go on from is
    // exact.
    const std::string order = " ORDER BY time_ms, events.rowid";
    // Where the last row read was, as stored (bound back as the same value).
    sqlite3_value* lastTime = nullptr;
    int64_t lastRow = 0;
    struct Free {
        // A reference to the pointer, not a copy: remember replaces the value for each row, and
        // the last one has to be freed on every return.
        sqlite3_value*& value;
        ~Free() { sqlite3_value_free(value); }
    } freeLast{lastTime};
    // Compares the pair in order: after time 1000 with rowid 7, the rows 1000/8 and 1001/2 follow,
    // but 1000/7 itself does not.
    const std::string after = " AND (time_ms, events.rowid) > (?6, ?7)";
    const auto bindAfter = [&](sqlite3_stmt* stmt) {
        sqlite3_bind_value(stmt, 6, lastTime);
        sqlite3_bind_int64(stmt, 7, lastRow);
    };
    const auto remember = [&](sqlite3_stmt* stmt) {
        sqlite3_value_free(lastTime);
        // A copy is needed because the column's value ends with the next step. It keeps the stored
        // type: a time of 1000.5 bound back as the integer 1000 would let the same row through
        // again.
        lastTime = sqlite3_value_dup(sqlite3_column_value(stmt, 0));
        lastRow = sqlite3_column_int64(stmt, 1);
    };
    // Each round ends the read or gets past one row that is too long. With rows 1 to 5 and row 3
    // too long, the query may give 1 and 2 and then fail; the walk below finds 3 and leaves it
    // out, and the next round gives 4 and 5.
    for (;;) {
        Query q(m_db, select + " WHERE " + where + (lastTime ? after : "") + order);
        if (!q.Ok()) {
            error = ReadError(m_db);
            return false;
        }
        BindFilter(*q, filter);
        if (lastTime)
            bindAfter(*q);
        int rc;
        while ((rc = sqlite3_step(*q)) == SQLITE_ROW) {
            remember(*q);
            each(q);
        }
        if (rc == SQLITE_DONE)
            return true;
        if (rc != SQLITE_TOOBIG) {
            error = ReadError(m_db);
            return false;
        }
        // A value over the bound in a row after the last one read: the rows from there are
        // looked at one by one, found by what orders them (numbers only), up to the one that
        // is too long, which is left out; then the whole query goes on after it.
        Query next(m_db, "SELECT time_ms, events.rowid FROM events WHERE " +
                             FilterWhere(filter, false) + (lastTime ? after : "") + order);
        // Applies the kind and the other conditions to one row. The walk in next leaves the kind
        // out, since it is a text that may itself be over the bound.
        Query alone(m_db, select + " WHERE " + where + " AND events.rowid = ?8");
        if (!next.Ok() || !alone.Ok()) {
            error = ReadError(m_db);
            return false;
        }
        BindFilter(*next, filter);
        if (lastTime)
            bindAfter(*next);
        bool leftOut = false;
        while (!leftOut && (rc = sqlite3_step(*next)) == SQLITE_ROW) {
            const int64_t row = sqlite3_column_int64(*next, 1);
            // SQLite refuses to bind to a statement that has been stepped and not reset.
            sqlite3_reset(*alone);
            BindFilter(*alone, filter);
            sqlite3_bind_int64(*alone, 8, row);
            int rowRc;
            while ((rowRc = sqlite3_step(*alone)) == SQLITE_ROW)
                each(alone);
            if (rowRc == SQLITE_TOOBIG) {
                // Kept by rowid, so a caller's second pass over the same row can be recognised as
                // the same one.
                m_tooLong.insert(row);
                leftOut = true;
            } else if (rowRc != SQLITE_DONE) {
                error = ReadError(m_db);
                return false;
            }
            // Done for the row left out as well; otherwise the next round would start before it
            // and fail on it again.
            remember(*next);
        }
        // The walk ran out of rows by itself. If it reached the end, the matching rows have all
        // been handed over through alone, and another round would find nothing more.
        if (!leftOut) {
            if (rc == SQLITE_DONE)
                return true;
            error = ReadError(m_db);
            return false;
        }
    }
}

bool HistoryReader::Events(const HistoryFilter& filter, std::vector<HistoryRow>& events,
                           std::string& error) {
    // Adds to the end of events without clearing it; rows read before a failure stay in it.
    return ForEachEvent(
        filter, [&](const HistoryRow& e) { events.push_back(e); }, error);
}

bool HistoryReader::ForEachEvent(const HistoryFilter& filter,
                                 const std::function<void(const HistoryRow&)>& each,
                                 std::string& error) {
    return ForEachRow(
        kEventColumns, FilterWhere(filter, true), filter,
        [&](Query& q) { each(ReadEvent(q, kFirstEventColumn)); }, error);
}

// Gives one row for each page that has a verdict before timeMs, the moment itself excluded; a page
// without one gets no row. The constants in the select stand in for the columns that ReadEvent
// expects.
bool HistoryReader::VerdictsBefore(int64_t timeMs, std::optional<int> page,
                                   std::vector<HistoryRow>& events, std::string& error) {
    // SQLite takes the bare columns from the row holding max(): the latest one per page. The
    // texts stay in the file: a page's state is its verdict.
    Query q(m_db, std::string("SELECT '', seq, max(time_ms), '', kind, page, verdict, "
                              "'{}', 1, NULL, NULL, NULL, NULL FROM events WHERE kind IN "
                              "('verdict', 'verdict_flap') AND page BETWEEN 0 AND ") +
                      std::to_string(kHistoryPages - 1) + " AND " + kIsTime +
                      " AND time_ms < ?1 AND (?2 IS NULL OR page = ?2) GROUP BY page "
                      "ORDER BY page");
    if (q.Ok()) {
        sqlite3_bind_int64(*q, 1, timeMs);
        // Left unbound, ?2 is NULL and its condition holds for every page.
        if (page)
            sqlite3_bind_int(*q, 2, *page);
    }
    return StepAll(
        m_db, q, [&] { events.push_back(ReadEvent(q, 0)); }, error);
}

bool HistoryReader::FailingChannels(const HistoryFilter& filter,
                                    std::vector<StoredFailingChannel>& channels,
                                    std::string& error) {
    return ForEachFailingChannel(
        filter, [&](const StoredFailingChannel& f) { channels.push_back(f); }, error);
}

// json_each makes one row of each entry in the failing list, so an event with three valid entries
// calls each three times with the same time and page. Entries that are no objects, or whose
// channel is no integer in range, are dropped. A filter on a kind other than verdict gives
// nothing.
bool HistoryReader::ForEachFailingChannel(
    const HistoryFilter& filter, const std::function<void(const StoredFailingChannel&)>& each,
    std::string& error) {
    // Only well-formed data is looked into; anything else has no channels to count.
    const std::string select =
        "SELECT time_ms, events.rowid, page, time_ms, json_extract(f.value, '$.channel') FROM "
        "events, json_each(CASE WHEN json_valid(data) THEN data ELSE '{}' END, '$.failing') AS f";
    const std::string where = "kind = 'verdict' AND verdict = 'FAIL' AND f.type = 'object' AND "
                              "typeof(json_extract(f.value, '$.channel')) = 'integer' AND "
                              "json_extract(f.value, '$.channel') BETWEEN 0 AND " +
                              std::to_string(kChannels - 1) + " AND " + FilterWhere(filter, true);
    return ForEachRow(
        select, where, filter,
        [&](Query& q) {
            // The order is page, time, channel; columns 0 and 1 are there for ForEachRow.
            each({PageOf(*q, 2), sqlite3_column_int64(*q, 3), sqlite3_column_int(*q, 4)});
        },
        error);
}

std::optional<int64_t> HistoryReader::LastResetBefore(int64_t timeMs) {
    Query q(m_db, std::string("SELECT max(time_ms) FROM events WHERE kind IN ") + kResetKinds +
                      " AND " + kIsTime + " AND time_ms < ?1");
    if (!q.Ok())
        return std::nullopt;
    sqlite3_bind_int64(*q, 1, timeMs);
    // max() over no rows still gives one row, holding NULL, so the type tells that there was no
    // reset. A failed query gives the same empty answer.
    if (sqlite3_step(*q) != SQLITE_ROW || sqlite3_column_type(*q, 0) == SQLITE_NULL)
        return std::nullopt;
    return sqlite3_column_int64(*q, 0);
}

std::optional<RunMark> HistoryReader::LastRunMarkBefore(int64_t timeMs) {
    Query q(m_db, std::string("SELECT time_ms, kind = 'station_stopped' FROM events WHERE kind "
                              "IN ('station_started', 'station_stopped') AND ") +
                      kIsTime + " AND time_ms < ?1 ORDER BY time_ms DESC, rowid DESC LIMIT 1");
    if (!q.Ok())
        return std::nullopt;
    sqlite3_bind_int64(*q, 1, timeMs);
    if (sqlite3_step(*q) != SQLITE_ROW)
        return std::nullopt;
    // The second column is the result of a comparison, 1 for a stop and 0 for a start. When both
    // have the same time, the one with the higher rowid wins.
    return RunMark{sqlite3_column_int64(*q, 0), sqlite3_column_int(*q, 1) != 0};
}

std::optional<std::pair<int64_t, int64_t>> HistoryReader::TimeSpan() {
    Query q(m_db, std::string("SELECT min(time_ms), max(time_ms) FROM events WHERE ") + kIsTime);
    if (!q.Ok() || sqlite3_step(*q) != SQLITE_ROW || sqlite3_column_type(*q, 0) == SQLITE_NULL)
        return std::nullopt;
    return std::make_pair(sqlite3_column_int64(*q, 0), sqlite3_column_int64(*q, 1));
}

// Works on the stored names, so they must match EventKindName. LastResetBefore takes its kinds
// from kResetKinds instead: a kind added here does not reach it.
bool IsResetKind(const std::string& kind) {
    return kind == "board_attached" || kind == "board_detached" || kind == "board_flap" ||
           kind == "station_started" || kind == "station_stopped";
}

const std::vector<std::string>& HistoryKindNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        // Counts through the enum up to kLastEventKind, which has to name the last enumerator; a
        // kind added after it would be missing from the list.
        for (int k = 0; k <= static_cast<int>(kLastEventKind); ++k)
            all.emplace_back(EventKindName(static_cast<EventKind>(k)));
        return all;
    }();
    return names;
}

// Counts days from 1970-01-01 with years that begin in March, so that a leap day is the last day
// of its year. For 1970-01-01 the year becomes 1969, era 4 and yoe 369; doy is 306 and doe 135080,
// and 4 * 146097 + 135080 - 719468 gives 0.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
    year -= month <= 2 ? 1 : 0;
    const int64_t era = FloorDiv(year, 400);
    const auto yoe = static_cast<unsigned>(year - era * 400);
    const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The reverse of DaysFromCivil. Day 59 becomes 719527, which is era 4 and doe 135139; yoe is 370
// and doy 0, so the result is 1970-03-01.
void CivilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day) {
    days += 719468;
    const int64_t era = FloorDiv(days, 146097);
    const auto doe = static_cast<unsigned>(days - era * 146097);
    // Takes the leap days out before dividing by 365. The last term matters on the final day of an
    // era: 146096 - 100 + 4 - 1 is 145999 and gives year 399, where without it the result would be
    // 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    // Months count from March as 0, so 10 and 11 are January and February, which belong to the
    // next calendar year.
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
}

std::string FormatUtcMs(int64_t timeMs) {
    const int64_t days = FloorDiv(timeMs, kMsPerDay);
    // The remainder itself: days * kMsPerDay can lie beyond int64 at its ends.
    const int64_t msOfDay = (timeMs % kMsPerDay + kMsPerDay) % kMsPerDay;
    int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    // A time of -1 arrives here as day -1 with 86399999 ms left, and comes out as
    // 1969-12-31T23:59:59.999Z.
    CivilFromDays(days, year, month, day);
    const auto seconds = static_cast<int>(msOfDay / 1000);
    const auto ms = static_cast<int>(msOfDay % 1000);
    char text[48];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02d:%02d:%02d",
                  static_cast<long long>(year), month, day, seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    std::string out = text;
    // Whole seconds are written without a fraction; otherwise three digits with leading zeros, so
    // 50 ms is .050.
    if (ms != 0) {
        std::snprintf(text, sizeof text, ".%03d", ms);
        out += text;
    }
    return out + "Z";
}

// Takes now, a relative time, or a date with an optional time of day, which is read as UTC with or
// without the Z. Minutes are required once an hour is given; seconds and their fraction are
// optional.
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
    // Checked after the month, which DaysInMonth needs in range; 2023-02-29 is refused here.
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
                // The first digit counts 100 ms, so .5 is 500 ms; for .1239 the scale is 0 at the
                // 9 and the result is 123 ms.
                for (; pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]));
                     ++pos, scale /= 10)
                    ms += scale > 0 ? (text[pos] - '0') * scale : 0;
                if (pos == start)
                    return std::nullopt;
            }
        }
    }
    // The result is ignored because the Z may be missing. Whatever else is left over, such as an
    // offset of +02:00, fails the length test that follows.
    Expect(text, pos, 'Z');
    if (pos != text.size())
        return std::nullopt;
    return ms;
}

} // namespace kp
