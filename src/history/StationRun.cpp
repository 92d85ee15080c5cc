/*
 * Ties a run's two history events to the lifetime of a StationRun: the constructor records the
 * start and Stopped records the end, whether it is called directly or by the destructor.
 */
#include "history/StationRun.h"

namespace kp {

const char* StopWhyName(StopWhy why) {
    switch (why) {
    case StopWhy::Normal:
        return "normal";
    case StopWhy::Signal:
        return "signal";
    case StopWhy::SessionEnd:
        return "session_end";
    }
    return "normal";
}

StationRun::StationRun(EventSink& sink, std::string program)
    : m_sink(sink), m_program(std::move(program)), m_startedMs(UtcNowMs()) {
    HistoryEvent event;
    event.timeMs = m_startedMs;
    event.kind = EventKind::StationStarted;
    event.data = JsonObject().Add("program", m_program).Str();
    m_sink.Record(std::move(event));
}

void StationRun::Stopped(StopWhy why, std::string_view signalName) {
    // The destructor calls this again with Normal, so the first reason given has to win.
    if (m_stopped)
        return;
    m_stopped = true;
    HistoryEvent event;
    event.timeMs = UtcNowMs();
    event.kind = EventKind::StationStopped;
    JsonObject data;
    data.Add("program", m_program).Add("why", StopWhyName(why));
    if (why == StopWhy::Signal && !signalName.empty())
        data.Add("signal", signalName);
    // Equals the start event's timeMs, which lets a reader pair the two.
    data.Add("started_ms", m_startedMs);
    event.data = data.Str();
    m_sink.Record(std::move(event));
}

} // namespace kp
