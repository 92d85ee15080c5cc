#pragma once

#include "history/EventSink.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kp {

// Turns clears of the pass marks into marks_cleared events, at most one a second for each
// source (the operator, a Modbus client): a clear is recorded at once when its source had
// none recorded in the last second; the clears that follow within that second are held and
// recorded together, with their count, once it is over. A PLC that writes the clear every
// few milliseconds then costs the history one event a second, and no clear goes unrecorded.
// Safe to call from any thread; the held clears are recorded on a thread of the tracker's own,
// started with the first clear it holds.
class MarksClearTracker {
public:
    static constexpr std::chrono::milliseconds kInterval{1000};

    explicit MarksClearTracker(EventSink& sink);
    // Records what it holds.
    ~MarksClearTracker();
    MarksClearTracker(const MarksClearTracker&) = delete;
    MarksClearTracker& operator=(const MarksClearTracker&) = delete;

    // A clear that cleared something, by its source ("operator", "modbus").
    void Cleared(const std::string& by);
    // Records every held clear now and ends the thread (the station stops).
    void Flush();

private:
    struct Source {
        std::string by;
        std::chrono::steady_clock::time_point recordedAt{};
        bool recorded = false;
        int held = 0;
        int64_t firstMs = 0;
        int64_t lastMs = 0;
    };

    void Run();
    // Under m_mutex.
    void RecordHeld(Source& source, std::chrono::steady_clock::time_point now);

    EventSink& m_sink;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Source> m_sources;
    std::thread m_thread;
    bool m_stop = false;
    int m_flushing = 0; // Flush calls under way: no thread is started meanwhile, they record what is held
};

} // namespace kp
