#include "line/LineServer.h"

#include "line/LineRequest.h"
#include "line/LineSocket.h"

#include <modbus.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace kp {

namespace {

// How long the thread waits for traffic before it looks at the clock and the stop flag.
constexpr int kWaitMs = 100;
// The shortest time between two turns of the thread: what a request may wait at most for its
// turn (PLCs poll every 10 ms or slower).
constexpr auto kMinTurn = std::chrono::milliseconds(2);
// Frames one client may have answered before the others get their turn.
constexpr int kFramesPerTurn = 8;

// The library adds 0x80 to the function code in a byte: for a code that has that bit set
// already (0x80..0xFF, which no request may carry) its exception would carry fc - 0x80, a
// malformed normal reply. Given the code without the bit, it answers fc | 0x80.
bool ReplyException(modbus_t* context, const uint8_t* frame, uint8_t code) {
    uint8_t basis[kLineHeaderLength + 1];
    std::memcpy(basis, frame, sizeof(basis));
    basis[kLineHeaderLength] &= 0x7F;
    return modbus_reply_exception(context, basis, code) >= 0;
}

bool IsLoopback(const std::string& host) {
    return host.rfind("127.", 0) == 0;
}

} // namespace

struct LineServer::Client {
    int socket = -1;
    uint32_t peer = 0;
    LineFrameBuffer buffer;
    std::chrono::steady_clock::time_point lastRequest;
    // Coil writes since coilWindow began, a second at most.
    std::chrono::steady_clock::time_point coilWindow;
    int coilWrites = 0;
};

struct LineServer::Impl {
    modbus_t* context = nullptr;
    int listenSocket = -1;
    // By pointer: a close moves pointers, not every later client's frame buffer.
    std::vector<std::unique_ptr<Client>> clients;
    // The coils always read 0: a write sets one only for the length of the reply.
    std::array<uint8_t, kLineCoilsWithUnits> coils{};
    modbus_mapping_t mapping{};
    int perPeer = kLineClientsPerPeer;

    ~Impl() {
        for (const auto& client : clients)
            line_socket::Close(client->socket);
        line_socket::Close(listenSocket);
        if (context != nullptr)
            modbus_free(context);
    }
};

LineServer::LineServer(LineRegisters& registers, LineServerOptions options,
                       std::function<void()> clearMarks, std::function<void()> completeUnits)
    : m_registers(registers), m_options(std::move(options)), m_clearMarks(std::move(clearMarks)),
      m_completeUnits(std::move(completeUnits)),
      m_coils(m_completeUnits ? kLineCoilsWithUnits : kLineCoilsWithoutUnits) {}

LineServer::~LineServer() {
    Stop();
}

bool LineServer::Start(std::string& error) {
    if (m_impl)
        return true;
    auto impl = std::make_unique<Impl>();
    impl->context = modbus_new_tcp(m_options.address.host.c_str(), m_options.address.port);
    if (impl->context == nullptr) {
        error = "Modbus server: cannot serve " + LineAddressText(m_options.address) + ": " +
                modbus_strerror(errno);
        return false;
    }
    impl->listenSocket = modbus_tcp_listen(impl->context, m_options.maxClients);
    if (impl->listenSocket < 0) {
        error = "Modbus server: cannot listen on " + LineAddressText(m_options.address) + ": " +
                line_socket::LastErrorText();
        return false;
    }
    // A connection reset between the wait and the accept must not block the thread in accept.
    line_socket::SetNonBlocking(impl->listenSocket);
    m_port = line_socket::BoundPort(impl->listenSocket);

    modbus_mapping_t& map = impl->mapping;
    map.nb_bits = m_coils;
    map.tab_bits = impl->coils.data();
    map.nb_registers = kLineRegisterCount;
    map.nb_input_registers = kLineRegisterCount;
    const int perPeer = m_options.maxClientsPerPeer.value_or(
        IsLoopback(m_options.address.host) ? m_options.maxClients : kLineClientsPerPeer);
    impl->perPeer = std::max(1, std::min(perPeer, m_options.maxClients));

    m_impl = std::move(impl);
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void LineServer::Stop() {
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    m_impl.reset();
    m_clientCount = 0;
}

LineServerCounts LineServer::Counts() const {
    LineServerCounts counts;
    counts.requests = m_requests.load();
    counts.exceptions = m_exceptions.load();
    counts.refusedClients = m_refused.load();
    counts.evictedClients = m_evicted.load();
    counts.busyWrites = m_busyWrites.load();
    counts.idleClosed = m_idleClosed.load();
    counts.brokenClosed = m_brokenClosed.load();
    counts.clients = m_clientCount.load();
    return counts;
}

bool LineServer::Answer(Impl& impl, Client& client, const uint8_t* frame, size_t length,
                        std::chrono::steady_clock::time_point now) {
    ++m_requests;
    modbus_set_socket(impl.context, client.socket);
    LineDecision decision = DecideLineRequest(frame + kLineHeaderLength, length - kLineHeaderLength,
                                              m_options.control, m_coils);
    if (decision.action == LineAction::WriteCoil) {
        // A clear or a completion costs the station's locks and the history's time: a client
        // that floods them is told to wait, and the rest of its requests go on being answered.
        if (now - client.coilWindow >= std::chrono::seconds(1)) {
            client.coilWindow = now;
            client.coilWrites = 0;
        }
        if (++client.coilWrites > m_options.coilWritesPerSecond) {
            ++m_busyWrites;
            decision.action = LineAction::Exception;
            decision.exception = kLineServerBusy;
        }
    }
    if (decision.action == LineAction::Exception) {
        ++m_exceptions;
        return ReplyException(impl.context, frame, decision.exception);
    }
    if (decision.action == LineAction::WriteCoil) {
        if ((decision.coilsOn & (1u << kLineCoilClearMarks)) != 0 && m_clearMarks)
            m_clearMarks();
        if ((decision.coilsOn & (1u << kLineCoilCompleteUnits)) != 0 && m_completeUnits)
            m_completeUnits();
    }
    // The whole read comes from one step's image. The library writes registers only for the
    // register writes, which never reach it.
    uint16_t* registers = const_cast<uint16_t*>(m_registers.Latest().data());
    impl.mapping.tab_registers = registers;
    impl.mapping.tab_input_registers = registers;
    const int rc = modbus_reply(impl.context, frame, static_cast<int>(length), &impl.mapping);
    impl.coils.fill(0);
    return rc >= 0;
}

bool LineServer::ServeFrames(Impl& impl, Client& client, int& frames,
                             std::chrono::steady_clock::time_point now) {
    const uint8_t* frame = nullptr;
    size_t length = 0;
    LineFrameStatus status = client.buffer.Next(frame, length);
    while (frames < kFramesPerTurn && status == LineFrameStatus::Complete) {
        ++frames;
        client.lastRequest = now;
        if (!Answer(impl, client, frame, length, now))
            return false;
        client.buffer.Consume(length);
        status = client.buffer.Next(frame, length);
    }
    if (status == LineFrameStatus::Broken) {
        ++m_brokenClosed;
        return false;
    }
    return true;
}

void LineServer::AcceptClients(Impl& impl, std::chrono::steady_clock::time_point now) {
    std::vector<std::unique_ptr<Client>>& clients = impl.clients;
    // The client of peer (or of any peer) idle longest.
    auto idleLongest = [&clients](const uint32_t* peer) {
        auto found = clients.end();
        for (auto it = clients.begin(); it != clients.end(); ++it)
            if ((peer == nullptr || (*it)->peer == *peer) &&
                (found == clients.end() || (*it)->lastRequest < (*found)->lastRequest))
                found = it;
        return found;
    };
    for (int accepted = 0; accepted < m_options.maxClients + 1; ++accepted) {
        int listenSocket = impl.listenSocket;
        const int socket = modbus_tcp_accept(impl.context, &listenSocket);
        if (socket < 0)
            break;
        auto client = std::make_unique<Client>();
        client->socket = socket;
        client->lastRequest = now;
        client->coilWindow = now;
        if (m_options.maxClients < 1 || !line_socket::PeerAddress(socket, client->peer) ||
            !line_socket::PrepareClient(socket)) {
            ++m_refused;
            line_socket::Close(socket);
            continue;
        }
        // A place for the newcomer: a peer over its share gives up its own client idle longest
        // (a PLC that reconnects replaces its stale connection), otherwise the one idle longest
        // of all does. Idle sockets then hold no place against a client that asks.
        int samePeer = 0;
        for (const auto& c : clients)
            samePeer += c->peer == client->peer ? 1 : 0;
        auto victim = clients.end();
        if (samePeer >= impl.perPeer)
            victim = idleLongest(&client->peer);
        else if (static_cast<int>(clients.size()) >= m_options.maxClients)
            victim = idleLongest(nullptr);
        if (victim != clients.end()) {
            ++m_evicted;
            line_socket::Close((*victim)->socket);
            clients.erase(victim);
        }
        clients.push_back(std::move(client));
    }
}

void LineServer::Run() {
    Impl& impl = *m_impl;
    std::vector<int> sockets;
    std::vector<uint8_t> readable;
    bool morePending = false;
    auto turnStart = std::chrono::steady_clock::now();
    while (!m_stop.load()) {
        // Requests that come within one turn are answered together: on a line PC every
        // wake-up of this thread costs more than the answers themselves.
        const auto turnEnd = turnStart + kMinTurn;
        if (!morePending && std::chrono::steady_clock::now() < turnEnd)
            std::this_thread::sleep_until(turnEnd);
        sockets.clear();
        sockets.push_back(impl.listenSocket);
        for (const auto& client : impl.clients)
            sockets.push_back(client->socket);
        // A client that used up its turn with frames still waiting is served again at once.
        if (!line_socket::WaitReadable(sockets, morePending ? 0 : kWaitMs, readable))
            continue;
        morePending = false;
        const auto now = std::chrono::steady_clock::now();
        turnStart = now;

        std::vector<size_t> closing;
        for (size_t i = 0; i < impl.clients.size(); ++i) {
            Client& client = *impl.clients[i];
            bool keep = true;
            int frames = 0;
            // Whole frames left from the last turn first, then what has arrived since.
            keep = ServeFrames(impl, client, frames, now);
            while (keep && readable[i + 1] != 0 && frames < kFramesPerTurn &&
                   client.buffer.SpaceSize() > 0) {
                const int n = line_socket::Receive(client.socket, client.buffer.Space(),
                                                   client.buffer.SpaceSize());
                if (n == 0 || n == -2) {
                    keep = false;
                    break;
                }
                if (n == -1)
                    break; // nothing more to read now
                const bool drained = static_cast<size_t>(n) < client.buffer.SpaceSize();
                client.buffer.Received(static_cast<size_t>(n));
                keep = ServeFrames(impl, client, frames, now);
                // Less than there was room for: the socket is empty, and asking again would
                // cost every request a second call; anything newer wakes the next wait.
                if (drained)
                    break;
            }
            const uint8_t* frame = nullptr;
            size_t frameLength = 0;
            if (keep && client.buffer.Next(frame, frameLength) == LineFrameStatus::Complete)
                morePending = true;
            // Idle: no whole request for the limit, whatever bytes trickle in meanwhile.
            if (keep && now - client.lastRequest >= m_options.idleLimit) {
                ++m_idleClosed;
                keep = false;
            }
            if (!keep)
                closing.push_back(i);
        }
        for (auto it = closing.rbegin(); it != closing.rend(); ++it) {
            line_socket::Close(impl.clients[*it]->socket);
            impl.clients.erase(impl.clients.begin() + static_cast<std::ptrdiff_t>(*it));
        }

        if (readable[0] != 0)
            AcceptClients(impl, now);
        m_clientCount = static_cast<int>(impl.clients.size());
    }
}

} // namespace kp
