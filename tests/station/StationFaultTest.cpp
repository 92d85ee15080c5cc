/*
 * Runs a Station against a SimulatedBus whose boards lose answers, send short or garbage reports,
 * vanish after a given number of reports or refuse to open, and checks what the station still
 * shows and holds. Most tests step by hand: a supervision step attaches or drops boards, the
 * acquisition thread it may have started is stopped, and acquisition steps then run on the test's
 * own thread. Two tests run the station's real threads instead and poll for the effect. Settings
 * built from a known base number tell old values from freshly read ones, and the bus's last
 * delivered report is the reference for live values. Tests that loop over rows build a separate
 * bus and station for each row, so no state carries over.
 */
#include "StationTestSupport.h"
#include "board/ReportTrace.h"
#include "grid/GridModel.h"
#include "sim/QuadStationFirmware.h"
#include "sim/SimulatedBus.h"
#include "sim/SingleStationFirmware.h"
#include "station/Station.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <array>

#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace kp;
using namespace kp::stationtest;
using namespace std::chrono_literals;

namespace {

// Compared whole, so any change to the station's wording breaks these tests. The quad title
// carries more text after an opening parenthesis and is therefore checked by its prefix.
constexpr const char* kSingleTitle = "Solobar 设备已经连接";
constexpr const char* kNoneTitle = "设备已经断开";

// Splits on runs of whitespace. An empty line gives an empty vector, so callers check the size
// before they index.
std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// Polls about once a millisecond until the condition holds, and returns false once the limit has
// passed. The condition is tested before the clock, so one that is already true succeeds whatever
// the limit. A condition that blocks is not interrupted; the limit is looked at between calls.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The station on a simulated bus whose boards misbehave, stepped by hand as in StationTest.
class StationFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Starts from a 1 x 1 grid, so the 0 x 0 that ExpectDisconnected asks for can only come
        // from the station's own steps.
        grid.SetColumnCount(1);
        grid.SetRowCount(1);
        station.Initialise();
    }
    void TearDown() override { station.Stop(); }

    // The caller gets the firmware to change settings and read counters while the board is on the
    // bus, and the id to plug, pull or disturb it. The settings base identifies the values: a page
    // that holds DistinctSettings(1500) was filled from this board as it was set here.
    std::shared_ptr<SingleStationFirmware> AddSingle(int& id, uint16_t settingsBase = 1500) {
        auto firmware = std::make_shared<SingleStationFirmware>(DemoSingleBoardConfig(21));
        firmware->SetSettings(DistinctSettings(settingsBase));
        id = bus.AddDevice(MakeSingleBoardSpec(firmware, u"marlo-demo"));
        return firmware;
    }
    // Board pages 2 to 5 appear as station pages 0 to 3, so station page p is expected to hold
    // base 1000 * (p + 2): page 0 holds 2000 and page 3 holds 5000. Different bases show up an
    // answer stored in the wrong page.
    std::shared_ptr<QuadStationFirmware> AddQuad(int& id) {
        auto firmware = std::make_shared<QuadStationFirmware>(DemoQuadBoardConfig(22));
        for (uint8_t boardPage = 2; boardPage <= 5; ++boardPage)
            firmware->SetSettings(boardPage,
                                  DistinctSettings(static_cast<uint16_t>(1000 * boardPage)));
        id = bus.AddDevice(MakeQuadBoardSpec(firmware));
        return firmware;
    }
    // A supervision step that finds a board starts the acquisition thread. Stopping it at once
    // leaves the test as the one caller of AcquireStep, so counters and the last input don't move
    // between two checks. The thread may still have run a few steps before it stopped.
    void Step() {
        station.SuperviseStep();
        station.StopAcquisition();
    }
    // A status of 0 means attached, so both must be non-zero here. The grid must have lost its
    // shape as well, not just the title.
    void ExpectDisconnected() {
        EXPECT_EQ(station.Title(), kNoneTitle);
        EXPECT_NE(station.SingleStatus(), 0);
        EXPECT_NE(station.QuadStatus(), 0);
        EXPECT_FALSE(station.SingleActive());
        EXPECT_FALSE(station.QuadActive());
        EXPECT_EQ(grid.GetColumnCount(), 0);
        EXPECT_EQ(grid.GetRowCount(), 0);
    }

    // The order of these members matters: the station is built on the bus and the grid reference
    // comes from the station. Destruction runs in reverse, so the bus outlives the station that
    // uses it.
    SimulatedBus bus;
    Station station{bus, SupervisionTiming{5ms, 1ms}};
    GridModel& grid = station.Grid();
};

TEST_F(StationFaultTest, LostAnswersKeepTheValuesAndTheBoardAttachedUntilAnswersReturn) {
    int id = 0;
    auto firmware = AddSingle(id);
    Step();
    station.AcquireStep();
    const auto before = station.Pages()[0].liveValue;
    // The firmware counts the requests that reach it, whether or not the answer gets back. This
    // separates a station that asked and timed out from one that stopped asking.
    const uint64_t readsBefore = firmware->LiveReadCount();

    bus.SetFaults(id, SimFaults{.answersLost = true});
    const auto start = std::chrono::steady_clock::now();
    station.AcquireStep();
    station.AcquireStep();
    EXPECT_GE(std::chrono::steady_clock::now() - start, 400ms) << "two 200 ms time-outs";
    EXPECT_EQ(firmware->LiveReadCount(), readsBefore + 2) << "the board was asked both times";
    EXPECT_EQ(station.Pages()[0].liveValue, before);

    // Supervises with the fault still in place: a board that is present but silent has to stay
    // attached.
    Step();
    EXPECT_EQ(station.Title(), kSingleTitle);
    EXPECT_EQ(station.SingleStatus(), 0);
    EXPECT_TRUE(station.SingleActive());
    EXPECT_EQ(grid.GetColumnCount(), 1);
    EXPECT_TRUE(PageHolds(station.Pages()[0], DistinctSettings(1500)))
        << "a silent board is not read again";

    bus.SetFaults(id, SimFaults{});
    station.AcquireStep();
    ASSERT_TRUE(bus.LastInput(id).has_value());
    EXPECT_NE(station.Pages()[0].liveValue, before);
    // Compares with the report the bus delivered, since a changed value alone would not show that
    // the new answer was decoded correctly.
    EXPECT_EQ(station.Pages()[0].liveValue[3], LiveWord(bus.LastInput(id)->report, 3));
}

TEST_F(StationFaultTest, LostAnswersLeaveTheThreadsRunningAndTheyRecover) {
    int id = 0;
    auto firmware = AddSingle(id);
    station.StartSupervision();
    // Waits for live reads first, so that the fault hits a running acquisition and not the attach.
    ASSERT_TRUE(WaitUntil([&] { return firmware->LiveReadCount() > 3; }));

    bus.SetFaults(id, SimFaults{.answersLost = true});
    std::this_thread::sleep_for(700ms); // a few time-outs and supervision steps
    EXPECT_EQ(station.Title(), kSingleTitle);
    EXPECT_EQ(station.SingleStatus(), 0);
    EXPECT_TRUE(station.AcquireRunning());
    // The supervision thread and the acquisition thread.
    EXPECT_EQ(station.RunningThreads(), 2);

    bus.SetFaults(id, SimFaults{});
    const uint64_t reads = firmware->LiveReadCount();
    // The limit makes this a speed check. Unanswered requests are counted too, but at 200 ms each
    // the 51 reads needed would take over 10 s, twice the 5 s that WaitUntil allows.
    EXPECT_TRUE(WaitUntil([&] { return firmware->LiveReadCount() > reads + 50; }))
        << "back to full speed";
    station.Stop();
    EXPECT_EQ(station.RunningThreads(), 0);
}

// A read with no answer must not store what the receive buffer still holds: on the
// four-station board that is the last answer, whichever page it came from.
TEST_F(StationFaultTest, LostAnswersFromTheQuadBoardLeaveEveryPageWithItsOwnValues) {
    int id = 0;
    auto firmware = AddQuad(id);
    Step();
    // Brings the cycle back to page 0, so that the next full cycle ends on page 4 and leaves that
    // page's answer as the last one received.
    while (station.Pages().nextStationPage != 0)
        station.AcquireStep(); // the thread may have run steps of its own
    for (int step = 0; step < TestPageTable::kStationCycle; ++step)
        station.AcquireStep(); // every station page now holds an answer of its own, page 4 last
    ASSERT_TRUE(bus.LastInput(id).has_value());
    // A copy, because later steps replace the bus's last input and the final check needs the old
    // report.
    const Report last = bus.LastInput(id)->report;
    std::array<std::array<int32_t, kChannels>, TestPageTable::kStationCycle> before{};
    for (int p = 0; p < TestPageTable::kStationCycle; ++p)
        before[static_cast<size_t>(p)] = station.Pages()[p].liveValue;
    // The receive buffer holds page 4's answer; storing it would show it in page 0.
    std::array<int32_t, kChannels> lastValues{};
    for (int k = 0; k < kChannels; ++k)
        lastValues[static_cast<size_t>(k)] = LiveWord(last, k);
    // These two preconditions give the test its force: the last answer really is page 4's, and
    // page 0 differs from it. If the pages held equal values, a stale buffer stored in the wrong
    // page would go unnoticed.
    ASSERT_EQ(before[4], lastValues);
    ASSERT_NE(before[0], lastValues);

    bus.SetFaults(id, SimFaults{.answersLost = true});
    for (int step = 0; step < TestPageTable::kStationCycle; ++step) {
        // Taken before the step, because the step moves on to the next page.
        const int page = station.Pages().nextStationPage;
        station.AcquireStep();
        EXPECT_EQ(station.Pages()[page].liveValue, before[static_cast<size_t>(page)])
            << "page " << page;
    }
    Step();
    EXPECT_EQ(station.QuadStatus(), 0);
    // rfind with position 0 matches at the very start only, so this is a prefix test.
    EXPECT_EQ(station.Title().rfind("Quadrel5 设备已经连接(", 0), 0u) << station.Title();
    EXPECT_EQ(grid.GetColumnCount(), 2);

    bus.SetFaults(id, SimFaults{});
    const int page = station.Pages().nextStationPage;
    station.AcquireStep();
    EXPECT_EQ(station.Pages()[page].liveValue[0], LiveWord(bus.LastInput(id)->report, 0));
    // A fresh report proves that the values come from a new answer and not from the one received
    // before the fault.
    EXPECT_NE(bus.LastInput(id)->report, last);
    EXPECT_EQ(firmware->MalformedCount(), 0);
}

// A settings read that gets no answer finds the receive buffer holding the last live values.
// Those must not become references and limits that the operator could later write back.
TEST_F(StationFaultTest, SettingsReadsThatGetNoAnswerKeepThePagesSettings) {
    int id = 0;
    auto firmware = AddSingle(id, 1500);
    Step();
    station.AcquireStep();
    ASSERT_TRUE(PageHolds(station.Pages()[0], DistinctSettings(1500)));
    // The board now differs from the page, so the later successful read can be told from a page
    // that merely kept its old values.
    firmware->SetSettings(DistinctSettings(2500));

    bus.SetFaults(id, SimFaults{.answersLost = true});
    EXPECT_FALSE(station.ReadSingleBoardSettings());
    EXPECT_TRUE(PageHolds(station.Pages()[0], DistinctSettings(1500)));

    bus.SetFaults(id, SimFaults{});
    EXPECT_TRUE(station.ReadSingleBoardSettings());
    EXPECT_TRUE(PageHolds(station.Pages()[0], DistinctSettings(2500)));
    EXPECT_EQ(firmware->MalformedCount(), 0);
}

// The same on the four-station board, through a reconnection: the board comes back but says
// nothing yet (still starting), so every page keeps its settings until it answers.
TEST_F(StationFaultTest, QuadBoardSilentAfterAReplugKeepsEveryPagesSettings) {
    int id = 0;
    auto firmware = AddQuad(id);
    Step();
    station.AcquireStep();
    for (int p = 0; p < 4; ++p)
        ASSERT_TRUE(
            PageHolds(station.Pages()[p], DistinctSettings(static_cast<uint16_t>(1000 * (p + 2)))));
    // The new bases lie 500 above a multiple of 1000, so none equals an old one: board page 2 goes
    // from 2000 to 3500 and board page 5 from 5000 to 6500.
    for (uint8_t boardPage = 2; boardPage <= 5; ++boardPage)
        firmware->SetSettings(boardPage,
                              DistinctSettings(static_cast<uint16_t>(1500 + 1000 * boardPage)));

    bus.SetFaults(id, SimFaults{.answersLost = true});
    // The step between pulling and plugging is what lets the station see the board gone. Without
    // it the replug would look like a board that never left, and no new attach would follow.
    bus.Pull(id);
    Step();
    bus.Plug(id);
    Step();
    ASSERT_EQ(station.QuadStatus(), 0) << "recognised without an answer";
    for (int p = 0; p < 4; ++p)
        EXPECT_TRUE(
            PageHolds(station.Pages()[p], DistinctSettings(static_cast<uint16_t>(1000 * (p + 2)))))
            << "page " << p;

    // The settings are read on attach, so the now answering board has to be replugged before its
    // new values can arrive.
    bus.SetFaults(id, SimFaults{});
    bus.Pull(id);
    Step();
    bus.Plug(id);
    Step();
    for (int p = 0; p < 4; ++p)
        EXPECT_TRUE(PageHolds(station.Pages()[p],
                              DistinctSettings(static_cast<uint16_t>(1500 + 1000 * (p + 2)))))
            << "page " << p;
}

// A report shorter than the board's 64 bytes is no answer: the zeros in place of the bytes
// that never came would be judged as measured values (every unit FAIL) or kept as limits. The
// pages keep what they held, a page never answered has no verdict, and the trace marks every
// short report with the bytes that did come.
TEST_F(StationFaultTest, ShortReportsAreNoAnswerAndTheTraceMarksThemShort) {
    struct Row {
        bool quad;
        int payload;
    };
    // 63 is the tightest case, one byte short of a whole 64-byte report; 1 and 10 leave nearly
    // everything out.
    for (const Row row : {Row{false, 10}, Row{true, 10}, Row{false, 63}, Row{true, 1}}) {
        const std::string name = std::string(row.quad ? "quad" : "single") + " payload " +
                                 std::to_string(row.payload);
        testsupport::TempDir dir;
        ReportTrace trace;
        ASSERT_EQ(trace.Open(dir.File("trace.txt")), ReportTrace::OpenResult::Opened);
        SimulatedBus rowBus;
        Station rowStation(rowBus, SupervisionTiming{1ms, 1ms});
        rowStation.Initialise();
        rowStation.SetTrace(&trace);
        GridModel& rowGrid = rowStation.Grid();
        std::shared_ptr<QuadStationFirmware> quad;
        int id = 0;
        if (row.quad) {
            QuadStationFirmware::Config config = DemoQuadBoardConfig(31);
            config.signal.excursionOdds = kNoExcursions;
            // With no excursions and limits centred on the signal, each whole answer passes. Any
            // FAIL in this test would therefore have to come from bytes that never arrived.
            quad = std::make_shared<QuadStationFirmware>(config);
            // Five board pages, one for each read of the station cycle, although the checks below
            // compare the first four station pages.
            for (uint8_t p = 2; p <= 6; ++p)
                quad->SetSettings(p, CentredAt(1000));
            id = rowBus.AddDevice(MakeQuadBoardSpec(quad));
        } else {
            SingleStationFirmware::Config config = DemoSingleBoardConfig(31);
            config.signal.excursionOdds = kNoExcursions;
            config.settings = CentredAt(1000);
            id = rowBus.AddDevice(
                MakeSingleBoardSpec(std::make_shared<SingleStationFirmware>(config), u"marlo-demo"));
        }
        const int pages = row.quad ? 4 : 1;
        const int cycle = row.quad ? TestPageTable::kStationCycle : 1;

        // Short from the first report on: attached, but nothing is ever judged or sent.
        rowBus.SetFaults(id, SimFaults{.shortPayload = row.payload});
        rowStation.SuperviseStep();
        rowStation.StopAcquisition();
        ASSERT_EQ(row.quad ? rowStation.QuadStatus() : rowStation.SingleStatus(), 0) << name;
        // Two full cycles, so each page gets its short answer more than once.
        for (int step = 0; step < 2 * cycle; ++step) {
            // The comma operator runs the acquisition step first and then judges, so the verdict
            // already reflects that step.
            const GridEvaluation verdict = (rowStation.AcquireStep(), rowGrid.Evaluate());
            EXPECT_EQ(verdict.failCount, 0) << name;
            for (int p = 0; p < pages; ++p) {
                EXPECT_TRUE(verdict.awaitingSample[static_cast<size_t>(p)]) << name << " " << p;
                EXPECT_EQ(verdict.results[static_cast<size_t>(p)], CellLoad) << name << " " << p;
            }
        }
        if (quad) {
            // Still the initial output. After whole answers the same bytes read (1, 0), so this
            // check can tell a result that was sent from none.
            EXPECT_EQ(quad->ResultOutput(), (std::array<uint8_t, 2>{0, 0})) << name << ": never sent";
        }
        EXPECT_FALSE(row.quad ? rowStation.ReadQuadBoardSettings()
                              : rowStation.ReadSingleBoardSettings())
            << name;

        // Whole answers: settings and values come; short ones then change nothing.
        rowBus.SetFaults(id, SimFaults{});
        EXPECT_TRUE(row.quad ? rowStation.ReadQuadBoardSettings()
                             : rowStation.ReadSingleBoardSettings())
            << name;
        for (int step = 0; step < cycle; ++step)
            rowStation.AcquireStep();
        // Copied pages stay as they are while the short reports below arrive, which makes them
        // usable as the reference.
        const std::vector<TestPage> before = rowStation.CopyPages(pages);
        for (const TestPage& page : before)
            ASSERT_TRUE(PageHolds(page, CentredAt(1000))) << name;
        EXPECT_EQ(rowGrid.GetOverallResult(), 0) << name;
        rowBus.SetFaults(id, SimFaults{.shortPayload = row.payload});
        EXPECT_FALSE(row.quad ? rowStation.ReadQuadBoardSettings()
                              : rowStation.ReadSingleBoardSettings())
            << name;
        for (int step = 0; step < 2 * cycle; ++step) {
            rowStation.AcquireStep();
            EXPECT_EQ(rowGrid.GetOverallResult(), 0) << name << " step " << step;
        }
        const std::vector<TestPage> after = rowStation.CopyPages(pages);
        for (int p = 0; p < pages; ++p) {
            EXPECT_TRUE(PageHolds(after[static_cast<size_t>(p)], CentredAt(1000))) << name;
            EXPECT_EQ(after[static_cast<size_t>(p)].liveValue, before[static_cast<size_t>(p)].liveValue)
                << name << " page " << p;
        }
        if (quad) {
            EXPECT_EQ(quad->ResultOutput(), (std::array<uint8_t, 2>{1, 0})) << name;
        }
        // The station is stopped and lets go of the trace before the trace is closed, and the file
        // is read after that, when nothing writes to it any more.
        rowStation.Stop();
        rowStation.SetTrace(nullptr);
        trace.Close();

        // Every short report is in the trace, marked, with only the bytes that came.
        const std::string suffix = " short " + std::to_string(row.payload);
        int shortLines = 0;
        std::istringstream lines(testsupport::ReadBytes(dir.File("trace.txt")));
        for (std::string line; std::getline(lines, line);) {
            const auto words = Split(line);
            ASSERT_GE(words.size(), 4u) << line;
            // A whole report is a line of four words whose last is 130 hex digits: 65 bytes, the
            // report id and 64 of payload. A short report adds two words, "short" and the payload
            // size. With a payload of 10 the line ends in " short 10" and its hex word has 2 * (1
            // + 10) = 22 digits.
            if (words.size() == 4) {
                EXPECT_EQ(words[3].size(), 130u) << line;
                continue;
            }
            ++shortLines;
            EXPECT_EQ(words[2], "in") << line;
            EXPECT_EQ(line.substr(line.size() - suffix.size()), suffix) << line;
            EXPECT_EQ(words[3].size(), static_cast<size_t>(2 * (1 + row.payload))) << line;
        }
        // Each of the two short phases alone takes 2 * cycle acquisition steps, and the settings
        // reads come on top. This also keeps the loop above from passing on a trace without any
        // short line.
        EXPECT_GT(shortLines, 2 * cycle) << name;
    }
}

// Garbage of full length counts as an answer. The station doesn't judge its plausibility, so the
// pages must show exactly what the bus delivered.
TEST_F(StationFaultTest, GarbageFromTheSingleBoardIsStoredAsDelivered) {
    int id = 0;
    AddSingle(id);
    bus.SetFaults(id, SimFaults{.garbage = true, .garbageSeed = 5});
    Step();
    EXPECT_EQ(station.Title(), kSingleTitle);
    // The acquisition thread may have run during Step and left a live answer as the last input.
    // Reading the settings again makes the last input a settings answer.
    station.ReadSingleBoardSettings(); // again, with no acquisition step after it
    ASSERT_TRUE(bus.LastInput(id).has_value());
    const Report rangeAnswer = bus.LastInput(id)->report; // the last of the settings reads
    // The range minimum is stored high byte first: bytes 0x12 and 0x34 give 18 * 256 + 52 = 4660.
    EXPECT_EQ(station.Pages()[0].rangeMin, rangeAnswer[24] * 256 + rangeAnswer[25]);

    for (int step = 0; step < 20; ++step) {
        station.AcquireStep();
        const Report delivered = bus.LastInput(id)->report;
        for (int k = 0; k < kChannels; ++k)
            ASSERT_EQ(station.Pages()[0].liveValue[static_cast<size_t>(k)], LiveWord(delivered, k))
                << "step " << step << " channel " << k;
        // Judges the garbage too, with no expected verdict, since arbitrary values may pass or
        // fail. It also brings the grid up to date for the cell check after the loop.
        grid.Evaluate();
    }
    EXPECT_EQ(grid.GetCell(0, 0).liveValue, station.Pages()[0].liveValue);
}

TEST_F(StationFaultTest, GarbageFromTheQuadBoardLandsOnThePageThatWasRead) {
    int id = 0;
    auto firmware = AddQuad(id);
    bus.SetFaults(id, SimFaults{.garbage = true, .garbageSeed = 6});
    Step();
    EXPECT_EQ(station.QuadStatus(), 0);
    EXPECT_EQ(grid.GetColumnCount(), 2);
    // Three rounds of the five-page cycle, so each page is overwritten with garbage several times.
    for (int step = 0; step < 15; ++step) {
        const int page = station.Pages().nextStationPage;
        station.AcquireStep();
        const Report delivered = bus.LastInput(id)->report;
        for (int k = 0; k < kChannels; ++k)
            ASSERT_EQ(station.Pages()[page].liveValue[static_cast<size_t>(k)],
                      LiveWord(delivered, k))
                << "page " << page << " channel " << k;
        grid.Evaluate();
    }
    EXPECT_EQ(firmware->MalformedCount(), 0) << "garbage answers never garble our commands";
}

TEST_F(StationFaultTest, BoardVanishingMidAcquisitionDisconnectsAndAReplugReadsSettingsAgain) {
    int id = 0;
    auto firmware = AddSingle(id);
    Step();
    station.AcquireStep();
    const auto before = station.Pages()[0].liveValue;

    bus.PullAfterReports(id, 1); // the command goes out, the answer never comes back
    station.AcquireStep();
    EXPECT_EQ(station.Pages()[0].liveValue, before);
    // The failed read alone doesn't detach the board; the supervision step does.
    Step();
    ExpectDisconnected();

    // Changed while the board is away, so base 3000 in the page proves a new read on the replug
    // and not values left from before.
    firmware->SetSettings(DistinctSettings(3000));
    bus.Plug(id);
    Step();
    EXPECT_EQ(station.Title(), kSingleTitle);
    EXPECT_TRUE(PageHolds(station.Pages()[0], DistinctSettings(3000)));
}

TEST_F(StationFaultTest, BoardVanishingWhileItsSettingsAreReadIsReadWholeOnReplug) {
    struct Row {
        bool quad;
        int reports; // where in the settings reads the board goes
    };
    // The counts fall at different depths of the reads, further for the quad board because it has
    // more pages to read.
    const Row rows[] = {{false, 1}, {false, 5}, {false, 10}, {true, 2}, {true, 13}, {true, 40}};
    for (const Row& row : rows) {
        SimulatedBus rowBus;
        Station rowStation(rowBus, SupervisionTiming{1ms, 1ms});
        GridModel& rowGrid = rowStation.Grid();
        rowStation.Initialise();
        const BoardSettings wanted = DistinctSettings(2500);
        int id = 0;
        if (row.quad) {
            auto quad = std::make_shared<QuadStationFirmware>(DemoQuadBoardConfig(8));
            for (uint8_t p = 2; p <= 5; ++p)
                quad->SetSettings(p, wanted);
            id = rowBus.AddDevice(MakeQuadBoardSpec(quad));
        } else {
            auto single = std::make_shared<SingleStationFirmware>(DemoSingleBoardConfig(8));
            single->SetSettings(wanted);
            id = rowBus.AddDevice(MakeSingleBoardSpec(single, u"marlo-demo"));
        }
        rowBus.PullAfterReports(id, row.reports);
        rowStation.SuperviseStep(); // attaches, then loses the board in the reads
        rowStation.StopAcquisition();
        // Confirms that the report count was reached and the board really went; otherwise the row
        // would test nothing.
        EXPECT_FALSE(rowBus.IsPlugged(id)) << row.reports;
        // The first step attached the board before losing it, so a second one is needed to notice
        // the loss and clear the title and the grid.
        rowStation.SuperviseStep();
        rowStation.StopAcquisition();
        EXPECT_EQ(rowStation.Title(), kNoneTitle) << row.reports;
        EXPECT_EQ(rowGrid.GetColumnCount(), 0) << row.reports;

        rowBus.Plug(id);
        rowStation.SuperviseStep();
        rowStation.StopAcquisition();
        // All pages were given the same settings, so a page left half read by the first attach
        // would show up here.
        for (int p = 0; p < (row.quad ? 4 : 1); ++p)
            EXPECT_TRUE(PageHolds(rowStation.Pages()[p], wanted))
                << (row.quad ? "quad" : "single") << " after " << row.reports << " page " << p;
        rowStation.Stop();
    }
}

TEST_F(StationFaultTest, VanishingWithTheThreadsRunningKeepsSupervisionAlive) {
    int id = 0;
    auto firmware = AddSingle(id);
    station.StartSupervision();
    ASSERT_TRUE(WaitUntil([&] { return firmware->LiveReadCount() > 3; }));

    // The count runs down in the acquisition thread's own reads, so the board goes at an arbitrary
    // point of the loop.
    bus.PullAfterReports(id, 7);
    ASSERT_TRUE(WaitUntil([&] { return station.Title() == kNoneTitle; }));
    EXPECT_EQ(grid.GetColumnCount(), 0);
    // Polled, because the acquisition thread may still be ending when the title has already
    // changed.
    EXPECT_TRUE(WaitUntil([&] { return !station.AcquireRunning(); }));
    EXPECT_TRUE(WaitUntil([&] { return station.RunningThreads() == 1; }))
        << "the acquisition ends, the supervision keeps looking";
    std::this_thread::sleep_for(30ms); // several supervision steps without a board
    EXPECT_EQ(station.RunningThreads(), 1);

    firmware->SetSettings(DistinctSettings(3300));
    bus.Plug(id);
    ASSERT_TRUE(WaitUntil([&] { return station.Title() == kSingleTitle; }));
    const uint64_t reads = firmware->LiveReadCount();
    // More live reads after the title returns show that the acquisition was started again and not
    // just the board recognised.
    ASSERT_TRUE(WaitUntil([&] { return firmware->LiveReadCount() > reads + 3; }));
    station.Stop();
    EXPECT_EQ(station.RunningThreads(), 0);
    // Checked after Stop, when no thread of the station can be writing the page.
    EXPECT_TRUE(PageHolds(station.Pages()[0], DistinctSettings(3300)));
}

TEST_F(StationFaultTest, UnopenableDevicesAreSkippedForTheNextOpenableOne) {
    struct Row {
        bool quad;
        bool secondPresent;
    };
    for (const Row row : {Row{false, true}, Row{true, true}, Row{false, false}, Row{true, false}}) {
        SimulatedBus rowBus;
        Station rowStation(rowBus, SupervisionTiming{1ms, 1ms});
        GridModel& rowGrid = rowStation.Grid();
        rowStation.Initialise();
        std::vector<int> ids;
        for (uint16_t base : {1200, 2400}) {
            if (base == 2400 && !row.secondPresent)
                break;
            if (row.quad) {
                auto firmware = std::make_shared<QuadStationFirmware>(DemoQuadBoardConfig(base));
                // Board page 2 is station page 0, the one page compared below, so the other pages
                // need no settings of their own.
                firmware->SetSettings(2, DistinctSettings(base));
                ids.push_back(rowBus.AddDevice(MakeQuadBoardSpec(firmware)));
            } else {
                auto firmware =
                    std::make_shared<SingleStationFirmware>(DemoSingleBoardConfig(base));
                firmware->SetSettings(DistinctSettings(base));
                ids.push_back(rowBus.AddDevice(MakeSingleBoardSpec(firmware, u"marlo-demo")));
            }
        }
        // The first board stays on the bus but can't be opened, as when another program holds it.
        rowBus.SetOpenable(ids[0], false);
        rowStation.SuperviseStep();
        rowStation.StopAcquisition();
        const std::string name = std::string(row.quad ? "quad" : "single") +
                                 (row.secondPresent ? " with a second" : " alone");
        if (row.secondPresent) {
            EXPECT_NE(rowStation.Title(), kNoneTitle) << name;
            // Base 2400 belongs to the second board, so this shows which of the two was taken.
            EXPECT_TRUE(PageHolds(rowStation.Pages()[0], DistinctSettings(2400))) << name;
            EXPECT_EQ(rowBus.OpenHandleCount(ids[1]), 1) << name;
        } else {
            EXPECT_EQ(rowStation.Title(), kNoneTitle) << name;
            EXPECT_EQ(rowGrid.GetColumnCount(), 0) << name;
            rowBus.SetOpenable(ids[0], true); // released elsewhere: taken on the next step
            rowStation.SuperviseStep();
            rowStation.StopAcquisition();
            EXPECT_TRUE(PageHolds(rowStation.Pages()[0], DistinctSettings(1200))) << name;
        }
        // With a second board the first must not have been left open. Alone, it was opened once it
        // was released, and exactly one handle may remain.
        EXPECT_EQ(rowBus.OpenHandleCount(ids[0]), row.secondPresent ? 0 : 1) << name;
        rowStation.Stop();
    }
}

} // namespace
