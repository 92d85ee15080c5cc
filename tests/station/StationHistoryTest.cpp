#include "board/ReportTrace.h"
#include "grid/GridModel.h"
#include "history/BoardFlapTracker.h"
#include "line/LineRegisters.h"
#include "sim/QuadStationFirmware.h"
#include "sim/SimulatedBus.h"
#include "sim/SingleStationFirmware.h"
#include "station/Station.h"
#include "support/CollectedEvents.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace kp;
using namespace std::chrono_literals;

namespace {

class StationHistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        station.SetHistory(&events);
        station.Initialise();
    }
    void TearDown() override { station.Stop(); }
    void Step() {
        station.SuperviseStep();
        station.StopAcquisition();
    }

    testsupport::CollectedEvents events;
    SimulatedBus bus;
    Station station{bus, SupervisionTiming{5ms, 1ms}};
    GridModel& grid = station.Grid();
};

TEST_F(StationHistoryTest, BoardsComingAndGoingAreRecordedOnceWithTheirIdentityAndInformation) {
    auto single = std::make_shared<SingleStationFirmware>(DemoSingleBoardConfig(11));
    const int singleId = bus.AddDevice(MakeSingleBoardSpec(single, u"marlo-demo"));
    const int quadId = bus.AddDevice(
        MakeQuadBoardSpec(std::make_shared<QuadStationFirmware>(DemoQuadBoardConfig(12))));
    Step();
    Step(); // still there: nothing new
    auto attached = events.OfKind(EventKind::BoardAttached);
    ASSERT_EQ(attached.size(), 2u);
    const std::string serial = single->Info().serialNumber;
    ASSERT_FALSE(serial.empty());
    EXPECT_EQ(attached[0].data, R"j({"board":"single","check":"OpenDemo()","manufacturer":)j"
                                R"j("marlo-demo","product":"Kelvane","serial":")j" +
                                    serial +
                                    R"j(","device_id":"SOLOBAR-SIM","firmware":"0x203"})j");
    EXPECT_NE(attached[1].data.find(R"("board":"quad","check":"OpenDomain")"), std::string::npos)
        << attached[1].data;
    EXPECT_NE(attached[1].data.find(R"("firmware":")"), std::string::npos) << attached[1].data;

    bus.Pull(singleId);
    Step();
    bus.Pull(quadId);
    Step();
    Step();
    const auto detached = events.OfKind(EventKind::BoardDetached);
    ASSERT_EQ(detached.size(), 2u);
    EXPECT_EQ(detached[0].data, R"({"board":"single"})");
    EXPECT_EQ(detached[1].data, R"({"board":"quad"})");
    bus.Plug(singleId);
    Step();
    EXPECT_EQ(events.OfKind(EventKind::BoardAttached).size(), 3u);
}

// Empty texts are nothing to record; the firmware version the board did answer still is.
TEST_F(StationHistoryTest, ABoardWithEmptyTextsIsRecordedWithoutThem) {
    auto single = std::make_shared<SingleStationFirmware>(DemoSingleBoardConfig(11));
    BoardInfo info = single->Info();
    info.serialNumber.clear();
    info.deviceId.clear();
    single->SetInfo(info);
    bus.AddDevice(MakeSingleBoardSpec(single, u"marlo-demo"));
    Step();
    const auto attached = events.OfKind(EventKind::BoardAttached);
    ASSERT_EQ(attached.size(), 1u);
    EXPECT_EQ(attached[0].data, R"j({"board":"single","check":"OpenDemo()","manufacturer":)j"
                                R"j("marlo-demo","product":"Kelvane","firmware":"0x203"})j");
}

// Records, with each board_attached event, whether the station already showed the board when
// the event was made: title, grid shape and a running acquisition. Called on the thread that
// steps the station.
class AttachWatch : public testsupport::CollectedEvents {
public:
    explicit AttachWatch(Station& station) : m_station(station) {}
    bool Record(HistoryEvent event) override {
        if (event.kind == EventKind::BoardAttached)
            shownBefore.push_back(m_station.AcquireRunning() &&
                                  m_station.Title().find("设备已经连接") != std::string::npos &&
                                  m_station.Grid().GetColumnCount() > 0);
        return CollectedEvents::Record(std::move(event));
    }
    std::vector<bool> shownBefore;

private:
    Station& m_station;
};

// A read that got no answer leaves the receive buffer as it was: all zero on a first attach,
// the last live values after a live read, an earlier field once the board is gone. None of it
// may appear as serial number, device id or firmware version. The information read comes after
// the board is shown and acquired, so a silent board's time-outs hold up no frame.
TEST(StationAttachHistory, OnlyAnsweredInformationIsRecordedAndOnlyAfterTheBoardIsShown) {
    enum class Fault { None, Silent, SilentAfterLiveRead, PulledAfter2, PulledAfter12 };
    struct Case {
        const char* name;
        bool quad;
        Fault fault;
    };
    const Case cases[] = {
        {"answers", false, Fault::None},
        {"first attach silent", false, Fault::Silent},
        {"re-attach silent after a live read", false, Fault::SilentAfterLiveRead},
        {"pulled after 2 reports", false, Fault::PulledAfter2},
        {"pulled after 12 reports", false, Fault::PulledAfter12},
        {"quad answers", true, Fault::None},
        {"quad pulled after 12 reports", true, Fault::PulledAfter12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedBus bus;
        Station station{bus, SupervisionTiming{5ms, 1ms}};
        AttachWatch events(station);
        station.SetHistory(&events);
        station.Initialise();
        const auto step = [&] {
            station.SuperviseStep();
            station.StopAcquisition();
        };
        auto single = std::make_shared<SingleStationFirmware>(DemoSingleBoardConfig(11));
        const int id = c.quad ? bus.AddDevice(MakeQuadBoardSpec(
                                    std::make_shared<QuadStationFirmware>(DemoQuadBoardConfig(12))))
                              : bus.AddDevice(MakeSingleBoardSpec(single, u"marlo-demo"));
        switch (c.fault) {
        case Fault::None:
            break;
        case Fault::Silent:
            bus.SetFaults(id, SimFaults{.answersLost = true});
            break;
        case Fault::SilentAfterLiveRead:
            step();
            station.AcquireStep(); // the receive buffer now holds live values
            bus.Pull(id);
            step();
            bus.SetFaults(id, SimFaults{.answersLost = true});
            bus.Plug(id);
            break;
        case Fault::PulledAfter2:
            bus.PullAfterReports(id, 2);
            break;
        case Fault::PulledAfter12:
            bus.PullAfterReports(id, 12);
            break;
        }
        step();
        station.Stop();

        const auto attached = events.OfKind(EventKind::BoardAttached);
        ASSERT_FALSE(attached.empty());
        const std::string& data = attached.back().data;
        const std::string identity = c.quad ? R"j({"board":"quad","check":"OpenDomain",)j"
                                            : R"j({"board":"single","check":"OpenDemo()",)j";
        EXPECT_EQ(data.rfind(identity, 0), 0u) << data;
        const bool answered = c.fault == Fault::None;
        const auto field = [&](const char* key) {
            const std::string name = std::string("\"") + key + "\":";
            const size_t at = data.find(name);
            if (at == std::string::npos)
                return std::string();
            const size_t end = data.find('"', at + name.size() + 1);
            return data.substr(at + name.size() + 1, end - at - name.size() - 1);
        };
        if (c.quad) {
            EXPECT_EQ(field("device_id"), answered ? "QUADREL5-SIM" : "") << data;
            EXPECT_EQ(field("firmware"), answered ? "0.1.0.5" : "") << data;
        } else {
            EXPECT_EQ(field("serial"), answered ? single->Info().serialNumber : "") << data;
            EXPECT_EQ(field("device_id"), answered ? "SOLOBAR-SIM" : "") << data;
            EXPECT_EQ(field("firmware"), answered ? "0x203" : "") << data;
        }
        EXPECT_EQ(data.find("serial") == std::string::npos &&
                      data.find("device_id") == std::string::npos &&
                      data.find("firmware") == std::string::npos,
                  !answered)
            << data;
        ASSERT_EQ(events.shownBefore.size(), attached.size());
        EXPECT_TRUE(events.shownBefore.back())
            << "the information read came before the board was shown";
    }
}

TEST_F(StationHistoryTest, VerdictChangesCarryTheFailingChannelsAndFpcCyclesTheirSpacing) {
    SingleStationFirmware::Config config = DemoSingleBoardConfig(11);
    config.signal.excursionOdds = UINT32_MAX; // no excursions of its own: the test decides
    for (int ch = 0; ch < kSimChannels; ++ch) {
        const auto c = static_cast<size_t>(ch);
        config.settings.refData[c] = 1000;
        config.settings.thresholdHigh[c] = 60000;
        config.settings.thresholdLow[c] = 0;
        config.settings.mask[c] = ch == 5 ? 0 : 1; // only channel 5 is judged
    }
    bus.AddDevice(
        MakeSingleBoardSpec(std::make_shared<SingleStationFirmware>(config), u"marlo-demo"));
    Step();
    auto sampleWithHigh = [&](int high) {
        {
            const SettingsTarget target = station.MakeSettingsTarget();
            ScopedLock lock(target.acquireLock);
            target.pages[0].thresholdHigh[5] = high;
        }
        station.AcquireStep();
    };
    // Twice through: judged as it passes, fails above the limit, passes (marks clear).
    for (int round = 0; round < 2; ++round) {
        sampleWithHigh(60000);
        sampleWithHigh(60000); // nothing changed: nothing recorded
        sampleWithHigh(0);
        sampleWithHigh(60000);
    }
    const auto verdicts = events.OfKind(EventKind::Verdict);
    // The fifth change within a second is the start of a flap: summarised when it ends, here
    // when the station stops.
    station.Stop();
    ASSERT_EQ(verdicts.size(), 4u);
    std::vector<std::string> seen;
    for (const HistoryEvent& e : verdicts)
        seen.push_back(std::to_string(e.page) + e.verdict);
    EXPECT_EQ(seen, (std::vector<std::string>{"0PASS", "0FAIL", "0PASS", "0FAIL"}));
    const auto flaps = events.OfKind(EventKind::VerdictFlap);
    ASSERT_EQ(flaps.size(), 1u);
    EXPECT_EQ(flaps[0].verdict, "PASS");
    EXPECT_NE(flaps[0].data.find(R"("count":1,"from":"FAIL")"), std::string::npos) << flaps[0].data;
    const std::string& fail = verdicts[1].data;
    const std::string prefix = R"({"from":"PASS","failing":[{"channel":5,"value":)";
    ASSERT_EQ(fail.rfind(prefix, 0), 0u) << fail;
    const int value = std::stoi(fail.substr(prefix.size()));
    EXPECT_GT(value, 0);
    EXPECT_EQ(fail.substr(fail.find(',', prefix.size())), R"(,"low":0,"high":0}]})");
    const auto cycles = events.OfKind(EventKind::FpcCycle);
    ASSERT_EQ(cycles.size(), 2u);
    EXPECT_EQ(cycles[0].data, R"({"cycle":1})");
    EXPECT_EQ(cycles[1].data.rfind(R"({"cycle":2,"since_previous_ms":)", 0), 0u) << cycles[1].data;
}

// Every judged sample of every shown page is in one trend second; a new shape and the stop
// record the seconds still open.
TEST_F(StationHistoryTest, TrendHoldsEveryJudgedSampleOfEveryShownPage) {
    bus.AddDevice(MakeDemoSingleBoard(u"marlo-demo", 11));
    Step();
    // From here on only the steps below judge: the acquisition thread has ended.
    station.SetHistory(&events, true);
    const auto samples = [&](int page) {
        int total = 0;
        for (const HistoryEvent& e : events.OfKind(EventKind::Trend)) {
            EXPECT_EQ(e.timeMs % 1000, 0);
            EXPECT_EQ(e.data.rfind(R"({"samples":)", 0), 0u) << e.data;
            if (e.page == page)
                total += std::stoi(e.data.substr(11));
        }
        return total;
    };
    for (int i = 0; i < 5; ++i)
        station.AcquireStep();
    grid.SetColumnCount(2); // 2 x 1: pages 0 and 1
    station.AcquireStep();
    EXPECT_EQ(samples(0), 5); // the new shape's first sample is still open
    EXPECT_EQ(samples(1), 0);
    station.AcquireStep();
    station.Stop();
    EXPECT_EQ(samples(0), 7);
    EXPECT_EQ(samples(1), 0) << "no board reads page 1: it has no sample to record";
}

TEST_F(StationHistoryTest, TheChosenDeviceTypeIsRecorded) {
    station.SelectDeviceType(kMachine3);
    station.SelectDeviceType(kNormalVersion);
    station.SelectDeviceType(kDeviceTypeCount); // no such type: nothing
    const auto chosen = events.OfKind(EventKind::DeviceTypeChosen);
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[0].data, R"({"type":3,"name":"machine 3"})");
    EXPECT_EQ(chosen[1].data, R"({"type":0,"name":"normal"})");
}

// A board that comes and goes many times a second (a loose plug) is recorded change by change
// only up to four a second; the rest become one board_flap summary, recorded once the board
// has been quiet for a second or when the station stops, saying where the board ended up.
TEST_F(StationHistoryTest, BoardFlappingIsSummarisedOnceItGoesQuietOrTheStationStops) {
    const struct {
        const char* name;
        int cycles;       // pull and plug again
        bool endPulled;   // one more pull at the end
        bool waitQuiet;   // the summary comes by itself after a quiet second, else at the stop
        size_t summaries; // board_flap events
        int64_t count;    // changes the summary holds
    } cases[] = {
        {"four changes in a second: each on its own", 1, true, true, 0, 0},
        {"a hundred cycles, ends attached", 100, false, true, 1, 197},
        {"a hundred cycles, ends pulled", 100, true, true, 1, 198},
        {"open summary at the stop", 50, false, false, 1, 97},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::CollectedEvents seen;
        SimulatedBus plugs;
        Station flapping(plugs, SupervisionTiming{1ms, 1ms});
        flapping.SetHistory(&seen);
        flapping.Initialise();
        const int id = plugs.AddDevice(MakeSingleBoardSpec(
            std::make_shared<SingleStationFirmware>(DemoSingleBoardConfig(5)), u"marlo-demo"));
        const auto step = [&] {
            flapping.SuperviseStep();
            flapping.StopAcquisition();
        };
        step();
        for (int i = 0; i < c.cycles; ++i) {
            plugs.Pull(id);
            step();
            plugs.Plug(id);
            step();
        }
        if (c.endPulled) {
            plugs.Pull(id);
            step();
        }
        if (c.waitQuiet) {
            std::this_thread::sleep_for(BoardFlapTracker::kQuietMs * 1ms + 100ms);
            step(); // the supervision notices the quiet second
            EXPECT_EQ(seen.OfKind(EventKind::BoardFlap).size(), c.summaries);
        }
        flapping.Stop();
        const size_t attached = seen.OfKind(EventKind::BoardAttached).size();
        const size_t detached = seen.OfKind(EventKind::BoardDetached).size();
        const auto flaps = seen.OfKind(EventKind::BoardFlap);
        ASSERT_EQ(flaps.size(), c.summaries);
        if (c.summaries == 0) {
            EXPECT_EQ(attached + detached, 1u + 2u * static_cast<size_t>(c.cycles) + c.endPulled);
            continue;
        }
        // The first four changes of the second on their own (the first attach among them),
        // then the summary of the rest.
        EXPECT_EQ(attached + detached, 4u);
        const std::string& data = flaps[0].data;
        EXPECT_NE(data.find(R"({"board":"single","count":)" + std::to_string(c.count) + ","),
                  std::string::npos)
            << data;
        const bool endsAttached = !c.endPulled;
        EXPECT_NE(
            data.find(std::string(R"("last":")") + (endsAttached ? "attached" : "detached") + "\""),
            std::string::npos)
            << data;
        // Which board stayed is said, since its own board_attached was summarised.
        EXPECT_EQ(data.find(R"j("identity":{"board":"single","check":"OpenDemo()")j") !=
                      std::string::npos,
                  endsAttached)
            << data;
        EXPECT_LE(flaps[0].timeMs, UtcNowMs());
    }
}

} // namespace

namespace {

// The four-station board's result outputs in a trace: its command report (code at byte 3),
// then a data report with the two output bytes at bytes 1 and 2.
std::vector<std::string> ResultOutputsIn(const std::string& traceText) {
    std::vector<std::string> outputs;
    std::istringstream lines(traceText);
    bool dataNext = false;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string time, board, direction, hex;
        words >> time >> board >> direction >> hex;
        if (board != "quad" || direction != "out" || hex.size() != 130)
            continue;
        // The data report holds the two bytes and nothing else. A pull between the header and
        // its data leaves the header alone: the next attach's first command is no output.
        if (dataNext && hex.find_first_not_of('0', 6) == std::string::npos)
            outputs.push_back(hex.substr(2, 4));
        dataNext = hex.substr(6, 2) == "d3";
    }
    return outputs;
}

} // namespace

// Every attach of a four-station board whose units all pass, with the station's own threads at
// the boards' real frame timing: until a unit's first answer its page has no verdict, so the
// history holds one PASS per page and attach, no FAIL; the line never serves a FAIL; and the
// board's result output never says FAIL.
TEST(StationAttachTest, NoPageIsJudgedBeforeItsFirstAnswerAtAnyAttach) {
    testsupport::TempDir dir;
    ReportTrace trace;
    ASSERT_EQ(trace.Open(dir.File("trace.txt")), ReportTrace::OpenResult::Opened);
    testsupport::CollectedEvents events;
    LineRegisters registers;
    SimulatedBus bus;
    bus.SetFrameLatency(1ms);
    QuadStationFirmware::Config config = DemoQuadBoardConfig(41);
    config.signal.excursionOdds = 0xFFFFFFFFu;
    auto quad = std::make_shared<QuadStationFirmware>(config);
    BoardSettings passing;
    passing.refData.fill(1000);
    passing.thresholdHigh.fill(1500);
    passing.thresholdLow.fill(500);
    passing.mask.fill(MaskOn);
    passing.rangeMax = 2000;
    for (uint8_t p = 2; p <= 6; ++p)
        quad->SetSettings(p, passing);
    const int id = bus.AddDevice(MakeQuadBoardSpec(quad), false);

    Station station(bus, SupervisionTiming{5ms, 1ms});
    station.Initialise();
    station.SetHistory(&events);
    station.SetTrace(&trace);
    station.SetLine(&registers);

    // The line as a PLC reads it, all the while: what it is served for pages 0..3.
    std::atomic<bool> reading{true};
    std::atomic<int> failServed{0};
    std::atomic<int> awaitingServed{0};
    std::thread plc([&] {
        while (reading) {
            const LineImage& image = registers.Latest();
            for (int p = 0; p < 4; ++p) {
                const uint16_t* page = image.data() + LinePageAddress(p);
                if (page[kLinePageVerdict] == kLineFail)
                    ++failServed;
                if (page[kLinePageVerdict] == kLineLoad && page[kLinePageLiveValues] == 0)
                    ++awaitingServed;
            }
            std::this_thread::sleep_for(50us);
        }
    });

    station.StartSupervision();
    constexpr int kAttaches = 6;
    const auto verdicts = [&] { return events.OfKind(EventKind::Verdict).size(); };
    for (int attach = 1; attach <= kAttaches; ++attach) {
        bus.Plug(id);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (verdicts() < static_cast<size_t>(4 * attach) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(verdicts(), static_cast<size_t>(4 * attach)) << "attach " << attach;
        std::this_thread::sleep_for(20ms); // a few whole cycles more
        bus.Pull(id);
        while (station.Title() != "设备已经断开" && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
    }
    station.Stop();
    reading = false;
    plc.join();
    station.SetTrace(nullptr);
    trace.Close();

    const auto recorded = events.OfKind(EventKind::Verdict);
    EXPECT_EQ(recorded.size(), static_cast<size_t>(4 * kAttaches));
    for (const HistoryEvent& e : recorded) {
        EXPECT_EQ(e.verdict, "PASS") << e.data;
        EXPECT_EQ(e.data.find(R"("value":0)"), std::string::npos) << e.data;
    }
    EXPECT_EQ(failServed.load(), 0);
    EXPECT_GT(awaitingServed.load(), 0) << "a page not yet read is served as LOAD without values";
    const std::vector<std::string> outputs = ResultOutputsIn(testsupport::ReadBytes(dir.File("trace.txt")));
    EXPECT_GT(outputs.size(), static_cast<size_t>(kAttaches));
    for (const std::string& output : outputs)
        ASSERT_EQ(output, "0100") << "(1, 0): no unit failed";
}
