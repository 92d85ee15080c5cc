#include "history/PgForwarder.h"

#include "history/HistorySchema.h"
#include "history/SqliteStore.h"

#include <libpq-fe.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace kp {

namespace {

using Clock = std::chrono::steady_clock;

struct ConnDeleter {
    void operator()(PGconn* conn) const { PQfinish(conn); }
};
using Connection = std::unique_ptr<PGconn, ConnDeleter>;

struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

std::string OneLine(const char* text) {
    std::string line = text ? text : "";
    while (!line.empty() && (line.back() == '\n' || line.back() == ' '))
        line.pop_back();
    std::replace(line.begin(), line.end(), '\n', ' ');
    return line;
}

Connection Connect(const std::string& conninfo, std::string& error) {
    // Ours come first: whatever the address itself says wins over them.
    const char* keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char* values[] = {"10", "kelvaneplus", conninfo.c_str(), nullptr};
    Connection conn(PQconnectdbParams(keys, values, 1));
    if (!conn || PQstatus(conn.get()) != CONNECTION_OK) {
        error = conn ? OneLine(PQerrorMessage(conn.get())) : "out of memory";
        return nullptr;
    }
    Result schema(PQexec(conn.get(), history_schema::kPostgresSchema));
    if (PQresultStatus(schema.get()) != PGRES_COMMAND_OK) {
        error = OneLine(PQerrorMessage(conn.get()));
        return nullptr;
    }
    return conn;
}

// Where this station's events go: the server's own account of the connection, so two
// addresses of one database share a position and no password is ever part of it.
std::string TargetName(PGconn* conn) {
    const char* host = PQhost(conn);
    return std::string(PQuser(conn)) + "@" + (host ? host : "") + ":" + PQport(conn) + "/" +
           PQdb(conn);
}

// Sends events of one file's stream as one statement; rows the server already has are skipped.
bool SendBatch(PGconn* conn, const std::string& stream, const std::vector<StoredEvent>& events,
               std::string& error) {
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
    Result result(PQexecParams(conn, sql.c_str(), static_cast<int>(params.size()), nullptr,
                               params.data(), nullptr, nullptr, 0));
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
        error = OneLine(PQerrorMessage(conn));
        return false;
    }
    return true;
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
    {
        std::lock_guard<std::mutex> lock(m_waitMutex);
        m_run = false;
    }
    m_waitCv.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void PgForwarder::Pause(std::chrono::milliseconds duration) {
    std::unique_lock<std::mutex> lock(m_waitMutex);
    m_waitCv.wait_for(lock, duration, [&] { return !m_run.load(); });
}

void PgForwarder::Run() {
    const auto tell = [&](const std::string& text) {
        if (m_config.onMessage)
            m_config.onMessage(text);
    };
    SqliteStore store;
    Connection conn;
    std::string target;
    std::string stream; // read with the file: a new file under the same name has its own
    std::vector<StoredEvent> batch;
    auto backoff = m_config.retryInterval;
    bool troubleTold = false;
    Clock::time_point openedAt{};
    std::optional<Clock::time_point> deadline;
    const auto trouble = [&](const std::string& text) {
        if (!troubleTold)
            tell(text);
        troubleTold = true;
        m_connected = false;
        Pause(backoff);
        backoff = std::min(backoff * 2, m_config.maxRetryInterval);
    };

    for (;;) {
        if (!m_run && !deadline)
            deadline = Clock::now() + m_config.stopGrace;
        if (deadline && Clock::now() >= *deadline)
            break;
        std::string error;
        if (!store.IsOpen()) {
            if (store.Open(m_config.sqlitePath, false, error) != StoreResult::Ok) {
                if (deadline)
                    break;
                trouble("history: the forwarder cannot read " + error);
                continue;
            }
            openedAt = Clock::now();
            stream = store.StreamId();
            if (conn)
                m_forwarded = store.ForwardedSeq(target);
        }
        if (!conn) {
            conn = Connect(m_config.conninfo, error);
            if (!conn) {
                if (deadline)
                    break;
                trouble("history: the plant database cannot be reached (" + error +
                        "); events are kept in the station's file and sent when it is back");
                continue;
            }
            target = TargetName(conn.get());
            m_forwarded = store.ForwardedSeq(target);
            m_connected = true;
            backoff = m_config.retryInterval;
            if (troubleTold)
                tell("history: sending to the plant database " + target + " again");
            troubleTold = false;
        }
        if (store.ReadAfter(m_config.station, m_forwarded, m_config.batchSize, batch, error) !=
            StoreResult::Ok) {
            store.Close();
            if (deadline)
                break;
            trouble("history: the forwarder cannot read " + error);
            continue;
        }
        if (batch.empty()) {
            if (deadline)
                break;
            // A damaged file set aside by the recorder is replaced by a new one under the
            // same name; an idle forwarder reopens now and then to follow it.
            if (Clock::now() - openedAt > std::chrono::seconds(5))
                store.Close();
            Pause(m_config.pollInterval);
            continue;
        }
        if (!SendBatch(conn.get(), stream, batch, error)) {
            conn.reset(); // a fresh connection after any failure: a reset one cannot recover
            if (deadline)
                break;
            trouble("history: sending to the plant database failed (" + error +
                    "); events are kept in the station's file and sent when it is back");
            continue;
        }
        const int64_t last = batch.back().seq;
        if (store.SetForwardedSeq(target, last, error) != StoreResult::Ok)
            tell("history: " + error); // the batch goes again and is skipped by the server
        m_forwarded = last;
    }
    m_connected = false;
}

} // namespace kp
