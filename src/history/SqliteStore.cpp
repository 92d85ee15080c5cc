/*
 * Stores events in an SQLite file, numbered per station, and keeps the position each target has
 * been sent up to. Open has to succeed first: it vets the path, connects, and brings the schema up
 * to date; without a connection the other calls return an error or an empty answer. SQLite result
 * codes go through Fail and Classify, so a caller sees a full disk, a damaged file and a passing
 * failure as different results. Numbering draws on both the stored events and the forwarding
 * positions, which ties Append to SetForwardedSeq. When Open reports damage it has already closed
 * the connection, so MoveHistoryFileAside can rename the file and a new Open can start afresh.
 */
#include "history/SqliteStore.h"

#include "history/HistoryPlatform.h"
#include "history/HistorySchema.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

namespace kp {

namespace {

// A prepared statement finalised on every path out.
class Statement {
public:
    // A failed prepare leaves m_stmt null and the code in m_rc, so PrepareResult has to be looked
    // at before the statement is bound or stepped. Finalising a null statement does nothing.
    Statement(sqlite3* db, const char* sql) {
        m_rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr);
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    int PrepareResult() const { return m_rc; }
    sqlite3_stmt* operator*() const { return m_stmt; }

private:
    sqlite3_stmt* m_stmt = nullptr;
    int m_rc;
};

// A named object and not a literal: passed to BindText, a literal would become a temporary string,
// gone before sqlite3_step reads its bytes.
const std::string kEmptyData = "{}";

// The text must outlive the statement's next step.
int BindText(sqlite3_stmt* stmt, int index, const std::string& text) {
    return sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()),
                             SQLITE_STATIC);
}

} // namespace

SqliteStore::~SqliteStore() {
    Close();
}

void SqliteStore::Close() {
    // The _v2 form accepts statements that are not finalised yet. Open relies on this when
    // quick_check fails: it closes while that Statement still exists, and the connection is
    // released once the destructor has finalised it.
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

// The low byte of an extended code is its primary code: SQLITE_CORRUPT_VTAB is 267, and 267 & 0xFF
// gives 11, SQLITE_CORRUPT. A lock that outlasts the busy wait matches no case and ends as Failed.
StoreResult SqliteStore::Classify(int code) {
    switch (code & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
        return StoreResult::Ok;
    case SQLITE_FULL:
        return StoreResult::Full;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return StoreResult::Corrupt;
    default:
        break;
    }
    // A short write means no space was left for it.
    if (code == SQLITE_IOERR_WRITE || code == SQLITE_IOERR_SHMSIZE || code == SQLITE_IOERR_FSYNC)
        return StoreResult::Full;
    return StoreResult::Failed;
}

// Call it before Close or ROLLBACK: the message is read from the connection, which the one
// discards and the other may overwrite. Without a connection the general text for the code is
// used.
StoreResult SqliteStore::Fail(int code, const std::string& what, std::string& error) {
    error = what + ": " + (m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(code));
    return Classify(code);
}

// Both values are read each time a lock is met, so they can be changed while the file is open.
// giveUp runs inside a waiting SQLite call and must not use this store's connection.
void SqliteStore::SetBusyWait(std::chrono::milliseconds wait, std::function<bool()> giveUp) {
    m_busyWait = wait;
    m_giveUp = std::move(giveUp);
}

int SqliteStore::OnBusy(void* store, int count) {
    auto& self = *static_cast<SqliteStore*>(store);
    const auto now = std::chrono::steady_clock::now();
    // SQLite counts from 0 for each new wait, so the full m_busyWait applies to each lock met, not
    // to a whole transaction.
    if (count == 0)
        self.m_busySince = now;
    const auto left = self.m_busyWait - (now - self.m_busySince);
    // Returning 0 makes the waiting call fail with SQLITE_BUSY. With a wait of 12 ms the naps are
    // about 5, 5 and 2 ms, and then nothing is left.
    if (left <= std::chrono::milliseconds(0) || (self.m_giveUp && self.m_giveUp()))
        return 0;
    // Short naps: a lock let go is taken within a few ms, and giveUp is heard as soon.
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(5)));
    return 1;
}

StoreResult SqliteStore::Open(const std::string& path, bool check, std::string& error) {
    Close();
    m_path = path;
    // Comes before any folder or file is made, so a refused path is left as it was found.
    if (std::string refusal = CheckHistoryFile(path); !refusal.empty()) {
        error = std::move(refusal);
        return StoreResult::Refused;
    }
    std::error_code ec;
    const std::filesystem::path folder = PathOf(path).parent_path();
    // A bare file name has an empty parent and needs no folder.
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
        const std::u8string name = folder.u8string();
        if (!MakePrivateFolders(std::string(name.begin(), name.end()), error))
            return StoreResult::Failed;
    }
    // SQLite gives its -wal and -shm files the database file's mode.
    CreatePrivateFile(path);
    // NOMUTEX leaves the connection without a lock of its own: one store must not be used by two
    // threads at once.
    int rc =
        sqlite3_open_v2(path.c_str(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // SQLite usually hands back a connection even when opening fails. It supplies the error
    // message and still has to be closed.
    if (rc != SQLITE_OK) {
        const StoreResult result = Fail(rc, "cannot open " + path, error);
        Close();
        // An unreadable file is as good as a damaged one to the recorder.
        return result == StoreResult::Failed && std::filesystem::exists(PathOf(path), ec)
                   ? StoreResult::Corrupt
                   : result;
    }
    // Set before the first read, which can already meet another program's lock. SQLite keeps the
    // raw pointer, so the store must not change its address while the file is open.
    sqlite3_busy_handler(m_db, &SqliteStore::OnBusy, this);
    // Without extended codes a failed write would arrive as plain SQLITE_IOERR, and Classify could
    // not report it as Full.
    sqlite3_extended_result_codes(m_db, 1);

    auto exec = [&](const char* sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); };
    auto fail = [&](int code, const std::string& what) {
        const StoreResult result = Fail(code, what + " " + path, error);
        Close();
        return result;
    };
    // SQLite makes its journal and shared-memory files beside the file, at the first read: a
    // folder that takes no new file (read-only, another user's) fails that read, and the
    // trouble is writing there, not reading.
    const auto failedRead = [](int code) {
        const int primary = code & 0xFF;
        return primary == SQLITE_CANTOPEN || primary == SQLITE_READONLY || primary == SQLITE_PERM
                   ? "cannot write in the folder of"
                   : "cannot read";
    };
    // This is the first real read of the file, since sqlite3_open_v2 puts most of that work off.
    // Damage and folder trouble therefore tend to show here. A new file reads as version 0.
    const int version = ReadUserVersion();
    if (version < 0)
        return fail(m_lastCode, failedRead(m_lastCode));
    // Tested before journal_mode and the migrations, which would write into a file whose layout
    // this program does not know.
    if (version > history_schema::kSqliteVersion) {
        error = path + " was written by a newer program (history schema " +
                std::to_string(version) + ")";
        Close();
        return StoreResult::Refused;
    }
    if ((rc = exec("PRAGMA journal_mode=WAL")) != SQLITE_OK)
        return fail(rc, failedRead(rc));
    // With WAL, NORMAL loses at most the last transactions on a power cut, never the file.
    exec("PRAGMA synchronous=NORMAL");
    // The WAL is space the events take twice until a checkpoint: kept small, so on a nearly
    // full disk it cannot eat what the events themselves need, and cut back after each reset.
    exec(("PRAGMA wal_autocheckpoint=" + std::to_string(kWalCheckpointPages)).c_str());
    // This limit is in bytes, while the checkpoint setting above counts pages.
    exec(("PRAGMA journal_size_limit=" + std::to_string(kWalSizeLimit)).c_str());
    if (check) {
        Statement quick(m_db, "PRAGMA quick_check");
        if (quick.PrepareResult() != SQLITE_OK)
            return fail(quick.PrepareResult(), "cannot check");
        // One step is enough: a sound file gives the single row "ok", and otherwise the first row
        // already describes a problem.
        rc = sqlite3_step(*quick);
        if (rc != SQLITE_ROW)
            return fail(rc, "cannot check");
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(*quick, 0));
        if (!text || std::string(text) != "ok") {
            error = path + " is damaged: " + (text ? text : "?");
            Close();
            return StoreResult::Corrupt;
        }
    }

    // Step v takes the file from version v to v + 1. A file at 0 with a target of 2 runs entry 0,
    // is marked 1, then runs entry 1 and is marked 2. The mark is set in the same transaction as
    // the change, so an interrupted update resumes at the first step not completed. Entries
    // already released must keep their places in the array.
    for (int v = version; v < history_schema::kSqliteVersion; ++v) {
        if ((rc = exec("BEGIN IMMEDIATE")) != SQLITE_OK)
            return fail(rc, "cannot update");
        // The recorder and the forwarder may open a new file at once: the second one finds
        // the step done when it gets the write lock.
        if (ReadUserVersion() > v) {
            // Nothing was changed in this transaction, so the commit just gives the write lock
            // back.
            exec("COMMIT");
            continue;
        }
        rc = exec(history_schema::kSqliteMigrations[static_cast<size_t>(v)]);
        if (rc == SQLITE_OK)
            rc = exec(("PRAGMA user_version=" + std::to_string(v + 1)).c_str());
        if (rc == SQLITE_OK)
            rc = exec("COMMIT");
        if (rc != SQLITE_OK) {
            const StoreResult result = Fail(rc, "cannot update " + path, error);
            exec("ROLLBACK");
            Close();
            return result;
        }
    }
    return StoreResult::Ok;
}

// Besides returning the version it leaves SQLite's code in m_lastCode, from which Open words its
// error and picks the result.
int SqliteStore::ReadUserVersion() {
    Statement stmt(m_db, "PRAGMA user_version");
    m_lastCode = stmt.PrepareResult();
    if (m_lastCode != SQLITE_OK)
        return -1;
    m_lastCode = sqlite3_step(*stmt);
    return m_lastCode == SQLITE_ROW ? sqlite3_column_int(*stmt, 0) : -1;
}

// The batch is stored whole or not at all, and lastSeq is set only on success, so after a failure
// the caller can pass the same events again without making duplicates.
StoreResult SqliteStore::Append(const std::string& station, const std::string& version,
                                int64_t floorSeq, std::span<const HistoryEvent> events,
                                int64_t& lastSeq, std::string& error) {
    if (!m_db) {
        error = "history file not open";
        return StoreResult::Failed;
    }
    // IMMEDIATE takes the write lock at once, so waiting for another writer happens here. A plain
    // BEGIN would read first, and the later step up to writing could fail because the file had
    // changed in between.
    int rc = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return Fail(rc, "cannot write " + m_path, error);
    // Read under the write lock: another program writing into this file meanwhile has moved
    // the numbering on, and what it wrote is seen now.
    int64_t fileSeq = 0;
    if ((rc = ReadLastSeq(station, fileSeq)) != SQLITE_OK) {
        const StoreResult result = Fail(rc, "cannot write " + m_path, error);
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return result;
    }
    Statement insert(m_db, "INSERT INTO events (station, seq, time_ms, version, kind, page, "
                           "verdict, data) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    rc = insert.PrepareResult();
    // The higher of the two wins: with floorSeq 40, 42 in the file and three events, the numbers
    // are 43, 44 and 45. The floor keeps the numbering going when a new file has replaced a
    // damaged one and knows no numbers.
    int64_t seq = std::max(floorSeq, fileSeq) + 1;
    for (size_t i = 0; rc == SQLITE_OK && i < events.size(); ++i, ++seq) {
        const HistoryEvent& e = events[i];
        sqlite3_stmt* s = *insert;
        const std::string_view kind = EventKindName(e.kind);
        BindText(s, 1, station);
        sqlite3_bind_int64(s, 2, seq);
        sqlite3_bind_int64(s, 3, e.timeMs);
        BindText(s, 4, version);
        sqlite3_bind_text(s, 5, kind.data(), static_cast<int>(kind.size()), SQLITE_STATIC);
        // A negative page is stored as NULL, and ReadAfter turns NULL back into -1. An empty
        // verdict likewise becomes NULL and is read back as empty.
        if (e.page >= 0)
            sqlite3_bind_int(s, 6, e.page);
        else
            sqlite3_bind_null(s, 6);
        if (!e.verdict.empty())
            BindText(s, 7, e.verdict);
        else
            sqlite3_bind_null(s, 7);
        BindText(s, 8, e.data.empty() ? kEmptyData : e.data);
        rc = sqlite3_step(s);
        rc = rc == SQLITE_DONE ? SQLITE_OK : rc;
        // SQLite refuses new bindings on a statement that has been stepped and not reset. Clearing
        // them also drops the pointers into this event's strings, which were bound without a copy.
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    // Reached by a failed COMMIT too, which can leave the transaction open. For some errors SQLite
    // has already rolled back by itself; ROLLBACK then fails harmlessly and its result is ignored.
    if (rc != SQLITE_OK) {
        const StoreResult result = Fail(rc, "cannot write " + m_path, error);
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return result;
    }
    // seq is one past the last number used: 46 after storing 43 to 45, so 45 is reported. An empty
    // batch reports the highest number known so far.
    lastSeq = seq - 1;
    return StoreResult::Ok;
}

// TRUNCATE copies the WAL into the database and cuts it to zero length. It has to wait for other
// readers and writers through OnBusy, and if they stay too long the result is Failed with the
// events still intact in the WAL.
StoreResult SqliteStore::Checkpoint(std::string& error) {
    if (!m_db) {
        error = "history file not open";
        return StoreResult::Failed;
    }
    const int rc =
        sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return Fail(rc, "cannot checkpoint " + m_path, error);
    return StoreResult::Ok;
}

// An error looks the same as a station without events: both give 0. Append calls ReadLastSeq
// instead, because numbering from a mistaken 0 would reuse numbers.
int64_t SqliteStore::LastSeq(const std::string& station) {
    int64_t seq = 0;
    return ReadLastSeq(station, seq) == SQLITE_OK ? seq : 0;
}

// If every event up to 120 has been pruned but forward_state holds 120, seq is 120 and the next
// event gets 121. Each part is wrapped in coalesce because SQLite's max of several arguments is
// NULL as soon as one of them is.
int SqliteStore::ReadLastSeq(const std::string& station, int64_t& seq) {
    seq = 0;
    if (!m_db)
        return SQLITE_MISUSE;
    // The retention may have removed every event, and a plant may hold them: numbering goes on
    // past what was sent, or the next events would reuse numbers the plant already has.
    Statement stmt(m_db,
                   "SELECT max(coalesce((SELECT max(seq) FROM events WHERE station = ?1), 0), "
                   "coalesce((SELECT max(last_seq) FROM forward_state WHERE station IN "
                   "(?1, '')), 0))");
    if (stmt.PrepareResult() != SQLITE_OK)
        return stmt.PrepareResult();
    BindText(*stmt, 1, station);
    const int rc = sqlite3_step(*stmt);
    if (rc != SQLITE_ROW)
        return rc;
    seq = sqlite3_column_int64(*stmt, 0);
    return SQLITE_OK;
}

// Removes the oldest events first, of every station in the file, and at most maxRows a call, which
// keeps the write lock short. With 1200 old rows and maxRows 500, successive calls remove 500, 500
// and 200, so a full count means there may be more.
StoreResult SqliteStore::Prune(int64_t beforeMs, int maxRows, int& removed, std::string& error) {
    removed = 0;
    if (!m_db) {
        error = "history file not open";
        return StoreResult::Failed;
    }
    Statement stmt(m_db, "DELETE FROM events WHERE id IN "
                         "(SELECT id FROM events WHERE time_ms < ?1 ORDER BY time_ms LIMIT ?2)");
    if (stmt.PrepareResult() != SQLITE_OK)
        return Fail(stmt.PrepareResult(), "cannot prune " + m_path, error);
    sqlite3_bind_int64(*stmt, 1, beforeMs);
    sqlite3_bind_int(*stmt, 2, maxRows);
    const int rc = sqlite3_step(*stmt);
    if (rc != SQLITE_DONE)
        return Fail(rc, "cannot prune " + m_path, error);
    removed = sqlite3_changes(m_db);
    return StoreResult::Ok;
}

// afterSeq itself is excluded, so passing the last seq received continues without a gap or a
// repeat. After a failure out may hold the rows read before it.
StoreResult SqliteStore::ReadAfter(const std::string& station, int64_t afterSeq, int limit,
                                   std::vector<StoredEvent>& out, std::string& error) {
    out.clear();
    if (!m_db) {
        error = "history file not open";
        return StoreResult::Failed;
    }
    Statement stmt(m_db, "SELECT station, seq, time_ms, version, kind, page, verdict, data "
                         "FROM events WHERE station = ?1 AND seq > ?2 ORDER BY seq LIMIT ?3");
    if (stmt.PrepareResult() != SQLITE_OK)
        return Fail(stmt.PrepareResult(), "cannot read " + m_path, error);
    BindText(*stmt, 1, station);
    sqlite3_bind_int64(*stmt, 2, afterSeq);
    sqlite3_bind_int(*stmt, 3, limit);
    auto text = [&](int i) {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(*stmt, i));
        return std::string(t ? t : "");
    };
    int rc;
    while ((rc = sqlite3_step(*stmt)) == SQLITE_ROW) {
        StoredEvent e;
        e.station = text(0);
        e.seq = sqlite3_column_int64(*stmt, 1);
        e.timeMs = sqlite3_column_int64(*stmt, 2);
        e.version = text(3);
        e.kind = text(4);
        e.page = sqlite3_column_type(*stmt, 5) == SQLITE_NULL ? -1 : sqlite3_column_int(*stmt, 5);
        e.verdict = text(6);
        e.data = text(7);
        out.push_back(std::move(e));
    }
    if (rc != SQLITE_DONE)
        return Fail(rc, "cannot read " + m_path, error);
    return StoreResult::Ok;
}

// No value covers a missing row and a failed read alike.
std::optional<std::string> SqliteStore::StreamId() {
    if (!m_db)
        return std::nullopt;
    Statement stmt(m_db, "SELECT id FROM stream");
    if (stmt.PrepareResult() != SQLITE_OK || sqlite3_step(*stmt) != SQLITE_ROW)
        return std::nullopt;
    const auto* id = reinterpret_cast<const char*>(sqlite3_column_text(*stmt, 0));
    return id ? std::optional<std::string>(id) : std::nullopt;
}

// An unknown target and a failed read both give 0. Handed to ReadAfter, that starts from the
// oldest event still stored, so an error leads to repeats and not to skipped events.
int64_t SqliteStore::ForwardedSeq(const std::string& target, const std::string& station,
                                  const std::string& stream) {
    if (!m_db)
        return 0;
    Statement stmt(m_db, "SELECT last_seq FROM forward_state WHERE target = ?1 AND station = ?2 "
                         "AND stream = ?3");
    if (stmt.PrepareResult() != SQLITE_OK)
        return 0;
    BindText(*stmt, 1, target);
    BindText(*stmt, 2, station);
    BindText(*stmt, 3, stream);
    return sqlite3_step(*stmt) == SQLITE_ROW ? sqlite3_column_int64(*stmt, 0) : 0;
}

// The new position replaces the old one even when it is lower. ReadLastSeq counts these rows as
// well, so a position set too high also pushes up the numbers of later events.
StoreResult SqliteStore::SetForwardedSeq(const std::string& target, const std::string& station,
                                         const std::string& stream, int64_t seq,
                                         std::string& error) {
    if (!m_db) {
        error = "history file not open";
        return StoreResult::Failed;
    }
    Statement stmt(m_db, "INSERT INTO forward_state (target, station, stream, last_seq) "
                         "VALUES (?1, ?2, ?3, ?4) ON CONFLICT (target, station, stream) "
                         "DO UPDATE SET last_seq = excluded.last_seq");
    if (stmt.PrepareResult() != SQLITE_OK)
        return Fail(stmt.PrepareResult(), "cannot write " + m_path, error);
    BindText(*stmt, 1, target);
    BindText(*stmt, 2, station);
    BindText(*stmt, 3, stream);
    sqlite3_bind_int64(*stmt, 4, seq);
    const int rc = sqlite3_step(*stmt);
    if (rc != SQLITE_DONE)
        return Fail(rc, "cannot write " + m_path, error);
    return StoreResult::Ok;
}

// An empty answer means the path may be opened. Missing and zero-length files pass, as SQLite
// makes a new database of either. Links are followed, so it is the file behind a link that is
// judged.
std::string CheckHistoryFile(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(PathOf(path), ec);
    // Tested before ec, which may be set for a missing file too.
    if (status.type() == fs::file_type::not_found)
        return {};
    if (ec)
        return "cannot look at " + path + ": " + ec.message();
    if (status.type() == fs::file_type::directory)
        return path + " is a folder, not a history file";
    // Checked before anything opens it: opening a FIFO waits for a writer.
    if (status.type() != fs::file_type::regular)
        return path + " is not a regular file, so not a history file";
    const uintmax_t size = fs::file_size(PathOf(path), ec);
    if (!ec && size == 0)
        return {};
    static const char kSqliteHeader[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                           'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
    std::ifstream in(PathOf(path), std::ios::binary);
    char header[sizeof kSqliteHeader] = {};
    if (in)
        in.read(header, sizeof header);
    // Reaching the end early is not a read error: a 10-byte file gets past this test and is
    // refused below, because 10 bytes are fewer than the 16 of the header.
    if (!in && !in.eof())
        return "cannot read " + path + " to see whether it is a history file";
    if (in.gcount() != static_cast<std::streamsize>(sizeof header) ||
        std::memcmp(header, kSqliteHeader, sizeof header) != 0)
        return path + " is not an SQLite file, so not a history file";
    return {};
}

// Returns the new path, or empty when nothing was moved. Connections to the file should be closed
// first: where an open file can be renamed, they would go on writing to the one moved aside.
std::string MoveHistoryFileAside(const std::string& path) {
    // Keeps a file that is not SQLite from being renamed. A missing file passes here, but then the
    // rename fails and the answer is empty as well.
    if (!CheckHistoryFile(path).empty())
        return {};
    const std::tm utc = UtcTime(std::time(nullptr));
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    std::string target = path + ".damaged-" + std::string(stamp);
    std::error_code ec;
    // Renaming can replace an existing file, so a second move within the same second gets "-2"
    // after the stamp, the next one "-3".
    for (int n = 2; std::filesystem::exists(PathOf(target), ec); ++n)
        target = path + ".damaged-" + stamp + "-" + std::to_string(n);
    std::filesystem::rename(PathOf(path), PathOf(target), ec);
    if (ec)
        return {};
    // SQLite finds these files by the database's name plus the suffix. They follow the damaged
    // file because its WAL may hold events not yet copied into it, and because a new database at
    // the old path must not meet a foreign WAL.
    for (const char* suffix : {"-wal", "-shm"}) {
        std::error_code ignored;
        if (std::filesystem::exists(PathOf(path + suffix), ignored))
            std::filesystem::rename(PathOf(path + suffix), PathOf(target + suffix), ignored);
    }
    return target;
}

} // namespace kp
