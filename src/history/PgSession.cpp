/*
 * Runs SQL over one libpq connection without blocking calls, so that waits have a deadline and a
 * stop callback can cut them short. Connect has to succeed first; Exec then runs a statement and
 * keeps its last result, while Stream hands rows to a callback as they arrive. Both send, then let
 * Pump flush and read until a result is ready, and Pump sleeps in Wait. A failed send or wait
 * closes the connection, because a half-read answer cannot be picked up again; an error the server
 * reports leaves it open. Nothing here locks m_conn, so a session is for one thread at a time.
 */
#include "history/PgSession.h"

#include "history/PgSocketWait.h"

#include <algorithm>

namespace kp {

namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

// Short enough that a stop is seen at once, long enough to cost nothing while waiting.
constexpr milliseconds kStopSlice{50};

// Rounds to the nearest tenth and drops a zero one: 25000 ms gives "25 s", 1260 ms gives "1.3 s".
std::string Seconds(milliseconds duration) {
    const auto tenths = (duration.count() + 50) / 100;
    return std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : "") +
           " s";
}

} // namespace

// Trailing line ends go first, so they do not become trailing blanks; "a\nb\n" gives "a b", and
// null gives an empty string.
std::string PgOneLine(const char* text) {
    std::string line = text ? text : "";
    while (!line.empty() && (line.back() == '\n' || line.back() == ' '))
        line.pop_back();
    std::replace_if(line.begin(), line.end(), [](char c) { return c == '\n' || c == '\t'; }, ' ');
    return line;
}

void PgSession::Close() {
    // No cancel request first: libpq's PQcancel waits for the server without a time-out. The
    // session's client_connection_check_interval and statement_timeout end the statement there.
    if (m_conn)
        PQfinish(m_conn);
    // Makes a second Close harmless and lets Exec and Stream answer "not connected".
    m_conn = nullptr;
}

// libpq returns no connection object only when memory runs out. The message lives in that object,
// so this has to be called before Close.
std::string PgSession::ConnectionError() const {
    return m_conn ? PgOneLine(PQerrorMessage(m_conn)) : "out of memory";
}

// Sleeps in slices of at most 50 ms and asks the stop callback before each, so a stop is noticed
// long before a deadline of seconds. The stop is looked at first and wins over a deadline that has
// passed too.
PgSession::Waited PgSession::Wait(bool forRead, bool forWrite, Clock::time_point deadline) {
    // Asked for on each call, as libpq may change to another socket while it is connecting.
    const int socket = PQsocket(m_conn);
    if (socket < 0)
        return Waited::Failed;
    for (;;) {
        if (m_stop && m_stop())
            return Waited::Stopped;
        const auto now = Clock::now();
        if (now >= deadline)
            return Waited::TimedOut;
        // The cast rounds down: with 0.4 ms left it gives 0, and the loop would spin until the
        // deadline without the extra millisecond.
        const milliseconds left = duration_cast<milliseconds>(deadline - now) + milliseconds(1);
        const int ready = WaitForPgSocket(socket, forRead, forWrite, std::min(left, kStopSlice));
        if (ready != 0)
            return ready > 0 ? Waited::Ready : Waited::Failed;
    }
}

std::string PgSession::WaitError(Waited waited, milliseconds timeout) {
    switch (waited) {
    case Waited::TimedOut:
        return "no answer from the server within " + Seconds(timeout);
    case Waited::Stopped:
        return "stopped while waiting for the server";
    case Waited::Failed:
        return "the connection failed: " + ConnectionError();
    case Waited::Ready:
        break;
    }
    return {};
}

// Drops any earlier connection first. On failure the session is left closed with the reason in
// error, so the caller can simply try again.
bool PgSession::Connect(const std::string& conninfo, milliseconds statementTimeout,
                        milliseconds lockTimeout, std::string& error) {
    Close();
    // Keys after dbname (which the address expands into) win over what the address says;
    // connect_timeout only matters to libpq's blocking calls, the deadline here is the limit.
    const std::string connectTimeout = std::to_string(kConnectTimeout.count());
    // Names and values pair up by position and both lists end in a null. With these keepalives a
    // silent peer is probed after 30 s and then every 10 s, and given up after three lost probes,
    // about a minute in all.
    const char* keys[] = {"fallback_application_name",
                          "dbname",
                          "connect_timeout",
                          "keepalives",
                          "keepalives_idle",
                          "keepalives_interval",
                          "keepalives_count",
                          nullptr};
    const char* values[] = {"kelvaneplus", conninfo.c_str(), connectTimeout.c_str(), "1", "30",
                            "10", "3", nullptr};
    // The 1 makes libpq expand dbname as a whole connection string or URI.
    m_conn = PQconnectStartParams(keys, values, 1);
    if (!m_conn || PQstatus(m_conn) == CONNECTION_BAD) {
        error = ConnectionError();
        Close();
        return false;
    }
    const auto deadline = Clock::now() + kConnectTimeout;
    // libpq asks for the first wait to be for writing, before PQconnectPoll has been called at
    // all.
    PostgresPollingStatusType polled = PGRES_POLLING_WRITING;
    while (polled != PGRES_POLLING_OK) {
        if (polled == PGRES_POLLING_FAILED) {
            error = ConnectionError();
            Close();
            return false;
        }
        const bool reading = polled == PGRES_POLLING_READING;
        const Waited waited = Wait(reading, !reading, deadline);
        if (waited != Waited::Ready) {
            error = WaitError(waited, kConnectTimeout);
            Close();
            return false;
        }
        polled = PQconnectPoll(m_conn);
    }
    // Without this a large statement could block inside the send call, out of reach of the
    // deadline and the stop; now the unsent rest is left to Pump.
    if (PQsetnonblocking(m_conn, 1) != 0) {
        error = ConnectionError();
        Close();
        return false;
    }
    // Two statements in one call work only because no parameters are passed. Both numbers are
    // milliseconds, the server's default unit here, and 0 means no limit.
    const PgReply limits = Exec("SET statement_timeout = " +
                                    std::to_string(statementTimeout.count()) +
                                    "; SET lock_timeout = " + std::to_string(lockTimeout.count()),
                                {}, kConnectTimeout);
    if (!limits.Ok()) {
        error = limits.error;
        Close();
        return false;
    }
    // A statement whose client went away ends at once rather than at its time-out (servers from
    // version 14 on; older ones keep it to the time-out).
    const PgReply check = Exec("SET client_connection_check_interval = 1000", {}, kConnectTimeout);
    // A server that does not know the setting only reports an error, which is accepted; connecting
    // fails just when the connection itself was lost.
    if (!check.Ok() && !IsOpen()) {
        error = check.error;
        return false;
    }
    return true;
}

// Without parameters the simple protocol is used, which takes several statements at once; with
// parameters the server accepts only one. No types are sent, so the server infers them from the
// SQL and its casts.
bool PgSession::Send(const std::string& sql, const std::vector<const char*>& params) {
    return params.empty() ? PQsendQuery(m_conn, sql.c_str()) != 0
                          : PQsendQueryParams(m_conn, sql.c_str(), static_cast<int>(params.size()),
                                              nullptr, params.data(), nullptr, nullptr, 0) != 0;
}

// When this returns true, PQgetResult can be called without blocking. The timeout is only for the
// error text; the deadline is what ends the wait.
bool PgSession::Pump(Clock::time_point deadline, milliseconds timeout, std::string& error) {
    for (;;) {
        const int flushed = PQflush(m_conn);
        if (flushed < 0 || !PQconsumeInput(m_conn)) {
            error = ConnectionError();
            return false;
        }
        if (flushed == 0 && !PQisBusy(m_conn))
            return true;
        // Reads are watched even while output is left: a server stuck sending to this side would
        // stop taking the rest of the statement, and both would wait for each other.
        const Waited waited = Wait(true, flushed == 1, deadline);
        if (waited != Waited::Ready) {
            error = WaitError(waited, timeout);
            return false;
        }
    }
}

PgReply PgSession::Exec(const std::string& sql, const std::vector<const char*>& params,
                        milliseconds timeout) {
    PgReply reply;
    if (!m_conn) {
        reply.error = "not connected";
        return reply;
    }
    if (!Send(sql, params)) {
        reply.error = ConnectionError();
        Close();
        return reply;
    }
    // Set once, so the limit covers the whole statement with all its results.
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        std::string error;
        if (!Pump(deadline, timeout, error)) {
            reply.error = error;
            reply.result.reset();
            Close();
            return reply;
        }
        // Results have to be fetched until null, even after an error, or libpq refuses the next
        // command on this connection.
        PgResult result(PQgetResult(m_conn));
        if (!result)
            break;
        const ExecStatusType status = PQresultStatus(result.get());
        // Only the first failure is recorded, with its code; a later one does not overwrite it,
        // though the kept result is always the last.
        if ((status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE) && reply.error.empty()) {
            reply.error = PgOneLine(PQresultErrorMessage(result.get()));
            const char* state = PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
            reply.sqlState = state ? state : "";
            if (reply.error.empty())
                reply.error = ConnectionError();
        }
        reply.result = std::move(result);
    }
    if (reply.Ok() && PQstatus(m_conn) == CONNECTION_BAD) {
        reply.error = ConnectionError();
        Close();
    }
    return reply;
}

// The idle limit starts anew for each result, so a long read may go on as long as rows keep
// coming.
bool PgSession::Stream(const std::string& sql, const std::vector<const char*>& params,
                       milliseconds idle, const std::function<void(PGresult*, int)>& row,
                       std::string& error) {
    if (!m_conn) {
        error = "not connected";
        return false;
    }
    // Single-row mode has to be asked for right after sending and before the first result is
    // fetched.
    if (!PQsendQueryParams(m_conn, sql.c_str(), static_cast<int>(params.size()), nullptr,
                           params.data(), nullptr, nullptr, 0) ||
        !PQsetSingleRowMode(m_conn)) {
        error = ConnectionError();
        Close();
        return false;
    }
    bool ok = true;
    for (;;) {
        std::string waitError;
        if (!Pump(Clock::now() + idle, idle, waitError)) {
            if (ok)
                error = waitError;
            Close();
            return false;
        }
        PgResult result(PQgetResult(m_conn));
        if (!result)
            break;
        const ExecStatusType status = PQresultStatus(result.get());
        // Each row comes as a result of its own that is freed after the callback, so the callback
        // must copy what it keeps. A result with PGRES_TUPLES_OK and no rows marks the end.
        if (status == PGRES_SINGLE_TUPLE) {
            for (int i = 0; i < PQntuples(result.get()); ++i)
                row(result.get(), i);
        } else if (status != PGRES_TUPLES_OK && ok) {
            error = PgOneLine(PQresultErrorMessage(result.get()));
            if (error.empty())
                error = ConnectionError();
            // The loop goes on to drain what is left, so the connection stays usable after an
            // error from the server.
            ok = false;
        }
    }
    return ok;
}

} // namespace kp
