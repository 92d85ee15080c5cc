#pragma once

#include "common/Limits.h"
#include "history/EventSink.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kp {

// The optional per-second trend: for each shown page and UTC second, the minimum, mean and
// maximum of every channel over the samples judged in that second. Sample costs a compare and
// three updates per channel; a second's event is handed over when the page's first sample of
// a later second arrives (or on Flush), one event per page and second.
class TrendTracker {
public:
    static constexpr int kChannels = ::kp::kChannels;
    static constexpr int kMaxPages = kHistoryPages;

    explicit TrendTracker(EventSink& sink);

    void Sample(int page, const std::array<int32_t, kChannels>& values, int64_t nowMs);
    // Records every second still open (a new shape shows other pages; the station stops).
    void Flush();

private:
    struct Second {
        int64_t second = -1; // UTC seconds since 1970; -1: nothing collected
        int64_t samples = 0;
        std::array<int32_t, kChannels> min{};
        std::array<int32_t, kChannels> max{};
        std::array<int64_t, kChannels> sum{};
    };

    void Record(int page, const Second& s);

    EventSink& m_sink;
    std::vector<Second> m_pages;
};

} // namespace kp
