#pragma once

#include "board/BoardIdentities.h"
#include "board/BoardReport.h"
#include "board/hiddata.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kp {

// The single-station board: one tested unit, no page addressing, and every write but
// WriteLogoKey reads (and ignores) one answer. Without an answer a read parses whatever the
// receive buffer still holds; the live-value and settings reads say so through fresh.
class hiddata_simple_runoff : public hiddata {
public:
    explicit hiddata_simple_runoff(HidBus& bus);

    // Identity checks: 0 when a board of that identity was found and opened, else 1.
    int32_t OpenDemo();
    int32_t OpenBrisca(uint8_t machine);
    int32_t OpenPelmark(uint8_t machine);
    int32_t OpenVorn(uint8_t machine);
    int32_t OpenDomain();
    int32_t OpenVersion2(uint8_t machine);

    // fresh (when given): false when no answer came and the values are the receive buffer's
    // previous contents, the answer to some earlier command.
    std::array<uint16_t, kBoardChannels> ReadLiveValues(bool* fresh = nullptr);
    std::array<uint16_t, kBoardChannels> ReadRefData(bool* fresh = nullptr);
    std::array<uint16_t, kBoardChannels> ReadThresholdHigh(bool* fresh = nullptr);
    std::array<uint16_t, kBoardChannels> ReadThresholdLow(bool* fresh = nullptr);
    std::array<uint8_t, kBoardChannels> ReadMask(bool* fresh = nullptr);
    void WriteRefData(const uint16_t* values, int count);
    void WriteThresholdHigh(const uint16_t* values, int count);
    void WriteThresholdLow(const uint16_t* values, int count);
    void WriteMask(const uint8_t* bytes, int count);

    uint16_t ReadRangeMax(bool* fresh = nullptr);
    uint16_t ReadRangeMin(bool* fresh = nullptr);
    void WriteRangeMax(uint16_t value);
    void WriteRangeMin(uint16_t value);

    // fresh: as for the settings reads; the history records a field only when it is true.
    std::string ReadSerialNumber(bool* fresh = nullptr);
    std::string ReadDeviceId(bool* fresh = nullptr);
    std::string ReadLcdLogo();
    std::string ReadLogoKey();
    std::string ReadFirmwareAuthor();
    void WriteSerialNumber(std::string_view text, int length);
    void WriteDeviceId(std::string_view text, int length);
    void WriteLcdLogo(std::string_view text, int length);
    void WriteFirmwareAuthor(std::string_view text, int length);
    // Sends the text up to its first zero character, cut to 16; reads no answer.
    void WriteLogoKey(std::string_view text);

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

    void SetResultOutput(uint8_t first, uint8_t second, uint8_t third);
    std::array<uint8_t, 3> ReadResultOutput();

private:
    int32_t OpenIdentity(SingleFamily family, uint8_t machine);
    boardreport::ReportBuffer Query(uint8_t code, bool* fresh = nullptr);
    // Sends the command report, then data (built on the command report or on a cleared
    // buffer), then reads one answer unless told not to.
    void Send(uint8_t code, const boardreport::ReportBuffer& data, bool readAnswer = true);
};

} // namespace kp
