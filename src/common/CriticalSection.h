#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace kp {

// A recursive lock: the same thread may enter it again while holding it, as a board
// command issued from inside another board operation does.
//
// It is also fair: threads get it in the order they asked for it. The acquisition loop
// leaves the lock and enters it again at once after every step; with a lock that promises
// no order (std::mutex, a Windows critical section) the thread it just woke finds it taken
// again and can wait for minutes. Here the loop's new request queues behind every thread
// already waiting, so a waiter gets the lock when the step under way ends.
class CriticalSection {
public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter() {
        const std::thread::id self = std::this_thread::get_id();
        if (HeldBy(self)) {
            ++m_depth;
            return;
        }
        std::unique_lock lock(m_mutex);
        const uint64_t ticket = m_nextTicket++;
        if (ticket != m_serving) {
            ++m_waiting;
            m_turn.wait(lock, [&] { return m_serving == ticket; });
            --m_waiting;
        }
        m_owner.store(self, std::memory_order_relaxed);
        m_depth = 1;
    }

    void Leave() {
        if (--m_depth > 0)
            return;
        std::lock_guard lock(m_mutex);
        m_owner.store(std::thread::id(), std::memory_order_relaxed);
        ++m_serving;
        // Under the mutex: once a waiter runs it may end the lock's life.
        if (m_waiting > 0)
            m_turn.notify_all();
    }

    // Only when no other thread holds it or waits for it: a free lock is never taken from
    // the queue's front.
    bool TryEnter() {
        const std::thread::id self = std::this_thread::get_id();
        if (HeldBy(self)) {
            ++m_depth;
            return true;
        }
        std::lock_guard lock(m_mutex);
        if (m_nextTicket != m_serving)
            return false;
        ++m_nextTicket;
        m_owner.store(self, std::memory_order_relaxed);
        m_depth = 1;
        return true;
    }

    // Lets std::lock_guard / std::unique_lock take it too.
    void lock() { Enter(); }
    void unlock() { Leave(); }
    bool try_lock() { return TryEnter(); }

private:
    // Only the holder ever finds its own id here, so a thread entering again needs neither
    // the mutex nor the queue (the grid's setters enter it hundreds of times a step).
    bool HeldBy(std::thread::id self) const {
        return m_owner.load(std::memory_order_relaxed) == self;
    }

    std::mutex m_mutex;
    std::condition_variable m_turn;
    std::atomic<std::thread::id> m_owner{};
    uint32_t m_depth = 0; // touched by the holder only
    // The holder's ticket is m_serving; a free lock has m_nextTicket == m_serving.
    uint64_t m_nextTicket = 0;
    uint64_t m_serving = 0;
    int m_waiting = 0;
};

// Holds a CriticalSection for one scope, so every exit path releases it.
class ScopedLock {
public:
    explicit ScopedLock(CriticalSection& section) : m_section(section) { m_section.Enter(); }
    ~ScopedLock() { m_section.Leave(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    CriticalSection& m_section;
};

} // namespace kp
