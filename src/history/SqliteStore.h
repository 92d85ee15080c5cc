#pragma once

#include "history/HistoryEvent.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct sqlite3;

namespace kp {

// An event as the file holds it.
struct StoredEvent {
    std::string station;
    int64_t seq = 0;
    int64_t timeMs = 0;
    std::string version;
    std::string kind;
    int page = -1;       // -1: NULL
    std::string verdict; // empty: NULL
    std::string data;
};

enum class StoreResult {
    Ok,
    Full,    // the disk (or the file system's quota) is full
    Corrupt, // not a database, or a damaged one
    Refused, // not ours to write: a newer program's file, something else under the name
    Failed,  // anything else: cannot open, I/O error, ...
};

// The WAL is checkpointed once it holds this many pages (256 KiB at SQLite's 4 KiB pages)...
constexpr int kWalCheckpointPages = 64;
// ... and cut back to this size whenever a checkpoint lets it start again from the beginning.
constexpr int64_t kWalSizeLimit = 256 * 1024;

// One connection to a station's history file (WAL mode, schema migrated on open). Used by one
// thread at a time; the recorder and the forwarder each have their own.
class SqliteStore {
public:
    SqliteStore() = default;
    ~SqliteStore();
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    // Opens (creating it and its folder when missing, for the user alone) and brings the
    // schema up to date. A path that is not a history file (see CheckHistoryFile) is Failed,
    // never Corrupt: only what is an SQLite file is ever moved aside.
    // check: run SQLite's quick integrity check, so damage shows now rather than mid-run.
    StoreResult Open(const std::string& path, bool check, std::string& error);
    // How long a statement waits for another connection's lock (5 s unless set); giveUp, asked
    // while it waits, ends the wait early. Takes effect at the next Open.
    void SetBusyWait(std::chrono::milliseconds wait, std::function<bool()> giveUp);
    void Close();
    bool IsOpen() const { return m_db != nullptr; }
    const std::string& Path() const { return m_path; }

    // Stores events in one transaction, all or none, numbered on from the highest seq the
    // file holds for station or floorSeq, whichever is higher. The number is taken under the
    // transaction's write lock, so programs recording into one file at once never take each
    // other's numbers. lastSeq: the seq the last event got.
    StoreResult Append(const std::string& station, const std::string& version, int64_t floorSeq,
                       std::span<const HistoryEvent> events, int64_t& lastSeq, std::string& error);
    // Moves what the WAL holds into the file and cuts the WAL to nothing, giving back the space
    // a write that failed on a full disk made it take.
    StoreResult Checkpoint(std::string& error);
    // Highest seq stored for station or sent from this file, 0 when none.
    int64_t LastSeq(const std::string& station);
    // Removes at most maxRows events older than beforeMs; removed tells how many went.
    StoreResult Prune(int64_t beforeMs, int maxRows, int& removed, std::string& error);

    // Up to limit events of station with seq > afterSeq, in seq order.
    StoreResult ReadAfter(const std::string& station, int64_t afterSeq, int limit,
                          std::vector<StoredEvent>& out, std::string& error);
    // The numbering this file's events belong to: drawn when the file was made, "" for a file
    // from before streams; nullopt when it cannot be read. A plant keys its events on it with
    // station and seq.
    std::optional<std::string> StreamId();
    // How far station's events of stream have been sent to target (0: nothing yet), and
    // moving it on.
    int64_t ForwardedSeq(const std::string& target, const std::string& station,
                         const std::string& stream);
    StoreResult SetForwardedSeq(const std::string& target, const std::string& station,
                                const std::string& stream, int64_t seq, std::string& error);

    sqlite3* Handle() { return m_db; }
    // Maps an SQLite result code to what the callers act on.
    static StoreResult Classify(int code);

private:
    StoreResult Fail(int code, const std::string& what, std::string& error);
    static int OnBusy(void* store, int count);
    // SQLite's result code; seq as LastSeq gives it when SQLITE_OK.
    int ReadLastSeq(const std::string& station, int64_t& seq);
    // -1 when it cannot be read (m_lastCode says why).
    int ReadUserVersion();

    sqlite3* m_db = nullptr;
    std::string m_path;
    int m_lastCode = 0;
    std::chrono::milliseconds m_busyWait{5000};
    std::function<bool()> m_giveUp;
    std::chrono::steady_clock::time_point m_busySince{};
};

// Empty when path can be a history file: none there yet, an empty file, or a file that begins
// with SQLite's header. Else why not (a folder, a device, another kind of file, unreadable),
// naming the path.
std::string CheckHistoryFile(const std::string& path);

// Renames a damaged history file (and its -wal and -shm files) to
// PATH.damaged-YYYYMMDDTHHMMSSZ; returns the new name, empty when it could not be moved or
// what is there is not an SQLite file (CheckHistoryFile), which is left alone.
std::string MoveHistoryFileAside(const std::string& path);

} // namespace kp
