/*
 * Turns page verdict changes into events and folds rapid changes into one summary. Report emits a
 * change directly until a page exceeds its limit, then only updates that page's counters;
 * RecordFlap later writes the summary, reached through EndQuietFlaps from Tick or Flush.
 * m_flapping counts the pages with an open summary, so the per-sample Tick can skip the scan.
 * FpcCycleTracker is separate and numbers each clear it is told of.
 */
#include "history/VerdictTracker.h"

namespace kp {

const char* PageVerdictName(PageVerdict verdict) {
    switch (verdict) {
    case PageVerdict::Pass:
        return "PASS";
    case PageVerdict::Fail:
        return "FAIL";
    case PageVerdict::Load:
        return "LOAD";
    case PageVerdict::Unknown:
        break;
    }
    return "";
}

VerdictTracker::VerdictTracker(EventSink& sink) : m_sink(sink), m_pages(kMaxPages) {}

void VerdictTracker::Reset() {
    // Must come before the pages are replaced: it writes the open summaries and brings m_flapping
    // back to 0.
    Flush(UtcNowMs());
    m_pages.assign(kMaxPages, Page{});
}

void VerdictTracker::Report(int page, PageVerdict verdict, int64_t nowMs,
                            const std::vector<FailingChannel>& failing) {
    if (page < 0 || page >= kMaxPages)
        return;
    Page& p = m_pages[static_cast<size_t>(page)];
    if (p.last == verdict)
        return;
    const PageVerdict from = p.last;
    // Updated before the flapping branch, so a summary can give the page's current verdict even
    // for changes that got no event of their own.
    p.last = verdict;
    if (p.flapping) {
        ++p.flapCount;
        p.flapLastMs = nowMs;
        return;
    }
    // The window starts at a change and is not sliding: with changes at 0, 300 and 1000 ms, the
    // third opens a new window.
    if (nowMs - p.windowStartMs >= 1000) {
        p.windowStartMs = nowMs;
        p.changesInWindow = 0;
    }
    // The first four changes in a window have their own events; the fifth opens the summary, whose
    // count starts at 1 and so leaves those four out.
    if (++p.changesInWindow > kMaxChangesPerSecond) {
        p.flapping = true;
        ++m_flapping;
        p.flapCount = 1;
        p.flapFirstMs = nowMs;
        p.flapFrom = from;
        p.flapFirst = verdict;
        p.flapLastMs = nowMs;
        return;
    }
    HistoryEvent event;
    event.timeMs = nowMs;
    event.kind = EventKind::Verdict;
    event.page = page;
    event.verdict = PageVerdictName(verdict);
    JsonObject data;
    data.Add("from", PageVerdictName(from));
    if (verdict == PageVerdict::Fail) {
        std::string channels = "[";
        for (const FailingChannel& f : failing) {
            // A length above 1 means an entry already follows the opening bracket.
            if (channels.size() > 1)
                channels += ',';
            channels += JsonObject()
                            .Add("channel", f.channel)
                            .Add("value", f.value)
                            .Add("low", f.low)
                            .Add("high", f.high)
                            .Str();
        }
        data.AddRaw("failing", channels + "]");
    }
    event.data = data.Str();
    m_sink.Record(std::move(event));
}

void VerdictTracker::RecordFlap(int page, Page& p) {
    HistoryEvent event;
    event.timeMs = p.flapLastMs;
    event.kind = EventKind::VerdictFlap;
    event.page = page;
    // The verdict column holds where the page ended up, so a timeline stays right.
    event.verdict = PageVerdictName(p.last);
    event.data = JsonObject()
                     .Add("count", p.flapCount)
                     .Add("from", PageVerdictName(p.flapFrom))
                     .Add("first_ms", p.flapFirstMs)
                     .Add("first", PageVerdictName(p.flapFirst))
                     .Add("last_ms", p.flapLastMs)
                     .Add("last", PageVerdictName(p.last))
                     .Str();
    m_sink.Record(std::move(event));
    p.flapping = false;
    // Paired with the increment in Report; a missed step would make Tick scan for nothing or skip
    // open summaries.
    --m_flapping;
    // Counting starts afresh, so the next change is recorded on its own again.
    p.windowStartMs = p.flapLastMs;
    p.changesInWindow = 0;
}

// The limit from flapFirstMs ends a summary even if the page never goes quiet, so a long flap
// yields several summaries. The loop stops once no page is flapping.
void VerdictTracker::EndQuietFlaps(int64_t nowMs, bool all) {
    for (size_t i = 0; i < m_pages.size() && m_flapping > 0; ++i) {
        Page& p = m_pages[i];
        if (p.flapping &&
            (all || nowMs - p.flapLastMs >= kQuietMs || nowMs - p.flapFirstMs >= kMaxFlapMs))
            RecordFlap(static_cast<int>(i), p);
    }
}

void FpcCycleTracker::Cleared(int64_t nowMs) {
    HistoryEvent event;
    event.timeMs = nowMs;
    event.kind = EventKind::FpcCycle;
    JsonObject data;
    data.Add("cycle", ++m_cycles);
    // 0 stands for no earlier clear, so the first event carries only its cycle number.
    if (m_previousMs != 0)
        data.Add("since_previous_ms", nowMs - m_previousMs);
    event.data = data.Str();
    m_previousMs = nowMs;
    m_sink.Record(std::move(event));
}

} // namespace kp
