#pragma once

#include "pages/TestPage.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kp {

// The readings list holds slots 0..254.
constexpr int kMaxReadings = 255;

using ChannelValues = std::array<int32_t, kChannels>;

// The copies of one page that the baseline dialog edits; the page changes only when the
// dialog ends with OK.
struct BaselineWork {
    int32_t baselinePage = 0;
    ChannelValues workMask{};
    ChannelValues workHigh{};
    ChannelValues workLow{};
    ChannelValues workRef{};

    void TakeFrom(int32_t page, const TestPage& source);
};

// The dialog's exchanged fields with the values they start from.
struct BaselineFields {
    int32_t rangeMin = 0;
    int32_t rangeMax = 0;
    float percent = 0.0f;
    int32_t upperOffset = 0;
    int32_t lowerOffset = 0;
    int32_t byPercent = 0;
    int32_t byValue = 0;

    void TakeFrom(const TestPage& source);
};

// A confirmed dialog's result into its page (liveValue untouched).
void WriteBackToPage(const BaselineWork& work, const BaselineFields& fields, TestPage& page);

// A page of the table and of the grid's shape for any requested index: the index itself when
// valid, else the nearest one (0 for an empty shape).
int32_t ClampBaselinePage(int32_t page, int32_t shapeCells);

// Decimal integer as an operator or a file writes it: leading white space, optional sign,
// digits up to the first other character; no digits give 0. Saturates at the int32 ends.
int32_t ParseLeadingInt(std::string_view text);

// One cell of a column of the readings list: the text shown and the row's tick.
struct ShownValue {
    std::string_view text;
    bool ticked = false;
};

// Average over the ticked rows of the numbers as shown (at most 254 characters of each),
// truncated toward zero; nullopt when no row is ticked.
std::optional<int32_t> AverageTicked(std::span<const ShownValue> column);

// Half-width of the percentage band: ref * percent / 100 in double precision from the
// float32 percentage, truncated toward zero.
int32_t PercentDelta(int32_t ref, float percent);
void DeriveByPercent(const ChannelValues& ref, float percent, ChannelValues& high,
                     ChannelValues& low);
void DeriveByValue(const ChannelValues& ref, int32_t upperOffset, int32_t lowerOffset,
                   ChannelValues& high, ChannelValues& low);
// The rule(s) the fields tick, percentage first, into the working limits.
void ApplyLimitRules(const BaselineFields& fields, BaselineWork& work);

// Field texts of the dialog's edits. Parsing accepts surrounding white space only.
std::optional<int32_t> ParseIntField(std::string_view text);
// Finite numbers inside the float32 range only.
std::optional<float> ParseFloatField(std::string_view text);
// Up to six significant digits, independent of the process locale.
std::string FormatFloatField(float value);

} // namespace kp
