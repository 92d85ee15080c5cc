#pragma once

#include "history/EventSink.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kp {

// Why a station stopped: its own way out (window closed, the cli's command done), a signal
// (SIGTERM, SIGINT, SIGHUP, Ctrl-C), or the end of the user's session (logout, shutdown).
enum class StopWhy : uint8_t { Normal, Signal, SessionEnd };
const char* StopWhyName(StopWhy why); // "normal", "signal", "session_end"

// One run of a station in its history: station_started when it begins (before any event of
// the run), station_stopped once when it ends (after every event of the run, the trackers'
// summaries included). Readers end every page's state at a stop, and at a start that follows
// no stop (the run before ended unrecorded: a crash, kill -9, a power cut).
class StationRun {
public:
    // Records station_started now; program: "kelvaneplus" or "kelvaneplus-cli".
    StationRun(EventSink& sink, std::string program);
    // A run left without its stop (an early return) stops normally.
    ~StationRun() { Stopped(StopWhy::Normal); }
    StationRun(const StationRun&) = delete;
    StationRun& operator=(const StationRun&) = delete;
    // Records station_stopped with why once; later calls do nothing. signalName ("SIGTERM")
    // goes with a stop by signal.
    void Stopped(StopWhy why, std::string_view signalName = {});
    bool IsStopped() const { return m_stopped; }
    int64_t StartedMs() const { return m_startedMs; }

private:
    EventSink& m_sink;
    std::string m_program;
    int64_t m_startedMs = 0;
    bool m_stopped = false;
};

} // namespace kp
