#include "history/Recorder.h"

#include "common/Text.h"
#include "history/HistoryPlatform.h"
#include "history/SqliteStore.h"

#include <algorithm>
#include <cctype>
#include <span>
#include <thread>

namespace kp {

namespace {

constexpr int kPruneChunk = 2000;
constexpr size_t kHeldQueues = 4;
// What one transaction writes at most: about this many bytes of events (a few hundred of the
// largest, a couple of thousand of the usual ones). Small enough that a little space given
// back on a full disk takes some of them, large enough that a flush of many events does not
// pay a commit per handful.
constexpr size_t kWriteChunkBytes = 256 * 1024;

// What the event takes in the file, roughly: its texts and the row's fixed columns.
size_t StoredSize(const HistoryEvent& event) {
    return event.data.size() + event.verdict.size() + 64;
}
// Between a stop's attempts at a file that failed for another reason than a lock.
constexpr std::chrono::milliseconds kStopRetry{20};

// The caller picks timeMs, so a loss at an earlier stop keeps the time of that stop. Only such a
// loss carries "at"; a loss while running has the count alone.
HistoryEvent LostEvent(uint64_t count, int64_t timeMs, bool atStop) {
    HistoryEvent event;
    event.timeMs = timeMs;
    event.kind = EventKind::EventsLost;
    JsonObject data;
    data.Add("count", static_cast<int64_t>(count));
    if (atStop)
        data.Add("at", "stop");
    event.data = data.Str();
    return event;
}

// "a/b.sqlite" gives "a"; a bare "b.sqlite" and "/b.sqlite" both give an empty string, which
// TightenModes skips.
std::string FolderOf(const std::string& path) {
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

} // namespace

// The queue reads its capacity from m_config, not from the moved-from parameter, so m_config must
// stay declared before m_queue.
Recorder::Recorder(RecorderConfig config)
    : m_config(std::move(config)), m_queue(m_config.queueCapacity) {}

// The thread works on this object's members, so it has to be joined before they go. After an
// earlier Stop nothing is left to join.
Recorder::~Recorder() {
    Stop();
}

// A second call while the thread has not been joined does nothing. m_run is set before the thread
// exists, because Run reads it in its first round and would otherwise end after that round.
void Recorder::Start() {
    if (m_thread.joinable())
        return;
    m_run = true;
    m_thread = std::thread([this] { Run(); });
}

void Recorder::Stop() {
    // Set once, so the destructor's Stop after an explicit one does not lengthen the grace, and
    // set before m_run falls, so a thread that sees the stop also finds the deadline it computes
    // with.
    if (m_stopDeadline.load() == 0)
        m_stopDeadline =
            (std::chrono::steady_clock::now() + m_config.stopGrace).time_since_epoch().count();
    m_run = false;
    m_queue.Close();
    if (m_thread.joinable())
        m_thread.join();
}

bool Recorder::Record(HistoryEvent event) {
    // 0 means not stamped yet. The time is taken here and not at the write, so events held back by
    // a full disk keep the time they happened.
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

void Recorder::Tell(HistoryCode code, const std::string& detail) {
    if (m_config.onMessage)
        m_config.onMessage({code, detail});
}

// Asked by FinishAtStop between attempts and by the store's busy handler during a lock wait, so
// both give up at the same moment.
bool Recorder::PastStopDeadline() const {
    const auto deadline = m_stopDeadline.load();
    return deadline != 0 && std::chrono::steady_clock::now().time_since_epoch().count() >= deadline;
}

void Recorder::Trouble(HistoryCode code, const std::string& detail) {
    // "Recording resumes" is no longer true once the stop has begun.
    if (!m_troubleTold && m_run.load())
        Tell(code, detail);
    m_troubleTold = true;
    m_writing = false;
    m_state = State::Waiting;
    m_nextRetry = std::chrono::steady_clock::now() + m_config.retryInterval;
}

void Recorder::TightenModes() {
    for (const std::string& path : {FolderOf(m_config.path), m_config.path, m_config.path + "-wal",
                                    m_config.path + "-shm", LossNotePath(m_config.path)})
        if (!path.empty())
            KeepPrivate(path);
}

void Recorder::OpenStore(SqliteStore& store) {
    std::string error;
    StoreResult result = store.Open(m_config.path, true, error);
    if (result == StoreResult::Corrupt) {
        const std::string aside = MoveHistoryFileAside(m_config.path);
        if (aside.empty()) {
            m_lastError = error;
            return Trouble(HistoryCode::FileDamagedStuck,
                           "history: " + error + "; it cannot be moved aside, nothing is " +
                               "recorded while it stays");
        }
        Tell(HistoryCode::FileMovedAside,
             "history: " + error + "; moved aside to " + aside + ", a new file started");
        result = store.Open(m_config.path, false, error);
    }
    if (result == StoreResult::Refused) {
        m_lastError = error;
        return Trouble(HistoryCode::FileRefused,
                       "history: " + error + "; it is left as it is and nothing is recorded " +
                           "into it, the station runs on");
    }
    if (result != StoreResult::Ok) {
        m_lastError = error;
        return Trouble(result == StoreResult::Full ? HistoryCode::DiskFull
                                                   : HistoryCode::RecordingRetried,
                       "history: " + error + "; the station runs on, recording is tried again");
    }
    if (m_config.tightenExisting)
        TightenModes();
    // Made while there is space, so a stop on a disk that fills up later still keeps its count.
    if (!m_noteReserved) {
        std::string noteError;
        m_noteReserved = ReserveLossNote(m_config.path, m_config.station, noteError);
    }
    // A new file after a damaged one goes on with the numbers already handed out, so a plant
    // database that has them does not take new events for old ones.
    m_lastSeq = std::max(m_lastSeq.load(), store.LastSeq(m_config.station));
    m_state = State::Open;
}

bool Recorder::WritePending(SqliteStore& store) {
    const LostAtStop earlier = m_earlierLoss;
    if (m_pending.empty() && m_lost == 0 && earlier.count == 0)
        return true;
    // Each loss is recorded where it happened: the previous run's stop before this run's
    // events, a full queue's after the events that made it into the queue.
    if (earlier.count > 0)
        m_pending.insert(m_pending.begin(), LostEvent(earlier.count, earlier.stopMs, true));
    const uint64_t lost = m_lost;
    if (lost > 0) {
        m_pending.push_back(LostEvent(lost, UtcNowMs(), false));
        m_lost = 0;
    }
    // A chunk per transaction: on a disk that has room for part of what was held back, that
    // part is kept, and one transaction never needs more WAL than a chunk's worth.
    std::string error;
    StoreResult result = StoreResult::Ok;
    size_t written = 0;
    while (written < m_pending.size()) {
        size_t count = 0;
        for (size_t bytes = 0; written + count < m_pending.size() && bytes < kWriteChunkBytes;
             ++count)
            bytes += StoredSize(m_pending[written + count]);
        int64_t lastSeq = 0;
        result = store.Append(m_config.station, m_config.version, m_lastSeq,
                              std::span(m_pending).subspan(written, count), lastSeq, error);
        if (result != StoreResult::Ok)
            break;
        m_lastSeq = lastSeq;
        written += count;
    }
    const bool all = written == m_pending.size();
    const bool earlierWritten = earlier.count > 0 && written > 0;
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<ptrdiff_t>(written));
    if (earlierWritten) {
        m_earlierLoss = {};
        std::string noteError;
        if (!WriteLossNote(m_config.path, m_config.station, {}, noteError))
            Tell(HistoryCode::LossNoteNotCleared,
                 "history: " + noteError + "; the events lost at the last stop, recorded now, " +
                     "may be recorded once more at the next start");
    }
    if (all) {
        if (m_troubleTold)
            Tell(HistoryCode::RecordingAgain, "history: recording again to " + m_config.path);
        m_troubleTold = false;
        m_writing = true;
        return true;
    }
    m_lastError = error;
    // What is left goes back to how it was held: a loss not yet written is a count again.
    if (lost > 0 && !m_pending.empty()) {
        m_pending.pop_back();
        m_lost += lost;
    }
    if (earlier.count > 0 && !earlierWritten)
        m_pending.erase(m_pending.begin());
    if (result == StoreResult::Corrupt) {
        store.Close();
        const std::string aside = MoveHistoryFileAside(m_config.path);
        if (aside.empty()) {
            Trouble(HistoryCode::FileDamagedStuck,
                    "history: " + error + "; it cannot be moved aside, nothing is recorded " +
                        "while it stays");
            return false;
        }
        Tell(HistoryCode::FileMovedAside,
             "history: " + error + "; moved aside to " + aside + ", a new file started");
        m_state = State::Closed;
        return false;
    }
    if (result == StoreResult::Full) {
        // The failed write left the WAL as large as it got; handing that back lets the next
        // try, or the rest of the system, use it.
        std::string ignored;
        store.Checkpoint(ignored);
        Trouble(HistoryCode::DiskFull, "history: the disk is full (" + error +
                                           "); the station runs on, events are held back and " +
                                           "written when there is space");
    } else {
        Trouble(HistoryCode::RecordingRetried,
                "history: " + error + "; the station runs on, recording is tried again");
    }
    return false;
}

void Recorder::PruneSome(SqliteStore& store) {
    const auto now = std::chrono::steady_clock::now();
    if (m_state != State::Open || m_config.retentionDays <= 0 ||
        (!m_pruneBacklog && now < m_nextPrune))
        return;
    // The cast comes first because the product does not fit an int: 180 days are 15,552,000,000
    // ms.
    const int64_t before =
        UtcNowMs() - static_cast<int64_t>(m_config.retentionDays) * 24 * 3600 * 1000;
    int removed = 0;
    std::string error;
    // The result is not looked at: a failure leaves removed at 0, which ends the backlog and puts
    // the next try one pruneInterval away. With 4500 old rows the rounds remove 2000, 2000 and
    // 500, and only the last sets m_nextPrune.
    store.Prune(before, kPruneChunk, removed, error);
    // Old rows go a chunk per round, so the events that keep coming never wait long.
    m_pruneBacklog = removed == kPruneChunk;
    if (!m_pruneBacklog)
        m_nextPrune = now + m_config.pruneInterval;
}

void Recorder::FinishAtStop(SqliteStore& store) {
    // Only this run's events make a stop wait; a loss from before waits in its note. A file
    // that cannot even be opened is tried once: what keeps it shut (a newer program's file,
    // something else in its place) does not go away in seconds.
    bool openTried = false;
    while ((!m_pending.empty() || m_lost > 0) && !PastStopDeadline()) {
        if (!store.IsOpen()) {
            if (openTried)
                break;
            openTried = true;
            OpenStore(store);
            if (!store.IsOpen())
                break;
        }
        m_state = State::Open;
        if (WritePending(store))
            break;
        // A lock was waited for inside the write; anything else gets a short breath.
        const auto left = std::chrono::steady_clock::time_point(
                              std::chrono::steady_clock::duration(m_stopDeadline.load())) -
                          std::chrono::steady_clock::now();
        if (left > std::chrono::steady_clock::duration::zero())
            std::this_thread::sleep_for(
                std::min<std::chrono::steady_clock::duration>(left, kStopRetry));
    }
    m_lost += m_queue.TakeDropped();
    const uint64_t thisRun = m_lost + m_pending.size();
    if (thisRun == 0)
        return;
    const LostAtStop note{thisRun + m_earlierLoss.count, UtcNowMs()};
    std::string noteError;
    const bool kept = WriteLossNote(m_config.path, m_config.station, note, noteError);
    Tell(HistoryCode::EventsLostAtStop,
         "history: " +
         (m_lastError.empty() ? m_config.path + " could not be written" : m_lastError) +
         "; the last " + std::to_string(thisRun) + " event" + (thisRun == 1 ? "" : "s") +
         " of this run could not be recorded and " + (thisRun == 1 ? "is" : "are") + " lost" +
         (kept ? " (the next start records how many)"
               : "; their number could not be kept for the next start either (" + noteError + ")"));
}

void Recorder::Run() {
    SqliteStore store;
    // A lock held by another program is waited for as long as the stop allows, no longer.
    store.SetBusyWait(std::chrono::milliseconds(5000), [this] { return PastStopDeadline(); });
    m_earlierLoss = ReadLossNote(m_config.path, m_config.station);
    OpenStore(store);
    std::vector<HistoryEvent> taken;
    for (;;) {
        // Read once, before the take, so the round that sees the stop still takes, writes and
        // prunes before the loop ends.
        const bool running = m_run.load();
        const bool waitingForSpace = m_state == State::Waiting;
        // No waiting while old rows remain to be pruned or a stop is under way; after a failure
        // the slower retry pace applies.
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
            // With a capacity of 8192 and 33000 events pending, the oldest 232 go and are added to
            // m_lost.
            const size_t drop = m_pending.size() - kHeldQueues * m_queue.Capacity();
            m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<ptrdiff_t>(drop));
            m_lost += drop;
        }
        const auto now = std::chrono::steady_clock::now();
        if (m_state == State::Closed || (m_state == State::Waiting && now >= m_nextRetry)) {
            // Waiting has two causes: a file that would not open has to be opened again, while
            // after a failed write the connection is still there and only the write is repeated.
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
    FinishAtStop(store);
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

// A configured name is handed back as given, without a check; only the host name is tested here,
// and replaced when it fails.
std::string StationName(const std::string& configured) {
    if (!configured.empty())
        return configured;
    std::string host = HostName();
    return host.empty() || !CheckStationName(host).empty() ? "station" : host;
}

std::string CheckStationName(const std::string& name) {
    if (name.empty())
        return "the station name is empty";
    if (name.size() > kMaxStationName)
        return "the station name is longer than " + std::to_string(kMaxStationName) + " bytes";
    // Steps by whole UTF-8 sequences. A length of 0 must return, or the loop would stand still.
    // The messages show the name escaped, since they may reach the same terminals and logs the
    // rule protects.
    for (size_t i = 0; i < name.size();) {
        char32_t cp = 0;
        const size_t n = Utf8SequenceAt(name, i, cp);
        if (n == 0)
            return "the station name '" + EscapeForLine(name) + "' is not UTF-8 text";
        if (IsSteeringCharacter(cp))
            return "the station name '" + EscapeForLine(name) + "' holds a control character";
        i += n;
    }
    return {};
}

} // namespace kp
