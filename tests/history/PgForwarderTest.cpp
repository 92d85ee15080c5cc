// Runs under WithPostgres.sh: a real server of its own, reached through the PG* environment.
#include "history/PgForwarder.h"
#include "HistoryTestSupport.h"
#include "PlantTestSupport.h"
#include "history/HistorySchema.h"
#include "history/HistorySession.h"
#include "history/Recorder.h"
#include "history/SqliteStore.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

// Tests of the forwarder that copies a station's SQLite events into the plant's PostgreSQL table.
// The fixture keeps a Recorder writing to a file in a temporary directory; a test records events,
// starts a forwarder on the same file, waits until ForwardedSeq reaches the expected number, and
// then compares table and file row by row. In between, the tests stop the server, cut sessions,
// replace the file or break its contents. Comparisons come after the writer has stopped, so that
// the file holds still. Further tests check the session's stop, the address rules, and recovery of
// a killed writer process, which is spawned with this environment.
extern char** environ;

namespace kp {
namespace {

using testsupport::FileStream;
using testsupport::Messages;
using testsupport::ReadHistory;
using testsupport::TempDir;
using testsupport::WaitUntil;

using testsupport::PgExec;
using testsupport::Query;
using testsupport::Rows;

// Counts over all streams of the station. count(*) gives one row even when nothing matches, so an
// empty result means the query itself gave nothing, and -1 keeps that apart from a true zero.
int64_t PlantCount(const std::string& station) {
    const Rows rows = Query("SELECT count(*) FROM kp_events WHERE station = $1", {station});
    return rows.empty() ? -1 : std::stoll(rows[0][0]);
}

// KP_PG_CTL must hold the control command; the word given here is appended to it and the shell
// runs the result. A failed ASSERT returns from this helper only, and the calling test goes on.
void ServerCtl(const char* what) {
    const std::string command = std::string(std::getenv("KP_PG_CTL")) + " " + what;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The plant database holds exactly the station file's events under the file's stream: same
// seqs (firstSeq.., each once), same columns, same data.
void ExpectPlantEqualsFile(const std::string& path, const std::string& station,
                           int64_t firstSeq = 1, const std::string& conninfo = "") {
    // The station is pasted into the SQL text between quotes, so a station name with a quote in it
    // would not work here.
    const auto local = ReadHistory(path, "WHERE station = '" + station + "'");
    const std::string stream = FileStream(path);
    // coalesce turns NULL into the values the file's reader uses for a missing page and verdict,
    // -1 and the empty string, so that both sides compare as text.
    const Rows plant =
        Query("SELECT seq, time_ms, version, kind, coalesce(page, -1), coalesce(verdict, ''), "
              "data = $2::jsonb FROM kp_events WHERE station = $1 AND stream = $3 ORDER BY seq",
              {station, "{}", stream}, conninfo);
    // Has to come first and be fatal: the loop indexes plant by the positions of local.
    ASSERT_EQ(plant.size(), local.size());
    for (size_t i = 0; i < local.size(); ++i) {
        // Checks the file itself for gaps before the plant is compared with it: with firstSeq 1,
        // the third row must have seq 3.
        ASSERT_EQ(local[i].seq, firstSeq + static_cast<int64_t>(i));
        ASSERT_EQ(plant[i][0], std::to_string(local[i].seq));
        ASSERT_EQ(plant[i][1], std::to_string(local[i].timeMs));
        ASSERT_EQ(plant[i][2], local[i].version);
        ASSERT_EQ(plant[i][3], local[i].kind);
        ASSERT_EQ(plant[i][4], std::to_string(local[i].page));
        ASSERT_EQ(plant[i][5], local[i].verdict);
    }
    // Data compared as JSON values, row by row, by the server itself.
    std::string all = "[";
    // Builds one JSON array from the rows' texts. The size is 1 while only the bracket is there,
    // so the first row gets no comma: two rows give [{"i":0},{"i":1}].
    for (const auto& row : local)
        all += (all.size() > 1 ? "," : "") + row.data;
    all += "]";
    // jsonb equality ignores spacing and key order, while the order of array elements counts,
    // hence the ORDER BY on both sides. Over no rows jsonb_agg is NULL and so is the comparison,
    // so this check needs at least one event.
    const Rows same = Query("SELECT $2::jsonb = (SELECT jsonb_agg(data ORDER BY seq) FROM "
                            "kp_events WHERE station = $1 AND stream = $3)",
                            {station, all, stream}, conninfo);
    // PostgreSQL writes a true boolean as t.
    ASSERT_EQ(same, Rows{{"t"}});
}

// Gives each test a station, a file and a running recorder of its own. The forwarders belong to
// the tests, which create them from Link() and stop them before they compare.
class PgForwarderTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::SetUpPlant();
        // The test's name serves as the station, which keeps the tests' rows apart in the table
        // they share. APlantTableAndAFileFromBeforeStreamsTakeNothingTwice also spells its name
        // out in SQL, so renaming that test means changing those texts too.
        station = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        path = dir.File("station.sqlite");
        StartRecorder();
    }
    // Uses the current path and station, so a test that changes either calls this again. The new
    // Recorder is built before the assignment destroys the old one; callers stop the old one
    // first, so that two of them do not write to one file.
    void StartRecorder() {
        RecorderConfig config;
        config.path = path;
        config.station = station;
        config.version = "1.3.1.12";
        // Short, so that recorded events are soon in the file, where the forwarder finds them.
        config.flushInterval = std::chrono::milliseconds(2);
        recorder = std::make_unique<Recorder>(config);
        recorder->Start();
    }
    // Forwards the file until the plant has every event up to lastSeq.
    void ForwardAll(int64_t lastSeq) {
        std::string error;
        auto forwarder = StartPlantForwarder(Link(), error);
        ASSERT_TRUE(forwarder) << error;
        // Waits for equality, so lastSeq must be the station's exact last number in this file; a
        // smaller one could be stepped over when a batch moves the position on.
        ASSERT_TRUE(WaitUntil([&] { return forwarder->ForwardedSeq() == lastSeq; }));
        forwarder->Stop();
    }
    void RemoveFile() {
        // SQLite keeps recent writes in the -wal file and its index in -shm. Left behind, they
        // would lie beside a new database they do not belong to. Removing a file that does not
        // exist is no error for std::filesystem::remove.
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(path + suffix);
    }
    ForwarderConfig Link(const std::string& conninfo = "postgresql://") {
        ForwarderConfig link;
        link.sqlitePath = path;
        link.conninfo = conninfo;
        link.station = station;
        link.batchSize = 100;
        link.pollInterval = std::chrono::milliseconds(5);
        link.retryInterval = std::chrono::milliseconds(100);
        link.maxRetryInterval = std::chrono::milliseconds(200);
        link.onMessage = messages.Sink();
        return link;
    }
    // Records the half-open range from..to-1, so calls such as (0, 1000) and (1000, 1234) join
    // without overlap. Every third event is a FAIL verdict with a page, the others have neither: i
    // = 3 gives page 3 and FAIL, i = 4 gives page -1 and an empty verdict. This covers both NULL
    // and filled columns.
    void RecordSome(int from, int to) {
        for (int i = from; i < to; ++i) {
            HistoryEvent e;
            e.kind = i % 3 ? EventKind::MarksCleared : EventKind::Verdict;
            e.page = i % 3 ? -1 : i % 4;
            e.verdict = i % 3 ? "" : "FAIL";
            // Quotes, a backslash and non-ASCII text test the escaping on the way. The last two
            // bytes are not valid UTF-8, which jsonb does not accept, so the recorded data must
            // already have been made valid for the comparison to work.
            e.data = JsonObject().Add("i", i).Add("text", "ü \"q\" \\ \xd6\xd0").Str();
            recorder->Record(e);
        }
    }

    // Declared first and therefore destroyed last: the recorder, declared last, is gone before the
    // directory that holds its file.
    TempDir dir;
    std::string station;
    std::string path;
    Messages messages;
    std::unique_ptr<Recorder> recorder;
};

// With a batch size of 100, the first 1000 events take several batches. The 234 recorded while no
// forwarder runs must then bring the second forwarder to 1234.
TEST_F(PgForwarderTest, SendsEveryEventOnceInBatchesAndResumesWhereItStopped) {
    std::string error;
    auto forwarder = StartPlantForwarder(Link(), error);
    ASSERT_TRUE(forwarder) << error;
    RecordSome(0, 1000);
    ASSERT_TRUE(WaitUntil([&] { return forwarder->ForwardedSeq() == 1000; }));
    forwarder->Stop();
    // A later start goes on from the position kept in the file.
    RecordSome(1000, 1234);
    forwarder = StartPlantForwarder(Link(), error);
    ASSERT_TRUE(WaitUntil([&] { return forwarder->ForwardedSeq() == 1234; }));
    forwarder->Stop();
    recorder->Stop();
    ExpectPlantEqualsFile(path, station);
}

TEST_F(PgForwarderTest, AServerStoppedMidRunGetsEverythingOnceWhenItIsBack) {
    std::string error;
    auto forwarder = StartPlantForwarder(Link(), error);
    ASSERT_TRUE(forwarder) << error;
    // Read by the producer and cleared by the guard below, from different threads, hence atomic.
    std::atomic<bool> recording{true};
    // 300 rounds of ten events with 2 ms between them last at least 600 ms, so recording is meant
    // to go on while the server is stopped.
    std::thread producer([&] {
        for (int i = 0; i < 3000 && recording; i += 10) {
            RecordSome(i, i + 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    // A failed ASSERT leaves the test early, and destroying a thread that is still joinable ends
    // the whole process. This guard stops the producer and joins it on each way out; after the
    // explicit join below, joinable() is false and it does nothing more.
    struct Join {
        std::atomic<bool>& flag;
        std::thread& thread;
        ~Join() {
            flag = false;
            if (thread.joinable())
                thread.join();
        }
    } join{recording, producer};
    // Makes sure sending is well under way before the server goes, so that the stop hits a
    // forwarder in the middle of its work.
    ASSERT_TRUE(WaitUntil([&] { return forwarder->ForwardedSeq() > 300; }));
    ServerCtl("stop");
    ASSERT_TRUE(WaitUntil([&] { return messages.Has("events are kept"); }));
    // Taken once the trouble has been reported. The pause is longer than the longest retry wait of
    // 200 ms, so the position must hold through at least one further try.
    const int64_t whileDown = forwarder->ForwardedSeq();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(forwarder->ForwardedSeq(), whileDown);
    ServerCtl("start");
    // The producer has to be finished before the recorder stops; after that LastSeq() is final and
    // can serve as the target.
    producer.join();
    recorder->Stop();
    ASSERT_TRUE(WaitUntil([&] { return forwarder->ForwardedSeq() == recorder->LastSeq(); }));
    EXPECT_TRUE(messages.Has("again"));
    forwarder->Stop();
    EXPECT_EQ(recorder->LastSeq(), 3000);
    ExpectPlantEqualsFile(path, station);
}

TEST_F(PgForwarderTest, ConnectionsResetMidBatchLoseAndDoubleNothing) {
    std::string error;
    auto forwarder = StartPlantForwarder(Link(), error);
    ASSERT_TRUE(forwarder) << error;
    std::atomic<bool> cutting{true};
    std::atomic<int> cuts{0};
    // The server ends the forwarder's session again and again, mid-stream.
    std::thread cutter([&] {
        while (cutting) {
            // Ends each session with this application name, which the forwarder's connection must
            // carry for the test to work. count() forces the call for each match and returns how
            // many there were, so 0 means no session was there to cut.
            const Rows r = Query("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity "
                                 "WHERE application_name = 'kelvaneplus'");
            if (!r.empty() && r[0][0] != "0")
                ++cuts;
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    // 200 rounds of 20 events with a pause after each spread the recording over the cuts.
    for (int i = 0; i < 4000; i += 20) {
        RecordSome(i, i + 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Without a minimum number of cuts the test could pass with hardly any interruption.
    ASSERT_TRUE(WaitUntil([&] { return cuts.load() >= 5; }));
    // Cutting ends before the final wait, so that the forwarder gets a lasting connection to send
    // the rest.
    cutting = false;
    cutter.join();
    recorder->Stop();
    ASSERT_TRUE(WaitUntil([&] { return forwarder->ForwardedSeq() == 4000; }));
    forwarder->Stop();
    EXPECT_TRUE(messages.Has("sending to the plant database failed"));
    ExpectPlantEqualsFile(path, station);
}

TEST_F(PgForwarderTest, ARefusedConnectionKeepsTheEventsForLater) {
    // A socket nobody listens on: connecting to it is refused.
    const std::string deadHost = dir.File("dead");
    std::filesystem::create_directory(deadHost);
    // libpq looks for a socket of this name, ending in the port, in the directory given as host.
    // The 5999 must therefore match the port in the address below.
    const std::string socketPath = deadHost + "/.s.PGSQL.5999";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a short fixed array; snprintf keeps within it and ends the text with a zero.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::string error;
    RecordSome(0, 50);
    // Starting succeeds although the server refuses: a failed connection is reported as a message
    // and not as a failed start.
    auto refused = StartPlantForwarder(
        Link("postgresql:///kp_history?host=" + deadHost + "&port=5999"), error);
    ASSERT_TRUE(refused) << error;
    ASSERT_TRUE(WaitUntil([&] { return messages.Has("Connection refused"); }));
    refused->Stop();
    ::close(fd);
    EXPECT_EQ(PlantCount(station), 0);
    // The same file with the working address: the refused tries must not have moved its position,
    // so all 50 events are still to be sent.
    auto forwarder = StartPlantForwarder(Link(), error);
    ASSERT_TRUE(WaitUntil([&] { return forwarder->ForwardedSeq() == 50; }));
    forwarder->Stop();
    recorder->Stop();
    ExpectPlantEqualsFile(path, station);
}

// A new file numbers from 1 again while the plant holds 1..N of the old one: the new file's
// events are a stream of their own there, so none of them is taken for an old one.
TEST_F(PgForwarderTest, ANewFileStartedWhileThePlantHoldsItsNumbersGetsEveryEventThere) {
    // replace runs after the old file is removed and sets up what the next recorder finds at the
    // path: nothing at all, or a damaged file.
    const struct {
        const char* name;
        std::function<void(const std::string&)> replace;
    } cases[] = {
        {"deleted", [](const std::string&) {}},
        // An SQLite file damaged past its header: anything else is refused, not replaced.
        {"damaged at start-up",
         [](const std::string& p) {
             // The explicit length 16 keeps the zero byte that ends SQLite's header string; 8176
             // filler bytes bring the file to 8192.
             testsupport::WriteBytes(p, std::string("SQLite format 3\0", 16) +
                                            std::string(8192 - 16, 'x'));
         }},
    };
    // Each case gets a station name of its own, so the count of 350 below is not mixed with the
    // other case's rows.
    const std::string base = station;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stops the fixture's recorder in the first round. In the second round the recorder was
        // already stopped at the end of the first, so Stop() must bear being called twice.
        recorder->Stop();
        RemoveFile();
        station = base + "-" + c.name;
        StartRecorder();
        RecordSome(0, 200);
        recorder->Stop();
        ForwardAll(200);
        // Read before the file goes; afterwards the old stream's id could be had from the plant
        // alone.
        const std::string oldStream = FileStream(path);
        RemoveFile();
        c.replace(path);

        StartRecorder();
        RecordSome(200, 350);
        // The 150 events 200..349 get the numbers 1..150 in the new file, all of which the plant
        // already holds for this station under the old stream.
        ASSERT_TRUE(WaitUntil([&] { return recorder->LastSeq() == 150; }));
        recorder->Stop();
        ForwardAll(150);
        EXPECT_NE(FileStream(path), oldStream);
        // 200 old and 150 new events. Had the new numbers been taken for the old ones, the count
        // would have stayed at 200.
        EXPECT_EQ(PlantCount(station), 350);
        ExpectPlantEqualsFile(path, station);
        // ExpectPlantEqualsFile looks at the new stream only, so the old stream's rows are checked
        // here.
        EXPECT_EQ(Query("SELECT count(*), min(seq), max(seq) FROM kp_events WHERE station = $1 "
                        "AND stream = $2",
                        {station, oldStream}),
                  (Rows{{"200", "1", "200"}}));
    }
}

// A plant table and a station file from before streams: the file's events go on under the
// empty stream the plant has them under (sent again, taken once), and a new file after it is
// not taken for the old one.
TEST_F(PgForwarderTest, APlantTableAndAFileFromBeforeStreamsTakeNothingTwice) {
    recorder->Stop();
    RemoveFile();
    const std::string now = std::to_string(UtcNowMs()); // not yet due for pruning
    // The key here is (station, seq), with no stream column. The times now + 1 to now + 50 are
    // built in the same way in the station file below, so both sides hold equal rows.
    ASSERT_TRUE(PgExec(R"sql(
SET client_min_messages = warning;
DROP TABLE IF EXISTS kp_events CASCADE; -- with the views over it: an older plant had none
CREATE TABLE kp_events (
    station TEXT NOT NULL, seq BIGINT NOT NULL, time_ms BIGINT NOT NULL, version TEXT NOT NULL,
    kind TEXT NOT NULL, page INTEGER, verdict TEXT, data JSONB NOT NULL,
    received_at TIMESTAMPTZ NOT NULL DEFAULT now(), PRIMARY KEY (station, seq));
INSERT INTO kp_events (station, seq, time_ms, version, kind, data)
SELECT 'APlantTableAndAFileFromBeforeStreamsTakeNothingTwice', g, )sql" +
                       now +
                       R"sql( + g, 'old',
       'marks_cleared', jsonb_build_object('i', g) FROM generate_series(1, 50) g;
)sql"));
    // The same 50 events in a file of the second schema, none marked as sent.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // Runs the first two migrations by hand and sets user_version to match, so the file looks like
    // one that stopped at that schema and has to be brought further when opened.
    const std::string old = std::string(history_schema::kSqliteMigrations[0]) +
                            history_schema::kSqliteMigrations[1] + R"sql(
PRAGMA user_version = 2;
WITH RECURSIVE g(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM g WHERE n < 50)
INSERT INTO events (station, seq, time_ms, version, kind, data)
SELECT 'APlantTableAndAFileFromBeforeStreamsTakeNothingTwice', n, )sql" +
                            now +
                            R"sql( + n, 'old',
       'marks_cleared', '{"i":' || n || '}' FROM g;
)sql";
    EXPECT_EQ(sqlite3_exec(db, old.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    StartRecorder();
    RecordSome(50, 60);
    // The recorder numbers on after the 50 events it finds: ten more make 60.
    ASSERT_TRUE(WaitUntil([&] { return recorder->LastSeq() == 60; }));
    recorder->Stop();
    // A station's forwarder leaves the old table as it is and names the owner's command.
    std::string error;
    auto forwarder = StartPlantForwarder(Link(), error);
    ASSERT_TRUE(forwarder) << error;
    ASSERT_TRUE(WaitUntil([&] { return messages.Has("plant-setup"); }));
    const std::string streamColumn = "SELECT count(*) FROM information_schema.columns WHERE "
                                     "table_name = 'kp_events' AND column_name = 'stream'";
    // The message alone would not show that the table was left alone; the count of stream columns
    // does.
    EXPECT_EQ(Query(streamColumn), Rows{{"0"}});
    // Two runs of the same command: the first changes the table, the second finds nothing to do,
    // and both must exit with 0.
    for (const char* done : {"brought up to date", "already up to date"}) {
        const testsupport::CliRun setup =
            testsupport::RunCli({"--history", "postgresql://", "plant-setup"}, dir.File("out"));
        EXPECT_EQ(setup.code, 0) << setup.output;
        EXPECT_NE(setup.output.find(done), std::string::npos) << setup.output;
    }
    EXPECT_EQ(Query(streamColumn), Rows{{"1"}});
    // The forwarder started before the setup goes on by itself, with no restart.
    ASSERT_TRUE(WaitUntil([&] { return forwarder->ForwardedSeq() == 60; }));
    forwarder->Stop();
    // The migrated file keeps the empty stream id, which matches the rows the plant already has; a
    // fresh id would have doubled them.
    EXPECT_EQ(FileStream(path), "");
    // The first 50 were in the plant before, so sending 1..60 adds just ten rows.
    EXPECT_EQ(PlantCount(station), 60);
    ExpectPlantEqualsFile(path, station);

    RemoveFile();
    StartRecorder();
    RecordSome(60, 80);
    ASSERT_TRUE(WaitUntil([&] { return recorder->LastSeq() == 20; }));
    recorder->Stop();
    ForwardAll(20);
    // A newly created file gets an id of 32 characters, so its numbers 1..20 do not meet those of
    // the empty stream: 60 + 20 = 80 rows.
    EXPECT_EQ(FileStream(path).size(), 32u);
    EXPECT_EQ(PlantCount(station), 80);
    ExpectPlantEqualsFile(path, station);
}

// A refusal that lasts (a rule of the plant's table the events break) is told once, retried
// ever less often, and told once more when sending goes again.
TEST_F(PgForwarderTest, APersistentRefusalIsToldOnceAndRetriedLessAndLessOften) {
    // The table's rule counts every try in a sequence, which a failed insert does not undo.
    ASSERT_TRUE(PgExec("SET client_min_messages = warning; "
                       "DROP SEQUENCE IF EXISTS kp_tries; CREATE SEQUENCE kp_tries; "
                       "CREATE OR REPLACE FUNCTION kp_refuse() RETURNS boolean VOLATILE "
                       "LANGUAGE sql AS $$ SELECT nextval('kp_tries') < 0 $$; "
                       "ALTER TABLE kp_events ADD CONSTRAINT kp_refused CHECK (station <> '" +
                       station + "' OR kp_refuse()) NOT VALID"));
    // Cleans up on each way out of the test, since the table is shared. The constraint goes before
    // the function it uses, and IF EXISTS allows for the test having dropped it already.
    struct Restore {
        ~Restore() {
            PgExec("ALTER TABLE kp_events DROP CONSTRAINT IF EXISTS kp_refused; "
                   "DROP FUNCTION IF EXISTS kp_refuse(); DROP SEQUENCE IF EXISTS kp_tries");
        }
    } restore;
    // A new sequence shows last_value 1 before its first use as well as after it; is_called tells
    // the two apart, so no tries read as 0.
    const auto tries = [] {
        const Rows r = Query("SELECT CASE WHEN is_called THEN last_value ELSE 0 END FROM kp_tries");
        return r.empty() ? int64_t{-1} : std::stoll(r[0][0]);
    };
    RecordSome(0, 20);
    ASSERT_TRUE(WaitUntil([&] { return recorder->LastSeq() == 20; }));
    ForwarderConfig link = Link();
    link.retryInterval = std::chrono::milliseconds(100);
    // A ceiling far above the test's length, so that the doubling does not level off and the bound
    // below applies.
    link.maxRetryInterval = std::chrono::minutes(5);
    // Taken before the forwarder starts, so the measured time covers more than the tries
    // themselves and can only loosen the bound.
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    auto forwarder = StartPlantForwarder(link, error);
    ASSERT_TRUE(forwarder) << error;
    ASSERT_TRUE(WaitUntil([&] { return tries() >= 5; }));
    const int64_t tried = tries();
    // Read after the number of tries, so the time covers each try counted. At 1500 ms the bound is
    // log2(1500 / 100 + 1) + 1 = 5, the earliest moment for a fifth try.
    const double elapsedMs = std::chrono::duration<double, std::milli>(
                                 std::chrono::steady_clock::now() - start)
                                 .count();
    // Waits doubling from 100 ms put try k at 100 * (2^(k-1) - 1) ms or later; a slow machine
    // only makes fewer.
    EXPECT_LE(tried, std::log2(elapsedMs / 100.0 + 1.0) + 1.0) << elapsedMs << " ms";
    EXPECT_EQ(forwarder->ForwardedSeq(), 0);
    ASSERT_TRUE(PgExec("ALTER TABLE kp_events DROP CONSTRAINT kp_refused"));
    ASSERT_TRUE(WaitUntil([&] { return forwarder->ForwardedSeq() == 20; }));
    forwarder->Stop();
    // Messages has its own mutex because its texts are added by the forwarder and read by the
    // test.
    std::lock_guard<std::mutex> lock(messages.mutex);
    // Exactly two texts for five or more failed tries: the refusal once and the recovery once.
    ASSERT_EQ(messages.texts.size(), 2u);
    EXPECT_NE(messages.texts[0].find("sending to the plant database failed"), std::string::npos)
        << messages.texts[0];
    EXPECT_NE(messages.texts[0].find("kp_refused"), std::string::npos) << messages.texts[0];
    EXPECT_NE(messages.texts[1].find("again"), std::string::npos) << messages.texts[1];
}

// Spells the plant as user@host:port/database, as the position rows in the station file name it. A
// different spelling would not be recognised, and the 60 events marked as sent would go out again.
std::string SuiteTarget() {
    return std::string("kp@") + std::getenv("PGHOST") + ":" + std::getenv("PGPORT") +
           "/kp_history";
}

// Where a file stands is kept per plant, station and stream: another station recording into
// the same file is not taken as sent, and positions of files of the third schema carry over.
TEST_F(PgForwarderTest, PositionsAreKeptPerStationAndStream) {
    const std::string first = station;
    RecordSome(0, 100);
    recorder->Stop();
    ForwardAll(100);
    station = first + "-second";
    StartRecorder();
    RecordSome(100, 130);
    recorder->Stop();
    // The second station numbers from 1 in the same file, so its 30 events end at 30. If the first
    // station's position of 100 were applied to it, none would be sent.
    ForwardAll(30);
    ExpectPlantEqualsFile(path, station);

    // A file of the third schema whose one station's events up to 60 were sent to this plant
    // (as far as it says: the plant has none of them), and one whose events are all pruned.
    const std::string now = std::to_string(UtcNowMs());
    // Writes a file with the first three migrations and the given number of events, then runs
    // rest, which adds the positions. The recursive query yields n = 1 even for 0 events, so the
    // closing condition, 0 > 0, is what keeps such a file empty.
    const auto thirdSchema = [&](const std::string& file, int events, const std::string& rest) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        std::string sql;
        for (size_t i = 0; i < 3; ++i)
            sql += history_schema::kSqliteMigrations[i];
        sql += "PRAGMA user_version = 3; UPDATE stream SET id = '" + first +
               "'; WITH RECURSIVE g(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM g WHERE n < " +
               std::to_string(events) + ") INSERT INTO events (station, seq, time_ms, version, " +
               "kind, data) SELECT '" + first + "-third', n, " + now +
               " + n, 'old', 'marks_cleared', '{}' FROM g WHERE " + std::to_string(events) +
               " > 0; " + rest;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_close(db);
    };
    const std::string sent = dir.File("third.sqlite");
    // The second row belongs to another target; taking its 5 would send 6..70 instead of 61..70.
    thirdSchema(sent, 70,
                "INSERT INTO forward_state (target, last_seq) VALUES ('" + SuiteTarget() +
                    "', 60), ('elsewhere', 5);");
    path = sent;
    station = first + "-third";
    // No recorder is started on this file, so the forwarder itself has to cope with the older
    // schema.
    ForwardAll(70);
    // The lowest seq of 61 shows that the stored position was used, since the plant would have
    // accepted 1..60 as well.
    EXPECT_EQ(Query("SELECT count(*), min(seq), max(seq) FROM kp_events WHERE station = $1",
                    {station}),
              (Rows{{"10", "61", "70"}}));

    const std::string pruned = dir.File("pruned.sqlite");
    thirdSchema(pruned, 0, "INSERT INTO forward_state (target, last_seq) VALUES ('plant', 57);");
    path = pruned;
    StartRecorder();
    RecordSome(0, 1);
    recorder->Stop();
    const auto rows = ReadHistory(path);
    ASSERT_EQ(rows.size(), 1u);
    // With no events left to number from, the stored position is the only trace of the old
    // numbers: 57 + 1 = 58.
    EXPECT_EQ(rows[0].seq, 58); // the plant may hold 1..57 of this stream already
}

// A file whose stream id cannot be read sends nothing (under the empty stream the plant would
// skip whatever an older file left there) and says so once; it goes on once the id is back.
TEST_F(PgForwarderTest, AnUnreadableStreamIdStopsForwardingWithAMessage) {
    RecordSome(0, 30);
    ASSERT_TRUE(WaitUntil([&] { return recorder->LastSeq() == 30; }));
    recorder->Stop();
    // Kept so that the same id can be put back later; the deletion below leaves no other copy in
    // the file.
    const std::string stream = FileStream(path);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DELETE FROM stream", nullptr, nullptr, nullptr), SQLITE_OK);
    std::string error;
    auto forwarder = StartPlantForwarder(Link(), error);
    ASSERT_TRUE(forwarder) << error;
    ASSERT_TRUE(WaitUntil([&] { return messages.Has("stream id"); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // a few retries
    EXPECT_EQ(PlantCount(station), 0);
    const std::string back = "INSERT INTO stream (id) VALUES ('" + stream + "')";
    ASSERT_EQ(sqlite3_exec(db, back.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    // The running forwarder picks up the restored id on a later retry, without being started
    // again.
    ASSERT_TRUE(WaitUntil([&] { return forwarder->ForwardedSeq() == 30; }));
    forwarder->Stop();
    ExpectPlantEqualsFile(path, station);
    std::lock_guard<std::mutex> lock(messages.mutex);
    EXPECT_EQ(messages.texts.size(), 2u); // the trouble, then sending again
}

// A run's last events are recorded as it stops (the station's stop, the unit records the stop
// decides): they reach the plant with that stop, not with the next run, which may never come.
TEST(PlantSessionTest, TheEventsRecordedAtTheStopReachThePlantWithIt) {
    testsupport::SetUpPlant();
    TempDir dir;
    // What the session stores under the user's data directory goes into the temporary one for the
    // length of this test.
    const testsupport::ScopedEnvironment data("XDG_DATA_HOME", dir.File("data"));
    HistoryChoice choice;
    choice.place = "postgresql://";
    choice.stationName = "session-stop";
    std::string error;
    auto session = HistorySession::Start(choice, "1.3.1.12", nullptr, error);
    ASSERT_TRUE(session) << error;
    const auto record = [&](EventKind kind, int i) {
        HistoryEvent e;
        e.kind = kind;
        e.data = JsonObject().Add("i", i).Str();
        session->Sink().Record(e);
    };
    for (int i = 0; i < 10; ++i)
        record(EventKind::MarksCleared, i);
    // The forwarder has sent all and waits for more when the stop comes.
    ASSERT_TRUE(WaitUntil([&] { return PlantCount(choice.stationName) == 10; }));
    for (int i = 10; i < 14; ++i)
        record(EventKind::UnitResult, i);
    record(EventKind::StationStopped, 14);
    session->Stop();
    // Counted at once, without WaitUntil: Stop() may return only when the last five events have
    // arrived. 10 + 4 + 1 = 15.
    EXPECT_EQ(PlantCount(choice.stationName), 15);
    EXPECT_EQ(Query("SELECT kind FROM kp_events WHERE station = $1 ORDER BY seq DESC LIMIT 1",
                    {choice.stationName}),
              Rows{{"station_stopped"}});
}

TEST(PostgresAddressTest, RefusesPasswordsAndNeverEchoesOne) {
    // The refused addresses carry a password in the user part, as a parameter or in key=value
    // form, or are malformed in ways where a parser's message might quote the text. One hides the
    // keyword by percent-encoding: %77 is the letter w.
    const struct {
        const char* address;
        bool accepted;
    } cases[] = {
        {"postgresql://", true},
        {"postgresql://kp@db.plant.example:5433/history?sslmode=require", true},
        {"postgresql:///kp_history?service=plant", true},
        {"postgresql://kp:S3cretPw@db/history", false},
        {"postgresql://db/history?password=S3cretPw", false},
        {"host=db password=S3cretPw", false},
        {"host=db dbname='unterminated", false},
        {"postgresql://kp:S3cretPw@[::1/kp", false},
        {"postgresql://kp:S3cretPw@[::1]:5432/kp?x=%zz", false},
        {"postgresql://kp@db/kp?password=S3cretPw%zz", false},
        {"postgresql://kp@db/kp?pass%77ord=S3cretPw&x=%zz", false},
        {"postgresql://kp:S3cretPw@db/kp?password=S3cretPw&x=%zz", false},
        {"postgresql://kp:S3c/retPw@db?a=b=c%", false},
        {"host=db password='S3cretPw dbname=x", false},
        {"host=db password = S3cretPw dbname='x", false},
    };
    for (const auto& c : cases) {
        const std::string error = CheckPostgresAddress(c.address);
        EXPECT_EQ(error.empty(), c.accepted) << c.address;
        // Searches for the first letters only, because one address has a slash inside the
        // password, and a message could repeat just the part before it.
        EXPECT_EQ(error.find("S3c"), std::string::npos) << error;
    }
    std::string error;
    ForwarderConfig link;
    link.conninfo = "postgresql://a:b@c/d";
    // The forwarder applies the same rule before it starts, and its message points to .pgpass as
    // the place for the password.
    EXPECT_FALSE(StartPlantForwarder(link, error));
    EXPECT_NE(error.find(".pgpass"), std::string::npos);
    // Where a part of the address helps, it is named without its password.
    EXPECT_NE(CheckPostgresAddress("postgresql://kp:S3cretPw@[::1/kp").find("kp:***@[::1/kp"),
              std::string::npos);
}

TEST(PostgresAddressTest, WarnsOfTlsTurnedOffForAnotherComputer) {
    const struct {
        const char* address;
        bool warned;
    } cases[] = {
        {"postgresql://kp@db.plant.example/h?sslmode=disable", true},
        {"postgresql://kp@10.1.2.3:5432/h?sslmode=disable", true},
        {"postgresql://kp@localhost,db2.plant.example/h?sslmode=disable", true},
        {"postgresql://kp@127.0.0.1.plant.example/h?sslmode=disable", true},
        {"host=db.plant.example sslmode=disable", true},
        {"postgresql://kp@localhost/h?sslmode=disable", false},
        {"postgresql://kp@127.0.0.1:5432/h?sslmode=disable", false},
        {"postgresql://kp@[::1]/h?sslmode=disable", false},
        {"postgresql:///h?host=/run/postgresql&sslmode=disable", false},
        {"postgresql:///h?sslmode=disable", false},
        {"postgresql://kp@db.plant.example/h", false},
        {"postgresql://kp@db.plant.example/h?sslmode=verify-full", false},
    };
    for (const auto& c : cases) {
        const std::string warning = PostgresAddressWarning(c.address);
        EXPECT_EQ(!warning.empty(), c.warned) << c.address << ": " << warning;
        if (c.warned) {
            EXPECT_NE(warning.find("verify-full"), std::string::npos) << warning;
        }
    }
}

// Returns the child's pid, or -1 if it could not be started; the caller has to wait for it. The
// texts are held in local strings so that argv's pointers stay valid during the spawn.
pid_t StartWriter(const std::string& path, int run, int count) {
    const std::string program = KP_HISTORY_WRITER;
    const std::string runText = std::to_string(run);
    const std::string countText = std::to_string(count);
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(path.c_str()),
                    const_cast<char*>(runText.c_str()), const_cast<char*>(countText.c_str()),
                    nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        return -1;
    return pid;
}

TEST(PgForwarderKillTest, AStationKilledWhileWritingRecoversAndTheForwarderResumes) {
    testsupport::SetUpPlant();
    TempDir dir;
    const std::string path = dir.File("writer.sqlite");
    // Far more events than can be written before the kill, so the process is still busy when it
    // comes.
    const pid_t first = StartWriter(path, 1, 1000000);
    // Must be fatal: kill() with a pid of -1 would signal every process this user may signal.
    ASSERT_GT(first, 0);
    // No forwarder runs in the test yet, so these rows come from the writer process itself.
    ASSERT_TRUE(WaitUntil([&] { return PlantCount("writer") > 500; }));
    // SIGKILL cannot be caught, so the writer gets no chance to flush or close its file.
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(first, &status, 0), first);
    ASSERT_TRUE(WIFSIGNALED(status));

    // The file opens, passes the full check and numbers on without a gap.
    {
        // Scoped so that the store is closed before the second writer opens the file.
        SqliteStore store;
        std::string error;
        ASSERT_EQ(store.Open(path, true, error), StoreResult::Ok) << error;
    }
    // What survived the kill. The second run must add its 300 events to exactly this number.
    const int64_t before = static_cast<int64_t>(ReadHistory(path).size());
    const pid_t second = StartWriter(path, 2, 300);
    ASSERT_GT(second, 0);
    ASSERT_EQ(::waitpid(second, &status, 0), second);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const auto rows = ReadHistory(path);
    ASSERT_EQ(static_cast<int64_t>(rows.size()), before + 300);
    // Whatever the second run's stop left unsent goes with the next start.
    ForwarderConfig link;
    link.sqlitePath = path;
    link.conninfo = "postgresql://";
    link.station = "writer";
    std::string error;
    auto forwarder = StartPlantForwarder(link, error);
    ASSERT_TRUE(forwarder) << error;
    ASSERT_TRUE(WaitUntil([&] { return forwarder->ForwardedSeq() == rows.back().seq; }));
    forwarder->Stop();
    // Also proves the numbering across the kill: the seqs must run from 1 without a gap through
    // both runs.
    ExpectPlantEqualsFile(path, "writer");
}

} // namespace
} // namespace kp
