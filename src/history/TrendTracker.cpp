/*
 * Folds the channel values of each page into running minimum, maximum and sum, and emits one trend
 * event per collected second. Sample works on the page's slot in m_pages and passes it to Record
 * when the second number changes, before reusing it. Flush closes whatever slots are still open,
 * so without it the last second of a page stays unrecorded.
 */
#include "history/TrendTracker.h"

#include <cmath>
#include <string>

namespace kp {

namespace {

// Rounds down where C++ division truncates toward zero: -1500 / 1000 gives -1 with remainder -500,
// the signs differ, so the result is -2.
int64_t FloorDiv(int64_t a, int64_t b) {
    return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0);
}

template <typename Value, typename Format>
std::string JsonArray(const std::array<Value, TrendTracker::kChannels>& values, Format format) {
    std::string text = "[";
    for (size_t ch = 0; ch < values.size(); ++ch) {
        if (ch > 0)
            text += ',';
        text += format(values[ch]);
    }
    return text + "]";
}

} // namespace

TrendTracker::TrendTracker(EventSink& sink) : m_sink(sink), m_pages(kMaxPages) {}

void TrendTracker::Sample(int page, const std::array<int32_t, kChannels>& values, int64_t nowMs) {
    if (page < 0 || page >= kMaxPages)
        return;
    Second& s = m_pages[static_cast<size_t>(page)];
    const int64_t second = FloorDiv(nowMs, 1000);
    if (second != s.second) {
        // A slot without samples is skipped, which also keeps Record from dividing by zero.
        if (s.samples > 0)
            Record(page, s);
        s.second = second;
        s.samples = 0;
        // Starting from this sample rather than from zero keeps a channel that stays positive from
        // reporting a minimum of 0.
        s.min = values;
        s.max = values;
        s.sum.fill(0);
    }
    ++s.samples;
    for (size_t ch = 0; ch < kChannels; ++ch) {
        const int32_t v = values[ch];
        s.min[ch] = v < s.min[ch] ? v : s.min[ch];
        s.max[ch] = v > s.max[ch] ? v : s.max[ch];
        s.sum[ch] += v;
    }
}

void TrendTracker::Flush() {
    for (size_t page = 0; page < m_pages.size(); ++page) {
        Second& s = m_pages[page];
        if (s.samples > 0)
            Record(static_cast<int>(page), s);
        s = Second{};
    }
}

void TrendTracker::Record(int page, const Second& s) {
    std::array<double, kChannels> mean{};
    for (size_t ch = 0; ch < kChannels; ++ch)
        mean[ch] = static_cast<double>(s.sum[ch]) / static_cast<double>(s.samples);
    const auto integer = [](int32_t v) { return JsonNumber(int64_t{v}); };
    // Two decimals are finer than any board's resolution.
    const auto decimal = [](double v) { return JsonNumber(std::round(v * 100.0) / 100.0); };
    HistoryEvent event;
    event.timeMs = s.second * 1000;
    event.kind = EventKind::Trend;
    event.page = page;
    event.data = JsonObject()
                     .Add("samples", s.samples)
                     .AddRaw("min", JsonArray(s.min, integer))
                     .AddRaw("mean", JsonArray(mean, decimal))
                     .AddRaw("max", JsonArray(s.max, integer))
                     .Str();
    m_sink.Record(std::move(event));
}

} // namespace kp
