#include "sim/SignalModel.h"

#include <algorithm>

namespace kp {

SignalModel::SignalModel(uint64_t seed, Params params) : m_state(seed), m_params(params) {
    m_params.excursionOdds = std::max<uint32_t>(m_params.excursionOdds, 1);
    m_params.minExcursion = std::max(m_params.minExcursion, 3);
    m_params.maxExcursion = std::max(m_params.maxExcursion, m_params.minExcursion);
}

// SplitMix64: tiny, well mixed, and the same on every compiler.
uint64_t SignalModel::NextRandom() {
    uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

uint32_t SignalModel::Below(uint32_t bound) {
    return static_cast<uint32_t>(NextRandom() % bound);
}

std::array<uint16_t, kSimChannels> SignalModel::Next(const BoardSettings& settings) {
    std::array<uint16_t, kSimChannels> values{};
    for (size_t ch = 0; ch < values.size(); ++ch) {
        const int32_t ref = settings.refData[ch];
        const int32_t high = settings.thresholdHigh[ch];
        const int32_t low = settings.thresholdLow[ch];

        // Noise stays well inside the limits around the reference: a third of the nearer
        // limit's distance (triangular, so values cluster at the reference).
        int32_t band = (low <= ref && ref <= high) ? std::min(high - ref, ref - low) : ref / 20;
        band = std::max(band / 3, 1);
        const auto span = static_cast<uint32_t>(band) + 1;
        int32_t value = ref + static_cast<int32_t>(Below(span)) - static_cast<int32_t>(Below(span));

        Excursion& ex = m_excursions[ch];
        if (ex.length == 0 && Below(m_params.excursionOdds) == 0) {
            const auto spread =
                static_cast<uint32_t>(m_params.maxExcursion - m_params.minExcursion);
            ex.length = m_params.minExcursion + static_cast<int>(Below(spread + 1));
            ex.step = 0;
        }
        if (ex.length != 0) {
            // Rise over the first third, hold above the upper limit, fall over the last third.
            const int32_t peak = std::max(high, ref) + std::max((high - low) / 4, 5);
            const int ramp = ex.length / 3;
            const int fromEdge = std::min(ex.step + 1, ex.length - ex.step);
            const int32_t lift = fromEdge >= ramp ? peak - ref : (peak - ref) * fromEdge / ramp;
            value += lift;
            if (++ex.step >= ex.length) {
                ex = Excursion{};
            }
        }
        values[ch] = static_cast<uint16_t>(std::clamp(value, 0, 65535));
    }
    return values;
}

} // namespace kp
