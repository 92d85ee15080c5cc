#pragma once

#include "station/StationTexts.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kp {

class hiddata_quadrel5;
class hiddata_simple_runoff;

// Picture resources of the About boxes: the general picture and one per logo key.
constexpr int kLogoGeneral = 140;
constexpr int kLogoBrisca = 141;
constexpr int kLogoPelmark = 142;
constexpr int kLogoVornhalde = 143;
constexpr int kLogoDomain = 144;

// The picture for a logo key, compared byte for byte (case matters); unknown keys, "ODM"
// among them, get the general picture.
int SelectLogoPicture(std::string_view key);

// "0x%x": lower-case hexadecimal without leading zeros.
std::string FormatHexVersion(uint16_t version);
// "%x.%x.%x.%x" of the four 4-bit digits, highest first.
std::string FormatDigitVersion(uint16_t version);
// FormatFirmwareDate and VariantText, the words of the box's fields: station/StationTexts.h.

// The labels of the boxes' fields, one table for both boxes and the cli's info.
enum class AboutLabel {
    SerialNumber,
    DeviceId,
    FirmwareVersion,
    FirmwareDate,
    Author,
    LcdLogo,
    OfflineDisplay,
    VersionInfo,
};
// The label's source text (the catalogue's key, context "AboutInfo"); its words are
// AboutLabelText.
const char* AboutLabelSource(AboutLabel label);

// What the single-station box shows. The board's texts (serial number, device id, author,
// LCD text, picture key) stay the 8-bit code page 936 bytes the board sent; the formatted
// fields are UTF-8.
struct SingleAboutInfo {
    std::string serialNumber;
    std::string deviceId;
    std::string author;
    std::string firmwareVersion;
    std::string firmwareDate;
    std::string lcdLogo;
    int32_t offlineDisplay = 0;
    bool offlineEnabled = false;
    std::string variantText;
    std::string pictureKey;
};

// What the four-station box shows; texts as in SingleAboutInfo.
struct QuadAboutInfo {
    std::string pictureKey;
    std::string deviceId;
    std::string firmwareVersion;
    std::string firmwareDate;
};

// Reads the information block in the box's order: serial number, device id, author,
// version, day, month, year, LCD text, offline display flag, variant and, only when
// logoKey (the station's copy, taken under its lock) is empty, the board's logo key.
SingleAboutInfo ReadSingleAboutInfo(hiddata_simple_runoff& board, const std::string& logoKey);
// Logo key, device id, version, day, month, year.
QuadAboutInfo ReadQuadAboutInfo(hiddata_quadrel5& board);

} // namespace kp
