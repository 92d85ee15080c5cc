#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kp {

struct PgResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using PgResult = std::unique_ptr<PGresult, PgResultDeleter>;

// How a statement ended.
struct PgReply {
    PgResult result;      // the last result the server sent, nullptr when none came
    std::string error;    // one line; empty when the statement went through
    std::string sqlState; // the server's error code, empty when the server sent none
    bool Ok() const { return error.empty(); }
};

// One session with a plant's PostgreSQL whose every wait ends by a deadline, or sooner when
// the owner's stop check says so. libpq's blocking calls wait on a server that accepts and
// never answers for as long as the kernel keeps the connection, and cannot be told to stop;
// this drives its non-blocking calls instead. A wait that times out or is stopped closes the
// session: what the server made of the statement is then unknown, and the callers' statements
// are written so that sending one again does no harm.
class PgSession {
public:
    using Clock = std::chrono::steady_clock;
    using StopCheck = std::function<bool()>;

    // Longest a connection may take, whatever connect_timeout the address gives.
    static constexpr std::chrono::seconds kConnectTimeout{5};

    explicit PgSession(StopCheck stop = {}) : m_stop(std::move(stop)) {}
    ~PgSession() { Close(); }
    PgSession(const PgSession&) = delete;
    PgSession& operator=(const PgSession&) = delete;

    // Connects with TCP keepalives on and sets the server's statement_timeout (0: none) and
    // lock_timeout for the session.
    bool Connect(const std::string& conninfo, std::chrono::milliseconds statementTimeout,
                 std::chrono::milliseconds lockTimeout, std::string& error);
    bool IsOpen() const { return m_conn != nullptr; }
    void Close();
    PGconn* Handle() const { return m_conn; }

    // Runs sql and waits at most timeout for all its results. Without params the text may hold
    // several statements; with them it is one statement, the values bound as text (nullptr is
    // NULL).
    PgReply Exec(const std::string& sql, const std::vector<const char*>& params,
                 std::chrono::milliseconds timeout);
    // Runs one query and hands its rows over one at a time as they arrive, so a long answer is
    // never held whole; idle bounds the wait for each next row.
    bool Stream(const std::string& sql, const std::vector<const char*>& params,
                std::chrono::milliseconds idle, const std::function<void(PGresult*, int)>& row,
                std::string& error);

private:
    enum class Waited { Ready, TimedOut, Stopped, Failed };
    Waited Wait(bool forRead, bool forWrite, Clock::time_point deadline);
    // Sends what libpq still holds and reads until a result can be taken without blocking.
    bool Pump(Clock::time_point deadline, std::chrono::milliseconds timeout, std::string& error);
    std::string WaitError(Waited waited, std::chrono::milliseconds timeout);
    std::string ConnectionError() const;
    bool Send(const std::string& sql, const std::vector<const char*>& params);

    StopCheck m_stop;
    PGconn* m_conn = nullptr;
};

// libpq's message as one line.
std::string PgOneLine(const char* text);

} // namespace kp
