#pragma once

#include "history/HistoryEvent.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace kp {

// Hands events from the acquisition and window threads to the recorder's thread. Push holds
// a lock only for a move into memory that is already reserved, never for a disk or a
// network; a full queue drops the event and counts it.
class EventQueue {
public:
    explicit EventQueue(size_t capacity);

    // false when the queue was full (or closed) and the event was dropped.
    bool Push(HistoryEvent&& event);
    // Moves every queued event to the end of out; waits up to wait while none is queued.
    void TakeAll(std::vector<HistoryEvent>& out, std::chrono::milliseconds wait);
    // Dropped events since the last call.
    uint64_t TakeDropped() { return m_dropped.exchange(0); }
    // Wakes a waiting TakeAll; later pushes are dropped.
    void Close();
    size_t Capacity() const { return m_capacity; }

private:
    const size_t m_capacity;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<HistoryEvent> m_events; // guarded by m_mutex
    bool m_closed = false;              // guarded by m_mutex
    std::atomic<uint64_t> m_dropped{0};
};

} // namespace kp
