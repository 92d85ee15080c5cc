/*
 * Limits how often repeated clears reach the event sink. Cleared records a source's clear at once
 * or adds it to that source's held count, Run records held counts as they fall due, and Flush
 * joins Run's thread and records the rest. One mutex guards the shared state and stays locked
 * during sink calls, so the sink must not call back in here.
 */
#include "history/MarksClearTracker.h"

namespace kp {

MarksClearTracker::MarksClearTracker(EventSink& sink) : m_sink(sink) {}

MarksClearTracker::~MarksClearTracker() {
    Flush();
}

void MarksClearTracker::Cleared(const std::string& by) {
    const auto now = std::chrono::steady_clock::now();
    const int64_t nowMs = UtcNowMs();
    std::lock_guard lock(m_mutex);
    Source* source = nullptr;
    for (Source& s : m_sources)
        if (s.by == by)
            source = &s;
    if (source == nullptr) {
        m_sources.push_back(Source{by});
        source = &m_sources.back();
    }
    // Clears at 0, 300 and 700 ms give one event at once and, at about 1000 ms, one with count 2,
    // stamped 300 with last_ms 700. While any are held, a new clear joins them even if the second
    // is over.
    if (source->held == 0 && (!source->recorded || now - source->recordedAt >= kInterval)) {
        m_sink.Record({nowMs, EventKind::MarksCleared, -1, {},
                       JsonObject().Add("by", by).Add("count", 1).Str()});
        source->recorded = true;
        source->recordedAt = now;
        return;
    }
    if (source->held++ == 0)
        source->firstMs = nowMs;
    source->lastMs = nowMs;
    // During a flush m_thread is already empty; resetting m_stop then could leave the old thread
    // running and its join waiting.
    if (!m_thread.joinable() && m_flushing == 0) {
        m_stop = false;
        m_thread = std::thread([this] { Run(); });
    }
    m_wake.notify_all();
}

void MarksClearTracker::RecordHeld(Source& source, std::chrono::steady_clock::time_point now) {
    JsonObject data;
    data.Add("by", source.by).Add("count", source.held);
    if (source.held > 1)
        data.Add("last_ms", source.lastMs);
    m_sink.Record({source.firstMs, EventKind::MarksCleared, -1, {}, data.Str()});
    source.held = 0;
    source.recorded = true;
    source.recordedAt = now;
}

void MarksClearTracker::Run() {
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        // The earliest second that ends with clears held.
        auto due = std::chrono::steady_clock::time_point::max();
        for (const Source& s : m_sources)
            if (s.held > 0 && s.recordedAt + kInterval < due)
                due = s.recordedAt + kInterval;
        if (due == std::chrono::steady_clock::time_point::max())
            m_wake.wait(lock);
        else
            m_wake.wait_until(lock, due);
        // Due times are checked afresh after each wake, so an early or spurious one records
        // nothing too soon.
        const auto now = std::chrono::steady_clock::now();
        for (Source& s : m_sources)
            if (s.held > 0 && now - s.recordedAt >= kInterval)
                RecordHeld(s, now);
    }
}

void MarksClearTracker::Flush() {
    std::thread thread;
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        ++m_flushing;
        // Moved out so the join happens unlocked, as Run needs the mutex to finish.
        thread = std::move(m_thread);
    }
    m_wake.notify_all();
    if (thread.joinable())
        thread.join();
    std::lock_guard lock(m_mutex);
    const auto now = std::chrono::steady_clock::now();
    for (Source& s : m_sources)
        if (s.held > 0)
            RecordHeld(s, now);
    --m_flushing;
}

} // namespace kp
