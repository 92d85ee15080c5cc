// Runs under WithPostgres.sh: a station's role with no more rights than it needs, and stops that
// a plant cannot hold up.
#include "HistoryTestSupport.h"
#include "PlantTestSupport.h"
#include "history/PlantForwarder.h"
#include "history/Recorder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <iterator>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kp {
namespace {

using testsupport::CliRun;
using testsupport::Env;
using testsupport::Messages;
using testsupport::PgExec;
using testsupport::Query;
using testsupport::ReadHistory;
using testsupport::Rows;
using testsupport::RunCli;
using testsupport::TempDir;
using testsupport::WaitUntil;

// The suite's plant database as role reaches it (over the server's Unix socket, PGHOST).
std::string PlantAddress(const std::string& role) {
    return "postgresql://" + role + "@/" + Env("KP_PG_PLANT_DB");
}

void Record(Recorder& recorder, int from, int to) {
    for (int i = from; i < to; ++i)
        recorder.Record(EventKind::MarksCleared, i % 4, JsonObject().Add("i", i).Str());
}

size_t Count(Messages& messages, const std::string& part) {
    std::lock_guard<std::mutex> lock(messages.mutex);
    size_t n = 0;
    for (const std::string& t : messages.texts)
        n += t.find(part) != std::string::npos ? 1 : 0;
    return n;
}

// The plant's owner runs plant-setup once and gives the station's role the rights it prints;
// the station, with those alone, sends every event once. Before the owner did, the station says
// so once, names the command, and keeps everything for later.
TEST(PlantSetupTest, AStationRoleWithOnlyTheGrantsSendsEverythingOnceAfterTheOwnersSetUp) {
    const std::string owner = PlantAddress(Env("KP_PG_OWNER"));
    const std::string stationRole = Env("KP_PG_STATION");
    ASSERT_FALSE(stationRole.empty()) << "run under WithPostgres.sh";
    TempDir dir;
    const std::string path = dir.File("station.sqlite");
    const std::string station = "least-rights";
    RecorderConfig config;
    config.path = path;
    config.station = station;
    config.version = "1.3.1.12";
    config.flushInterval = std::chrono::milliseconds(2);
    Recorder recorder(config);
    recorder.Start();
    Record(recorder, 0, 100);

    Messages messages;
    ForwarderConfig link;
    link.sqlitePath = path;
    link.conninfo = PlantAddress(stationRole);
    link.station = station;
    link.pollInterval = std::chrono::milliseconds(5);
    link.retryInterval = std::chrono::milliseconds(10);
    link.maxRetryInterval = std::chrono::milliseconds(80);
    link.onMessage = messages.Sink();
    std::string error;
    auto forwarder = StartPlantForwarder(link, error);
    ASSERT_TRUE(forwarder) << error;
    ASSERT_TRUE(WaitUntil([&] { return Count(messages, "plant-setup` once") > 0; }));
    Record(recorder, 100, 150);
    std::this_thread::sleep_for(std::chrono::milliseconds(400)); // a few tries more
    EXPECT_EQ(Count(messages, "plant-setup` once"), 1u);
    EXPECT_EQ(forwarder->ForwardedSeq(), 0);
    EXPECT_EQ(Query("SELECT to_regclass('kp_events') IS NULL", {}, owner), Rows{{"t"}});

    const CliRun setup = RunCli({"--history", owner, "plant-setup"}, dir.File("out"));
    ASSERT_EQ(setup.code, 0) << setup.output;
    EXPECT_NE(setup.output.find("made"), std::string::npos) << setup.output;
    // The station's rights exactly as the command gives them to the owner.
    std::istringstream lines(setup.output);
    std::string grants;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("GRANT ", 0) == 0 && line.find("STATION_ROLE") != std::string::npos)
            grants += line + "\n";
    EXPECT_EQ(grants, "GRANT USAGE ON SCHEMA public TO STATION_ROLE;\n"
                      "GRANT INSERT, SELECT ON public.kp_events TO STATION_ROLE;\n");
    for (size_t p; (p = grants.find("STATION_ROLE")) != std::string::npos;)
        grants.replace(p, 12, stationRole);
    // With the schema's alone the station sees the table, is refused, and says what it needs.
    const size_t schemaLine = grants.find('\n') + 1;
    ASSERT_TRUE(PgExec(grants.substr(0, schemaLine), owner));
    ASSERT_TRUE(WaitUntil([&] { return Count(messages, "grants plant-setup prints") > 0; }));
    EXPECT_EQ(forwarder->ForwardedSeq(), 0);
    ASSERT_TRUE(PgExec(grants.substr(schemaLine), owner));

    ASSERT_TRUE(WaitUntil([&] { return forwarder->ForwardedSeq() == 150; }));
    recorder.Stop();
    forwarder->Stop();
    EXPECT_EQ(Query("SELECT count(*), count(DISTINCT seq), min(seq), max(seq) FROM kp_events "
                    "WHERE station = $1",
                    {station}, owner),
              (Rows{{"150", "150", "1", "150"}}));
    EXPECT_EQ(Count(messages, "plant-setup` once"), 1u);
    EXPECT_EQ(Count(messages, "grants plant-setup prints"), 1u);
    EXPECT_EQ(Count(messages, "again"), 1u);
    // The station's role reads back what it sent, and can change nothing else.
    EXPECT_EQ(Query("SELECT count(*) FROM kp_events", {}, link.conninfo), Rows{{"150"}});
    EXPECT_EQ(Query("SELECT has_table_privilege('kp_events', 'UPDATE') OR "
                    "has_table_privilege('kp_events', 'DELETE') OR "
                    "has_schema_privilege('public', 'CREATE')",
                    {}, link.conninfo),
              Rows{{"f"}});
}

// Accepts connections on the loopback and never says a word, as a hung server does.
class SilentServer {
public:
    SilentServer() {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(m_listener, 16) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            while (m_run) {
                pollfd fd{m_listener, POLLIN, 0};
                if (::poll(&fd, 1, 20) == 1) {
                    const int client = ::accept(m_listener, nullptr, nullptr);
                    if (client >= 0)
                        m_clients.push_back(client);
                }
            }
        });
    }
    ~SilentServer() {
        m_run = false;
        if (m_thread.joinable())
            m_thread.join();
        for (const int client : m_clients)
            ::close(client);
        ::close(m_listener);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    int Port() const { return m_port; }

private:
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_run{true};
    std::vector<int> m_clients; // the accepting thread's only
    std::thread m_thread;
};

// Holds kp_events in a transaction of its own until it goes.
class HeldTable {
public:
    HeldTable() : m_conn(PQconnectdb("")) {
        PGresult* r = PQexec(m_conn, "BEGIN; LOCK TABLE kp_events IN ACCESS EXCLUSIVE MODE");
        m_held = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
    }
    ~HeldTable() { Release(); }
    void Release() {
        PQfinish(m_conn);
        m_conn = nullptr;
    }
    HeldTable(const HeldTable&) = delete;
    HeldTable& operator=(const HeldTable&) = delete;
    bool Held() const { return m_held; }

private:
    PGconn* m_conn;
    bool m_held = false;
};

// A plant that does not answer never holds the station's exit past the stop's grace (3 s),
// whatever the address says about time-outs, and the events it did not get stay in the file
// for the next run.
TEST(PlantStopTest, ACliRunEndsWithinTheGraceWhateverThePlantDoes) {
    testsupport::SetUpPlant();
    SilentServer silent;
    ASSERT_GT(silent.Port(), 0);
    const std::string silentAddress =
        "postgresql://kp@127.0.0.1:" + std::to_string(silent.Port()) + "/kp_history";
    const struct {
        const char* name;
        std::string address;
    } cases[] = {
        {"silent", silentAddress},
        {"silent, connect_timeout=0", silentAddress + "?connect_timeout=0"},
        {"silent, connect_timeout=600", silentAddress + "?connect_timeout=600"},
        {"kp_events held by another session", "postgresql://"},
    };
    constexpr auto kLimit = std::chrono::seconds(3 + 2);
    constexpr size_t kCases = std::size(cases);
    // All at once: each waits out its grace.
    TempDir dir;
    std::vector<CliRun> runs(kCases + 1);
    std::vector<std::thread> threads;
    HeldTable held;
    ASSERT_TRUE(held.Held());
    const auto station = [](size_t i) { return "stop-" + std::to_string(i); };
    const auto data = [&](size_t i) { return dir.File("data" + std::to_string(i)); };
    for (size_t i = 0; i < kCases; ++i)
        threads.emplace_back([&, i] {
            runs[i] = RunCli({"--simulate", "quad", "--history", cases[i].address,
                              "--station-name", station(i), "monitor", "--count", "1",
                              "--interval", "0"},
                             dir.File("out" + std::to_string(i)), {"XDG_DATA_HOME=" + data(i)},
                             std::chrono::seconds(30));
        });
    // Reading the plant gives up on a silent one after the connect time-out (5 s).
    threads.emplace_back([&] {
        runs[kCases] = RunCli({"--history", silentAddress + "?connect_timeout=0", "history"},
                              dir.File("out-read"), {}, std::chrono::seconds(30));
    });
    for (std::thread& t : threads)
        t.join();
    held.Release();

    for (size_t i = 0; i < kCases; ++i) {
        SCOPED_TRACE(cases[i].name);
        const CliRun& run = runs[i];
        EXPECT_EQ(run.code, 0) << run.output;
        EXPECT_LT(run.took, kLimit) << run.output;
        // What the plant did not take goes with the next run, to a plant that answers.
        const std::string path = data(i) + "/KelvanePlus/history/" + station(i) + ".sqlite";
        const auto rows = ReadHistory(path, "WHERE station = '" + station(i) + "'");
        ASSERT_FALSE(rows.empty()) << run.output;
        ForwarderConfig link;
        link.sqlitePath = path;
        link.conninfo = "postgresql://";
        link.station = station(i);
        std::string error;
        auto forwarder = StartPlantForwarder(link, error);
        ASSERT_TRUE(forwarder) << error;
        ASSERT_TRUE(WaitUntil([&] { return forwarder->ForwardedSeq() == rows.back().seq; }));
        forwarder->Stop();
        EXPECT_EQ(Query("SELECT count(*) FROM kp_events WHERE station = $1", {station(i)}),
                  (Rows{{std::to_string(rows.size())}}));
    }
    const CliRun& read = runs[kCases];
    EXPECT_EQ(read.code, 2) << read.output;
    EXPECT_LT(read.took, std::chrono::seconds(5 + 2)) << read.output;
    EXPECT_NE(read.output.find("no answer"), std::string::npos) << read.output;
}

} // namespace
} // namespace kp
