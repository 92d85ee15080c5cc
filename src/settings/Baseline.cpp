/*
 * Holds the arithmetic and text handling behind editing one page's baseline. The TakeFrom methods
 * copy a page into working values, ApplyLimitRules derives high and low limits from the
 * references, and WriteBackToPage stores the result, so a page stays unchanged until that last
 * call. Calculations run in 64 bits or double and are saturated to int32. Grid text is read
 * leniently, with 0 for no number, while the field parsers refuse anything that is not wholly a
 * number.
 */
#include "settings/Baseline.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace kp {

namespace {

constexpr size_t kShownTextLimit = 254;

int32_t Saturate(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// The field's text without surrounding blanks and one leading "+" (from_chars takes no "+");
// nullopt when nothing or a second sign follows.
std::optional<std::string_view> NumberText(std::string_view text) {
    text = Trim(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // Without this check "+-5" would lose its plus and then be read as -5.
        if (!text.empty() && (text.front() == '+' || text.front() == '-'))
            return std::nullopt;
    }
    if (text.empty())
        return std::nullopt;
    return text;
}

} // namespace

void BaselineWork::TakeFrom(int32_t page, const TestPage& source) {
    baselinePage = page;
    for (int ch = 0; ch < kChannels; ++ch) {
        const auto i = static_cast<size_t>(ch);
        workMask[i] = source.mask[i];
        workHigh[i] = source.thresholdHigh[i];
        workLow[i] = source.thresholdLow[i];
        workRef[i] = source.refData[i];
    }
}

void BaselineFields::TakeFrom(const TestPage& source) {
    rangeMax = source.rangeMax;
    rangeMin = source.rangeMin;
    byPercent = source.offsetType;
    // The two switches are set as opposites: offsetType 0 selects offsets by value, 1 selects
    // percent.
    byValue = source.offsetType == 0 ? 1 : 0;
    percent = source.offsetPercent;
    upperOffset = source.offsetUpper;
    lowerOffset = source.offsetLower;
}

void WriteBackToPage(const BaselineWork& work, const BaselineFields& fields, TestPage& page) {
    for (int ch = 0; ch < kChannels; ++ch) {
        const auto i = static_cast<size_t>(ch);
        page.mask[i] = static_cast<uint8_t>(static_cast<uint32_t>(work.workMask[i]) & 0xFFu);
        page.thresholdHigh[i] = work.workHigh[i];
        page.thresholdLow[i] = work.workLow[i];
        page.refData[i] = work.workRef[i];
    }
    page.rangeMax = fields.rangeMax;
    page.rangeMin = fields.rangeMin;
    // byValue alone decides the stored type; byPercent is not consulted.
    page.offsetType = fields.byValue != 0 ? 0 : 1;
    page.offsetPercent = fields.percent;
    page.offsetUpper = fields.upperOffset;
    page.offsetLower = fields.lowerOffset;
}

// Limits the page to the cells of the grid shape and to the table: with 6 cells page 9 becomes 5,
// and with 30 cells the last page is 19. A shape without cells gives 0, which also keeps
// std::clamp from getting an upper bound below its lower one.
int32_t ClampBaselinePage(int32_t page, int32_t shapeCells) {
    const int32_t last = std::min(shapeCells, kPageCount) - 1;
    if (last < 0)
        return 0;
    return std::clamp(page, 0, last);
}

// Reads as far as the digits go and ignores the rest: " -12ab" gives -12, while "abc" and empty
// text give 0.
int32_t ParseLeadingInt(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size() && IsSpace(text[pos]))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        negative = text[pos++] == '-';
    int64_t magnitude = 0;
    constexpr int64_t kCap = int64_t{1} << 32; // past either int32 end; saturation does the rest
    // Capping after each digit keeps the next multiplication far inside 64 bits, however many
    // digits follow.
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos)
        magnitude = std::min(kCap, magnitude * 10 + (text[pos] - '0'));
    return Saturate(negative ? -magnitude : magnitude);
}

std::optional<int32_t> AverageTicked(std::span<const ShownValue> column) {
    // 64-bit sum: loaded files may carry values whose 32-bit sum would overflow.
    int64_t sum = 0;
    int64_t count = 0;
    for (const ShownValue& cell : column) {
        if (!cell.ticked)
            continue;
        // A ticked cell without a number adds 0 but still counts in the divisor.
        sum += ParseLeadingInt(cell.text.substr(0, kShownTextLimit));
        ++count;
    }
    if (count == 0)
        return std::nullopt;
    // Integer division drops the fraction towards zero: 3 and 4 average to 3, -3 and -4 to -3.
    return Saturate(sum / count);
}

// The fraction is cut, not rounded: 705 at 10 % is 70.5 and gives 70.
int32_t PercentDelta(int32_t ref, float percent) {
    const double d = static_cast<double>(ref) * static_cast<double>(percent) / 100.0;
    // A reference of 0 with an infinite percent gives NaN, which clamp would pass on to the cast.
    if (std::isnan(d))
        return 0;
    return Saturate(static_cast<int64_t>(
        std::clamp(std::trunc(d), -4294967296.0, 4294967296.0))); // keeps the cast defined
}

void DeriveByPercent(const ChannelValues& ref, float percent, ChannelValues& high,
                     ChannelValues& low) {
    for (size_t i = 0; i < ref.size(); ++i) {
        // Held in 64 bits so that the sum and difference below cannot overflow before they are
        // saturated. A reference of 700 at 10 % gives 770 and 630.
        const int64_t d = PercentDelta(ref[i], percent);
        high[i] = Saturate(ref[i] + d);
        low[i] = Saturate(ref[i] - d);
    }
}

// Both offsets count outwards from the reference, so the lower one is subtracted: 700 with offsets
// 100 and 100 gives 800 and 600.
void DeriveByValue(const ChannelValues& ref, int32_t upperOffset, int32_t lowerOffset,
                   ChannelValues& high, ChannelValues& low) {
    for (size_t i = 0; i < ref.size(); ++i) {
        high[i] = Saturate(int64_t{ref[i]} + upperOffset);
        low[i] = Saturate(int64_t{ref[i]} - lowerOffset);
    }
}

// Call it after the references or the fields change. If both switches are 1, the value rule runs
// last and overwrites the percent result; if neither is 1, the limits stay as they were.
void ApplyLimitRules(const BaselineFields& fields, BaselineWork& work) {
    if (fields.byPercent == 1)
        DeriveByPercent(work.workRef, fields.percent, work.workHigh, work.workLow);
    if (fields.byValue == 1)
        DeriveByValue(work.workRef, fields.upperOffset, fields.lowerOffset, work.workHigh,
                      work.workLow);
}

std::optional<int32_t> ParseIntField(std::string_view text) {
    const std::optional<std::string_view> number = NumberText(text);
    if (!number)
        return std::nullopt;
    text = *number;
    int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so the end must be compared too, or
    // "12x" would pass as 12. A number outside int32 sets ec and is refused, not saturated.
    if (ec != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<float> ParseFloatField(std::string_view text) {
    const std::optional<std::string_view> number = NumberText(text);
    if (!number)
        return std::nullopt;
    text = *number;
    double value = 0.0;
    const auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (ec != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    // from_chars also accepts "inf" and "nan", which are refused here. The range is checked while
    // the value is still a double, since converting one beyond float's range is undefined.
    if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max())
        return std::nullopt;
    return static_cast<float>(value);
}

std::string FormatFloatField(float value) {
    char buffer[64];
    // Six significant digits hide the float's binary tail: 0.1f shows as 0.1 and 10.0f as 10.
    // to_chars ignores the locale, so the decimal sign is a point, as ParseFloatField expects.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                         std::chars_format::general, 6);
    if (ec != std::errc{})
        return "0";
    return std::string(buffer, end);
}

} // namespace kp
