// Runs under WithPostgres.sh: the unit records a station recorded and forwarded, read from the
// plant's views kp_units and kp_unit_channels by a role that may read nothing else.
#include "HistoryTestSupport.h"
#include "PlantTestSupport.h"
#include "history/PlantForwarder.h"
#include "history/Recorder.h"
#include "history/UnitRecord.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kp {
namespace {

using testsupport::CliRun;
using testsupport::Env;
using testsupport::Messages;
using testsupport::PgExec;
using testsupport::Query;
using testsupport::Rows;
using testsupport::RunCli;
using testsupport::TempDir;
using testsupport::WaitUntil;

// Gives the suite a database and a reading role of its own, lets the cli set up the table and
// views there as the owner, and compares what the views return with what went in. One test sends
// three records along the whole path: a Recorder writes them to a SQLite file, a forwarder copies
// that file to kp_events, and the reader queries the views. The other puts malformed rows straight
// into kp_events. Both share the one database and nothing empties it between them, so the first,
// which counts whole tables, relies on running before the hostile rows arrive, while the second
// filters by its own station.
constexpr const char* kDatabase = "kp_units";
// A role belongs to the whole server, not to one database, so the name must be free there. Nothing
// here drops the role or the database, and both are made with a plain CREATE, so the suite needs a
// server that has neither yet.
constexpr const char* kReader = "kp_units_reader";

std::string Address(const std::string& role) {
    return "postgresql://" + role + "@/" + kDatabase;
}

// The SQLSTATE a statement fails with as conninfo's role ("" when it succeeds).
std::string FailsWith(const std::string& sql, const std::string& conninfo) {
    PGconn* conn = PQconnectdb(conninfo.c_str());
    // Starts as the connection's error, so a failed login can be mistaken neither for success ("")
    // nor for a refused statement (a bare SQLSTATE).
    std::string state = "connection: " + std::string(PQerrorMessage(conn));
    if (PQstatus(conn) == CONNECTION_OK) {
        PGresult* r = PQexec(conn, sql.c_str());
        const ExecStatusType status = PQresultStatus(r);
        // Null when the result is no error or carries no code. Otherwise it points into r, so it
        // has to be copied into state before PQclear frees it.
        const char* code = PQresultErrorField(r, PG_DIAG_SQLSTATE);
        // Read from the left: success gives "", a failure with a code gives that code, and a
        // failure without one gives "?", which keeps it apart from success.
        state = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK ? "" : code ? code : "?";
        PQclear(r);
    }
    // Needed after a failed connection too, as libpq hands out an object to free in that case as
    // well.
    PQfinish(conn);
    return state;
}

// A record as the station's tracker decides it: 30 tested channels, channel 5 failing when
// failing, channels 30 and 31 not tested.
UnitRecord MakeRecord(char unit, const char* serial, int attempt, int page, int64_t startMs,
                      int64_t endMs, UnitEnd why, UnitOutcome outcome, bool failing) {
    UnitRecord r;
    // One character repeated 32 times, so each record needs a different one to have an id of its
    // own.
    r.unit = std::string(32, unit);
    r.serial = serial;
    r.part = "PN-7";
    r.attempt = attempt;
    r.operatorName = "li.wei";
    r.program = "kelvaneplus-cli";
    r.page = page;
    // Two columns to a row: page 1 is row 0, column 1. The three values then differ enough for the
    // test to notice swapped columns in the view.
    r.row = page / 2;
    r.column = page % 2;
    r.board = "quad";
    r.deviceId = "QD-0042";
    r.firmware = "0.1.0.5";
    r.setupPath = "/srv/line3/station.ini";
    r.setupSha256 = std::string(64, 'a');
    r.fpc = true;
    r.fpcAtEnd = true;
    r.startMs = startMs;
    r.endMs = endMs;
    r.why = why;
    r.outcome = outcome;
    // Leaves before the limits are set as well, so low and high of such a record reach the view as
    // 0 and not as 400 and 1100.
    if (outcome == UnitOutcome::Error) {
        r.error = "board_lost";
        return r; // no sample judged: every channel as the record starts it
    }
    for (int ch = 0; ch < 30; ++ch) {
        UnitChannel& c = r.channels[static_cast<size_t>(ch)];
        const bool fails = failing && ch == 5;
        c.tested = true;
        // A passing channel's value names the channel: 504 for channel 4, 529 for channel 29, all
        // between the min of 480 and the max of 530 set below. The failing one's 1500 lies above
        // the high limit of 1100.
        c.value = fails ? 1500 : 500 + ch;
        c.min = 480;
        c.max = fails ? 1500 : 530;
        c.outcome = fails ? ChannelOutcome::Fail : ChannelOutcome::Pass;
        c.everFailed = fails;
        c.marked = true;
    }
    // All channels get limits, the untested ones too, so channel 31 shows 400 and 1100 in the view
    // beside a NULL value.
    for (UnitChannel& c : r.channels) {
        c.low = 400;
        c.high = 1100;
    }
    // Must name the same channel that the loop above made fail.
    if (failing)
        r.failing = {5};
    return r;
}

// A database of the suite's own whose owner is the plant's owner and whose schema grants
// nothing to PUBLIC, and a reading role that logs in with a password of its own.
class PlantUnitViewsTest : public ::testing::Test {
protected:
    // GoogleTest calls this once, before the suite's first test. A failed ASSERT leaves the
    // function at once, so the later steps can count on the earlier ones.
    static void SetUpTestSuite() {
        ASSERT_FALSE(Env("KP_PG_OWNER").empty()) << "run under WithPostgres.sh";
        ASSERT_TRUE(
            PgExec("CREATE DATABASE " + std::string(kDatabase) + " OWNER " + Env("KP_PG_OWNER")));
        // Schemas belong to a database, so this has to connect to the new one. With PUBLIC's
        // rights gone, a role can use the schema only through the grants plant-setup prints;
        // otherwise a missing USAGE grant would go unnoticed.
        ASSERT_TRUE(
            PgExec("REVOKE ALL ON SCHEMA public FROM PUBLIC", "dbname=" + std::string(kDatabase)));
        const std::string password = "reader-" + std::to_string(UtcNowMs());
        ASSERT_TRUE(
            PgExec("CREATE ROLE " + std::string(kReader) + " LOGIN PASSWORD '" + password + "'"));
        // libpq looks the password up here by user name, so the reader's address needs none.
        // Appending keeps the entries of the other roles, and the temporary stream closes at the
        // end of the statement, so the line is on file before the reader first connects.
        std::ofstream(Env("PGPASSFILE"), std::ios::app)
            << "*:*:*:" << kReader << ":" << password << "\n";
    }

    // Each string holds complete GRANT statements, one to a line, and can be run in a single
    // PgExec.
    struct Grants {
        std::string station, reader; // as plant-setup prints them, with its placeholders
    };
    // The owner runs plant-setup (twice: it is idempotent) and gives the roles the rights it
    // prints, and nothing else.
    static Grants SetUpAsOwner() {
        const std::string owner = Address(Env("KP_PG_OWNER"));
        TempDir dir;
        Grants grants;
        for (int run = 0; run < 2; ++run) {
            const CliRun setup = RunCli({"--history", owner, "plant-setup"}, dir.File("out"));
            EXPECT_EQ(setup.code, 0) << setup.output;
            EXPECT_NE(setup.output.find("kp_units, public.kp_unit_channels: views up to date"),
                      std::string::npos)
                << setup.output;
            // Asked of the second run only: whether the first finds anything to do depends on
            // whether another test has already set the database up.
            if (run == 1) {
                EXPECT_NE(setup.output.find("already up to date"), std::string::npos)
                    << setup.output;
            }
            std::istringstream lines(setup.output);
            // Cleared for each run, so what is returned comes from the second one: plant-setup has
            // to print the grants even when it had nothing to change.
            grants = {};
            for (std::string line; std::getline(lines, line);) {
                // rfind with position 0 looks at the start of the line only, so this skips lines
                // that merely mention GRANT further on.
                if (line.rfind("GRANT ", 0) != 0)
                    continue;
                if (line.find("STATION_ROLE") != std::string::npos)
                    grants.station += line + "\n";
                if (line.find("READER_ROLE") != std::string::npos)
                    grants.reader += line + "\n";
            }
        }
        // Works on a copy, so grants keeps its placeholders for the caller to compare. It searches
        // from the start after each replacement and would never end if the role's name contained
        // the placeholder.
        auto given = [](std::string text, const std::string& placeholder, const std::string& role) {
            for (size_t p; (p = text.find(placeholder)) != std::string::npos;)
                text.replace(p, placeholder.size(), role);
            return text;
        };
        EXPECT_TRUE(PgExec(given(grants.station, "STATION_ROLE", Env("KP_PG_STATION")), owner));
        EXPECT_TRUE(PgExec(given(grants.reader, "READER_ROLE", kReader), owner));
        return grants;
    }
};

TEST_F(PlantUnitViewsTest, ReadersSeeEveryForwardedRecordOnceThroughTheViewsAndNothingElse) {
    const std::string owner = Address(Env("KP_PG_OWNER"));
    const std::string stationRole = Env("KP_PG_STATION");
    const std::string reader = Address(kReader);
    TempDir dir;
    // Has to come before the forwarding, as it makes the table and gives the station's role its
    // only rights here.
    const Grants grants = SetUpAsOwner();
    EXPECT_EQ(grants.station, "GRANT USAGE ON SCHEMA public TO STATION_ROLE;\n"
                              "GRANT INSERT, SELECT ON public.kp_events TO STATION_ROLE;\n");
    EXPECT_EQ(grants.reader, "GRANT USAGE ON SCHEMA public TO READER_ROLE;\n"
                             "GRANT SELECT ON public.kp_units, public.kp_unit_channels TO "
                             "READER_ROLE;\n");

    // The station records three units into its file: each a start and a result.
    const std::string path = dir.File("station.sqlite");
    RecorderConfig config;
    config.path = path;
    config.station = "line3-st07";
    config.version = "1.3.1.12";
    config.flushInterval = std::chrono::milliseconds(2);
    Recorder recorder(config);
    recorder.Start();
    // The second and third share serial and page and differ in attempt, so the views must keep two
    // attempts at one unit apart.
    const UnitRecord records[] = {
        MakeRecord('1', "SN-001", 1, 0, 1798000000000, 1798000012345, UnitEnd::Completed,
                   UnitOutcome::Pass, false),
        MakeRecord('2', "SN-002", 1, 1, 1798000000100, 1798000012400, UnitEnd::Completed,
                   UnitOutcome::Fail, true),
        MakeRecord('3', "SN-002", 2, 1, 1798000020000, 1798000020500, UnitEnd::BoardLost,
                   UnitOutcome::Error, false),
    };
    // Start and result alternate, so the results get seq 2, 4 and 6. That is why the first row of
    // kp_units is expected with seq 2.
    for (const UnitRecord& r : records) {
        recorder.Record(EventKind::UnitStarted, r.page, UnitStartedJson(r));
        recorder.Record(EventKind::UnitResult, r.page, UnitResultJson(r));
    }
    ASSERT_TRUE(WaitUntil([&] { return recorder.LastSeq() == 6; }));
    recorder.Stop();

    // Forwarded, then forwarded again from the start (the file's position lost, as after a
    // restore from a backup): the plant takes each event once.
    auto forward = [&] {
        Messages messages;
        ForwarderConfig link;
        link.sqlitePath = path;
        link.conninfo = Address(stationRole);
        link.station = config.station;
        link.pollInterval = std::chrono::milliseconds(5);
        link.retryInterval = std::chrono::milliseconds(20);
        link.maxRetryInterval = std::chrono::milliseconds(80);
        link.onMessage = messages.Sink();
        std::string error;
        auto forwarder = StartPlantForwarder(link, error);
        // An ASSERT inside the lambda ends only the lambda; the test goes on and fails at the
        // checks below.
        ASSERT_TRUE(forwarder) << error;
        ASSERT_TRUE(WaitUntil([&] { return forwarder->ForwardedSeq() == 6; }));
        forwarder->Stop();
    };
    forward();
    // Opened once the recorder and the forwarder have stopped, and closed again before the next
    // forwarder starts.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "DELETE FROM forward_state", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    forward();
    // Three of each kind after two passes; had the second pass been stored again, there would be
    // six.
    EXPECT_EQ(Query("SELECT kind, count(*) FROM kp_events GROUP BY kind ORDER BY kind", {}, owner),
              (Rows{{"unit_result", "3"}, {"unit_started", "3"}}));

    // The reader: one row per record, every field in its column.
    const Rows units = Query(
        "SELECT station, seq, unit, serial, part, attempt, \"operator\", program, page, \"row\", "
        "\"column\", board, device_id, firmware, setup, setup_sha256, fpc, start_ms, end_ms, "
        "to_char(\"start\" AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS'), "
        "to_char(\"end\" AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS'), why, outcome, "
        "coalesce(error, '-'), \"time\" IS NOT NULL FROM kp_units ORDER BY seq",
        {}, reader);
    // ASSERT and not EXPECT, because the checks below index all three rows.
    ASSERT_EQ(units.size(), 3u);
    // In the order of the SELECT list. The times can be checked by hand: end_ms is 12345 ms after
    // start_ms, and 04:26:40.000 plus 12.345 s is 04:26:52.345.
    const std::vector<std::string> first = {"line3-st07",
                                            "2",
                                            std::string(32, '1'),
                                            "SN-001",
                                            "PN-7",
                                            "1",
                                            "li.wei",
                                            "kelvaneplus-cli",
                                            "0",
                                            "0",
                                            "0",
                                            "quad",
                                            "QD-0042",
                                            "0.1.0.5",
                                            "/srv/line3/station.ini",
                                            std::string(64, 'a'),
                                            "t",
                                            "1798000000000",
                                            "1798000012345",
                                            "2026-12-23T04:26:40.000",
                                            "2026-12-23T04:26:52.345",
                                            "completed",
                                            "PASS",
                                            "-",
                                            "t"};
    EXPECT_EQ(units[0], first);
    // Positions in the SELECT list, counted from 0: serial 3, attempt 5, page 8, row 9, column 10,
    // outcome 22.
    EXPECT_EQ((std::vector<std::string>{units[1][3], units[1][5], units[1][8], units[1][9],
                                        units[1][10], units[1][22]}),
              (std::vector<std::string>{"SN-002", "1", "1", "0", "1", "FAIL"}));
    // Here 21 is why and 23 is error. The two hold the same text but come from different fields of
    // the record.
    EXPECT_EQ((std::vector<std::string>{units[2][3], units[2][5], units[2][21], units[2][22],
                                        units[2][23]}),
              (std::vector<std::string>{"SN-002", "2", "board_lost", "ERROR", "board_lost"}));

    // One row per record and channel, with the record's key.
    EXPECT_EQ(Query("SELECT serial, attempt, count(*) FROM kp_unit_channels GROUP BY serial, "
                    "attempt ORDER BY serial, attempt",
                    {}, reader),
              (Rows{{"SN-001", "1", "32"}, {"SN-002", "1", "32"}, {"SN-002", "2", "32"}}));
    // One channel of each sort: 4 passes, 5 fails, 31 was not tested.
    EXPECT_EQ(Query("SELECT channel, tested, value, low, high, channel_outcome, min, max, "
                    "ever_failed, marked, page FROM kp_unit_channels WHERE serial = 'SN-002' AND "
                    "attempt = 1 AND channel IN (4, 5, 31) ORDER BY channel",
                    {}, reader),
              (Rows{{"4", "t", "504", "400", "1100", "PASS", "480", "530", "f", "t", "1"},
                    {"5", "t", "1500", "400", "1100", "FAIL", "480", "1500", "t", "t", "1"},
                    {"31", "f", "<null>", "400", "1100", "NOT_TESTED", "<null>", "<null>", "f", "f",
                     "1"}}));

    // The record of the pulled board: nothing judged, every channel NOT_TESTED without values.
    EXPECT_EQ(Query("SELECT count(*), bool_or(tested), count(value), count(min), min(low), "
                    "max(high), min(channel_outcome), max(channel_outcome) FROM kp_unit_channels "
                    "WHERE serial = 'SN-002' AND attempt = 2",
                    {}, reader),
              (Rows{{"32", "f", "0", "0", "0", "0", "NOT_TESTED", "NOT_TESTED"}}));

    // The reader reads the views and nothing else; the station the table and not the views.
    EXPECT_EQ(FailsWith("SELECT count(*) FROM kp_events", reader), "42501");
    EXPECT_EQ(FailsWith("INSERT INTO kp_events (station, seq, time_ms, version, kind, data) "
                        "VALUES ('x', 1, 0, 'v', 'unit_result', '{}')",
                        reader),
              "42501");
    EXPECT_EQ(FailsWith("DELETE FROM kp_events", reader), "42501");
    // 42501 is PostgreSQL's code for insufficient privilege. The code is compared and not the
    // message, whose wording can change with the server's language.
    EXPECT_EQ(FailsWith("SELECT count(*) FROM kp_units", Address(stationRole)), "42501");
    // The same login succeeds on the table, so the refusal just above comes from the view's rights
    // and not from the connection.
    EXPECT_EQ(FailsWith("SELECT count(*) FROM kp_events", Address(stationRole)), "");
}

// A station's role may insert any row: a record with wrong types, out-of-range numbers, a data
// value that is no object, ten thousand channels. Every SELECT on the views still succeeds; what
// cannot be read is NULL, and only channels 0..31 are rows, each once.
TEST_F(PlantUnitViewsTest, HostileRecordsYieldNullsAndNeverBreakTheViews) {
    const std::string station = Address(Env("KP_PG_STATION"));
    const std::string reader = Address(kReader);
    SetUpAsOwner();
    std::string many = "[";
    // Entry i has channel i % 40 and value i, so a channel's first entry carries its own number as
    // its value. Over channels 0 to 31 these add up to the 496 expected below; taking any later
    // entry instead would raise the sum by at least 40.
    for (int i = 0; i < 10000; ++i)
        many += (i ? "," : "") + std::string("{\"channel\":") + std::to_string(i % 40) +
                ",\"value\":" + std::to_string(i) + "}";
    many += "]";
    const struct {
        int seq;
        std::string data;
    } hostile[] = {
        {1, R"({"serial":7,"attempt":"2","page":1e30,"row":-1.5,"fpc":"yes","start_ms":1e300,)"
            R"("end_ms":-99999999999999999,"outcome":{"x":1},"channels":"all"})"},
        {2, R"([1,2,3])"},
        {3, R"("a string")"},
        {4, R"({"serial":"SN-X","channels":[7,null,"x",[1],{"channel":"0"},)"
            R"({"channel":2.5},{"channel":3,"value":99999999999,"low":"1","min":true,)"
            R"("tested":1,"outcome":5},{"channel":3,"value":1}]})"},
        {5, R"({"serial":"SN-MANY","attempt":9223372036854775808,"channels":)" + many + "}"},
        {6, R"({"serial":"SN-TIME","start_ms":253402300800000,"end_ms":-62135596800001})"},
    };
    // Dollar quoting lets the JSON's quotes through unescaped, as long as the data does not
    // contain $json$ itself. time_ms is the largest 64-bit integer, which the view must turn into
    // a NULL time and not into an error.
    for (const auto& h : hostile)
        ASSERT_TRUE(PgExec("INSERT INTO kp_events (station, seq, time_ms, version, kind, data) "
                           "VALUES ('hostile', " +
                               std::to_string(h.seq) +
                               ", 9223372036854775807, 'v', "
                               "'unit_result', " +
                               "$json$" + h.data + "$json$)",
                           station));

    const Rows units =
        Query("SELECT seq, serial, attempt, page, \"row\", fpc, start_ms, \"start\", "
              "end_ms, \"end\", outcome, \"time\" FROM kp_units WHERE station = "
              "'hostile' ORDER BY seq",
              {}, reader);
    const std::string n = "<null>";
    // Each malformed record keeps its row and loses only what cannot be read. In record 1 the
    // attempt "2" is a string and the page 1e30 too large, so both are NULL; record 6 keeps its
    // serial although both its times are NULL.
    EXPECT_EQ(units, (Rows{{"1", n, n, n, n, n, n, n, n, n, n, n},
                           {"2", n, n, n, n, n, n, n, n, n, n, n},
                           {"3", n, n, n, n, n, n, n, n, n, n, n},
                           {"4", "SN-X", n, n, n, n, n, n, n, n, n, n},
                           {"5", "SN-MANY", n, n, n, n, n, n, n, n, n, n},
                           {"6", "SN-TIME", n, n, n, n, n, n, n, n, n, n}}));
    // Record 4: only channel 3 is a channel, at its first occurrence, its wrong types NULL.
    EXPECT_EQ(Query("SELECT channel, value, low, min, tested, channel_outcome FROM "
                    "kp_unit_channels WHERE station = 'hostile' AND seq = 4",
                    {}, reader),
              (Rows{{"3", n, n, n, n, n}}));
    // Record 5: 10 000 entries, channels 0..39 over and over: 32 rows, each the first.
    EXPECT_EQ(Query("SELECT count(*), min(channel), max(channel), sum(value) FROM "
                    "kp_unit_channels WHERE station = 'hostile' AND seq = 5",
                    {}, reader),
              (Rows{{"32", "0", "31", "496"}}));
    // One row from record 4 and 32 from record 5; the other four records have no readable channel
    // and add none.
    EXPECT_EQ(Query("SELECT count(*) FROM kp_unit_channels WHERE station = 'hostile'", {}, reader),
              (Rows{{"33"}}));
}

} // namespace
} // namespace kp
