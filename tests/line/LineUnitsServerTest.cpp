// Map version 2 over a real socket: the unit registers and coil 1 as libmodbus's client and
// Debian's mbpoll read and write them. The records are published as the station publishes
// them, each step a whole image with its LineUnits.
#include "LineTestClient.h"
#include "line/LineServer.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace kp;
using namespace std::chrono_literals;
using kp::linetest::Client;

namespace {

// A 2 x 2 shape whose records the test sets page by page, published as one step's image.
class LineUnitsServerTest : public ::testing::Test {
protected:
    LineUnitsServerTest() {
        verdict->columns = 2;
        verdict->rows = 2;
        verdict->results.fill(CellPass);
        figures.units = &units;
        Update([](LineUnits&) {});
    }
    void TearDown() override {
        if (server)
            server->Stop();
    }

    // The records changed and the step published, as the station does under its lock (the
    // server's thread changes them too, for coil 1).
    void Update(const std::function<void(LineUnits&)>& change) {
        std::lock_guard lock(m_publishing);
        change(units);
        ++figures.steps;
        registers.Publish(*verdict, *pages, figures);
    }
    // One record of page ends: its outcome held, the page's count on.
    static void Complete(LineUnits& u, int page, uint16_t outcome) {
        const auto i = static_cast<size_t>(page);
        u.outcome[i] = outcome;
        ++u.completed[i];
        u.state[i] = kLineUnitHeld;
    }
    void StartServer(bool control, bool unitMode, int coilWritesPerSecond = 10) {
        LineServerOptions options;
        options.address.port = 0;
        options.control = control;
        options.coilWritesPerSecond = coilWritesPerSecond;
        std::function<void()> complete;
        if (unitMode)
            complete = [this] {
                // What the station does for coil 1: every open record decided, one batch.
                ++completions;
                Update([](LineUnits& u) {
                    int ended = 0;
                    for (int p = 0; p < 4; ++p)
                        if (u.state[static_cast<size_t>(p)] == kLineUnitTesting) {
                            Complete(u, p, p == 1 ? kLineUnitFail : kLineUnitPass);
                            ++ended;
                        }
                    u.batches = static_cast<uint16_t>(u.batches + (ended > 0 ? 1 : 0));
                });
            };
        server = std::make_unique<LineServer>(
            registers, options, [this] { ++clears; }, complete);
        std::string error;
        ASSERT_TRUE(server->Start(error)) << error;
        ASSERT_NE(server->Port(), 0);
    }

    std::unique_ptr<GridEvaluation> verdict = std::make_unique<GridEvaluation>();
    std::unique_ptr<TestPageTable> pages = std::make_unique<TestPageTable>();
    LineUnits units;
    LineFigures figures;
    LineRegisters registers;
    std::unique_ptr<LineServer> server;
    std::atomic<int> completions{0};
    std::atomic<int> clears{0};

private:
    std::mutex m_publishing;
};

} // namespace

TEST_F(LineUnitsServerTest, TheVersionTheBatchesAndTheUnitRegistersOfTwoPagesReadAsPublished) {
    Update([](LineUnits& u) {
        for (int i = 0; i < 3; ++i)
            Complete(u, 0, kLineUnitFail);
        for (int i = 0; i < 7; ++i)
            Complete(u, 1, kLineUnitPass);
        u.state[1] = kLineUnitTesting; // its next serial is on
        u.batches = 5;
    });
    StartServer(false, true);
    Client client(server->Port());
    ASSERT_TRUE(client.Connected());

    EXPECT_EQ(client.Input(0), 2);
    EXPECT_EQ(client.Input(10), 5);
    EXPECT_EQ(client.Input(137, 3), (std::vector<uint16_t>{2, 3, 2}));
    EXPECT_EQ(client.Input(177, 3), (std::vector<uint16_t>{1, 7, 1}));
    EXPECT_EQ(client.Input(217, 3), (std::vector<uint16_t>{0, 0, 0}));
    EXPECT_EQ(client.Holding(137, 3), client.Input(137, 3));
    // A page's whole block in one read: the unit registers are its last three.
    const std::vector<uint16_t> block = client.Input(LinePageAddress(1), kLinePageStride);
    ASSERT_EQ(block.size(), 40u) << modbus_strerror(client.LastError());
    EXPECT_EQ(block[kLinePageVerdict], kLinePass);
    EXPECT_EQ(std::vector<uint16_t>(block.begin() + 37, block.end()),
              (std::vector<uint16_t>{1, 7, 1}));
    // A page the 2 x 2 shape does not show reads 0, whatever its record says.
    Update([](LineUnits& u) { Complete(u, 4, kLineUnitPass); });
    EXPECT_EQ(client.Input(LinePageAddress(4) + 37, 3), (std::vector<uint16_t>{0, 0, 0}));
}

TEST_F(LineUnitsServerTest, WithControlCoilOneCompletesTheOpenRecordsAndAWriteOfZeroDoesNothing) {
    Update([](LineUnits& u) { u.state = {kLineUnitTesting, kLineUnitTesting}; });
    StartServer(true, true, 3);
    Client client(server->Port());
    ASSERT_TRUE(client.Connected());

    EXPECT_EQ(client.WriteCoil(1, false), 0);
    EXPECT_EQ(completions.load(), 0);
    EXPECT_EQ(client.Input(10), 0);
    EXPECT_EQ(client.WriteCoil(1, true), 0);
    EXPECT_EQ(completions.load(), 1);
    EXPECT_EQ(clears.load(), 0); // coil 1 is not coil 0
    // The reply came after the completion: the very next read has its records.
    EXPECT_EQ(client.Input(10), 1);
    EXPECT_EQ(client.Input(137, 3), (std::vector<uint16_t>{1, 1, 2}));
    EXPECT_EQ(client.Input(177, 3), (std::vector<uint16_t>{2, 1, 2}));
    // Both coils read, and read 0: a write sets a coil only for its reply.
    uint8_t coils[2] = {0xAA, 0xAA};
    EXPECT_EQ(modbus_read_bits(client.Context(), 0, 2, coils), 2);
    EXPECT_EQ(coils[0], 0);
    EXPECT_EQ(coils[1], 0);
    // Both at once (write multiple coils): each runs once.
    const uint8_t both[] = {1, 1};
    EXPECT_EQ(modbus_write_bits(client.Context(), 0, 2, both), 2);
    EXPECT_EQ(completions.load(), 2);
    EXPECT_EQ(clears.load(), 1);
    // Three writes so far: the client's limit covers coil 1 as it covers coil 0.
    EXPECT_EQ(client.WriteCoil(1, true), EMBXSBUSY);
    EXPECT_EQ(completions.load(), 2);
    EXPECT_EQ(server->Counts().busyWrites, 1u);
    EXPECT_EQ(client.Input(0), 2);
}

TEST_F(LineUnitsServerTest, CoilOneIsRefusedWithoutControlAndOutsideUnitMode) {
    const struct {
        const char* what;
        bool control, unitMode;
        int writeError;    // writing 1 to coil 1
        bool readsCoilOne; // reading coils 0..1
    } cases[] = {
        {"unit mode without control: no write at all", false, true, EMBXILFUN, true},
        {"control outside unit mode: no such coil", true, false, EMBXILADD, false},
        {"neither", false, false, EMBXILFUN, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StartServer(c.control, c.unitMode);
        Client client(server->Port());
        ASSERT_TRUE(client.Connected());
        EXPECT_EQ(client.WriteCoil(1, true), c.writeError);
        uint8_t coils[2] = {0xAA, 0xAA};
        EXPECT_EQ(modbus_read_bits(client.Context(), 0, 2, coils), c.readsCoilOne ? 2 : -1);
        if (!c.readsCoilOne) {
            EXPECT_EQ(errno, EMBXILADD);
        }
        EXPECT_EQ(client.Input(0), 2); // the connection goes on
        EXPECT_EQ(completions.load(), 0);
        server->Stop();
        server.reset();
    }
}

// The handler's handshake: it writes coil 1 (or the operator completes), waits for page 0's
// count to change, and reads the outcome. Count and outcome come from one image, so a read
// of 137..138 never pairs a new count with the previous record's outcome.
TEST_F(LineUnitsServerTest, TheHandlerWaitsForTheCountToChangeAndReadsThatRecordsOutcome) {
    Update([](LineUnits& u) { u.state = {kLineUnitTesting, kLineUnitTesting}; });
    StartServer(true, true);
    Client plc(server->Port());
    ASSERT_TRUE(plc.Connected());
    const uint16_t before = plc.Input(138 + 40);
    ASSERT_EQ(plc.WriteCoil(1, true), 0);
    std::vector<uint16_t> record;
    for (int i = 0; i < 200; ++i) {
        record = plc.Input(137 + 40, 2);
        if (record.size() == 2 && record[1] != before)
            break;
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(record.size(), 2u);
    EXPECT_EQ(record[1], static_cast<uint16_t>(before + 1));
    EXPECT_EQ(record[0], kLineUnitFail);

    // Records end as fast as the station can publish, each outcome a function of its count;
    // the handler, polling at the same time, finds every count with its own record's outcome.
    auto outcomeOf = [](uint16_t count) { return static_cast<uint16_t>(1 + count % 4); };
    // The station goes on until the handler has seen 100 records end (or 30 s have passed).
    std::atomic<bool> done{false};
    std::atomic<int> changes{0};
    std::atomic<uint16_t> finalCount{0};
    std::thread station([&] {
        const auto limit = std::chrono::steady_clock::now() + 30s;
        uint16_t count = 0;
        while (changes.load() < 100 && std::chrono::steady_clock::now() < limit)
            Update([&](LineUnits& u) {
                u.completed[0] = static_cast<uint16_t>(u.completed[0] + 1);
                u.outcome[0] = outcomeOf(u.completed[0]);
                count = u.completed[0];
            });
        finalCount = count;
        done = true;
    });
    int mismatched = 0;
    int failedReads = 0;
    uint16_t last = plc.Input(138);
    while (!done.load() && failedReads == 0) {
        const std::vector<uint16_t> r = plc.Input(137, 2);
        if (r.size() != 2) {
            ++failedReads;
            continue;
        }
        if (r[1] != last) {
            ++changes;
            mismatched += r[0] != outcomeOf(r[1]) ? 1 : 0;
            last = r[1];
        }
    }
    const int seen = changes.exchange(1000); // a handler that stopped early releases the station
    station.join();
    EXPECT_EQ(failedReads, 0) << modbus_strerror(plc.LastError());
    EXPECT_GE(seen, 100);
    EXPECT_EQ(mismatched, 0);
    EXPECT_EQ(plc.Input(137, 2),
              (std::vector<uint16_t>{outcomeOf(finalCount.load()), finalCount.load()}));
}

// Debian's mbpoll, a standard Modbus client, as a child process: what it prints is the map.
TEST_F(LineUnitsServerTest, MbpollReadsTheVersionAndPageZerosUnitRegisters) {
    std::string whyNot;
    const std::string mbpoll = testsupport::FindHostProgram("mbpoll", whyNot);
    if (mbpoll.empty())
        GTEST_SKIP() << whyNot;
    Update([](LineUnits& u) {
        Complete(u, 0, kLineUnitAborted);
        Complete(u, 0, kLineUnitError);
    });
    StartServer(false, true);
    testsupport::TempDir dir;
    // Input registers (-t 3), 0-based addresses (-0), one poll (-1).
    auto poll = [&](int address, int count) {
        const std::string out = dir.File("out.txt");
        const std::string err = dir.File("err.txt");
        testsupport::ChildProcess child(mbpoll,
                                        {"-m", "tcp", "-p", std::to_string(server->Port()), "-t",
                                         "3", "-0", "-1", "-r", std::to_string(address), "-c",
                                         std::to_string(count), "127.0.0.1"},
                                        out, err);
        EXPECT_TRUE(child.Started());
        EXPECT_EQ(child.WaitAtMost(30s), 0) << testsupport::ReadBytes(err);
        return testsupport::ReadBytes(out);
    };
    // mbpoll prints each register as "[address]: value".
    auto value = [](const std::string& printed, int address) {
        const std::string key = "[" + std::to_string(address) + "]:";
        const size_t at = printed.find(key);
        if (at == std::string::npos)
            return -1;
        std::istringstream in(printed.substr(at + key.size()));
        int v = -1;
        in >> v;
        return v;
    };
    const std::string version = poll(0, 1);
    EXPECT_EQ(value(version, 0), 2) << version;
    const std::string page0 = poll(137, 3);
    EXPECT_EQ(value(page0, 137), kLineUnitError) << page0;
    EXPECT_EQ(value(page0, 138), 2) << page0;
    EXPECT_EQ(value(page0, 139), kLineUnitHeld) << page0;
}
