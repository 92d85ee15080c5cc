/*
 * Passes events between threads through a bounded vector. Producers append under a short lock, and
 * the consumer swaps the whole vector for an empty, reserved one. Closing stops new events, but
 * those already queued can still be taken.
 */
#include "history/EventQueue.h"

#include <iterator>

namespace kp {

EventQueue::EventQueue(size_t capacity) : m_capacity(capacity == 0 ? 1 : capacity) {
    m_events.reserve(m_capacity);
}

bool EventQueue::Push(HistoryEvent&& event) {
    bool wasEmpty = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_closed || m_events.size() >= m_capacity) {
            m_dropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        // A consumer sleeps only while the queue is empty, so only the first event needs to wake
        // it.
        wasEmpty = m_events.empty();
        m_events.push_back(std::move(event));
    }
    if (wasEmpty)
        m_cv.notify_one();
    return true;
}

void EventQueue::TakeAll(std::vector<HistoryEvent>& out, std::chrono::milliseconds wait) {
    std::vector<HistoryEvent> taken;
    // The replacement's memory is reserved outside the lock, so Push never allocates under it.
    taken.reserve(m_capacity);
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate absorbs spurious wakeups; a timeout simply takes nothing.
        m_cv.wait_for(lock, wait, [&] { return !m_events.empty() || m_closed; });
        taken.swap(m_events);
    }
    if (out.empty()) {
        out.swap(taken);
    } else {
        out.insert(out.end(), std::make_move_iterator(taken.begin()),
                   std::make_move_iterator(taken.end()));
    }
}

void EventQueue::Close() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the lock so that a consumer about to sleep cannot miss it.
        m_closed = true;
    }
    m_cv.notify_all();
}

} // namespace kp
