#pragma once

#include "board/BoardIdentities.h"
#include "board/hiddata_quadrel5.h"
#include "board/hiddata_simple_runoff.h"
#include "sim/DeviceFirmware.h"
#include "sim/QuadStationFirmware.h"
#include "sim/SimulatedBus.h"
#include "sim/SingleStationFirmware.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kp::abouttest {

// Passes every report on to the board's firmware model and keeps the command codes, so a test
// sees which commands reached the board and in which order.
class CommandLog : public DeviceFirmware {
public:
    explicit CommandLog(std::shared_ptr<DeviceFirmware> firmware)
        : m_firmware(std::move(firmware)) {}

    void OnOutputReport(const Report& report, std::vector<Report>& answers) override {
        {
            std::lock_guard lock(m_mutex);
            if (firmwarereport::IsCommandReport(report))
                m_codes.push_back(report[3]);
        }
        m_firmware->OnOutputReport(report, answers);
    }

    std::vector<uint8_t> Codes() const {
        std::lock_guard lock(m_mutex);
        return m_codes;
    }
    void Clear() {
        std::lock_guard lock(m_mutex);
        m_codes.clear();
    }

private:
    std::shared_ptr<DeviceFirmware> m_firmware;
    mutable std::mutex m_mutex;
    std::vector<uint8_t> m_codes;
};

inline std::u16string Widen(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// Both boards on a simulated bus, opened, each behind a command log.
struct AboutBoards {
    AboutBoards() {
        const BoardIdentity single = *SingleStationIdentity(SingleFamily::Demo, 0);
        bus.AddDevice({single.vendorId, single.productId, Widen(single.manufacturer),
                       Widen(single.product), singleLog});
        const BoardIdentity quad = QuadDomainIdentity();
        bus.AddDevice({quad.vendorId, quad.productId, Widen(quad.manufacturer), Widen(quad.product),
                       quadLog});
        singleOpen = singleBoard.OpenDemo() == 0;
        quadOpen = quadBoard.OpenDomain() == 0;
    }

    // Information blocks whose every field is known, for both boards; the single-station
    // board's variant as the test needs it.
    void SetKnownInfo(uint8_t singleVariant) {
        BoardInfo single;
        single.firmwareVersion = 0x0103;
        single.firmwareYear = 2012;
        single.firmwareMonth = 7;
        single.firmwareDay = 15;
        single.firmwareAuthor = "LIN";
        single.serialNumber = "SN0123456789ABCD";
        single.deviceId = "SOLO-7";
        single.lcdText = "\xB2\xE2\xCA\xD4"; // "测试" in code page 936
        single.logoKey = "PELMARK";
        single.variant = singleVariant;
        single.offlineDisplay = 1;
        singleFirmware->SetInfo(single);
        BoardInfo quad;
        quad.firmwareVersion = 0x0103;
        quad.firmwareYear = 2012;
        quad.firmwareMonth = 7;
        quad.firmwareDay = 9;
        quad.deviceId = "QUAD-2";
        quad.logoKey = "VORNHALDE";
        quadFirmware->SetInfo(quad);
    }

    SimulatedBus bus;
    std::shared_ptr<SingleStationFirmware> singleFirmware =
        std::make_shared<SingleStationFirmware>();
    std::shared_ptr<QuadStationFirmware> quadFirmware = std::make_shared<QuadStationFirmware>();
    std::shared_ptr<CommandLog> singleLog = std::make_shared<CommandLog>(singleFirmware);
    std::shared_ptr<CommandLog> quadLog = std::make_shared<CommandLog>(quadFirmware);
    hiddata_simple_runoff singleBoard{bus};
    hiddata_quadrel5 quadBoard{bus};
    bool singleOpen = false;
    bool quadOpen = false;
};

} // namespace kp::abouttest
