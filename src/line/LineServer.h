#pragma once

#include "line/LineAddress.h"
#include "line/LineRegisters.h"
#include "line/LineRequest.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace kp {

struct LineServerOptions {
    LineAddress address;
    // Coil 0 may be written (clears the marks); without it every write is refused.
    bool control = false;
    int maxClients = 16;
    std::chrono::milliseconds idleLimit{60000};
};

// What the server has done so far, for the station's log and for tests.
struct LineServerCounts {
    uint64_t requests = 0;
    uint64_t exceptions = 0;
    uint64_t refusedClients = 0; // over the client limit
    uint64_t idleClosed = 0;
    uint64_t brokenClosed = 0; // a frame no Modbus TCP peer sends
    int clients = 0;
};

// The station's live state over Modbus TCP for the line's PLC and SCADA: one thread of its
// own answers every client from the newest image the station published. A client can cost
// the station nothing but that thread's time, and each client no more than its share of it.
class LineServer {
public:
    // clearMarks runs on the server's thread when a client writes 1 to coil 0 (control only).
    LineServer(LineRegisters& registers, LineServerOptions options,
               std::function<void()> clearMarks);
    ~LineServer();
    LineServer(const LineServer&) = delete;
    LineServer& operator=(const LineServer&) = delete;

    // Listens and starts the thread; false, with the reason, when the address cannot be bound.
    bool Start(std::string& error);
    void Stop();
    // The port listened on: the one asked for, or the free one port 0 found.
    uint16_t Port() const { return m_port; }
    LineServerCounts Counts() const;

private:
    struct Impl;
    void Run();
    // One whole frame from a client; false when the answer could not be sent.
    bool Answer(Impl& impl, int socket, const uint8_t* frame, size_t length);
    // The whole frames in a client's buffer, up to its turn's share; false: close it.
    bool ServeFrames(Impl& impl, int socket, LineFrameBuffer& buffer, int& frames,
                     std::chrono::steady_clock::time_point& lastRequest,
                     std::chrono::steady_clock::time_point now);

    LineRegisters& m_registers;
    LineServerOptions m_options;
    std::function<void()> m_clearMarks;
    std::unique_ptr<Impl> m_impl;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;

    std::atomic<uint64_t> m_requests{0};
    std::atomic<uint64_t> m_exceptions{0};
    std::atomic<uint64_t> m_refused{0};
    std::atomic<uint64_t> m_idleClosed{0};
    std::atomic<uint64_t> m_brokenClosed{0};
    std::atomic<int> m_clientCount{0};
};

} // namespace kp
