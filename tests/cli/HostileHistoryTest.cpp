// History files made to hurt a reader, each read by history, yield and report of the built
// kelvaneplus-cli: every run ends by itself with 0 or 2, in bounded memory, and says what it
// refused or left out. The files are made with SQLite's own SQL, so no value is ever held in
// this process.
#include "CliTestSupport.h"
#include "cli/HtmlReport.h"
#include "history/HistoryReader.h"
#include "support/HistoryFixture.h"
#include "support/Sanitizers.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace kp {
namespace {

using clitest::RunCli;
using clitest::RunResult;
using clitest::TempDir;
using testsupport::HistoryBuilder;
using testsupport::kT0;
using testsupport::ShiftFixture;

// Far more than a reader that keeps only its bounds takes (under 45 MB here), far less than
// any fault seen (1.5 GB for a FAIL at year 1 by the hour, 344 MB for 10,000 pages, 100 MB
// rows of a view). The child's peak counts what it had when forked from this process, so the
// test itself must stay small too.
constexpr size_t kMemoryBound = 128u << 20;
// Under a sanitizer the bound is on what a hostile file adds to a run of the same command on a
// file with no events: the sanitizer's own share of a process moves from machine to machine,
// what the reader adds does not. Its redzones triple the reader's many small blocks (10,000
// pages: 33 MB added here, 106 MB under AddressSanitizer), hence a wider bound.
constexpr size_t kSanitizedGrowthBound = 160u << 20;

enum class Base {
    None,    // the SQL makes the whole file
    Empty,   // the recorder's schema, no event
    Fixture, // the recorder's schema and the shift fixture's 15 events
};

bool Exec(const std::string& path, const std::string& sql, std::string& error) {
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK;
    char* message = nullptr;
    ok = ok && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK;
    if (!ok)
        error = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    sqlite3_close(db);
    return ok;
}

// Events as the recorder's columns hold them; `rows` a SELECT of (seq, time_ms, kind, page,
// verdict, data), n from 0 to count - 1 in `r`.
std::string InsertRows(int count, const std::string& rows) {
    return "WITH RECURSIVE r(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM r WHERE n < " +
           std::to_string(count - 1) +
           ") INSERT INTO events (station, version, seq, time_ms, kind, page, verdict, data) "
           "SELECT 'line3-st07', '1.3.1.12', " +
           rows + " FROM r;";
}

const std::string kYearOneMs = std::to_string(DaysFromCivil(1, 1, 1) * 86400000);
const std::string kT0Text = std::to_string(kT0);

struct Expected {
    int exitCode;
    const char* message; // in standard error; empty: none looked for
};

struct HostileFile {
    const char* name;
    Base base;
    std::string sql;
    Expected history;
    Expected yieldByHour;
    Expected report;
};

const std::vector<HostileFile>& HostileFiles() {
    static const std::vector<HostileFile> files = {
        {"a view named events that never ends",
         Base::None,
         "CREATE VIEW events (station, seq, time_ms, version, kind, page, verdict, data) AS "
         "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT 'st', n, n, "
         "'v', 'verdict', 0, 'FAIL', zeroblob(100000000) FROM r;",
         {2, "its events are a view, not a table"},
         {2, "its events are a view"},
         {2, "its events are a view"}},
        {"a virtual table named events",
         Base::None,
         "CREATE VIRTUAL TABLE events USING fts4 (station, seq, time_ms, version, kind, page, "
         "verdict, data);",
         {2, "its events are a virtual table"},
         {2, "virtual table"},
         {2, "virtual table"}},
        {"a value of 100 MB and a station name of 2 MB",
         Base::Fixture,
         // One statement each: a row of several VALUES would make SQLite write out the blob
         // in this process.
         "INSERT INTO events (station, version, seq, time_ms, kind, page, verdict, data) VALUES "
         "('line3-st07', '1.3.1.12', 100, " +
             kT0Text +
             " + 60000, 'setup_loaded', NULL, NULL, zeroblob(100000000)); "
             "INSERT INTO events (station, version, seq, time_ms, kind, page, verdict, data) "
             "VALUES (printf('%.*c', 2000000, 's'), '1.3.1.12', 101, " +
             kT0Text + " + 120000, 'verdict', 0, 'FAIL', '{}');",
         {0, "note: 2 events with a value over 1024 KiB left out"},
         {0, "note: 2 events with a value over 1024 KiB left out"},
         {0, "note: 2 events with a value over 1024 KiB left out"}},
        {"a FAIL at year 1",
         Base::Empty,
         InsertRows(1, "1, " + kYearOneMs + ", 'verdict', 0, 'FAIL', '{\"from\":\"\"}'"),
         {0, ""},
         {2, "narrow the time with --since and --until, or take longer periods with --by"},
         {0, ""}},
        {"an FPC cycle at -4e18 ms",
         Base::Fixture,
         InsertRows(1, "100, -4000000000000000000, 'fpc_cycle', NULL, NULL, '{\"cycle\":1}'"),
         {0, ""},
         {0, ""},
         {0, ""}},
        {"times at both ends of int64",
         Base::Empty,
         InsertRows(2, "n + 1, CASE n WHEN 0 THEN -9223372036854775808 ELSE "
                       "9223372036854775807 END, 'verdict', 0, CASE n WHEN 0 THEN 'FAIL' ELSE "
                       "'PASS' END, '{}'"),
         {0, ""},
         {2, "--by"},
         {0, ""}},
        {"10,000 pages",
         Base::Empty,
         InsertRows(10000, "n + 1, " + kT0Text +
                               " + n, 'verdict', n, 'FAIL', '{\"failing\":[{\"channel\":3}]}'"),
         {0, ""},
         {0, "note: 9900 events of pages outside 0..99 left out"},
         {0, "note: 9900 events of pages outside 0..99 left out"}},
        {"4,300 flap summaries of a million changes each",
         Base::Empty,
         InsertRows(4300, "n + 1, " + kT0Text +
                              " + n, 'verdict_flap', 0, 'PASS', '{\"count\":1000000,\"from\":"
                              "\"PASS\",\"first\":\"FAIL\",\"first_ms\":" +
                              kT0Text + "}'"),
         {0, ""},
         {0, ""},
         {0, ""}},
    };
    return files;
}

std::string MakeFile(const TempDir& dir, const HostileFile& file, std::string& error) {
    const std::string path = dir.File("hostile.sqlite");
    if ((file.base == Base::Empty && !HistoryBuilder().Write(path)) ||
        (file.base == Base::Fixture && !ShiftFixture().Write(path))) {
        error = "the recorder could not write the base file";
        return {};
    }
    return Exec(path, file.sql, error) ? path : std::string();
}

struct Peaks {
    size_t history = 0, yield = 0, report = 0;
};

// history, yield --by hour and report on one file; the report written into dir.
struct ReaderRuns {
    RunResult history, yield, report;
};

ReaderRuns RunReaders(const TempDir& dir, const std::string& path) {
    return {RunCli({"history", "--history", path}),
            RunCli({"yield", "--by", "hour", "--history", path}),
            RunCli({"report", "--out", dir.File("report.html"), "--history", path})};
}

// What each reader needs for a file with no events (the recorder's schema alone), as the
// baseline of a bound under a sanitizer: only the events differ. Run beside the measured runs,
// since a child's peak includes what this process held when it forked.
Peaks PeaksOnNoEvents(const TempDir& dir) {
    const std::string empty = dir.File("empty.sqlite");
    EXPECT_TRUE(HistoryBuilder().Write(empty));
    const ReaderRuns runs = RunReaders(dir, empty);
    for (const RunResult* r : {&runs.history, &runs.yield, &runs.report})
        EXPECT_EQ(r->exitCode, 0) << r->err;
    return Peaks{runs.history.peakMemory, runs.yield.peakMemory, runs.report.peakMemory};
}

void ExpectRun(const RunResult& r, const Expected& expected, size_t baseline,
               const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(r.exitCode, expected.exitCode) << r.err;
    EXPECT_NE(r.err.find(expected.message), std::string::npos) << r.err;
    if (testsupport::kSanitized) {
        EXPECT_LT(r.peakMemory, baseline + kSanitizedGrowthBound)
            << "baseline " << (baseline >> 10) << " KiB";
    } else {
        EXPECT_LT(r.peakMemory, kMemoryBound);
    }
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err; // UBSan
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
}

class HostileHistoryTest : public ::testing::TestWithParam<size_t> {};

TEST_P(HostileHistoryTest, EveryReaderEndsInBoundedMemoryAndSaysWhatItLeftOut) {
    const HostileFile& file = HostileFiles()[GetParam()];
    SCOPED_TRACE(file.name);
    TempDir dir;
    std::string error;
    const std::string path = MakeFile(dir, file, error);
    if (path.empty() && error.find("no such module") != std::string::npos)
        GTEST_SKIP() << "this SQLite cannot make " << file.name << ": " << error;
    ASSERT_FALSE(path.empty()) << error;
    // Under AddressSanitizer freed memory stays resident in its quarantine (256 MB by
    // default), which would measure the sanitizer, not the reader; other builds ignore this.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const testsupport::ScopedEnvironment quarantine(
        "ASAN_OPTIONS", (asan && *asan ? std::string(asan) + ":" : "") + "quarantine_size_mb=16");
    {
        const ReaderRuns runs = RunReaders(dir, path);
        const Peaks base = testsupport::kSanitized ? PeaksOnNoEvents(dir) : Peaks{};
        ExpectRun(runs.history, file.history, base.history, "history");
        ExpectRun(runs.yield, file.yieldByHour, base.yield, "yield --by hour");
        ExpectRun(runs.report, file.report, base.report, "report");
        std::printf("  %-48s peak memory: history %zu KiB, yield %zu KiB, report %zu KiB", file.name,
                    runs.history.peakMemory >> 10, runs.yield.peakMemory >> 10,
                    runs.report.peakMemory >> 10);
        if (testsupport::kSanitized)
            std::printf(" (on no events: %zu, %zu, %zu KiB)", base.history >> 10, base.yield >> 10,
                        base.report >> 10);
        std::printf("\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Files, HostileHistoryTest,
                         ::testing::Range(size_t{0}, HostileFiles().size()));

// Sums and times that would overflow int: a count of 2,150,000,000 FAIL episodes, and a time
// in FAIL from the first representable time on that saturates rather than turns negative.
TEST(HostileHistorySums, CountsAndTimesNeverWrapAround) {
    for (const HostileFile& file : HostileFiles()) {
        const std::string name = file.name;
        if (name != "4,300 flap summaries of a million changes each" &&
            name != "times at both ends of int64")
            continue;
        SCOPED_TRACE(name);
        TempDir dir;
        std::string error;
        const std::string path = MakeFile(dir, file, error);
        ASSERT_FALSE(path.empty()) << error;
        const RunResult r = RunCli({"yield", "--format", "json", "--history", path});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out.find(": -"), std::string::npos) << r.out; // no negative number
        if (name.front() == '4') {
            EXPECT_NE(r.out.find("\"fail_episodes\": 2150000000"), std::string::npos) << r.out;
        } else {
            // FAIL from the earliest time a tally works with to the latest.
            EXPECT_NE(r.out.find("\"time_in_fail_ms\": " + std::to_string(kLatestMs - kEarliestMs)),
                      std::string::npos)
                << r.out;
        }
    }
}

// A path is outside input too: what a message carries of it reaches the terminal escaped,
// bidirectional overrides included, on standard error as on the page.
TEST(HostileHistoryTexts, MessagesAndPagesEscapeControlsAndBidirectionalOverrides) {
    if (const std::string why = testsupport::WhyNoRawByteArguments(); !why.empty())
        GTEST_SKIP() << why;
    TempDir dir;
    const RunResult r =
        RunCli({"history", "--history", dir.File("st\x1b]0;x\x07\u202egpj.sqlite")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("st\\x1B]0;x\\x07\\xE2\\x80\\xAEgpj.sqlite"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
    EXPECT_EQ(r.err.find("\u202e"), std::string::npos);
    EXPECT_EQ(HtmlEscape("a\u202eb\u2066c<"), "a\\xE2\\x80\\xAEb\\xE2\\x81\\xA6c&lt;");
}

// The report is written beside its target and renamed over it: a link there is replaced, not
// followed, and the history file (or its WAL companions) is never a target.
TEST(HostileHistoryTargets, ReportReplacesItsTargetAndNeverTheHistory) {
    TempDir dir;
    const std::string path = dir.File("st.sqlite");
    ASSERT_TRUE(ShiftFixture().Write(path));
    const std::string before = clitest::ReadBytes(path);
    for (const std::string& target : {path, path + "-wal", path + "-shm"}) {
        const RunResult r = RunCli({"report", "--out", target, "--history", path});
        EXPECT_EQ(r.exitCode, 2) << target;
        EXPECT_NE(r.err.find("is the station's history"), std::string::npos) << r.err;
    }
    {
        // Spelt apart, relative to the folder, with the companions not there yet: a journal
        // written over would make the file unreadable to every reader.
        const std::filesystem::path was = std::filesystem::current_path();
        std::filesystem::current_path(dir.Path());
        const std::string folder = dir.Path().filename().string();
        const std::vector<std::string> targets = {"st.sqlite-journal", "./st.sqlite-journal",
                                                  "./st.sqlite-wal",
                                                  "../" + folder + "/st.sqlite-shm"};
        for (const std::string& target : targets) {
            const RunResult r = RunCli({"report", "--out", target, "--history", "st.sqlite"});
            EXPECT_EQ(r.exitCode, 2) << target;
            // The reader's own -wal and -shm may be there; the page must not be.
            const std::string written = dir.File(std::filesystem::path(target).filename().string());
            EXPECT_EQ(clitest::ReadBytes(written).find("<!DOCTYPE"), std::string::npos) << target;
        }
        std::filesystem::current_path(was);
    }
    EXPECT_EQ(clitest::ReadBytes(path), before);

    if (const std::string why = testsupport::WhyNoSymlinks(); !why.empty())
        GTEST_SKIP() << why;
    const std::string victim = dir.File("victim.txt");
    clitest::WriteBytes(victim, "keep me");
    const std::string link = dir.File("report.html");
    std::filesystem::create_symlink(victim, link);
    const RunResult r = RunCli({"report", "--out", link, "--history", path});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(clitest::ReadBytes(victim), "keep me");
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    EXPECT_NE(clitest::ReadBytes(link).find("<!DOCTYPE html>"), std::string::npos);
    // A link to the history is the history.
    const std::string toHistory = dir.File("history-link.html");
    std::filesystem::create_symlink(path, toHistory);
    EXPECT_EQ(RunCli({"report", "--out", toHistory, "--history", path}).exitCode, 2);
    EXPECT_EQ(clitest::ReadBytes(path), before);
}

} // namespace
} // namespace kp
