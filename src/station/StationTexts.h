#pragma once

// The station's words: what its codes (the title's state, the About boxes' labels, a board's
// firmware date and variant) read as in the operator's language, through the catalogue
// (common/Catalogue.h). Without a language chosen, the Chinese texts the station always showed.

#include <cstdint>
#include <string>

namespace kp {

struct StationTitle;
enum class AboutLabel;

// The window's title line; empty before the first supervision step.
std::string TitleText(const StationTitle& title);
// A label of the About boxes (and of the cli's info).
std::string AboutLabelText(AboutLabel label);
// A board's firmware date, every field in full ("%04d年%02d月%02d日" in Chinese, UTF-8).
std::string FormatFirmwareDate(uint16_t year, uint8_t month, uint8_t day);
// The single-station variant's text (UTF-8); empty for a value above 6.
std::string VariantText(uint8_t variant);

} // namespace kp
