#include "history/PgForwarder.h"

#include "history/HistorySchema.h"
#include "history/PgSession.h"
#include "history/SqliteStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace kp {

namespace {

using std::chrono::milliseconds;

// The server ends a statement after statementTimeout; the forwarder gives up on the answer a
// little later, should the server not even say so.
constexpr milliseconds kStatementTimeout{20000};
constexpr milliseconds kLockTimeout{10000};
constexpr milliseconds kAnswerTimeout = kStatementTimeout + milliseconds(5000);
// How long a read or the position's write waits for a busy file while not stopping.
constexpr int kFileBusyMs = 5000;

// Why sending does not go on: each is told once a spell of trouble, not once a retry.
enum class Trouble : unsigned { File = 1, Stream = 2, Unreachable = 4, NoTable = 8, Refused = 16 };

HistoryCode CodeOf(Trouble kind) {
    switch (kind) {
    case Trouble::File:
    case Trouble::Stream:
        return HistoryCode::PlantFileUnreadable;
    case Trouble::Unreachable:
        return HistoryCode::PlantUnreachable;
    case Trouble::NoTable:
    case Trouble::Refused:
        break;
    }
    return HistoryCode::PlantRefused;
}

// The server's codes for a missing table, a table without the stream column and a key without
// it: all mean plant-setup has not been run since this version.
bool MeansNoTable(const std::string& sqlState) {
    return sqlState == "42P01" || sqlState == "42703" || sqlState == "42P10";
}

// Where this station's events go: the server's own account of the connection, so two
// addresses of one database share a position and no password is ever part of it.
std::string TargetName(PGconn* conn) {
    const char* host = PQhost(conn);
    return std::string(PQuser(conn)) + "@" + (host ? host : "") + ":" + PQport(conn) + "/" +
           PQdb(conn);
}

// What the owner does about a refusal the server gave a reason for.
std::string Hint(const std::string& sqlState) {
    return sqlState == "42501" ? " (the station's role needs the grants plant-setup prints)" : "";
}

std::string KeptText() {
    return "events are kept in the station's file and sent when it is back";
}

// Sends events of one file's stream as one statement; rows the server already has are skipped.
PgReply SendBatch(PgSession& session, const std::string& stream,
                  const std::vector<StoredEvent>& events) {
    constexpr int kColumns = 9;
    std::string sql = "INSERT INTO kp_events (station, stream, seq, time_ms, version, kind, "
                      "page, verdict, data) VALUES ";
    std::vector<std::string> numbers;
    numbers.reserve(events.size() * 3);
    std::vector<const char*> params;
    params.reserve(events.size() * kColumns);
    for (size_t i = 0; i < events.size(); ++i) {
        const StoredEvent& e = events[i];
        const size_t base = i * kColumns;
        sql += i ? ",(" : "(";
        for (int c = 1; c <= kColumns; ++c) {
            sql += "$" + std::to_string(base + static_cast<size_t>(c));
            sql += c == kColumns ? "::jsonb)" : ",";
        }
        numbers.push_back(std::to_string(e.seq));
        const char* seq = numbers.back().c_str();
        numbers.push_back(std::to_string(e.timeMs));
        const char* time = numbers.back().c_str();
        const char* page = nullptr;
        if (e.page >= 0) {
            numbers.push_back(std::to_string(e.page));
            page = numbers.back().c_str();
        }
        params.insert(params.end(),
                      {e.station.c_str(), stream.c_str(), seq, time, e.version.c_str(),
                       e.kind.c_str(), page, e.verdict.empty() ? nullptr : e.verdict.c_str(),
                       e.data.c_str()});
    }
    sql += " ON CONFLICT (station, stream, seq) DO NOTHING";
    return session.Exec(sql, params, kAnswerTimeout);
}

} // namespace

std::unique_ptr<PlantForwarder> StartPlantForwarder(ForwarderConfig config, std::string& error) {
    error = CheckPostgresAddress(config.conninfo);
    if (!error.empty())
        return nullptr;
    auto forwarder = std::make_unique<PgForwarder>(std::move(config));
    forwarder->Start();
    return forwarder;
}

PgForwarder::PgForwarder(ForwarderConfig config) : m_config(std::move(config)) {}

PgForwarder::~PgForwarder() {
    Stop();
}

void PgForwarder::Start() {
    if (m_thread.joinable())
        return;
    m_run = true;
    m_thread = std::thread([this] { Run(); });
}

void PgForwarder::Stop() {
    StopGraceFrom(Clock::now());
}

void PgForwarder::StopGraceFrom(Clock::time_point graceFrom) {
    if (m_run.load())
        m_stopDeadline = (graceFrom + m_config.stopGrace).time_since_epoch().count();
    {
        std::lock_guard<std::mutex> lock(m_waitMutex);
        m_run = false;
    }
    m_waitCv.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool PgForwarder::StopDue() const {
    return !m_run.load() && Clock::now().time_since_epoch().count() >= m_stopDeadline.load();
}

void PgForwarder::Pause(std::chrono::milliseconds duration) {
    std::unique_lock<std::mutex> lock(m_waitMutex);
    m_waitCv.wait_for(lock, duration, [&] { return !m_run.load(); });
}

void PgForwarder::Run() {
    const auto tell = [&](HistoryCode code, const std::string& text) {
        if (m_config.onMessage)
            m_config.onMessage({code, text});
    };
    if (const std::string warning = PostgresAddressWarning(m_config.conninfo); !warning.empty())
        tell(HistoryCode::PlantAddressWarning, warning);
    SqliteStore store;
    PgSession session([this] { return StopDue(); });
    std::string target;
    // Read with the file: a new file under the same name has its own.
    std::optional<std::string> stream;
    bool positionRead = false;
    bool positionTold = false;
    std::vector<StoredEvent> batch;
    auto backoff = m_config.retryInterval;
    bool failing = false;
    unsigned told = 0; // the kinds of trouble told since sending last went through
    Clock::time_point openedAt{};
    const auto fail = [&](Trouble kind, const std::string& text) {
        if (!(told & static_cast<unsigned>(kind)))
            tell(CodeOf(kind), text);
        told |= static_cast<unsigned>(kind);
        failing = true;
        m_connected = false;
        Pause(backoff);
        backoff = std::min(backoff * 2, m_config.maxRetryInterval);
    };
    const auto wentThrough = [&] {
        if (failing)
            tell(HistoryCode::PlantAgain,
                 "history: sending to the plant database " + target + " again");
        failing = false;
        told = 0;
        backoff = m_config.retryInterval;
    };
    const auto noTable = [&](const std::string& error) {
        fail(Trouble::NoTable,
             "history: the plant database " + target + " has no kp_events table of this " +
                 "version that this station's role can see (" + error + "); its owner runs " +
                 "`kelvaneplus-cli --history postgresql://OWNER@HOST/DB plant-setup` once " +
                 "and grants the rights it prints; " + KeptText());
    };

    for (;;) {
        const bool stopping = !m_run.load();
        if (StopDue())
            break;
        std::string error;
        // The plant first: while it cannot take anything the file is left to the recorder.
        if (!session.IsOpen()) {
            m_connected = false;
            if (!session.Connect(m_config.conninfo, kStatementTimeout, kLockTimeout, error)) {
                if (stopping)
                    break;
                fail(Trouble::Unreachable, "history: the plant database cannot be reached (" +
                                               error + "); " + KeptText());
                continue;
            }
            target = TargetName(session.Handle());
            // The table is the owner's to make; a station only looks that it is there.
            const PgReply check = session.Exec(history_schema::kPostgresCheck, {}, kAnswerTimeout);
            if (!check.Ok()) {
                session.Close();
                if (stopping)
                    break;
                if (MeansNoTable(check.sqlState))
                    noTable(check.error);
                else
                    fail(Trouble::Refused, "history: the plant database " + target +
                                               " refused the forwarder (" + check.error + ")" +
                                               Hint(check.sqlState) + "; " + KeptText());
                continue;
            }
            positionRead = false;
            m_connected = true;
        }
        if (!store.IsOpen()) {
            // The recorder makes the file; opening one it is making would only race it.
            std::error_code ec;
            if (!std::filesystem::exists(m_config.sqlitePath, ec)) {
                if (stopping)
                    break;
                Pause(m_config.pollInterval);
                continue;
            }
            if (store.Open(m_config.sqlitePath, false, error) != StoreResult::Ok) {
                if (stopping)
                    break;
                fail(Trouble::File, "history: the forwarder cannot read " + error);
                continue;
            }
            openedAt = Clock::now();
            positionRead = false;
            // Never the empty stream by mistake: the plant would skip this file's events where
            // it holds an older file's under the same numbers.
            stream = store.StreamId();
            if (!stream) {
                store.Close();
                if (stopping)
                    break;
                fail(Trouble::Stream, "history: the forwarder cannot read the stream id of " +
                                          m_config.sqlitePath +
                                          "; nothing is sent until it can, the events stay there");
                continue;
            }
        }
        // A busy file holds up a stop no longer than its grace.
        const auto left = std::chrono::duration_cast<milliseconds>(
            Clock::duration(m_stopDeadline.load()) - Clock::now().time_since_epoch());
        sqlite3_busy_timeout(store.Handle(),
                             stopping ? static_cast<int>(std::max<int64_t>(left.count(), 0))
                                      : kFileBusyMs);
        if (!positionRead) {
            m_forwarded = store.ForwardedSeq(target, m_config.station, *stream);
            positionRead = true;
        }
        if (store.ReadAfter(m_config.station, m_forwarded, m_config.batchSize, batch, error) !=
            StoreResult::Ok) {
            store.Close();
            if (stopping)
                break;
            fail(Trouble::File, "history: the forwarder cannot read " + error);
            continue;
        }
        if (batch.empty()) {
            wentThrough();
            if (stopping)
                break;
            // A damaged file set aside by the recorder is replaced by a new one under the
            // same name; an idle forwarder reopens now and then to follow it.
            if (Clock::now() - openedAt > std::chrono::seconds(5))
                store.Close();
            Pause(m_config.pollInterval);
            continue;
        }
        const PgReply sent = SendBatch(session, *stream, batch);
        if (!sent.Ok()) {
            session.Close(); // a fresh connection after any failure: a reset one cannot recover
            m_connected = false;
            if (stopping)
                break;
            if (MeansNoTable(sent.sqlState))
                noTable(sent.error);
            else
                fail(Trouble::Refused, "history: sending to the plant database failed (" +
                                           sent.error + ")" + Hint(sent.sqlState) + "; " +
                                           KeptText());
            continue;
        }
        wentThrough();
        const int64_t last = batch.back().seq;
        // Not kept: the batch goes again after a restart and the server skips it.
        if (store.SetForwardedSeq(target, m_config.station, *stream, last, error) !=
            StoreResult::Ok) {
            if (!positionTold)
                tell(HistoryCode::PlantPositionNotKept, "history: " + error);
            positionTold = true;
        } else {
            positionTold = false;
        }
        m_forwarded = last;
    }
    m_connected = false;
}

} // namespace kp
