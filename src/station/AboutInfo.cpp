#include "station/AboutInfo.h"

#include "board/BoardIdentities.h"
#include "board/hiddata_quadrel5.h"
#include "board/hiddata_simple_runoff.h"
#include "common/Catalogue.h"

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

const char* AboutLabelSource(AboutLabel label) {
    struct Entry {
        AboutLabel label;
        const char* source;
    };
    static constexpr Entry kLabels[] = {
        {AboutLabel::SerialNumber, KP_TR_NOOP("AboutInfo", "产品序列号")},
        {AboutLabel::DeviceId, KP_TR_NOOP("AboutInfo", "设备标识号")},
        {AboutLabel::FirmwareVersion, KP_TR_NOOP("AboutInfo", "固件版本")},
        {AboutLabel::FirmwareDate, KP_TR_NOOP("AboutInfo", "固件日期")},
        {AboutLabel::Author, KP_TR_NOOP("AboutInfo", "作者")},
        {AboutLabel::LcdLogo, KP_TR_NOOP("AboutInfo", "开机LCD LOGO")},
        {AboutLabel::OfflineDisplay, KP_TR_NOOP("AboutInfo", "脱机运行方式显示每条通道方式")},
        {AboutLabel::VersionInfo, KP_TR_NOOP("AboutInfo", "版本信息")},
    };
    for (const Entry& entry : kLabels)
        if (entry.label == label)
            return entry.source;
    return "";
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
