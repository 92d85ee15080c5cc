#pragma once

#include "common/Limits.h"

#include <array>
#include <cstdint>

namespace kp {

constexpr int kSimChannels = kChannels;

// The test settings a board keeps for one tested unit.
struct BoardSettings {
    std::array<uint16_t, kSimChannels> refData{};
    std::array<uint16_t, kSimChannels> thresholdHigh{};
    std::array<uint16_t, kSimChannels> thresholdLow{};
    std::array<uint8_t, kSimChannels> mask{};
    uint16_t rangeMax = 0;
    uint16_t rangeMin = 0;

    bool operator==(const BoardSettings&) const = default;
};

// Live channel values of one tested unit: noise around the stored references, and now and
// then a channel that rises above its upper limit, stays there a while and falls back.
// Advances one step per reading, never by the clock, so a seed fixes the whole sequence on
// every platform (no standard-library distributions).
class SignalModel {
public:
    struct Params {
        // A quiet channel starts an excursion with odds 1 in excursionOdds per reading.
        uint32_t excursionOdds = 12000;
        // Length of an excursion in readings.
        int minExcursion = 30;
        int maxExcursion = 120;
    };

    explicit SignalModel(uint64_t seed) : SignalModel(seed, Params{}) {}
    SignalModel(uint64_t seed, Params params);

    // The next reading of every channel under these settings.
    std::array<uint16_t, kSimChannels> Next(const BoardSettings& settings);

private:
    struct Excursion {
        int length = 0; // 0: the channel is quiet
        int step = 0;
    };

    uint64_t NextRandom();
    // Uniform in [0, bound); bound > 0.
    uint32_t Below(uint32_t bound);

    uint64_t m_state;
    Params m_params;
    std::array<Excursion, kSimChannels> m_excursions{};
};

} // namespace kp
