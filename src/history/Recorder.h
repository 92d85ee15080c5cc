#pragma once

#include "history/EventQueue.h"
#include "history/EventSink.h"
#include "history/HistoryEvent.h"
#include "history/HistoryMessage.h"
#include "history/LossNote.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kp {

struct RecorderConfig {
    std::string path;    // the station's SQLite file
    std::string station; // station name stored with every event
    std::string version; // program version stored with every event
    int retentionDays = 180;
    size_t queueCapacity = 8192;
    // Told on the recorder's thread when recording stops or resumes (full disk, damaged file).
    HistoryMessageSink onMessage;
    std::chrono::milliseconds flushInterval{200};
    std::chrono::milliseconds retryInterval{1000};
    std::chrono::minutes pruneInterval{60};
    // Longest a stop waits for the file (held by another program, say). What it still cannot
    // write is counted in the file's loss note and recorded as events_lost at the next start.
    std::chrono::milliseconds stopGrace{3000};
    // The file is in the program's own folder: the folder and the files found there are
    // narrowed to the user too, not only those made now.
    bool tightenExisting = false;
};

// Takes events from any thread without waiting and stores them in the station's SQLite file
// on a thread of its own, numbering them per station. A full disk holds the events back (as
// many as a queue holds, the rest are counted as lost) until there is space again; a damaged
// SQLite file is moved aside and a new one started, the numbering going on; what is not an
// SQLite file is never touched. A stop that cannot write within its grace counts what it
// loses, and the next start records the count.
class Recorder : public EventSink {
public:
    explicit Recorder(RecorderConfig config);
    ~Recorder() override;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    void Start();
    // Stores what is queued, waiting at most the stop grace for the file, then ends the thread.
    // Events recorded later are dropped.
    void Stop();

    // Any thread; never waits for the disk. false when the event was dropped (queue full).
    bool Record(HistoryEvent event) override;
    bool Record(EventKind kind, int page, std::string data, std::string verdict = {});

    const RecorderConfig& Config() const { return m_config; }
    // Highest sequence number stored so far.
    int64_t LastSeq() const { return m_lastSeq.load(); }
    // true while the last write went through.
    bool Writing() const { return m_writing.load(); }

private:
    enum class State { Closed, Open, Waiting };

    void Run();
    void OpenStore(class SqliteStore& store);
    // true when everything pending went into the file.
    bool WritePending(class SqliteStore& store);
    void PruneSome(class SqliteStore& store);
    // After the last take from the closed queue: writes what is left within the grace, and
    // notes what it cannot.
    void FinishAtStop(class SqliteStore& store);
    bool PastStopDeadline() const;
    void Tell(HistoryCode code, const std::string& detail);
    // Recording stopped: tells it once (not while stopping, where the loss is told instead)
    // and waits for the retry time.
    void Trouble(HistoryCode code, const std::string& detail);
    void TightenModes();

    RecorderConfig m_config;
    EventQueue m_queue;
    std::thread m_thread;
    std::atomic<bool> m_run{false};
    std::atomic<int64_t> m_lastSeq{0};
    std::atomic<bool> m_writing{false};
    // steady_clock ticks at which a stop gives up on the file; 0 while running.
    std::atomic<std::chrono::steady_clock::rep> m_stopDeadline{0};

    // The recorder thread's own state.
    std::vector<HistoryEvent> m_pending;
    uint64_t m_lost = 0; // dropped and not yet recorded as such
    State m_state = State::Closed;
    std::chrono::steady_clock::time_point m_nextRetry{};
    std::chrono::steady_clock::time_point m_nextPrune{};
    bool m_pruneBacklog = false;
    bool m_troubleTold = false;
    bool m_noteReserved = false; // the loss note has its room
    std::string m_lastError;     // why the file could not be opened or written
    LostAtStop m_earlierLoss;    // from the loss note, not yet recorded
};

// Where the station's own history goes when --history names no file: the user's data
// folder, one file per station name. Empty when there is no data folder.
std::string DefaultHistoryPath(const std::string& station);
// The station name: configured, else the host name (when it passes CheckStationName), else
// "station".
std::string StationName(const std::string& configured);
// Why name cannot be a station's name, empty when it can: it goes into every event and to the
// plant, whose database takes only UTF-8 text, and is shown on terminals and in logs. So: UTF-8,
// no control or reordering characters (IsSteeringCharacter), at most kMaxStationName bytes.
std::string CheckStationName(const std::string& name);
constexpr size_t kMaxStationName = 255;

} // namespace kp
