#pragma once

#include "pages/TestPage.h"
#include "sim/DeviceFirmware.h"
#include "sim/SignalModel.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace kp::stationtest {

// Live values travel low byte first, channel k at payload bytes 1 + 2k and 2 + 2k.
inline int32_t LiveWord(const Report& answer, int channel) {
    const auto at = static_cast<size_t>(1 + 2 * channel);
    return answer[at] + 256 * answer[at + 1];
}

inline std::array<int32_t, kChannels> LiveWords(const Report& answer) {
    std::array<int32_t, kChannels> values{};
    for (int k = 0; k < kChannels; ++k)
        values[static_cast<size_t>(k)] = LiveWord(answer, k);
    return values;
}

// Board settings whose every field differs from channel to channel and from base to base.
inline BoardSettings DistinctSettings(uint16_t base) {
    BoardSettings s;
    for (int k = 0; k < kSimChannels; ++k) {
        const auto i = static_cast<size_t>(k);
        s.refData[i] = static_cast<uint16_t>(base + k);
        s.thresholdHigh[i] = static_cast<uint16_t>(base + 300 + k);
        s.thresholdLow[i] = static_cast<uint16_t>(base - 300 + k);
        s.mask[i] = static_cast<uint8_t>(k % 3);
    }
    s.rangeMax = static_cast<uint16_t>(base + 1000);
    s.rangeMin = static_cast<uint16_t>(base - 1000);
    return s;
}

// Values that only move with the settings: no excursion of its own starts in a test's time.
constexpr uint32_t kNoExcursions = 0xFFFFFFFFu;

// Board settings whose live values sit at ref, judged against limits 500..1500 by the station.
inline BoardSettings CentredAt(uint16_t ref) {
    BoardSettings s;
    s.refData.fill(ref);
    s.thresholdHigh.fill(1500);
    s.thresholdLow.fill(500);
    s.mask.fill(MaskOn);
    s.rangeMax = 2000;
    s.rangeMin = 0;
    return s;
}

// Whether a page holds exactly the board's settings (zero-extended).
inline ::testing::AssertionResult PageHolds(const TestPage& page, const BoardSettings& s) {
    for (size_t i = 0; i < static_cast<size_t>(kChannels); ++i) {
        if (page.refData[i] != s.refData[i] || page.thresholdHigh[i] != s.thresholdHigh[i] ||
            page.thresholdLow[i] != s.thresholdLow[i] || page.mask[i] != s.mask[i])
            return ::testing::AssertionFailure() << "channel " << i << " differs";
    }
    if (page.rangeMax != s.rangeMax || page.rangeMin != s.rangeMin)
        return ::testing::AssertionFailure() << "range differs";
    return ::testing::AssertionSuccess();
}

} // namespace kp::stationtest
