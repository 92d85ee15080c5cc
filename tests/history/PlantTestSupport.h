#pragma once

// The plant suites' helpers: they run under WithPostgres.sh (a server of their own, reached
// through the PG* environment) and on POSIX only, as libpq is built there only.
#include "history/PlantForwarder.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kp::testsupport {

using Rows = std::vector<std::vector<std::string>>;

// A variable WithPostgres.sh sets (the roles, the plant database), "" when it is not set.
inline std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// One query on a connection of its own (conninfo "": the suite's superuser kp); every row's
// columns as text (NULL as "<null>").
inline Rows Query(const std::string& sql, const std::vector<std::string>& params = {},
                  const std::string& conninfo = "") {
    Rows rows;
    PGconn* conn = PQconnectdb(conninfo.c_str());
    if (PQstatus(conn) == CONNECTION_OK) {
        std::vector<const char*> values;
        for (const std::string& p : params)
            values.push_back(p.c_str());
        PGresult* r = PQexecParams(conn, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                   values.data(), nullptr, nullptr, 0);
        if (PQresultStatus(r) == PGRES_TUPLES_OK)
            for (int i = 0; i < PQntuples(r); ++i) {
                rows.emplace_back();
                for (int c = 0; c < PQnfields(r); ++c)
                    rows.back().push_back(PQgetisnull(r, i, c) ? "<null>" : PQgetvalue(r, i, c));
            }
        else
            ADD_FAILURE() << sql << ": " << PQerrorMessage(conn);
        PQclear(r);
    } else {
        ADD_FAILURE() << PQerrorMessage(conn);
    }
    PQfinish(conn);
    return rows;
}

inline bool PgExec(const std::string& sql, const std::string& conninfo = "") {
    PGconn* conn = PQconnectdb(conninfo.c_str());
    PGresult* r = PQexec(conn, sql.c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    EXPECT_TRUE(ok) << sql << ": " << PQerrorMessage(conn);
    PQclear(r);
    PQfinish(conn);
    return ok;
}

// The suite's own database with the table plant-setup makes; tests that drop it or change it
// put it back with this.
inline void SetUpPlant(const std::string& conninfo = "postgresql://") {
    PlantSetupResult result;
    std::string error;
    ASSERT_TRUE(SetUpPlantDatabase(conninfo, result, error)) << error;
}

// How a run of the cli ended: its exit code (-1 when killed at the limit), how long it took,
// and what it printed on both streams.
struct CliRun {
    int code = -1;
    std::chrono::milliseconds took{0};
    std::string output;
};

// Runs the cli with extra environment variables (NAME=VALUE) and ends it at limit.
inline CliRun RunCli(const std::vector<std::string>& args, const std::string& outPath,
                     const std::vector<std::string>& environment = {},
                     std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    CliRun run;
    std::vector<std::string> argStore{KP_CLI_PROGRAM};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore(environment);
    for (char** e = environ; *e; ++e)
        envStore.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, outPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned =
        posix_spawn(&pid, argStore[0].c_str(), &files, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << argStore[0];
        return run;
    }
    int status = 0;
    for (;;) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (std::chrono::steady_clock::now() - start > limit) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    run.took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    run.output = ReadBytes(outPath);
    return run;
}

} // namespace kp::testsupport
