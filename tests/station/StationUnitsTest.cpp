// Unit mode on the station: serials onto pages, and every way a record ends, against the
// simulated four-station board stepped by hand.

#include "grid/GridModel.h"
#include "history/UnitRecord.h"
#include "sim/QuadStationFirmware.h"
#include "sim/SimulatedBus.h"
#include "station/Station.h"
#include "station/StationTestSupport.h"
#include "line/LineRegisters.h"
#include "support/CollectedEvents.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace kp;
using namespace kp::stationtest;
using namespace std::chrono_literals;

namespace {

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class StationUnitsTest : public ::testing::Test {
protected:
    void SetUp() override {
        QuadStationFirmware::Config config = DemoQuadBoardConfig(12);
        config.signal.excursionOdds = kNoExcursions;
        quad = std::make_shared<QuadStationFirmware>(config);
        quadId = bus.AddDevice(MakeQuadBoardSpec(quad));
        for (uint8_t boardPage = 2; boardPage <= 6; ++boardPage)
            quad->SetSettings(boardPage, CentredAt(1000));
        station.SetHistory(&events);
        station.Initialise();
    }
    void TearDown() override { station.Stop(); }

    void Enable(UnitOptions options = {}, UnitHistory prior = {}) {
        options.program = "kelvaneplus";
        options.operatorName = "li.wei";
        options.part = "PN-7";
        station.EnableUnits(std::move(options), std::move(prior));
        station.SuperviseStep(); // the board comes: 2 x 2 pages with limits 500..1500
        station.StopAcquisition();
        station.Pages().nextStationPage = 0;
    }
    // Every shown page read once (board pages 2..6: five steps).
    void Cycle(int cycles = 1) {
        for (int i = 0; i < 5 * cycles; ++i)
            station.AcquireStep();
    }
    // Board page of table page p.
    static uint8_t BoardPage(int page) { return static_cast<uint8_t>(page + 2); }
    std::vector<std::string> Results() const {
        std::vector<std::string> out;
        for (const HistoryEvent& e : events.OfKind(EventKind::UnitResult))
            out.push_back(e.data);
        return out;
    }

    testsupport::CollectedEvents events;
    SimulatedBus bus;
    Station station{bus, SupervisionTiming{5ms, 1ms}};
    std::shared_ptr<QuadStationFirmware> quad;
    int quadId = 0;
};

TEST_F(StationUnitsTest, SerialsGoToThePagesInOrderAndAreRefusedWhereTheyCannotGo) {
    UnitOptions options;
    options.serialPattern = "SN[0-9]{3}";
    UnitHistory prior;
    prior.records["SN003"] = 2; // tested twice before
    Enable(options, prior);

    struct Case {
        std::string code;
        SerialRefusal refusal;
        int page;
        int attempt;
    };
    const std::vector<Case> cases = {
        {"SN001", SerialRefusal::None, 0, 1},
        {"SN001", SerialRefusal::OnOtherPage, -1, 0},
        {"XX001", SerialRefusal::NoMatch, -1, 0},
        {"SN\x01""02", SerialRefusal::BadCharacter, -1, 0},
        {std::string(65, '1'), SerialRefusal::TooLong, -1, 0},
        {"  SN002 ", SerialRefusal::None, 1, 1}, // a scanner's spaces are no part of it
        {"SN003", SerialRefusal::None, 2, 3},
        {"SN004", SerialRefusal::None, 3, 1},
        {"SN005", SerialRefusal::NoFreePage, -1, 0},
    };
    for (const Case& c : cases) {
        const SerialAssignment a = station.AssignSerial(c.code);
        EXPECT_EQ(a.refusal, c.refusal) << c.code;
        EXPECT_EQ(a.page, c.page) << c.code;
        EXPECT_EQ(a.attempt, c.attempt) << c.code;
    }
    EXPECT_EQ(station.AssignSerial("SN001").otherPage, 0);
    const auto started = events.OfKind(EventKind::UnitStarted);
    ASSERT_EQ(started.size(), 4u);
    EXPECT_EQ(started[1].page, 1);
    EXPECT_TRUE(Has(started[1].data, R"("serial":"SN002","part":"PN-7","attempt":1,)"
                                     R"("operator":"li.wei","program":"kelvaneplus","page":1,)"
                                     R"("row":0,"column":1,"board":"quad")"))
        << started[1].data;
    const UnitsView view = station.Units();
    ASSERT_EQ(view.pages.size(), 4u);
    EXPECT_EQ(view.pages[2].serial, "SN003");
    EXPECT_EQ(view.pages[2].state, UnitPageState::Testing);

    // Completed, the result is held; the same serial again is its next attempt, on page 0.
    Cycle();
    EXPECT_EQ(station.AssignSerial("").ended, 4);
    const SerialAssignment retest = station.AssignSerial("SN001");
    EXPECT_EQ(retest.page, 0);
    EXPECT_EQ(retest.attempt, 2);
    EXPECT_EQ(station.Units().pages[1].state, UnitPageState::Held);
}

TEST_F(StationUnitsTest, ACompletionDecidesEachPageByWhatItMeasuresNow) {
    UnitOptions options;
    options.unansweredLimitMs = 1; // a test's stretch of silence, not a second of it
    Enable(options);
    for (const char* serial : {"A", "B", "C", "D"})
        ASSERT_EQ(station.AssignSerial(serial).refusal, SerialRefusal::None);
    Cycle();
    // Page 1 fails on channel 5 now; page 2 failed once and passes now; page 3 goes silent.
    BoardSettings failing = CentredAt(1000);
    failing.refData[5] = 9000;
    quad->SetSettings(BoardPage(1), failing);
    quad->SetSettings(BoardPage(2), CentredAt(9000));
    Cycle();
    quad->SetSettings(BoardPage(2), CentredAt(1000));
    quad->SetStationSilent(BoardPage(3), true);
    Cycle();
    std::this_thread::sleep_for(5ms);
    Cycle();
    ASSERT_EQ(station.CompleteUnits(UnitEnd::Completed), 4);

    const auto results = Results();
    ASSERT_EQ(results.size(), 4u);
    EXPECT_TRUE(Has(results[0], R"("why":"completed","outcome":"PASS")")) << results[0];
    EXPECT_TRUE(Has(results[1], R"("outcome":"FAIL")")) << results[1];
    EXPECT_TRUE(Has(results[1], R"("failing":[5])")) << results[1];
    EXPECT_TRUE(Has(results[1], R"({"channel":5,"tested":true,"value":)")) << results[1];
    EXPECT_TRUE(Has(results[1], R"("low":500,"high":1500,"outcome":"FAIL")")) << results[1];
    // Passing now, yet it was outside its limits during the record.
    EXPECT_TRUE(Has(results[2], R"("outcome":"PASS")")) << results[2];
    EXPECT_TRUE(Has(results[2], R"("outcome":"PASS","min":)")) << results[2];
    EXPECT_TRUE(Has(results[2], R"("ever_failed":true)")) << results[2];
    EXPECT_TRUE(Has(results[3], R"("outcome":"ERROR","error":"unanswered")")) << results[3];

    // The line's handshake: the count moved on every page, the outcome beside it.
    LineRegisters line;
    station.SetLine(&line);
    const LineImage& image = line.Latest();
    const std::array<uint16_t, 4> outcomes = {1, 2, 1, 3};
    for (int page = 0; page < 4; ++page) {
        const int base = LinePageAddress(page);
        EXPECT_EQ(image[static_cast<size_t>(base + 37)], outcomes[static_cast<size_t>(page)])
            << page;
        EXPECT_EQ(image[static_cast<size_t>(base + 38)], 1) << page;
        EXPECT_EQ(image[static_cast<size_t>(base + 39)], 2) << page; // result held
    }
    EXPECT_EQ(image[10], 1); // one batch
    station.SetLine(nullptr);
}

TEST_F(StationUnitsTest, WithTheFpcTestOnTheCycleIsThePassAndAnEarlyCompletionListsTheMissingMarks) {
    Enable();
    station.Grid().SetFpcTest(1);
    ASSERT_EQ(station.AssignSerial("A").page, 0);
    ASSERT_EQ(station.AssignSerial("B").page, 1);
    Cycle();
    // Every channel of page 0 goes above its limit once (its marks); page 1 only channel 0.
    quad->SetSettings(BoardPage(0), CentredAt(9000));
    BoardSettings one = CentredAt(1000);
    one.refData[0] = 9000;
    quad->SetSettings(BoardPage(1), one);
    Cycle();
    quad->SetSettings(BoardPage(0), CentredAt(1000));
    quad->SetSettings(BoardPage(1), CentredAt(1000));
    Cycle();
    EXPECT_TRUE(Results().empty()); // no decision is guessed
    station.CompleteUnits(UnitEnd::Completed);
    auto results = Results();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(Has(results[0], R"("outcome":"PASS")")) << results[0];
    EXPECT_TRUE(Has(results[1], R"("outcome":"FAIL")")) << results[1];
    EXPECT_TRUE(Has(results[1], R"("never_marked":[1,2,3,)")) << results[1];
    EXPECT_TRUE(Has(results[1], R"("failing":[])")) << results[1];

    // Now every channel of every shown page gets its mark: the automatic clear passes both.
    station.Grid().ClearPassMarks();
    ASSERT_EQ(station.AssignSerial("C").page, 0);
    ASSERT_EQ(station.AssignSerial("D").page, 1);
    Cycle();
    for (int page = 0; page < 4; ++page)
        quad->SetSettings(BoardPage(page), CentredAt(9000));
    Cycle();
    for (int page = 0; page < 4; ++page)
        quad->SetSettings(BoardPage(page), CentredAt(1000));
    Cycle();
    results = Results();
    ASSERT_EQ(results.size(), 4u);
    for (size_t i = 2; i < 4; ++i) {
        EXPECT_TRUE(Has(results[i], R"("why":"fpc_cycle","outcome":"PASS")")) << results[i];
        EXPECT_TRUE(Has(results[i], R"("never_marked":[],"failing":[])")) << results[i];
    }
    EXPECT_EQ(station.Units().batches, 2u);
}

TEST_F(StationUnitsTest, CancelPulledBoardStopAndAnEarlierCrashEachEndTheirRecordsApart) {
    UnitHistory prior;
    UnitRecord left;
    left.unit = "0123456789abcdef0123456789abcdef";
    left.serial = "OLD";
    left.page = 2;
    left.startMs = 1000;
    prior.open.push_back(left);
    prior.records["OLD"] = 1;
    Enable({}, prior);
    // The crash's record is recorded first, as interrupted.
    auto results = Results();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(Has(results[0], R"("unit":"0123456789abcdef0123456789abcdef","serial":"OLD")"))
        << results[0];
    EXPECT_TRUE(Has(results[0], R"("why":"interrupted","outcome":"ABORTED")")) << results[0];

    // The cancel code aborts.
    station.AssignSerial("A");
    Cycle();
    const SerialAssignment cancel = station.AssignSerial("*CANCEL*");
    EXPECT_TRUE(cancel.cancelled);
    EXPECT_EQ(cancel.ended, 1);
    // A pulled board ends its records at once as errors, never as fails.
    station.AssignSerial("B");
    Cycle();
    bus.Pull(quadId);
    station.SuperviseStep();
    EXPECT_EQ(station.AssignSerial("C").refusal, SerialRefusal::NoBoard);
    bus.Plug(quadId);
    station.SuperviseStep();
    station.StopAcquisition();
    // The stop aborts what is open.
    station.AssignSerial("D");
    Cycle();
    station.Stop();
    results = Results();
    ASSERT_EQ(results.size(), 4u);
    EXPECT_TRUE(Has(results[1], R"("serial":"A")") &&
                Has(results[1], R"("why":"cancelled","outcome":"ABORTED")"))
        << results[1];
    EXPECT_TRUE(Has(results[2], R"("serial":"B")") &&
                Has(results[2], R"("why":"board_lost","outcome":"ERROR","error":"board_lost")"))
        << results[2];
    EXPECT_TRUE(Has(results[3], R"("serial":"D")") &&
                Has(results[3], R"("why":"stopped","outcome":"ABORTED")"))
        << results[3];
    // None of those ends is a batch the line's handler sorts.
    EXPECT_EQ(station.Units().batches, 0u);
}

} // namespace
