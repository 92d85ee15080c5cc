/*
 * Collects what the About boxes show, as text ready for display. The two Read functions query the
 * board one value at a time and pass the numbers through the formatters, which need no board
 * themselves. SelectLogoPicture is a separate last step that turns a picture key into a resource
 * number.
 */
#include "station/AboutInfo.h"

#include "board/BoardIdentities.h"
#include "board/hiddata_quadrel5.h"
#include "board/hiddata_simple_runoff.h"

#include <array>
#include <cstdio>

namespace kp {

int SelectLogoPicture(std::string_view key) {
    if (key.empty())
        return kLogoGeneral;
    if (key == "BRISCA")
        return kLogoBrisca;
    if (key == "PELMARK")
        return kLogoPelmark;
    if (key == "VORNHALDE")
        return kLogoVornhalde;
    if (key == DomainLogoKey())
        return kLogoDomain;
    return kLogoGeneral;
}

// 0x0203 becomes "0x203", and 0 becomes "0x0".
std::string FormatHexVersion(uint16_t version) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(version));
    return text;
}

std::string FormatDigitVersion(uint16_t version) {
    char text[16];
    std::snprintf(text, sizeof text, "%x.%x.%x.%x", (version >> 12) & 0xFu, (version >> 8) & 0xFu,
                  (version >> 4) & 0xFu, version & 0xFu);
    return text;
}

// Values are not checked, so zeros give "0000年00月00日". Even the largest inputs need only 20 bytes
// plus the terminator, as each of the three characters takes 3 bytes in UTF-8.
std::string FormatFirmwareDate(uint16_t year, uint8_t month, uint8_t day) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d年%02d月%02d日", static_cast<int>(year),
                  static_cast<int>(month), static_cast<int>(day));
    return text;
}

std::string VariantText(uint8_t variant) {
    // The index is the variant number, so machine n is found at n + 1: variant 2 is machine 1 and
    // variant 6 is machine 5.
    static constexpr std::array<const char*, 7> kTexts = {
        "一拖一基础版本V1", "一拖一升级版本V2", "一拖一之[一号机]", "一拖一之[二号机]",
        "一拖一之[三号机]", "一拖一之[四号机]", "一拖一之[五号机]",
    };
    return variant < kTexts.size() ? kTexts[variant] : std::string();
}

SingleAboutInfo ReadSingleAboutInfo(hiddata_simple_runoff& board, const std::string& logoKey) {
    SingleAboutInfo info;
    info.serialNumber = board.ReadSerialNumber();
    info.deviceId = board.ReadDeviceId();
    info.author = board.ReadFirmwareAuthor();
    info.firmwareVersion = FormatHexVersion(board.ReadFirmwareVersion());
    // Read into locals to fix the order day, month, year; C++ leaves the order open in which the
    // arguments of one call are evaluated.
    const uint8_t day = board.ReadFirmwareDay();
    const uint8_t month = board.ReadFirmwareMonth();
    const uint16_t year = board.ReadFirmwareYear();
    info.firmwareDate = FormatFirmwareDate(year, month, day);
    info.lcdLogo = board.ReadLcdLogo();
    info.offlineDisplay = board.ReadOfflineChannelDisplay();
    info.offlineEnabled = true;
    info.variantText = VariantText(board.ReadDeviceVariant());
    // The identity check already named the picture; the board is asked only when it did not.
    info.pictureKey = logoKey.empty() ? board.ReadLogoKey() : logoKey;
    return info;
}

// Always asks the board for its logo key, as no key from the identity check is passed in.
QuadAboutInfo ReadQuadAboutInfo(hiddata_quadrel5& board) {
    QuadAboutInfo info;
    info.pictureKey = board.ReadLogoKey();
    info.deviceId = board.ReadDeviceId();
    info.firmwareVersion = FormatDigitVersion(board.ReadFirmwareVersion());
    const uint8_t day = board.ReadFirmwareDay();
    const uint8_t month = board.ReadFirmwareMonth();
    const uint16_t year = board.ReadFirmwareYear();
    info.firmwareDate = FormatFirmwareDate(year, month, day);
    return info;
}

} // namespace kp
