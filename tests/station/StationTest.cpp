#include "station/Station.h"
#include "StationTestSupport.h"
#include "grid/GridModel.h"
#include "sim/QuadStationFirmware.h"
#include "sim/SimulatedBus.h"
#include "sim/SingleStationFirmware.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace kp;
using namespace kp::stationtest;
using namespace std::chrono_literals;

namespace {

const std::string kBothTitle = "Solobar 设备已经连接（Quadrel5 设备也已连接，显示 Solobar 设备）";

// The station on a simulated bus, stepped by hand: after each supervision step that starts
// an acquisition thread the test stops it again and steps the acquisition itself.
class StationTest : public ::testing::Test {
protected:
    void SetUp() override {
        grid.SetColumnCount(1);
        grid.SetRowCount(1);
        station.Initialise();
    }
    void TearDown() override { station.Stop(); }

    std::shared_ptr<SingleStationFirmware> AddSingle(const std::u16string& manufacturer,
                                                     int* id = nullptr) {
        auto firmware = std::make_shared<SingleStationFirmware>(DemoSingleBoardConfig(11));
        const int added = bus.AddDevice(MakeSingleBoardSpec(firmware, manufacturer));
        if (id != nullptr)
            *id = added;
        return firmware;
    }
    std::shared_ptr<QuadStationFirmware> AddQuad(int* id = nullptr) {
        auto firmware = std::make_shared<QuadStationFirmware>(DemoQuadBoardConfig(12));
        const int added = bus.AddDevice(MakeQuadBoardSpec(firmware));
        if (id != nullptr)
            *id = added;
        return firmware;
    }
    void Step() {
        station.SuperviseStep();
        station.StopAcquisition();
    }

    SimulatedBus bus;
    Station station{bus, SupervisionTiming{5ms, 1ms}};
    GridModel& grid = station.Grid();
};

} // namespace

TEST_F(StationTest, NoBoardEmptiesTheGridAndReportsDisconnected) {
    Step();
    EXPECT_EQ(station.Title(), "设备已经断开");
    EXPECT_EQ(grid.GetColumnCount(), 0);
    EXPECT_EQ(grid.GetRowCount(), 0);
    EXPECT_NE(station.SingleStatus(), 0);
    EXPECT_NE(station.QuadStatus(), 0);
    EXPECT_FALSE(station.AcquireRunning());
    for (int t = 0; t < kDeviceTypeCount; ++t)
        EXPECT_EQ(station.GetDeviceType(t).enabled, 0);
    EXPECT_EQ(station.GetDeviceType(kNormalVersion).selected, 1);
}

TEST_F(StationTest, TheTitleListenerHearsOfChangesOnly) {
    std::vector<std::string> heard;
    // The listener runs under the title's lock: it only notes that news came.
    int calls = 0;
    station.SetTitleListener([&] { ++calls; });
    const auto stepAndNote = [&] {
        Step();
        if (calls != 0)
            heard.push_back(station.Title());
        calls = 0;
    };
    stepAndNote();
    stepAndNote(); // the same title written again: no news
    AddSingle(u"marlo-demo");
    stepAndNote();
    stepAndNote();
    EXPECT_EQ(heard, (std::vector<std::string>{"设备已经断开", "Solobar 设备已经连接"}));

    station.SetTitleListener({});
    bus.Pull(0);
    Step();
    EXPECT_EQ(station.Title(), "设备已经断开");
    EXPECT_EQ(calls, 0) << "no calls once the listener is cleared";
}

TEST_F(StationTest, DemoSingleBoardIsSetUp) {
    auto firmware = AddSingle(u"marlo-demo");
    BoardSettings stored = DistinctSettings(2000);
    stored.refData[3] = 0xFFFF; // a board's 16-bit value is stored as 65535, never -1
    stored.rangeMax = 0xFFFF;
    firmware->SetSettings(stored);
    station.SuperviseStep();
    EXPECT_TRUE(station.AcquireRunning());
    station.StopAcquisition();

    EXPECT_EQ(station.Title(), "Solobar 设备已经连接");
    EXPECT_EQ(station.LogoKey(), "ODM");
    EXPECT_EQ(grid.GetColumnCount(), 1);
    EXPECT_EQ(grid.GetRowCount(), 1);
    EXPECT_TRUE(station.SingleActive());
    EXPECT_TRUE(PageHolds(station.Pages()[0], stored));
    EXPECT_EQ(station.Pages()[0].refData[3], 65535);
    EXPECT_EQ(station.Pages()[0].rangeMax, 65535);
    for (int t = 0; t < kDeviceTypeCount; ++t)
        EXPECT_EQ(station.GetDeviceType(t).enabled, 1) << t;
}

TEST_F(StationTest, QuadBoardAloneFillsPagesZeroToThreeFromBoardPagesTwoToFive) {
    auto firmware = AddQuad();
    for (uint8_t boardPage = 2; boardPage <= 6; ++boardPage)
        firmware->SetSettings(boardPage, DistinctSettings(static_cast<uint16_t>(1000 * boardPage)));
    station.SuperviseStep();
    EXPECT_TRUE(station.AcquireRunning());
    station.StopAcquisition();

    EXPECT_EQ(station.Title(), "Quadrel5 设备已经连接(0 fps)");
    EXPECT_EQ(grid.GetColumnCount(), 2);
    EXPECT_EQ(grid.GetRowCount(), 2);
    for (int p = 0; p < 4; ++p)
        EXPECT_TRUE(
            PageHolds(station.Pages()[p], DistinctSettings(static_cast<uint16_t>(1000 * (p + 2)))))
            << "page " << p;
    EXPECT_EQ(station.Pages()[4].refData[0], 700); // board page 6 is live values only
    for (int t = 0; t < kDeviceTypeCount; ++t)
        EXPECT_EQ(station.GetDeviceType(t).enabled, 0) << t;
}

TEST_F(StationTest, IdentityChainsFollowTheSelectedDeviceType) {
    struct Row {
        std::u16string manufacturer;
        int deviceType;
        bool attached;
        std::string logoKey;
    };
    const Row rows[] = {
        {u"marlo-demo", kNormalVersion, true, "ODM"},
        {u"BRISCA", kNormalVersion, true, "BRISCA"},
        {u"PELMARK", kNormalVersion, true, "PELMARK"},
        {u"MR.VORN", kNormalVersion, true, "VORNHALDE"},
        {u"VERSION2", kNormalVersion, true, ""}, // leaves the key as it was: empty after start
        {u"BRISCA_DEV3", kNormalVersion, false, ""},
        {u"BRISCA_DEV3", kMachine3, true, "BRISCA"},
        {u"VERSION2-3", kMachine3, true, ""},
        {u"PELMARK_DEV5", kMachine5, true, "PELMARK"},
        {u"marlo-demo", kMachine1, false, ""}, // the demo board belongs to the normal chain only
    };
    for (const Row& row : rows) {
        SimulatedBus rowBus;
        Station rowStation(rowBus, SupervisionTiming{1ms, 1ms});
        rowStation.Initialise();
        rowBus.AddDevice(MakeSingleBoardSpec(
            std::make_shared<SingleStationFirmware>(DemoSingleBoardConfig(1)), row.manufacturer));
        rowStation.SelectDeviceType(row.deviceType);
        rowStation.SuperviseStep();
        rowStation.Stop();
        EXPECT_EQ(rowStation.SingleStatus() == 0, row.attached)
            << std::string(row.manufacturer.begin(), row.manufacturer.end());
        EXPECT_EQ(rowStation.Title(), row.attached ? "Solobar 设备已经连接" : "设备已经断开");
        EXPECT_EQ(rowStation.LogoKey(), row.logoKey);
    }
}

TEST_F(StationTest, Version2BoardKeepsTheLogoKeyOfTheBoardBefore) {
    int demo = 0;
    AddSingle(u"marlo-demo", &demo);
    Step();
    ASSERT_EQ(station.LogoKey(), "ODM");
    bus.Pull(demo);
    AddSingle(u"VERSION2");
    Step();
    EXPECT_EQ(station.SingleStatus(), 0);
    EXPECT_EQ(station.LogoKey(), "ODM");
}

TEST_F(StationTest, PullAndReplugReadsTheSettingsAgain) {
    int id = 0;
    auto firmware = AddSingle(u"marlo-demo", &id);
    firmware->SetSettings(DistinctSettings(1500));
    Step();
    EXPECT_TRUE(PageHolds(station.Pages()[0], DistinctSettings(1500)));

    bus.Pull(id);
    Step();
    EXPECT_EQ(station.Title(), "设备已经断开");
    EXPECT_FALSE(station.SingleActive());
    EXPECT_EQ(grid.GetColumnCount(), 0);

    firmware->SetSettings(DistinctSettings(3000));
    bus.Plug(id);
    station.SuperviseStep();
    EXPECT_TRUE(station.AcquireRunning()) << "the acquisition starts again";
    station.StopAcquisition();
    EXPECT_TRUE(PageHolds(station.Pages()[0], DistinctSettings(3000)));
}

TEST_F(StationTest, MeasuredRateStartsAgainAfterAReconnection) {
    int id = 0;
    AddQuad(&id);
    Step();
    // Steps by hand until the first whole second of them has been measured.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (station.RateFps() == 0 && std::chrono::steady_clock::now() < deadline)
        station.AcquireStep();
    ASSERT_GT(station.RateFps(), 0);
    Step();
    EXPECT_NE(station.Title(), "Quadrel5 设备已经连接(0 fps)") << "the figure is shown";

    bus.Pull(id);
    Step();
    EXPECT_EQ(station.RateFps(), 0);
    bus.Plug(id);
    Step();
    EXPECT_EQ(station.Title(), "Quadrel5 设备已经连接(0 fps)");
    // The next steps start a new window rather than counting on from the old one.
    station.AcquireStep();
    EXPECT_EQ(station.RateFps(), 0);
}

TEST_F(StationTest, QuadFillOrderCyclesFivePagesAcrossReconnections) {
    int id = 0;
    auto firmware = AddQuad(&id);
    Step();
    // Every four-station step reads one board page, so the counter always equals the number
    // of live readings so far modulo five, also when the thread ran steps of its own.
    auto counterMatchesReads = [&] {
        return station.Pages().nextStationPage == static_cast<int>(firmware->LiveReadCount() % 5);
    };
    EXPECT_TRUE(counterMatchesReads());
    std::vector<int> filled;
    auto acquireAndSee = [&] {
        const int expected = station.Pages().nextStationPage;
        const auto before = station.Pages()[expected].liveValue;
        station.AcquireStep();
        EXPECT_NE(station.Pages()[expected].liveValue, before) << "page " << expected << " renewed";
        filled.push_back(expected);
    };
    while (station.Pages().nextStationPage != 0)
        station.AcquireStep();
    for (int i = 0; i < 3; ++i)
        acquireAndSee();

    bus.Pull(id);
    Step();
    EXPECT_EQ(station.Title(), "设备已经断开");
    EXPECT_EQ(station.Pages().nextStationPage, 3) << "a disconnection keeps the counter";
    bus.Plug(id);
    Step();
    EXPECT_TRUE(counterMatchesReads()) << "the counter goes on where it stopped";
    filled.clear();
    while (station.Pages().nextStationPage != 3)
        station.AcquireStep();
    for (int i = 0; i < 4; ++i)
        acquireAndSee();
    EXPECT_EQ(filled, (std::vector<int>{3, 4, 0, 1}));
}

// With both boards in, the single-station board's unit is the one shown. The four-station
// board is neither read (its answers would land on page 0) nor told a verdict about units it
// does not test, and the title says it is there. Whichever board becomes the shown one has
// its shape and settings taken again.
TEST_F(StationTest, BothBoardsShowOnlyTheSingleStationUnitAndTheTitleSaysSo) {
    int singleId = 0;
    int quadId = 0;
    auto single = AddSingle(u"marlo-demo", &singleId);
    auto quad = AddQuad(&quadId);
    single->SetSettings(DistinctSettings(1500));
    for (uint8_t boardPage = 2; boardPage <= 5; ++boardPage)
        quad->SetSettings(boardPage, DistinctSettings(static_cast<uint16_t>(1000 * boardPage)));
    Step();
    EXPECT_EQ(station.Title(), kBothTitle);
    EXPECT_EQ(grid.GetColumnCount(), 1);
    ASSERT_EQ(station.QuadStatus(), 0);

    const uint64_t quadReads = quad->LiveReadCount();
    for (int step = 0; step < 2 * TestPageTable::kStationCycle; ++step) {
        station.AcquireStep();
        ASSERT_TRUE(bus.LastInput(singleId).has_value());
        EXPECT_EQ(station.Pages()[0].liveValue, LiveWords(bus.LastInput(singleId)->report))
            << "step " << step;
        EXPECT_EQ(grid.GetCell(0, 0).liveValue, station.Pages()[0].liveValue) << "step " << step;
    }
    EXPECT_EQ(quad->LiveReadCount(), quadReads);
    EXPECT_EQ(quad->ResultOutput(), (std::array<uint8_t, 2>{0, 0})) << "never sent";
    EXPECT_TRUE(PageHolds(station.Pages()[0], DistinctSettings(1500)));

    struct Row {
        const char* change;
        bool singlePlugged;
        std::string title;
        int columns;
    };
    const Row rows[] = {
        {"single-station board pulled", false, "Quadrel5 设备已经连接(", 2},
        {"single-station board back", true, kBothTitle, 1},
        {"single-station board pulled again", false, "Quadrel5 设备已经连接(", 2},
    };
    for (const Row& row : rows) {
        if (row.singlePlugged)
            bus.Plug(singleId);
        else
            bus.Pull(singleId);
        Step();
        EXPECT_EQ(station.Title().rfind(row.title, 0), 0u) << row.change << ": " << station.Title();
        EXPECT_EQ(grid.GetColumnCount(), row.columns) << row.change;
        if (row.singlePlugged) {
            EXPECT_TRUE(PageHolds(station.Pages()[0], DistinctSettings(1500))) << row.change;
        } else {
            for (int p = 0; p < 4; ++p)
                EXPECT_TRUE(PageHolds(station.Pages()[p],
                                      DistinctSettings(static_cast<uint16_t>(1000 * (p + 2)))))
                    << row.change << " page " << p;
            const int page = station.Pages().nextStationPage;
            station.AcquireStep();
            if (page < 4) {
                EXPECT_EQ(station.Pages()[page].liveValue,
                          LiveWords(bus.LastInput(quadId)->report))
                    << row.change;
            }
        }
    }
}

TEST_F(StationTest, ResultOutputFollowsTheGridVerdictOnEveryStep) {
    auto quad = AddQuad();
    Step();
    for (int step = 0; step < TestPageTable::kStationCycle; ++step)
        station.AcquireStep(); // every shown unit has been read once: each step sends from here
    // All channels of page 0 on, limits no live value can meet: the very step that feeds
    // them sends the failure, with no paint or tick in between.
    {
        TestPage& page = station.Pages()[0];
        page.mask.fill(MaskOn);
        page.thresholdHigh.fill(0);
        page.thresholdLow.fill(0);
    }
    station.AcquireStep();
    EXPECT_EQ(quad->ResultOutput(), (std::array<uint8_t, 2>{0, 1}));

    for (int p = 0; p < 4; ++p)
        station.Pages()[p].mask.fill(MaskOff);
    station.AcquireStep();
    EXPECT_EQ(quad->ResultOutput(), (std::array<uint8_t, 2>{1, 0}));

    // With no cell shown the verdict is still sent.
    grid.SetColumnCount(0);
    quad->SetSettings(2, quad->Settings(2)); // nothing else changes
    const auto countBefore = quad->LiveReadCount();
    station.AcquireStep();
    EXPECT_EQ(quad->LiveReadCount(), countBefore + 1);
    EXPECT_EQ(quad->ResultOutput(), (std::array<uint8_t, 2>{1, 0}));
}


TEST_F(StationTest, TheBoardGetsTheFailureOnTheStepWhoseValuesFail) {
    QuadStationFirmware::Config config = DemoQuadBoardConfig(12);
    config.signal.excursionOdds = kNoExcursions;
    auto quad = std::make_shared<QuadStationFirmware>(config);
    bus.AddDevice(MakeQuadBoardSpec(quad));
    for (uint8_t boardPage = 2; boardPage <= 6; ++boardPage)
        quad->SetSettings(boardPage, CentredAt(1000));
    Step(); // the station takes the limits 500..1500 from the boards
    // The thread the step started may have gone some steps: start the cycle from page 0.
    station.Pages().nextStationPage = 0;
    for (int i = 0; i < 5; ++i)
        station.AcquireStep(); // one whole cycle of board pages 2..6, all passing
    ASSERT_EQ(quad->ResultOutput(), (std::array<uint8_t, 2>{1, 0}));

    // The board's unit on page 3 (cell 1, 0) now measures far above the upper limit: the
    // step that reads it (counter 1) is the step that sends (0, 1).
    quad->SetSettings(3, CentredAt(9000));
    station.AcquireStep(); // page 0: still passing
    EXPECT_EQ(quad->ResultOutput(), (std::array<uint8_t, 2>{1, 0}));
    station.AcquireStep(); // page 1
    EXPECT_EQ(quad->ResultOutput(), (std::array<uint8_t, 2>{0, 1}));

    quad->SetSettings(3, CentredAt(1000));
    for (int i = 0; i < 4; ++i) {
        station.AcquireStep(); // pages 2, 3, 4 keep cell 1, 0 failing
        EXPECT_EQ(quad->ResultOutput(), (std::array<uint8_t, 2>{0, 1})) << i;
    }
    station.AcquireStep(); // page 1 again, passing
    EXPECT_EQ(quad->ResultOutput(), (std::array<uint8_t, 2>{1, 0}));
}

TEST_F(StationTest, OneSampleAboveTheLimitSetsItsMarkWithoutAnyPaint) {
    SingleStationFirmware::Config config = DemoSingleBoardConfig(11);
    config.signal.excursionOdds = kNoExcursions;
    auto single = std::make_shared<SingleStationFirmware>(config);
    bus.AddDevice(MakeSingleBoardSpec(single, u"marlo-demo"));
    single->SetSettings(CentredAt(1000));
    Step();
    station.AcquireStep();
    ASSERT_EQ(grid.GetCell(0, 0).passMark, decltype(GridCell::passMark){});

    // Exactly one reading of channels 0..3 above the upper limit, then back: no widget
    // exists to paint or tick, yet the sample is judged and its marks stay (the other
    // channels unmarked keep the automatic clear away).
    BoardSettings excursion = CentredAt(1000);
    for (size_t k = 0; k < 4; ++k)
        excursion.refData[k] = 9000;
    single->SetSettings(excursion);
    station.AcquireStep();
    single->SetSettings(CentredAt(1000));
    station.AcquireStep();
    const GridCell cell = grid.GetCell(0, 0);
    for (size_t k = 0; k < kGridChannels; ++k) {
        EXPECT_LE(cell.liveValue[k], 1500) << k;
        EXPECT_EQ(cell.passMark[k], k < 4 ? 1 : 0) << k;
    }
}

TEST_F(StationTest, EveryShownPageIsFedToItsCellOnEveryStep) {
    AddQuad();
    Step();
    station.Pages()[2].refData.fill(4321); // page 2 is row 1, column 0 of the 2 x 2 grid
    station.Pages()[3].mask.fill(MaskOffShown);
    station.AcquireStep();
    EXPECT_EQ(grid.GetCell(0, 1).refData[7], 4321);
    EXPECT_EQ(grid.GetCell(1, 1).mask[0], MaskOffShown);
}

// Real threads: boards plugged and pulled while supervision and acquisition run, then the
// station stops; every thread must end and nothing may race (this suite runs under TSan).
TEST(StationThreads, PlugAndPullWhileRunningThenStopJoinsEverything) {
    SimulatedBus bus;
    auto single = std::make_shared<SingleStationFirmware>(DemoSingleBoardConfig(3));
    auto quad = std::make_shared<QuadStationFirmware>(DemoQuadBoardConfig(4));
    const int singleId = bus.AddDevice(MakeSingleBoardSpec(single, u"marlo-demo"), false);
    const int quadId = bus.AddDevice(MakeQuadBoardSpec(quad), false);
    {
        Station station(bus, SupervisionTiming{2ms, 1ms});
        GridModel& grid = station.Grid();
        station.Initialise();
        station.StartSupervision();
        std::mt19937 random(42);
        std::atomic<bool> evaluating{true};
        std::thread ui([&] {
            while (evaluating) {
                grid.Evaluate();
                std::this_thread::sleep_for(1ms);
            }
        });
        for (int i = 0; i < 60; ++i) {
            const int id = (random() & 1) != 0 ? singleId : quadId;
            if (bus.IsPlugged(id))
                bus.Pull(id);
            else
                bus.Plug(id);
            if (i % 10 == 0)
                station.SelectDeviceType(static_cast<int>(random() % 2) == 0 ? kNormalVersion
                                                                             : kMachine2);
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 8));
        }
        station.SelectDeviceType(kNormalVersion);
        bus.Plug(quadId);
        bus.Pull(singleId); // with it the single-station board would be the one polled
        // Wait until the four-station board is being polled. A board restarts when it is
        // plugged in again, so not even a command cut short by a pull may leave a broken sequence.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (quad->LiveReadCount() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(20ms);
        const uint64_t reads = quad->LiveReadCount();
        while (quad->LiveReadCount() < reads + 5 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        EXPECT_GE(quad->LiveReadCount(), reads + 5);
        station.Stop();
        EXPECT_EQ(station.RunningThreads(), 0);
        evaluating = false;
        ui.join();
        EXPECT_EQ(single->MalformedCount(), 0);
        EXPECT_EQ(quad->MalformedCount(), 0);
    }
}

TEST(StationThreads, AttachedSupervisionIsPacedNotBusy) {
    SimulatedBus bus;
    auto quad = std::make_shared<QuadStationFirmware>(DemoQuadBoardConfig(5));
    bus.AddDevice(MakeQuadBoardSpec(quad));
    Station station(bus, SupervisionTiming{1000ms, 50ms});
    station.Initialise();
    station.StartSupervision();
    std::this_thread::sleep_for(2100ms);
    const int fps = station.RateFps();
    station.Stop();
    // The acquisition runs back to back: its measured rate is far above the 20 supervision
    // steps a second that the pacing allows.
    EXPECT_GT(fps, 100);
    EXPECT_EQ(station.RunningThreads(), 0);
}
