#pragma once

#include "sim/SingleStationFirmware.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace kp {

// The four-station board's firmware: settings and a signal model for every board page
// (0..255; the station uses pages 2 to 6), the information block and a two-byte result
// output. Writes are never answered. A report that fits no command sequence is counted as
// malformed and gets no answer.
class QuadStationFirmware : public DeviceFirmware {
public:
    static constexpr int kPages = 256;

    struct Config {
        std::array<BoardSettings, kPages> pages{};
        BoardInfo info;
        uint32_t seed = 1;
        SignalModel::Params signal;
    };

    QuadStationFirmware() : QuadStationFirmware(Config{}) {}
    explicit QuadStationFirmware(const Config& config);

    void OnOutputReport(const Report& report, std::vector<Report>& answers) override;
    void OnPowerUp() override;

    // Thread-safe views and changes, for tests and the demo.
    BoardSettings Settings(uint8_t page) const;
    void SetSettings(uint8_t page, const BoardSettings& settings);
    BoardInfo Info() const;
    void SetInfo(const BoardInfo& info);
    std::array<uint8_t, 2> ResultOutput() const;
    int MalformedCount() const;
    // Live-value readings answered so far, over all pages.
    uint64_t LiveReadCount() const;
    // A silent station never answers a live-value reading of its board page (its measurement
    // never completes: a station without its unit's contacts, a broken input stage); every
    // other command of that page is answered as before. Stays across a power-up.
    void SetStationSilent(uint8_t page, bool silent);

private:
    enum class Stage { Command, PageReport, Data };

    // False when the report is no command report this board knows.
    bool OnCommand(const Report& report, std::vector<Report>& answers);
    bool OnPageReport(const Report& report, std::vector<Report>& answers);
    bool OnData(const Report& report);
    Report Answer(uint8_t code, uint8_t page);

    mutable std::mutex m_mutex;
    std::array<BoardSettings, kPages> m_pages;
    std::vector<SignalModel> m_signals; // one per page
    BoardInfo m_info;
    std::array<uint8_t, 2> m_resultOutput{};
    int m_malformed = 0;
    uint64_t m_liveReads = 0;
    std::array<bool, kPages> m_silent{};
    // Where the running command stands, and the report its next one is built on.
    Stage m_stage = Stage::Command;
    uint8_t m_pendingCode = 0;
    uint8_t m_page = 0;
    Report m_previous{};
};

// A device spec with the given ids and strings, run by this firmware. The defaults are the
// maker's own four-station identity.
SimDeviceSpec MakeQuadBoardSpec(std::shared_ptr<QuadStationFirmware> firmware);
SimDeviceSpec MakeQuadBoardSpec(std::shared_ptr<QuadStationFirmware> firmware, uint16_t vendorId,
                                uint16_t productId, std::u16string manufacturer,
                                std::u16string product);
// Plausible stored settings on pages 2 to 6 and an information block for a demo.
QuadStationFirmware::Config DemoQuadBoardConfig(uint32_t seed);
// A demo four-station board for --simulate with the maker's identity; spec.firmware is its
// QuadStationFirmware.
SimDeviceSpec MakeDemoQuadBoard(uint32_t seed);

} // namespace kp
