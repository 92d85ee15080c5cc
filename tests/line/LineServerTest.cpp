#include "line/LineServer.h"
#include "LineTestClient.h"
#include "line/LineSocket.h"
#include "sim/QuadStationFirmware.h"
#include "sim/SimulatedBus.h"
#include "station/Station.h"
#include "station/StationTestSupport.h"
#include "support/CollectedEvents.h"

#include <modbus.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace kp;
using namespace kp::stationtest;
using kp::linetest::Client;
using namespace std::chrono_literals;

namespace {

// The station on a simulated four-station board, stepped by hand, with the server on a free
// port of the loopback.
class LineServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        QuadStationFirmware::Config config = DemoQuadBoardConfig(12);
        config.signal.excursionOdds = kNoExcursions;
        quad = std::make_shared<QuadStationFirmware>(config);
        for (uint8_t boardPage = 2; boardPage <= 6; ++boardPage)
            quad->SetSettings(boardPage, CentredAt(1000));
        quadId = bus.AddDevice(MakeQuadBoardSpec(quad));
        station.Initialise();
        station.SetHistory(&events);
        station.SetLine(&registers);
    }
    void TearDown() override {
        if (server)
            server->Stop();
        station.Stop();
    }

    void StartServer(bool control, const std::function<void(LineServerOptions&)>& adjust = {}) {
        LineServerOptions options;
        options.address.port = 0;
        options.control = control;
        if (adjust)
            adjust(options);
        server = std::make_unique<LineServer>(registers, options,
                                              [this] { station.ClearMarks("modbus"); });
        std::string error;
        ASSERT_TRUE(server->Start(error)) << error;
        ASSERT_NE(server->Port(), 0);
    }
    // The board found, its settings read; the acquisition thread the step started is stopped
    // again so the test steps by hand.
    void Attach() {
        station.SuperviseStep();
        station.StopAcquisition();
        station.Pages().nextStationPage = 0;
    }
    void Steps(int n) {
        for (int i = 0; i < n; ++i)
            station.AcquireStep();
    }

    SimulatedBus bus;
    std::shared_ptr<QuadStationFirmware> quad;
    int quadId = -1;
    Station station{bus, SupervisionTiming{5ms, 1ms}};
    testsupport::CollectedEvents events;
    LineRegisters registers;
    std::unique_ptr<LineServer> server;
};

} // namespace

TEST_F(LineServerTest, AStandardClientReadsTheMapVersionShapeBoardsAndAMovingHeartbeat) {
    StartServer(false);
    Client client(server->Port());
    ASSERT_TRUE(client.Connected());
    // Before any board: the map's version and the window's start-up shape, no board.
    EXPECT_EQ(client.Input(kLineVersion), 2);
    EXPECT_EQ(client.Input(kLineBoards), 0);

    Attach();
    station.Grid().SetFpcTest(1);
    Steps(5); // every page read once
    const std::vector<uint16_t> head = client.Input(0, 10);
    ASSERT_EQ(head.size(), 10u) << modbus_strerror(client.LastError());
    EXPECT_EQ(head[kLineVersion], 2);
    EXPECT_EQ(head[kLineBoards], kLineQuadBoardBit);
    EXPECT_EQ(head[kLineColumns], 2);
    EXPECT_EQ(head[kLineRows], 2);
    EXPECT_EQ(head[kLineFailingCells], 0);
    EXPECT_EQ(head[kLineFpcTest], 1);
    const uint16_t before = head[kLineHeartbeat];
    Steps(5);
    EXPECT_EQ(client.Input(kLineHeartbeat), static_cast<uint16_t>(before + 5));
    // Holding registers answer the same map.
    EXPECT_EQ(client.Holding(0, 10), client.Input(0, 10));
    // The largest read the protocol allows, across the figures and page 0.
    EXPECT_EQ(client.Input(0, 125).size(), 125u);
    // Reserved registers, and a page the 2 x 2 shape does not show, read 0.
    EXPECT_EQ(client.Input(10, 90), std::vector<uint16_t>(90, 0));
    EXPECT_EQ(client.Input(LinePageAddress(4), 40), std::vector<uint16_t>(40, 0));
    // From 4100 on there is nothing: exception 02.
    EXPECT_EQ(client.Input(4099, 1).size(), 1u);
    EXPECT_TRUE(client.Input(4099, 2).empty());
    EXPECT_EQ(client.LastError(), EMBXILADD);
    EXPECT_TRUE(client.Holding(4100, 1).empty());
    EXPECT_EQ(client.LastError(), EMBXILADD);

    // The board pulled: no step runs any more, yet the registers say it is gone.
    bus.Pull(quadId);
    station.SuperviseStep();
    EXPECT_EQ(client.Input(kLineBoards), 0);
}

TEST_F(LineServerTest, AFailingPageShowsFailItsChannelAndTheValueAboveTheLimitByTheNextStep) {
    StartServer(false);
    Client client(server->Port());
    ASSERT_TRUE(client.Connected());
    Attach();
    Steps(5); // one whole cycle of board pages 2..6: all passing
    const int page1 = LinePageAddress(1);
    ASSERT_EQ(client.Input(page1 + kLinePageVerdict), kLinePass);

    // Page 1 is board page 3; channel 9 of its unit measures far above the upper limit.
    BoardSettings failing = CentredAt(1000);
    failing.refData[9] = 9000;
    quad->SetSettings(3, failing);
    station.AcquireStep(); // counter 0: page 0, page 1 not read yet
    EXPECT_EQ(client.Input(page1 + kLinePageVerdict), kLinePass);
    station.AcquireStep(); // page 1
    const std::vector<uint16_t> page = client.Input(page1, 40);
    ASSERT_EQ(page.size(), 40u);
    EXPECT_EQ(page[kLinePageVerdict], kLineFail);
    EXPECT_EQ(page[kLinePageFailMask], 0);
    EXPECT_EQ(page[kLinePageFailMask + 1], 1u << 9);
    EXPECT_GT(page[kLinePageLiveValues + 9], 1500);
    EXPECT_LE(page[kLinePageLiveValues + 8], 1500);
    // Above the upper limit: its pass mark is set too.
    EXPECT_EQ(page[kLinePagePassMarks + 1] & (1u << 9), 1u << 9);
    EXPECT_EQ(client.Input(kLineFailingCells), 1);
    EXPECT_EQ(client.Input(LinePageAddress(0) + kLinePageVerdict), kLinePass);
}

TEST_F(LineServerTest, CoilZeroIsRefusedWithoutControl) {
    StartServer(false);
    Client client(server->Port());
    ASSERT_TRUE(client.Connected());
    Attach();
    BoardSettings high = CentredAt(1000);
    high.refData[0] = 9000;
    quad->SetSettings(2, high); // page 0, channel 0: a pass mark
    Steps(1);
    ASSERT_EQ(station.Grid().GetCell(0, 0).passMark[0], 1);

    EXPECT_EQ(client.WriteCoil(0, true), EMBXILFUN);
    EXPECT_EQ(station.Grid().GetCell(0, 0).passMark[0], 1);
    EXPECT_TRUE(events.OfKind(EventKind::MarksCleared).empty());
    EXPECT_EQ(modbus_write_register(client.Context(), 0, 1), -1);
    EXPECT_EQ(errno, EMBXILFUN);
    EXPECT_EQ(client.Input(kLineVersion), 2); // the connection goes on
}

TEST_F(LineServerTest, WithControlCoilZeroClearsTheMarksAsTheOperatorDoesAndReadsZero) {
    StartServer(true);
    Client client(server->Port());
    ASSERT_TRUE(client.Connected());
    Attach();
    BoardSettings high = CentredAt(1000);
    high.refData[0] = 9000;
    quad->SetSettings(2, high);
    Steps(1);
    quad->SetSettings(2, CentredAt(1000));
    Steps(5);
    ASSERT_EQ(station.Grid().GetCell(0, 0).passMark[0], 1);
    ASSERT_EQ(client.Input(LinePageAddress(0) + kLinePagePassMarks + 1), 1);

    EXPECT_EQ(client.WriteCoil(0, false), 0); // writing 0 does nothing
    EXPECT_EQ(station.Grid().GetCell(0, 0).passMark[0], 1);
    EXPECT_EQ(client.WriteCoil(0, true), 0);
    EXPECT_EQ(station.Grid().GetCell(0, 0).passMark[0], 0);
    const auto cleared = events.OfKind(EventKind::MarksCleared);
    ASSERT_EQ(cleared.size(), 1u);
    EXPECT_EQ(cleared[0].data, R"({"by":"modbus","count":1})");
    uint8_t coil = 0xAA;
    EXPECT_EQ(modbus_read_bits(client.Context(), 0, 1, &coil), 1);
    EXPECT_EQ(coil, 0);
    Steps(1);
    EXPECT_EQ(client.Input(LinePageAddress(0) + kLinePagePassMarks + 1), 0);
    // Registers stay read-only even with control.
    EXPECT_EQ(modbus_write_register(client.Context(), 0, 1), -1);
    EXPECT_EQ(errno, EMBXILFUN);
    EXPECT_EQ(client.WriteCoil(1, true), EMBXILADD);
}

TEST_F(LineServerTest, IdleClientsHoldNoPlaceAgainstANewcomerWhichTakesTheOneIdleLongest) {
    // Every client of a loopback test is one peer: the per-peer share and the total limit
    // look the same from here, each fills up and is then given up the same way.
    const struct {
        const char* what;
        int maxClients;
        std::optional<int> perPeer;
        int places;
    } cases[] = {
        {"every place taken (on the loopback one peer may take them all)", 6, std::nullopt, 6},
        {"one peer's share taken", 16, 3, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StartServer(false, [&c](LineServerOptions& o) {
            o.maxClients = c.maxClients;
            o.maxClientsPerPeer = c.perPeer;
        });
        // Sockets that connect and never ask anything, as a scan or a stuck client leaves them.
        std::vector<std::unique_ptr<Client>> idle;
        for (int i = 0; i < c.places; ++i) {
            idle.push_back(std::make_unique<Client>(server->Port()));
            ASSERT_TRUE(idle.back()->Connected());
        }
        for (int i = 0; i < 100 && server->Counts().clients < c.places; ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_EQ(server->Counts().clients, c.places);

        // The PLC comes: it is answered, and one idle socket has given up its place.
        Client plc(server->Port());
        ASSERT_EQ(plc.Input(kLineVersion), 2);
        EXPECT_EQ(server->Counts().evictedClients, 1u);
        EXPECT_EQ(server->Counts().refusedClients, 0u);
        int closed = 0;
        for (auto& client : idle)
            closed += client->Input(0, 1).empty() ? 1 : 0;
        EXPECT_EQ(closed, 1);
        EXPECT_EQ(server->Counts().clients, c.places);

        // A client that asks keeps its place: the next newcomer takes that of the client idle
        // longest, never the PLC's.
        ASSERT_EQ(plc.Input(kLineVersion), 2);
        Client next(server->Port());
        EXPECT_EQ(next.Input(kLineVersion), 2);
        EXPECT_EQ(plc.Input(kLineVersion), 2);
        EXPECT_EQ(server->Counts().evictedClients, 2u);
        server->Stop();
        server.reset();
    }
}

TEST_F(LineServerTest, CoilWritesOverAClientsLimitAreAnsweredBusyAndItsReadsGoOn) {
    StartServer(true, [](LineServerOptions& o) { o.coilWritesPerSecond = 3; });
    Client flooding(server->Port());
    Client other(server->Port());
    ASSERT_TRUE(flooding.Connected());
    ASSERT_TRUE(other.Connected());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(flooding.WriteCoil(0, false), 0) << i;
    EXPECT_EQ(flooding.WriteCoil(0, true), EMBXSBUSY);
    EXPECT_EQ(flooding.Input(kLineVersion), 2);
    // The limit is each client's own.
    EXPECT_EQ(other.WriteCoil(0, false), 0);
    EXPECT_EQ(server->Counts().busyWrites, 1u);
    // A second on, the client may write again.
    std::this_thread::sleep_for(1100ms);
    EXPECT_EQ(flooding.WriteCoil(0, false), 0);
}

TEST_F(LineServerTest, ACoilFloodRecordsOnlyTheClearThatClearedAMark) {
    StartServer(true, [](LineServerOptions& o) { o.coilWritesPerSecond = 1000; });
    Client client(server->Port());
    ASSERT_TRUE(client.Connected());
    Attach();
    Steps(5);
    // No mark anywhere: clears clear nothing, and nothing is recorded.
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(client.WriteCoil(0, true), 0) << i;
    // One mark: the first write clears it, the 49 after it clear nothing.
    BoardSettings high = CentredAt(1000);
    high.refData[0] = 9000;
    quad->SetSettings(2, high);
    Steps(1);
    quad->SetSettings(2, CentredAt(1000));
    Steps(5);
    ASSERT_EQ(station.Grid().GetCell(0, 0).passMark[0], 1);
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(client.WriteCoil(0, true), 0) << i;
    EXPECT_EQ(station.Grid().GetCell(0, 0).passMark[0], 0);
    station.Stop(); // records whatever was held
    const auto cleared = events.OfKind(EventKind::MarksCleared);
    ASSERT_EQ(cleared.size(), 1u);
    EXPECT_EQ(cleared[0].data, R"({"by":"modbus","count":1})");
}

TEST_F(LineServerTest, FunctionCodesWithTheHighBitGetAnExceptionThatCarriesThemWithTheBitSet) {
    StartServer(true);
    Client client(server->Port());
    ASSERT_TRUE(client.Connected());
    // 0x83 and 0x85 minus 0x80 are functions the map serves: the reply must not look like theirs.
    for (const uint8_t function : {uint8_t{0x80}, uint8_t{0x83}, uint8_t{0x85}, uint8_t{0xFF}}) {
        SCOPED_TRACE(static_cast<int>(function));
        const uint8_t request[] = {7, function, 0, 0, 0, 1};
        ASSERT_GT(modbus_send_raw_request(client.Context(), request, sizeof(request)), 0);
        // The answer's bytes as they travel: the client library cannot parse this reply.
        std::vector<uint8_t> answer;
        const int socket = modbus_get_socket(client.Context());
        std::vector<uint8_t> readable;
        for (int i = 0; i < 50 && answer.size() < 9; ++i) {
            ASSERT_TRUE(line_socket::WaitReadable({socket}, 100, readable));
            uint8_t piece[64];
            const int n = line_socket::Receive(socket, piece, sizeof(piece));
            ASSERT_NE(n, 0) << "closed";
            ASSERT_NE(n, -2);
            if (n > 0)
                answer.insert(answer.end(), piece, piece + n);
        }
        ASSERT_EQ(answer.size(), 9u);
        const std::vector<uint8_t> expected = {0, 0, 0, 3, 7, function, 1};
        EXPECT_EQ(std::vector<uint8_t>(answer.begin() + 2, answer.end()), expected);
        EXPECT_EQ(client.Input(kLineVersion), 2);
    }
}

TEST_F(LineServerTest, MalformedRequestsAreAnsweredWithExceptionsAndTheConnectionGoesOn) {
    StartServer(false);
    Client client(server->Port());
    ASSERT_TRUE(client.Connected());
    const struct {
        const char* what;
        std::vector<uint8_t> request; // unit id, function, data
        uint8_t exception;
    } cases[] = {
        {"a read cut short", {1, 0x04, 0x00, 0x00, 0x00}, 3},
        {"a read with a byte too many", {1, 0x03, 0, 0, 0, 1, 0}, 3},
        {"no register", {1, 0x04, 0, 0, 0, 0}, 3},
        {"126 registers (the client library will not even send it)", {1, 0x04, 0, 0, 0, 126}, 3},
        {"an unknown function", {1, 0x41, 1, 2, 3}, 1},
        {"only a function code", {1, 0x2B}, 1},
        {"coils written with a lying byte count", {1, 0x0F, 0, 0, 0, 1, 9, 1}, 1},
    };
    uint8_t answer[MODBUS_TCP_MAX_ADU_LENGTH];
    for (const auto& c : cases) {
        ASSERT_GT(modbus_send_raw_request(client.Context(), c.request.data(),
                                          static_cast<int>(c.request.size())),
                  0)
            << c.what;
        const int n = modbus_receive_confirmation(client.Context(), answer);
        ASSERT_EQ(n, 9) << c.what; // header, function | 0x80, code
        EXPECT_EQ(answer[7], c.request[1] | 0x80) << c.what;
        EXPECT_EQ(answer[8], c.exception) << c.what;
        EXPECT_EQ(client.Input(kLineVersion), 2) << c.what;
    }
    EXPECT_EQ(server->Counts().exceptions, std::size(cases));
}

TEST_F(LineServerTest, AnIdleClientIsClosedAndAnAddressInUseIsReported) {
    StartServer(false, [](LineServerOptions& o) { o.idleLimit = 300ms; });
    Client idle(server->Port());
    ASSERT_EQ(idle.Input(kLineVersion), 2);
    // The close is counted before the turn that made it tells the clients left.
    for (int i = 0; i < 250 && (server->Counts().idleClosed == 0 || server->Counts().clients != 0);
         ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(server->Counts().idleClosed, 1u);
    EXPECT_EQ(server->Counts().clients, 0);

    LineServerOptions options;
    options.address.port = server->Port();
    LineServer second(registers, options, nullptr);
    std::string error;
    EXPECT_FALSE(second.Start(error));
    EXPECT_NE(error.find("cannot listen on 127.0.0.1:" + std::to_string(server->Port())),
              std::string::npos)
        << error;
}

TEST_F(LineServerTest, RequestsSentBackToBackAreAnsweredInTheirOrder) {
    StartServer(false);
    Client client(server->Port());
    ASSERT_TRUE(client.Connected());
    Attach();
    Steps(2);
    // Several frames arrive in one piece; each gets its own answer, in order.
    const int addresses[] = {kLineColumns, kLineVersion, kLineBoards, kLineRows};
    for (const int address : addresses) {
        const uint8_t request[] = {1, 0x04, 0, static_cast<uint8_t>(address), 0, 1};
        ASSERT_GT(modbus_send_raw_request(client.Context(), request, sizeof(request)), 0);
    }
    const uint16_t expected[] = {2, 2, kLineQuadBoardBit, 2};
    uint8_t answer[MODBUS_TCP_MAX_ADU_LENGTH];
    for (const uint16_t value : expected) {
        ASSERT_EQ(modbus_receive_confirmation(client.Context(), answer), 11);
        EXPECT_EQ(answer[7], 0x04);
        EXPECT_EQ(answer[8], 2); // bytes that follow
        EXPECT_EQ((answer[9] << 8) | answer[10], value);
    }
}
