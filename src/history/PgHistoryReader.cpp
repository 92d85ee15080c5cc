// Reading a plant's PostgreSQL: the events the forwarders sent, of one station.
#include "history/HistoryReader.h"

#include "history/PgSession.h"
#include "history/PlantForwarder.h"

#include <libpq-fe.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace kp {

namespace {

// A report over a long history streams for a while; a silent server is given up on.
constexpr std::chrono::milliseconds kStatementTimeout{std::chrono::minutes(5)};
// Handed to Connect as the session's lock_timeout, so a query stuck behind another session's lock
// on the table fails after ten seconds instead of using up the five minutes of the statement.
constexpr std::chrono::milliseconds kLockTimeout{std::chrono::seconds(10)};
// Five seconds longer than the server's own limit, 305 s against 300 s, so that a query running
// too long normally ends with the server's error before the client gives up waiting and closes the
// session.
constexpr std::chrono::milliseconds kRowTimeout = kStatementTimeout + std::chrono::seconds(5);

// The filter over parameters $2..$7 ($1 is the station); a missing one is NULL.
const char* const kFilterWhere =
    "station = $1 AND ($2::bigint IS NULL OR time_ms >= $2::bigint) "
    "AND ($3::bigint IS NULL OR time_ms < $3::bigint) AND ($4::int IS NULL OR page = $4::int) "
    "AND ($5::text IS NULL OR kind = $5::text) AND (NOT $6::boolean OR kind <> 'trend') "
    "AND $7::boolean IS NOT NULL";

// A JSON number that is a whole number in range, as the station's file reads it; else NULL.
std::string WholeNumber(const std::string& json, const char* type, const char* low,
                        const char* high) {
    // Checks in numeric, which holds every bigint exactly, and casts to the target type only after
    // the range test, so a huge number gives NULL and not an overflow error that would end the
    // query. With bigint, 12.0 gives 12, while 1.5, "12" in quotes and a missing field give NULL.
    // The json text goes into the SQL unescaped, so pass only fixed expressions.
    const std::string n = "(" + json + ")::numeric";
    return "CASE WHEN jsonb_typeof(" + json + ") = 'number' AND " + n + " = trunc(" + n + ") AND " +
           n + " BETWEEN " + low + " AND " + high + " THEN " + n + "::" + type + " END";
}

std::string Int64Field(const char* field) {
    return WholeNumber(std::string("data->'") + field + "'", "bigint", "-9223372036854775808",
                       "9223372036854775807");
}

// The type test matters because ->> alone would also turn a number or an object into text; here
// those, and a missing field, give NULL.
std::string TextField(const char* field) {
    return std::string("CASE WHEN jsonb_typeof(data->'") + field + "') = 'string' THEN data->>'" +
           field + "' END";
}

// The same columns as the station's file gives, with what the yield takes out of the data.
std::string EventColumns() {
    // ReadEvent takes these twelve columns by position, 0 to 11, so a change of order or number
    // has to be made in both. When $7 is false the verdict kinds carry '{}' in place of their
    // data, but the last four columns are still taken from the full data on the server.
    return "station, seq, time_ms, version, kind, coalesce(page, -1), coalesce(verdict, ''), "
           "CASE WHEN NOT $7::boolean AND kind IN ('verdict', 'verdict_flap', 'fpc_cycle') "
           "THEN '{}' ELSE data::text END, " +
           TextField("from") + ", " + Int64Field("first_ms") + ", " + TextField("first") + ", " +
           Int64Field("count");
}

// Two lists that run in step: null[i] tells whether text[i] is a real value. This keeps an empty
// string, which is bound as it is, apart from a missing one, which is bound as NULL.
struct Params {
    std::vector<std::string> text;
    std::vector<bool> null;
    void Add(const std::optional<std::string>& value) {
        text.push_back(value.value_or(""));
        null.push_back(!value.has_value());
    }
    // The pointers lead into text, so they hold only while this object lives and nothing more is
    // added to it.
    std::vector<const char*> Values() const {
        std::vector<const char*> values;
        for (size_t i = 0; i < text.size(); ++i)
            values.push_back(null[i] ? nullptr : text[i].c_str());
        return values;
    }
};

std::optional<std::string> Number(const std::optional<int64_t>& n) {
    return n ? std::optional<std::string>(std::to_string(*n)) : std::nullopt;
}

// The order of the Add calls is the numbering $1 to $7 in kFilterWhere. All seven are bound for
// each query, and PostgreSQL refuses a count that differs from what the statement uses, which is
// why the filter mentions $7 even where the selected columns don't. The time range includes
// sinceMs and excludes untilMs: 1000 to 2000 takes an event at 1999 but not one at 2000.
Params FilterParams(const std::string& station, const HistoryFilter& filter) {
    Params p;
    p.Add(station);
    p.Add(Number(filter.sinceMs));
    p.Add(Number(filter.untilMs));
    p.Add(filter.page ? std::optional<std::string>(std::to_string(*filter.page)) : std::nullopt);
    p.Add(filter.kind);
    p.Add(std::string(filter.skipTrend ? "true" : "false"));
    p.Add(std::string(filter.verdictData ? "true" : "false"));
    return p;
}

std::string Value(PGresult* r, int row, int column) {
    return PQgetisnull(r, row, column) ? std::string() : std::string(PQgetvalue(r, row, column));
}

// For integer columns only: values arrive as text, and stoll throws on text that doesn't start
// with a number.
std::optional<int64_t> Int64(PGresult* r, int row, int column) {
    if (PQgetisnull(r, row, column))
        return std::nullopt;
    return std::stoll(PQgetvalue(r, row, column));
}

HistoryRow ReadEvent(PGresult* r, int row) {
    HistoryRow e;
    e.station = Value(r, row, 0);
    e.seq = Int64(r, row, 1).value_or(0);
    e.timeMs = Int64(r, row, 2).value_or(0);
    e.version = Value(r, row, 3);
    e.kind = Value(r, row, 4);
    e.page = static_cast<int>(Int64(r, row, 5).value_or(-1));
    e.verdict = Value(r, row, 6);
    e.data = Value(r, row, 7);
    e.dataValid = true; // jsonb: the server took only well-formed JSON
    e.from = Value(r, row, 8);
    // firstMs and count stay optional, so a stored 0 differs from an absent field; from and first
    // become empty strings when absent.
    e.firstMs = Int64(r, row, 9);
    e.first = Value(r, row, 10);
    e.count = Int64(r, row, 11);
    return e;
}

std::string ReadError(const std::string& text) {
    return "cannot read the plant's history: " + text;
}

class PlantHistory : public HistorySource {
public:
    PlantHistory(std::unique_ptr<PgSession> session, std::string station)
        : m_session(std::move(session)), m_station(std::move(station)) {}
    PlantHistory(const PlantHistory&) = delete;
    PlantHistory& operator=(const PlantHistory&) = delete;

    // Sorted by time before stream and seq, since seq gives an order only within one stream. Rows
    // are handed over while the query still runs, so each may already have been called when false
    // comes back.
    bool ForEachEvent(const HistoryFilter& filter,
                      const std::function<void(const HistoryRow&)>& each,
                      std::string& error) override {
        return Stream(
            "SELECT " + EventColumns() + " FROM kp_events WHERE " + kFilterWhere +
                " ORDER BY time_ms, stream, seq",
            FilterParams(m_station, filter), [&](PGresult* r, int row) { each(ReadEvent(r, row)); },
            error);
    }

    // DISTINCT ON keeps the first row of each page, and the descending sort makes that the newest;
    // page has to lead the ORDER BY for this to work. With verdicts of one page at 100 and 200,
    // timeMs 250 gives the one at 200, and timeMs 200 gives the one at 100. Rows are appended to
    // events, which is not cleared first.
    bool VerdictsBefore(int64_t timeMs, std::optional<int> page, std::vector<HistoryRow>& events,
                        std::string& error) override {
        HistoryFilter filter;
        filter.untilMs = timeMs;
        filter.page = page;
        return Stream(
            "SELECT DISTINCT ON (page) " + EventColumns() +
                " FROM kp_events WHERE kind IN ('verdict', 'verdict_flap') AND page IS "
                "NOT NULL AND " +
                kFilterWhere + " ORDER BY page, time_ms DESC, stream DESC, seq DESC",
            FilterParams(m_station, filter),
            [&](PGresult* r, int row) { events.push_back(ReadEvent(r, row)); }, error);
    }

    // Unfolds the failing array into one row per element, so a verdict whose elements have the
    // channels 3, 7 and "x" leads to two calls, for 3 and 7. The CASE puts an empty array in place
    // of anything else, because jsonb_array_elements raises an error on a value that is not an
    // array.
    bool ForEachFailingChannel(const HistoryFilter& filter,
                               const std::function<void(const StoredFailingChannel&)>& each,
                               std::string& error) override {
        const std::string channel = WholeNumber("f->'channel'", "int", "-2147483648", "2147483647");
        return Stream(
            "SELECT coalesce(page, -1), time_ms, " + channel +
                " FROM kp_events, jsonb_array_elements(CASE WHEN jsonb_typeof(data->'failing') "
                "= 'array' THEN data->'failing' ELSE '[]'::jsonb END) AS f WHERE kind = "
                "'verdict' AND verdict = 'FAIL' AND jsonb_typeof(f) = 'object' AND " +
                channel + " IS NOT NULL AND " + kFilterWhere + " ORDER BY time_ms, stream, seq",
            FilterParams(m_station, filter),
            [&](PGresult* r, int row) {
                each({static_cast<int>(Int64(r, row, 0).value_or(-1)), Int64(r, row, 1).value_or(0),
                      static_cast<int>(Int64(r, row, 2).value_or(0))});
            },
            error);
    }

    // max() returns one row even when nothing matches, with NULL in it, which Int64 turns into
    // nullopt. A failed query gives nullopt too, as the error text stays local.
    std::optional<int64_t> LastResetBefore(int64_t timeMs) override {
        HistoryFilter filter;
        filter.untilMs = timeMs;
        std::optional<int64_t> last;
        std::string error;
        Stream(
            std::string("SELECT max(time_ms) FROM kp_events WHERE kind IN ") + kResetKinds +
                " AND " + kFilterWhere,
            FilterParams(m_station, filter), [&](PGresult* r, int row) { last = Int64(r, row, 0); },
            error);
        return last;
    }

    // The comparison is cast to int because Int64 parses digits, while a boolean would arrive as t
    // or f. Stream and seq settle which mark is the newest when two share a time.
    std::optional<RunMark> LastRunMarkBefore(int64_t timeMs) override {
        HistoryFilter filter;
        filter.untilMs = timeMs;
        std::optional<RunMark> mark;
        std::string error;
        Stream(
            std::string("SELECT time_ms, (kind = 'station_stopped')::int FROM kp_events "
                        "WHERE kind IN ('station_started', 'station_stopped') AND ") +
                kFilterWhere + " ORDER BY time_ms DESC, stream DESC, seq DESC LIMIT 1",
            FilterParams(m_station, filter),
            [&](PGresult* r, int row) {
                if (const auto t = Int64(r, row, 0))
                    mark = RunMark{*t, Int64(r, row, 1).value_or(0) != 0};
            },
            error);
        return mark;
    }

    // Without matching events min and max are both NULL in a single row, so span stays empty.
    std::optional<std::pair<int64_t, int64_t>> TimeSpan() override {
        std::optional<std::pair<int64_t, int64_t>> span;
        std::string error;
        Stream(
            std::string("SELECT min(time_ms), max(time_ms) FROM kp_events WHERE ") + kFilterWhere,
            FilterParams(m_station, {}),
            [&](PGresult* r, int row) {
                const auto first = Int64(r, row, 0);
                const auto last = Int64(r, row, 1);
                if (first && last)
                    span = std::make_pair(*first, *last);
            },
            error);
        return span;
    }

private:
    // Runs one query with bound parameters and hands over its rows one at a time as they
    // arrive, so a long history is never held whole.
    bool Stream(const std::string& sql, const Params& params,
                const std::function<void(PGresult*, int)>& row, std::string& error) {
        // kRowTimeout limits the wait for each next row, not the whole answer; the server's
        // statement timeout limits that.
        if (!m_session->Stream(sql, params.Values(), kRowTimeout, row, error)) {
            error = ReadError(error);
            return false;
        }
        return true;
    }

    std::unique_ptr<PgSession> m_session;
    std::string m_station;
};

} // namespace

// Checks the address before any connection is tried, then proves that the table can be read before
// handing out a source. The session gets no stop check, so its waits end by their deadlines alone.
std::unique_ptr<HistorySource> OpenPlantHistory(const std::string& conninfo,
                                                const std::string& station, std::string& error) {
    // The assignment also empties error when the address is accepted.
    if (!(error = CheckPostgresAddress(conninfo)).empty())
        return nullptr;
    auto session = std::make_unique<PgSession>();
    if (!session->Connect(conninfo, kStatementTimeout, kLockTimeout, error)) {
        error = ReadError(error);
        return nullptr;
    }
    // A reader changes nothing in the plant's database.
    PgReply reply = session->Exec("SET default_transaction_read_only = on", {}, kRowTimeout);
    // LIMIT 0 fetches no rows but still makes the server look up the table and check the right to
    // read it, so either problem shows here and not in the first report. If the SET failed, its
    // reply is kept for the error below.
    if (reply.Ok())
        reply = session->Exec("SELECT 1 FROM kp_events LIMIT 0", {}, kRowTimeout);
    if (!reply.Ok()) {
        error = ReadError(reply.error);
        // 42P01 is PostgreSQL's code for a table that does not exist.
        if (reply.sqlState == "42P01")
            error += " (the database's owner makes the table with plant-setup)";
        return nullptr;
    }
    return std::make_unique<PlantHistory>(std::move(session), station);
}

} // namespace kp
