/*
 * Turns station state and board information values into the words the operator reads. Each
 * function picks a Chinese source text, passes it through Translate and, where the text has
 * numbered placeholders, fills them afterwards. No function here keeps state between calls.
 */
#include "station/StationTexts.h"

#include "common/Catalogue.h"
#include "station/AboutInfo.h"
#include "station/Station.h"

#include <array>
#include <cstdio>

namespace kp {

std::string TitleText(const StationTitle& title) {
    switch (title.kind) {
    case TitleKind::NotYet:
        return {};
    case TitleKind::Disconnected:
        return Translate("Station", KP_TR_NOOP("Station", "设备已经断开"));
    case TitleKind::Single:
        return Translate("Station", KP_TR_NOOP("Station", "Solobar 设备已经连接"));
    case TitleKind::SingleWithQuad:
        // The single-station board is the one shown; the operator must know the other one is there.
        return Translate("Station",
                         KP_TR_NOOP("Station", "Solobar 设备已经连接（Quadrel5 设备也已连接，显示 "
                                               "Solobar 设备）"));
    // The rate is filled in after translation, so the catalogue key stays the same whatever the
    // fps value.
    case TitleKind::Quad:
        return FillPlaceholders(
            Translate("Station", KP_TR_NOOP("Station", "Quadrel5 设备已经连接(%1 fps)")),
            {std::to_string(title.fps)});
    }
    // Reached only by a value outside the enumerators, since every case above returns.
    return {};
}

std::string AboutLabelText(AboutLabel label) {
    return Translate("AboutInfo", AboutLabelSource(label));
}

// Widths are minimums: 2024, 3, 5 gives "2024", "03", "05", while an out-of-range month such as
// 255 is printed unchanged.
std::string FormatFirmwareDate(uint16_t year, uint8_t month, uint8_t day) {
    char y[16];
    char m[16];
    char d[16];
    std::snprintf(y, sizeof y, "%04d", static_cast<int>(year));
    std::snprintf(m, sizeof m, "%02d", static_cast<int>(month));
    std::snprintf(d, sizeof d, "%02d", static_cast<int>(day));
    return FillPlaceholders(Translate("AboutInfo", KP_TR_NOOP("AboutInfo", "%1年%2月%3日")),
                            {y, m, d});
}

std::string VariantText(uint8_t variant) {
    // The position is the variant number, so reordering entries would mislabel boards.
    static constexpr std::array<const char*, 7> kTexts = {
        KP_TR_NOOP("AboutInfo", "一拖一基础版本V1"), KP_TR_NOOP("AboutInfo", "一拖一升级版本V2"),
        KP_TR_NOOP("AboutInfo", "一拖一之[一号机]"), KP_TR_NOOP("AboutInfo", "一拖一之[二号机]"),
        KP_TR_NOOP("AboutInfo", "一拖一之[三号机]"), KP_TR_NOOP("AboutInfo", "一拖一之[四号机]"),
        KP_TR_NOOP("AboutInfo", "一拖一之[五号机]"),
    };
    // Variants 0 to 6 have a text; 7 and above give an empty string.
    return variant < kTexts.size() ? Translate("AboutInfo", kTexts[variant]) : std::string();
}

} // namespace kp
