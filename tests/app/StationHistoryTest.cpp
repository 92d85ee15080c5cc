/*
 * Checks which events the station hands to its history when boards come and go and when a device
 * type is chosen. Simulated firmware sits on a simulated bus, and the fixture drives supervision
 * by hand, one round for each Step. The collected events are then compared with the expected JSON
 * text, so a changed key, order or spelling fails here. A board has to be on the bus before the
 * Step that should notice it.
 */
#include "app/Station.h"
#include "grid/GridModel.h"
#include "sim/QuadStationFirmware.h"
#include "sim/SimulatedBus.h"
#include "sim/SingleStationFirmware.h"
#include "support/CollectedEvents.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace kp;
using namespace std::chrono_literals;

namespace {

class StationHistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before Initialise so that nothing the station reports from then on is missed.
        station.SetHistory(&events);
        station.Initialise();
    }
    void TearDown() override { station.Stop(); }
    void Step() {
        station.SuperviseStep();
        // Keeps acquisition from running on between steps, so the test alone decides when the
        // station looks at the bus.
        station.StopAcquisition();
    }

    testsupport::CollectedEvents events;
    SimulatedBus bus;
    GridModel grid;
    // Declared last, hence destroyed first, while the sink, bus and grid it uses still exist.
    Station station{bus, grid, SupervisionTiming{5ms, 1ms}};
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
                                    serial + R"j(","device_id":"SOLOBAR-SIM","firmware":"0x203"})j");
    EXPECT_NE(attached[1].data.find(R"("board":"quad","check":"OpenDomain")"), std::string::npos)
        << attached[1].data;
    EXPECT_NE(attached[1].data.find(R"("firmware":")"), std::string::npos) << attached[1].data;

    // One board is pulled for each Step, which fixes the order of the two detach events checked
    // below.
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
    // Two from the first Step and one for the single board's return.
    EXPECT_EQ(events.OfKind(EventKind::BoardAttached).size(), 3u);
}

TEST_F(StationHistoryTest, ABoardWithAnEmptyInformationBlockIsRecordedWithoutIt) {
    auto single = std::make_shared<SingleStationFirmware>(DemoSingleBoardConfig(11));
    BoardInfo info = single->Info();
    // With both texts empty, the expected record lacks the firmware entry as well as the serial
    // and device id.
    info.serialNumber.clear();
    info.deviceId.clear();
    single->SetInfo(info);
    bus.AddDevice(MakeSingleBoardSpec(single, u"marlo-demo"));
    Step();
    const auto attached = events.OfKind(EventKind::BoardAttached);
    ASSERT_EQ(attached.size(), 1u);
    EXPECT_EQ(attached[0].data, R"j({"board":"single","check":"OpenDemo()","manufacturer":)j"
                                R"j("marlo-demo","product":"Kelvane"})j");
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

} // namespace
