#include "history/Recorder.h"

#include "history/HistoryPlatform.h"
#include "history/SqliteStore.h"

#include <algorithm>
#include <cctype>

namespace kp {

namespace {

constexpr int kPruneChunk = 2000;
constexpr size_t kHeldQueues = 4;

} // namespace

Recorder::Recorder(RecorderConfig config)
    : m_config(std::move(config)), m_queue(m_config.queueCapacity) {}

Recorder::~Recorder() {
    Stop();
}

void Recorder::Start() {
    if (m_thread.joinable())
        return;
    m_run = true;
    m_thread = std::thread([this] { Run(); });
}

void Recorder::Stop() {
    m_run = false;
    m_queue.Close();
    if (m_thread.joinable())
        m_thread.join();
}

bool Recorder::Record(HistoryEvent event) {
    if (event.timeMs == 0)
        event.timeMs = UtcNowMs();
    return m_queue.Push(std::move(event));
}

bool Recorder::Record(EventKind kind, int page, std::string data, std::string verdict) {
    HistoryEvent event;
    event.timeMs = UtcNowMs();
    event.kind = kind;
    event.page = page;
    event.data = std::move(data);
    event.verdict = std::move(verdict);
    return m_queue.Push(std::move(event));
}

void Recorder::Tell(const std::string& message) {
    if (m_config.onMessage)
        m_config.onMessage(message);
}

void Recorder::Trouble(const std::string& message) {
    if (!m_troubleTold)
        Tell(message);
    m_troubleTold = true;
    m_writing = false;
    m_state = State::Waiting;
    m_nextRetry = std::chrono::steady_clock::now() + m_config.retryInterval;
}

void Recorder::OpenStore(SqliteStore& store) {
    std::string error;
    StoreResult result = store.Open(m_config.path, true, error);
    if (result == StoreResult::Corrupt) {
        const std::string aside = MoveHistoryFileAside(m_config.path);
        if (aside.empty())
            return Trouble("history: " + error + "; it cannot be moved aside, recording waits");
        Tell("history: " + error + "; moved aside to " + aside + ", a new file started");
        result = store.Open(m_config.path, false, error);
    }
    if (result != StoreResult::Ok)
        return Trouble("history: " + error + "; the station runs on, recording resumes when " +
                       "the file can be written");
    // A new file after a damaged one goes on with the numbers already handed out, so a plant
    // database that has them does not take new events for old ones.
    m_lastSeq = std::max(m_lastSeq.load(), store.LastSeq(m_config.station));
    m_state = State::Open;
}

void Recorder::WritePending(SqliteStore& store) {
    if (m_pending.empty() && m_lost == 0)
        return;
    // The loss is recorded where it happened: after the events that made it into the queue.
    const uint64_t lost = m_lost;
    if (lost > 0) {
        HistoryEvent event;
        event.timeMs = UtcNowMs();
        event.kind = EventKind::EventsLost;
        event.data = JsonObject().Add("count", static_cast<int64_t>(lost)).Str();
        m_pending.push_back(std::move(event));
        m_lost = 0;
    }
    std::string error;
    const StoreResult result =
        store.Append(m_config.station, m_config.version, m_lastSeq + 1, m_pending, error);
    if (result == StoreResult::Ok) {
        m_lastSeq += static_cast<int64_t>(m_pending.size());
        m_pending.clear();
        if (m_troubleTold)
            Tell("history: recording again to " + m_config.path);
        m_troubleTold = false;
        m_writing = true;
        return;
    }
    if (lost > 0) {
        m_pending.pop_back();
        m_lost += lost;
    }
    if (result == StoreResult::Corrupt) {
        store.Close();
        const std::string aside = MoveHistoryFileAside(m_config.path);
        Tell("history: " + error + "; moved aside to " + (aside.empty() ? "(failed)" : aside) +
             ", a new file started");
        m_state = State::Closed;
        return;
    }
    Trouble(result == StoreResult::Full
                ? "history: the disk is full (" + error +
                      "); the station runs on, recording resumes when there is space"
                : "history: " + error + "; the station runs on, recording resumes when the " +
                      "file can be written");
}

void Recorder::PruneSome(SqliteStore& store) {
    const auto now = std::chrono::steady_clock::now();
    if (m_state != State::Open || m_config.retentionDays <= 0 ||
        (!m_pruneBacklog && now < m_nextPrune))
        return;
    const int64_t before =
        UtcNowMs() - static_cast<int64_t>(m_config.retentionDays) * 24 * 3600 * 1000;
    int removed = 0;
    std::string error;
    store.Prune(before, kPruneChunk, removed, error);
    // Old rows go a chunk per round, so the events that keep coming never wait long.
    m_pruneBacklog = removed == kPruneChunk;
    if (!m_pruneBacklog)
        m_nextPrune = now + m_config.pruneInterval;
}

void Recorder::Run() {
    SqliteStore store;
    OpenStore(store);
    std::vector<HistoryEvent> taken;
    for (;;) {
        const bool running = m_run.load();
        const bool waitingForSpace = m_state == State::Waiting;
        const auto wait = m_pruneBacklog || !running ? std::chrono::milliseconds(0)
                          : waitingForSpace          ? m_config.retryInterval
                                                     : m_config.flushInterval;
        m_queue.TakeAll(taken, wait);
        m_lost += m_queue.TakeDropped();
        for (HistoryEvent& e : taken)
            m_pending.push_back(std::move(e));
        taken.clear();
        // While nothing can be written, hold back at most a few queues' worth: the oldest go.
        if (m_pending.size() > kHeldQueues * m_queue.Capacity()) {
            const size_t drop = m_pending.size() - kHeldQueues * m_queue.Capacity();
            m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<ptrdiff_t>(drop));
            m_lost += drop;
        }
        const auto now = std::chrono::steady_clock::now();
        if (m_state == State::Closed || (m_state == State::Waiting && now >= m_nextRetry)) {
            if (!store.IsOpen())
                OpenStore(store);
            else
                m_state = State::Open; // try the write again
        }
        if (m_state == State::Open)
            WritePending(store);
        PruneSome(store);
        if (!running)
            break;
    }
}

std::string DefaultHistoryPath(const std::string& station) {
    const std::string folder = DefaultHistoryFolder();
    if (folder.empty())
        return {};
    std::string name;
    for (const char c : station)
        name += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.')
                    ? c
                    : '_';
    return folder + "/" + name + ".sqlite";
}

std::string StationName(const std::string& configured) {
    if (!configured.empty())
        return configured;
    std::string host = HostName();
    return host.empty() ? "station" : host;
}

} // namespace kp
