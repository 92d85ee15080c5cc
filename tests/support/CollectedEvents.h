#pragma once

#include "history/EventSink.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace kp::testsupport {

// Keeps every history event handed to it, from any thread, for a test to look at.
class CollectedEvents : public EventSink {
public:
    bool Record(HistoryEvent event) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(std::move(event));
        return true;
    }
    std::vector<HistoryEvent> Events() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    // The events of one kind, in order.
    std::vector<HistoryEvent> OfKind(EventKind kind) const {
        std::vector<HistoryEvent> out;
        for (HistoryEvent& e : Events())
            if (e.kind == kind)
                out.push_back(std::move(e));
        return out;
    }
    // The clears of the marks the marks_cleared events stand for: each event counts the clears
    // of its second. -1 when one carries no count.
    int64_t ClearsRecorded() const {
        int64_t clears = 0;
        for (const HistoryEvent& e : OfKind(EventKind::MarksCleared)) {
            const size_t at = e.data.find("\"count\":");
            if (at == std::string::npos)
                return -1;
            clears += std::stoll(e.data.substr(at + 8));
        }
        return clears;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<HistoryEvent> m_events;
};

} // namespace kp::testsupport
