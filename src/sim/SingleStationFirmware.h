#pragma once

#include "sim/DeviceFirmware.h"
#include "sim/SignalModel.h"
#include "sim/SimulatedBus.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kp {

// The information block a board keeps about itself. Texts are 8-bit; a board holds at most
// 16 bytes of each (8 of the author) and answers longer ones cut.
struct BoardInfo {
    uint16_t firmwareVersion = 0;
    uint16_t firmwareYear = 0;
    uint8_t firmwareMonth = 0;
    uint8_t firmwareDay = 0;
    std::string firmwareAuthor;
    std::string serialNumber;
    std::string deviceId;
    std::string lcdText;
    std::string logoKey;
    uint8_t variant = 0;
    uint8_t offlineDisplay = 0;

    bool operator==(const BoardInfo&) const = default;
};

// Report handling the firmware of both boards shares. Positions are report byte indices.
namespace firmwarereport {

// Byte 0 = 0, bytes 1..2 = 0x01 0x29, and every byte from firstFree on zero.
bool IsCommandReport(const Report& report, int firstFree = 4);
// Whether report equals expected in every byte outside first..last.
bool SameOutside(const Report& report, const Report& expected, int first, int last);

uint16_t GetWord(const Report& report, int pos); // high byte first
void PutWord(Report& report, int pos, uint16_t value);
std::array<uint16_t, kSimChannels> GetWords(const Report& report);
void PutWords(Report& report, const std::array<uint16_t, kSimChannels>& values);
void PutLiveWords(Report& report, const std::array<uint16_t, kSimChannels>& values);
std::string GetText(const Report& report, int pos, int width);
void PutText(Report& report, int pos, const std::string& text, int width);

} // namespace firmwarereport

// The single-station board's firmware: one set of settings, the information block and a
// three-byte result output. Every write but the logo key is answered with an echo of its
// data report. A report that fits no command sequence is counted as malformed and gets no
// answer.
class SingleStationFirmware : public DeviceFirmware {
public:
    struct Config {
        BoardSettings settings;
        BoardInfo info;
        uint32_t seed = 1;
        SignalModel::Params signal;
    };

    SingleStationFirmware() : SingleStationFirmware(Config{}) {}
    explicit SingleStationFirmware(const Config& config);

    void OnOutputReport(const Report& report, std::vector<Report>& answers) override;
    void OnPowerUp() override;

    // Thread-safe views and changes, for tests and the demo.
    BoardSettings Settings() const;
    void SetSettings(const BoardSettings& settings);
    BoardInfo Info() const;
    void SetInfo(const BoardInfo& info);
    std::array<uint8_t, 3> ResultOutput() const;
    int MalformedCount() const;
    // Live-value readings answered so far.
    uint64_t LiveReadCount() const;

private:
    Report Answer(uint8_t code);
    bool Apply(uint8_t code, const Report& data);

    mutable std::mutex m_mutex;
    BoardSettings m_settings;
    BoardInfo m_info;
    std::array<uint8_t, 3> m_resultOutput{};
    SignalModel m_signal;
    int m_malformed = 0;
    uint64_t m_liveReads = 0;
    // The write command whose data report is due, and the report it is built on.
    bool m_awaitingData = false;
    uint8_t m_pendingCode = 0;
    Report m_previous{};
};

// A device spec with the single-station ids and the given strings, run by this firmware.
SimDeviceSpec MakeSingleBoardSpec(std::shared_ptr<SingleStationFirmware> firmware,
                                  std::u16string manufacturer, std::u16string product = u"Kelvane");
// Plausible stored settings and information for a demo: most channels on, limits around the
// references, so PASS, FAIL and FPC marks all show.
SingleStationFirmware::Config DemoSingleBoardConfig(uint32_t seed);
// A demo single-station board for --simulate; spec.firmware is its SingleStationFirmware.
SimDeviceSpec MakeDemoSingleBoard(std::u16string manufacturer, uint32_t seed);

} // namespace kp
