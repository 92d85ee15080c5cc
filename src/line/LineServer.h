#pragma once

#include "line/LineAddress.h"
#include "line/LineRegisters.h"
#include "line/LineRequest.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace kp {

struct LineServerOptions {
    LineAddress address;
    // Coil 0 may be written (clears the marks); without it every write is refused.
    bool control = false;
    // When every place is taken, a newcomer takes the place of the client idle longest.
    int maxClients = 16;
    // Places one peer address may hold; a newcomer beyond takes the place of that peer's own
    // client idle longest. Unset: kLineClientsPerPeer, or maxClients when the server listens on
    // the loopback only (every client is then this PC, one address).
    std::optional<int> maxClientsPerPeer;
    std::chrono::milliseconds idleLimit{60000};
    // Coil writes one client may make within a second; the next ones answer 06 (busy).
    int coilWritesPerSecond = 10;
};

// A PLC and a SCADA open one or two connections each: four leave room for several devices
// however one of them misbehaves, and for a device that reconnects before its old
// connections are closed.
constexpr int kLineClientsPerPeer = 4;

// What the server has done so far, for the station's log and for tests.
struct LineServerCounts {
    uint64_t requests = 0;
    uint64_t exceptions = 0;
    uint64_t refusedClients = 0; // a connection that could not be set up
    uint64_t evictedClients = 0; // closed to give a newcomer its place
    uint64_t idleClosed = 0;
    uint64_t brokenClosed = 0; // a frame no Modbus TCP peer sends
    uint64_t busyWrites = 0;   // coil writes over a client's limit
    int clients = 0;
};

// The station's live state over Modbus TCP for the line's PLC and SCADA: one thread of its
// own answers every client from the newest image the station published. A client can cost
// the station nothing but that thread's time, and each client no more than its share of it.
class LineServer {
public:
    // clearMarks runs on the server's thread when a client writes 1 to coil 0 (control only).
    // completeUnits likewise for coil 1, which completes every open unit record; empty: not
    // unit mode, and coil 1 is an address the server does not have.
    LineServer(LineRegisters& registers, LineServerOptions options,
               std::function<void()> clearMarks, std::function<void()> completeUnits = {});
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
    struct Client;
    void Run();
    // One whole frame from a client; false when the answer could not be sent.
    bool Answer(Impl& impl, Client& client, const uint8_t* frame, size_t length,
                std::chrono::steady_clock::time_point now);
    // The whole frames in a client's buffer, up to its turn's share; false: close it.
    bool ServeFrames(Impl& impl, Client& client, int& frames,
                     std::chrono::steady_clock::time_point now);
    // The connections waiting on the listening socket, each given a place.
    void AcceptClients(Impl& impl, std::chrono::steady_clock::time_point now);

    LineRegisters& m_registers;
    LineServerOptions m_options;
    std::function<void()> m_clearMarks;
    std::function<void()> m_completeUnits;
    int m_coils = kLineCoilsWithoutUnits;
    std::unique_ptr<Impl> m_impl;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;

    std::atomic<uint64_t> m_requests{0};
    std::atomic<uint64_t> m_exceptions{0};
    std::atomic<uint64_t> m_refused{0};
    std::atomic<uint64_t> m_evicted{0};
    std::atomic<uint64_t> m_busyWrites{0};
    std::atomic<uint64_t> m_idleClosed{0};
    std::atomic<uint64_t> m_brokenClosed{0};
    std::atomic<int> m_clientCount{0};
};

} // namespace kp
