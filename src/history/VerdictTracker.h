#pragma once

#include "common/Limits.h"
#include "history/EventSink.h"

#include <cstdint>
#include <vector>

namespace kp {

enum class PageVerdict : uint8_t { Pass, Fail, Load, Unknown };
const char* PageVerdictName(PageVerdict verdict);

struct FailingChannel {
    int channel = 0;
    int value = 0;
    int low = 0;
    int high = 0;
};

// Turns the verdict of every shown page, judged once per sample, into verdict events: one per
// change, a change to FAIL with the failing channels of that sample. A page that changes more
// than kMaxChangesPerSecond times within a second is summarised instead (count, first and
// last change) once it has been quiet for a second, or at the latest after kMaxFlapMs.
class VerdictTracker {
public:
    static constexpr int kMaxPages = kHistoryPages;
    static constexpr int kMaxChangesPerSecond = 4;
    static constexpr int64_t kQuietMs = 1000;
    static constexpr int64_t kMaxFlapMs = 60000;

    explicit VerdictTracker(EventSink& sink);

    // The cheap check done every sample: true when page's verdict is not the one last seen.
    bool Changed(int page, PageVerdict verdict) const {
        return page < 0 || page >= kMaxPages || m_pages[static_cast<size_t>(page)].last != verdict;
    }
    // A change Changed found; failing: the failing channels of that sample (FAIL only).
    void Report(int page, PageVerdict verdict, int64_t nowMs,
                const std::vector<FailingChannel>& failing = {});
    // Ends the summaries of pages that went quiet; every sample, cheap while none flaps.
    void Tick(int64_t nowMs) {
        if (m_flapping > 0)
            EndQuietFlaps(nowMs, false);
    }
    // Records every open summary now (the station stops).
    void Flush(int64_t nowMs) { EndQuietFlaps(nowMs, true); }
    // Forgets the pages (a new shape): the next verdict of each is a change again.
    void Reset();

private:
    struct Page {
        PageVerdict last = PageVerdict::Unknown;
        int64_t windowStartMs = 0; // changes counted since then, within a second
        int changesInWindow = 0;
        bool flapping = false;
        int flapCount = 0;
        int64_t flapFirstMs = 0;
        PageVerdict flapFirst = PageVerdict::Unknown;
        PageVerdict flapFrom = PageVerdict::Unknown;
        int64_t flapLastMs = 0;
    };

    void EndQuietFlaps(int64_t nowMs, bool all);
    void RecordFlap(int page, Page& p);

    EventSink& m_sink;
    std::vector<Page> m_pages;
    int m_flapping = 0;
};

// FPC cycles: each automatic clear of the marks, with the time since the previous one.
class FpcCycleTracker {
public:
    explicit FpcCycleTracker(EventSink& sink) : m_sink(sink) {}
    void Cleared(int64_t nowMs);

private:
    EventSink& m_sink;
    int64_t m_previousMs = 0;
    int64_t m_cycles = 0;
};

} // namespace kp
