#pragma once

#include "board/BoardIdentities.h"
#include "board/BoardReport.h"
#include "board/hiddata.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kp {

// The four-station board: four tested units on board pages 2 to 5. Settings and live values
// are addressed by page; no write reads an answer. Without an answer a read parses whatever
// the receive buffer still holds; the live-value, settings, device-id and firmware-version
// reads say so through fresh.
class hiddata_quadrel5 : public hiddata {
public:
    explicit hiddata_quadrel5(HidBus& bus);

    // Identity checks: 0 when a board of that identity was found and opened, else 1.
    int32_t OpenDomain();
    int32_t OpenVersion2();

    // fresh (when given): false when no answer came and the values are the receive buffer's
    // previous contents, which may be another page's or another command's.
    std::array<uint16_t, kBoardChannels> ReadLiveValues(uint8_t page, bool* fresh = nullptr);
    std::array<uint16_t, kBoardChannels> ReadRefData(uint8_t page, bool* fresh = nullptr);
    std::array<uint16_t, kBoardChannels> ReadThresholdHigh(uint8_t page, bool* fresh = nullptr);
    std::array<uint16_t, kBoardChannels> ReadThresholdLow(uint8_t page, bool* fresh = nullptr);
    std::array<uint8_t, kBoardChannels> ReadMask(uint8_t page, bool* fresh = nullptr);
    void WriteRefData(uint8_t page, const uint16_t* values, int count);
    void WriteThresholdHigh(uint8_t page, const uint16_t* values, int count);
    void WriteThresholdLow(uint8_t page, const uint16_t* values, int count);
    void WriteMask(uint8_t page, const uint8_t* bytes, int count);

    uint16_t ReadRangeMax(uint8_t page, bool* fresh = nullptr);
    uint16_t ReadRangeMin(uint8_t page, bool* fresh = nullptr);
    void WriteRangeMax(uint8_t page, uint16_t value);
    void WriteRangeMin(uint8_t page, uint16_t value);

    std::string ReadLogoKey();
    // fresh: as for the settings reads; the history records a field only when it is true.
    std::string ReadDeviceId(bool* fresh = nullptr);
    std::string ReadLcdLogo();
    std::string ReadFirmwareAuthor();
    void WriteLogoKey(std::string_view text, int length);
    void WriteDeviceId(std::string_view text, int length);
    void WriteLcdLogo(std::string_view text, int length);
    void WriteFirmwareAuthor(std::string_view text, int length);

    uint16_t ReadFirmwareVersion(bool* fresh = nullptr);
    uint16_t ReadFirmwareYear();
    uint8_t ReadFirmwareMonth();
    uint8_t ReadFirmwareDay();
    uint8_t ReadOfflineChannelDisplay();
    uint8_t ReadDeviceVariant();
    void WriteFirmwareVersion(uint16_t value);
    void WriteFirmwareYear(uint16_t value);
    void WriteFirmwareMonth(uint8_t value);
    void WriteFirmwareDay(uint8_t value);
    void WriteOfflineChannelDisplay(uint8_t flag);
    void WriteDeviceVariant(uint8_t value);

    // (1, 0) reports a pass, (0, 1) a failure.
    void SetResultOutput(uint8_t first, uint8_t second);
    std::array<uint8_t, 2> ReadResultOutput();

private:
    int32_t OpenIdentity(const BoardIdentity& identity);
    boardreport::ReportBuffer Query(uint8_t code, bool* fresh = nullptr);
    boardreport::ReportBuffer QueryPage(uint8_t code, uint8_t page, bool* fresh = nullptr);
    // Command report, then the data report (built on the command report or cleared).
    void Send(uint8_t code, const boardreport::ReportBuffer& data);
    // Command report, page report, then the data report built on that page report.
    void SendPage(uint8_t code, const boardreport::ReportBuffer& pageReport,
                  const boardreport::ReportBuffer& data);
};

} // namespace kp
