#pragma once

#include "history/PlantForwarder.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace kp {

// Sends the events of the station's SQLite file to a plant's PostgreSQL in batches, in seq
// order, on a thread of its own, under the file's stream id. Each batch is one statement that
// skips rows the server already has, and only after it went through does the file's position
// for (plant, station, stream) move on: a server that goes away, a statement cut off at its
// time-out or at the stop, or a station killed mid-batch sends the batch again, and no event
// arrives twice or goes missing. It never changes the plant's schema (plant-setup does), so a
// station's role needs only to read and insert.
class PgForwarder : public PlantForwarder {
public:
    explicit PgForwarder(ForwarderConfig config);
    ~PgForwarder() override;
    PgForwarder(const PgForwarder&) = delete;
    PgForwarder& operator=(const PgForwarder&) = delete;

    void Start();
    void Stop() override;
    void StopGraceFrom(std::chrono::steady_clock::time_point graceFrom) override;

    int64_t ForwardedSeq() const override { return m_forwarded.load(); }
    bool Connected() const { return m_connected.load(); }

private:
    using Clock = std::chrono::steady_clock;
    void Run();
    // Sleeps for duration or until Stop.
    void Pause(std::chrono::milliseconds duration);
    // True once Stop was called and its grace has passed: every wait gives up then.
    bool StopDue() const;

    ForwarderConfig m_config;
    std::thread m_thread;
    std::atomic<bool> m_run{false};
    std::atomic<Clock::rep> m_stopDeadline{0}; // Clock ticks, set before m_run turns false
    std::atomic<int64_t> m_forwarded{0};
    std::atomic<bool> m_connected{false};
    std::mutex m_waitMutex;
    std::condition_variable m_waitCv;
};

} // namespace kp
