#pragma once

#include "board/BoardIdentities.h"
#include "board/hiddata_quadrel5.h"
#include "board/hiddata_simple_runoff.h"
#include "common/CriticalSection.h"
#include "grid/GridModel.h"
#include "pages/TestPage.h"
#include "settings/SettingsTarget.h"
#include "sim/QuadStationFirmware.h"
#include "sim/SimulatedBus.h"
#include "sim/SingleStationFirmware.h"

#include <functional>
#include <memory>
#include <string>

namespace kp::testing {

// Lets a test look at the station between two reports: forwards every report to the real
// firmware model, then calls the watcher on the writer's thread.
class WatchedFirmware : public DeviceFirmware {
public:
    WatchedFirmware(std::shared_ptr<DeviceFirmware> inner, std::function<void(const Report&)> watch)
        : m_inner(std::move(inner)), m_watch(std::move(watch)) {}
    void OnOutputReport(const Report& report, std::vector<Report>& answers) override {
        m_inner->OnOutputReport(report, answers);
        if (m_watch)
            m_watch(report);
    }

private:
    std::shared_ptr<DeviceFirmware> m_inner;
    std::function<void(const Report&)> m_watch;
};

// The parts the settings commands work on: pages with their defaults, a 1 x 1 grid, the
// acquisition lock and, when asked for, either board on the simulated bus with its firmware
// model. Watchers see every report a board receives.
struct SetupStation {
    enum Boards { None = 0, Single = 1, Quad = 2, Both = 3 };

    explicit SetupStation(int boards, std::function<void(const Report&)> watchSingle = {},
                          std::function<void(const Report&)> watchQuad = {}) {
        pages.SetDefaults();
        grid.SetColumnCount(1);
        grid.SetRowCount(1);
        if (boards & Single) {
            const std::string& maker = DomainManufacturer();
            SimDeviceSpec spec =
                MakeSingleBoardSpec(singleFirmware, std::u16string(maker.begin(), maker.end()));
            spec.firmware =
                std::make_shared<WatchedFirmware>(singleFirmware, std::move(watchSingle));
            bus.AddDevice(spec);
            singleOpen = singleBoard.OpenDomain() == 0;
            target.singleBoard = &singleBoard;
        }
        if (boards & Quad) {
            SimDeviceSpec spec = MakeQuadBoardSpec(quadFirmware);
            spec.firmware = std::make_shared<WatchedFirmware>(quadFirmware, std::move(watchQuad));
            bus.AddDevice(spec);
            quadOpen = quadBoard.OpenDomain() == 0;
            target.quadBoard = &quadBoard;
        }
    }

    TestPageTable pages;
    GridModel grid;
    CriticalSection acquireLock;
    SimulatedBus bus;
    std::shared_ptr<SingleStationFirmware> singleFirmware =
        std::make_shared<SingleStationFirmware>();
    std::shared_ptr<QuadStationFirmware> quadFirmware = std::make_shared<QuadStationFirmware>();
    hiddata_simple_runoff singleBoard{bus};
    hiddata_quadrel5 quadBoard{bus};
    bool singleOpen = false;
    bool quadOpen = false;
    SettingsTarget target{pages, grid, acquireLock};
};

// What a board should hold after a page was sent to it: the low 16 bits of each value.
inline BoardSettings ExpectedOnBoard(const TestPage& page) {
    BoardSettings s;
    for (size_t ch = 0; ch < kChannels; ++ch) {
        s.refData[ch] = Low16(page.refData[ch]);
        s.thresholdHigh[ch] = Low16(page.thresholdHigh[ch]);
        s.thresholdLow[ch] = Low16(page.thresholdLow[ch]);
    }
    s.mask = page.mask;
    s.rangeMax = Low16(page.rangeMax);
    s.rangeMin = Low16(page.rangeMin);
    return s;
}

inline bool SamePage(const TestPage& a, const TestPage& b) {
    return a.thresholdHigh == b.thresholdHigh && a.thresholdLow == b.thresholdLow &&
           a.mask == b.mask && a.liveValue == b.liveValue && a.refData == b.refData &&
           a.rangeMax == b.rangeMax && a.rangeMin == b.rangeMin && a.offsetType == b.offsetType &&
           a.offsetPercent == b.offsetPercent && a.offsetUpper == b.offsetUpper &&
           a.offsetLower == b.offsetLower;
}

// Whether the report is the command report of a settings write with this code.
inline bool IsCommand(const Report& report, uint8_t code) {
    return report[1] == 0x01 && report[2] == 0x29 && report[3] == code && report[4] == 0;
}

} // namespace kp::testing
