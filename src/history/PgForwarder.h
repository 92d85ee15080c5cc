#pragma once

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

struct ForwarderConfig {
    std::string sqlitePath; // the station's file the recorder writes
    // libpq connection string or postgresql:// address. Passwords come from libpq's own
    // places (~/.pgpass, PGPASSFILE, a service file), never from here.
    std::string conninfo;
    std::string station;
    int batchSize = 500;
    std::chrono::milliseconds pollInterval{250};
    std::chrono::milliseconds retryInterval{1000}; // doubles up to maxRetryInterval
    std::chrono::milliseconds maxRetryInterval{30000};
    // Longest a stop waits to send what is left.
    std::chrono::milliseconds stopGrace{3000};
    std::function<void(const std::string&)> onMessage;
};

// The link from the station's file to a plant database, as the programs hold it.
class PlantForwarder {
public:
    virtual ~PlantForwarder() = default;
    // Sends what it can within the stop grace, then ends its thread.
    virtual void Stop() = 0;
    // Highest seq the plant database is known to have.
    virtual int64_t ForwardedSeq() const = 0;
};

// Starts forwarding; nullptr with error when the address is refused or this build has no
// PostgreSQL support.
std::unique_ptr<PlantForwarder> StartPlantForwarder(ForwarderConfig config, std::string& error);

// Sends the events of the station's SQLite file to a plant's PostgreSQL in batches, in seq
// order, on a thread of its own. Each batch is one statement that skips rows the server
// already has, and only after it went through does the file's forward_state move on: a
// server that goes away, or a station killed mid-batch, sends the batch again and no event
// arrives twice or goes missing.
class PgForwarder : public PlantForwarder {
public:
    explicit PgForwarder(ForwarderConfig config);
    ~PgForwarder() override;
    PgForwarder(const PgForwarder&) = delete;
    PgForwarder& operator=(const PgForwarder&) = delete;

    void Start();
    void Stop() override;

    int64_t ForwardedSeq() const override { return m_forwarded.load(); }
    bool Connected() const { return m_connected.load(); }

private:
    void Run();
    // Sleeps for duration or until Stop.
    void Pause(std::chrono::milliseconds duration);

    ForwarderConfig m_config;
    std::thread m_thread;
    std::atomic<bool> m_run{false};
    std::atomic<int64_t> m_forwarded{0};
    std::atomic<bool> m_connected{false};
    std::mutex m_waitMutex;
    std::condition_variable m_waitCv;
};

// An error text when conninfo carries a password, cannot be parsed or this build cannot
// forward, else empty.
std::string CheckPostgresAddress(const std::string& conninfo);
// true for the postgresql:// and postgres:// addresses --history takes as a plant database.
inline bool IsPostgresAddress(const std::string& text) {
    return text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0;
}

} // namespace kp
