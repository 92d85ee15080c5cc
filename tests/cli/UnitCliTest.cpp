// The units, atml and yield commands of the built kelvaneplus-cli on unit records the
// station's own writer made, in a real SQLite history file. The CSV is read back with Python's
// csv module, the ATML files are validated with xmllint against the IEEE schemas and checked by
// atml_check.py for what the schemas cannot catch.
#include "CliTestSupport.h"
#include "cli/AtmlExport.h"
#include "history/Sha256.h"
#include "history/UnitRecord.h"
#include "support/HistoryFixture.h"
#include "support/Sanitizers.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace kp {
namespace {

using clitest::Lines;
using clitest::ReadBytes;
using clitest::RunCli;
using clitest::RunResult;
using clitest::TempDir;
using clitest::WriteBytes;
using testsupport::HistoryBuilder;
using testsupport::kMinute;
using testsupport::kT0;

const std::string kSchemas = std::string(KP_TEST_DATA_DIR) + "/data/atml-6.01";
const std::string kChecker = std::string(KP_TEST_DATA_DIR) + "/atml_check.py";

// A record as the station writes it: channels 0..3 tested against 500..1100, the rest off.
UnitRecord Unit(const std::string& serial, int attempt, int page, int endMinute,
                UnitOutcome outcome) {
    UnitRecord r;
    // The id depends on serial and attempt alone, so a test can build the same record again and
    // arrive at the same ATML file name. The hash is cut to 32 hex digits.
    r.unit = Sha256Hex(serial + "/" + std::to_string(attempt)).substr(0, 32);
    r.serial = serial;
    r.part = "PN-7";
    r.attempt = attempt;
    r.operatorName = "li.wei";
    r.program = "kelvaneplus";
    r.page = page;
    // Pages run row by row over two columns: page 3 sits at row 1, column 1.
    r.row = page / 2;
    r.column = page % 2;
    r.board = "quad";
    r.deviceId = "dev-1";
    r.firmware = "0.1.0.5";
    r.setupPath = "/srv/station.ini";
    r.setupSha256 = std::string(64, 'c');
    r.fpc = false;
    // The odd milliseconds show that exports keep them. With endMinute 1 the record runs from
    // 06:00:00.250 to 06:01:00.123, so it ends 59.873 seconds after it starts.
    r.startMs = kT0 + (endMinute - 1) * kMinute + 250;
    r.endMs = kT0 + endMinute * kMinute + 123;
    r.outcome = outcome;
    r.why = outcome == UnitOutcome::Aborted ? UnitEnd::Cancelled : UnitEnd::Completed;
    for (int n = 0; n < kUnitChannels; ++n) {
        UnitChannel& c = r.channels[static_cast<size_t>(n)];
        c.low = 500;
        c.high = 1100;
        // Values climb by 10 per channel and stay inside the limits up to the last one: channel 31
        // gets 600 + 310 = 910. An untested channel keeps its value too, unless the record is an
        // ERROR.
        c.value = 600 + 10 * n;
        if (outcome == UnitOutcome::Error || n > 3) {
            c.tested = false;
            c.outcome = ChannelOutcome::NotTested;
            // An ERROR record measured nothing, so its value is absent rather than zero; the CSV
            // then shows an empty cell.
            if (outcome == UnitOutcome::Error)
                c.value.reset();
            continue;
        }
        c.tested = true;
        // Reading the value is valid here because the branch that may have reset it has already
        // moved on to the next channel.
        c.min = *c.value - 5;
        c.max = *c.value + 5;
        c.marked = true;
        c.outcome = ChannelOutcome::Pass;
    }
    // Value, channel outcome and failing list change together, since a record whose parts disagree
    // is refused by the ATML export. 1300 lies above the high limit of 1100.
    if (outcome == UnitOutcome::Fail) {
        r.channels[2].value = 1300;
        r.channels[2].outcome = ChannelOutcome::Fail;
        r.channels[2].everFailed = true;
        r.failing = {2};
    }
    if (outcome == UnitOutcome::Error)
        r.error = "not_tested";
    return r;
}

// Writes the pair of events a finished unit leaves behind: the start at startMs, then the result
// at endMs, both on the record's page. Records that overlap in time are stored one pair after the
// other, so the events do not lie in strict time order.
void Store(HistoryBuilder& h, const UnitRecord& r) {
    h.Add(EventKind::UnitStarted, r.page, r.startMs, UnitStartedJson(r));
    h.Add(EventKind::UnitResult, r.page, r.endMs, UnitResultJson(r));
}

// Retests worked by hand (minutes after 06:00):
//   page 0: SN-A FAIL 1, SN-B PASS 2, SN-A PASS 3, SN-C ERROR 4, SN-C FAIL 6, SN-C ABORTED 7
//   page 1: SN-D PASS 2, SN-E ABORTED 5, SN-E PASS 8, SN-A PASS 9 (its third attempt)
// Page 0 has verdicts (a yield row of its own); page 1 has none.
std::vector<UnitRecord> RetestRecords() {
    // Listed by end time, the order in which the exports are expected to return them. SN-B and
    // SN-D end at the same millisecond on different pages, and the tests expect SN-B first, as
    // stored here. The index in this list also gives a record's place in the CSV.
    return {Unit("SN-A", 1, 0, 1, UnitOutcome::Fail),  Unit("SN-B", 1, 0, 2, UnitOutcome::Pass),
            Unit("SN-D", 1, 1, 2, UnitOutcome::Pass),  Unit("SN-A", 2, 0, 3, UnitOutcome::Pass),
            Unit("SN-C", 1, 0, 4, UnitOutcome::Error), Unit("SN-E", 1, 1, 5, UnitOutcome::Aborted),
            Unit("SN-C", 2, 0, 6, UnitOutcome::Fail),  Unit("SN-C", 3, 0, 7, UnitOutcome::Aborted),
            Unit("SN-E", 2, 1, 8, UnitOutcome::Pass),  Unit("SN-A", 3, 1, 9, UnitOutcome::Pass)};
}

// Page 0 turns to FAIL at 06:30 and gets no later verdict, so a period up to 07:00 counts one
// episode of 30 minutes, with channel 3 (1300 outside 100..1200) as its failing channel. These
// verdicts are independent of the unit records, whose failing channel is 2.
HistoryBuilder RetestFixture() {
    HistoryBuilder h;
    h.Verdict(0, PageVerdict::Pass, kT0);
    h.Verdict(0, PageVerdict::Fail, kT0 + 30 * kMinute, {{3, 1300, 100, 1200}});
    for (const UnitRecord& r : RetestRecords())
        Store(h, r);
    return h;
}

// Binary mode keeps the bytes as they lie on disk, which the checksum comparison needs. A path
// that cannot be opened gives an empty string.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a program the machine has (python3, xmllint); exit code and both streams.
RunResult RunTool(const std::string& program, const std::vector<std::string>& args) {
    // The inner block ends the child's lifetime before its output files are read. Both streams are
    // in memory by the time the temporary folder goes out of scope.
    TempDir dir;
    RunResult r;
    {
        testsupport::ChildProcess child(program, args, dir.File("out"), dir.File("err"));
        r.exitCode = child.WaitAtMost(std::chrono::minutes(2));
    }
    r.out = ReadBytes(dir.File("out"));
    r.err = ReadBytes(dir.File("err"));
    return r;
}

// Gives each test its own folder and a history file with the retest records. Tests that need other
// records write a second file into the same folder and call RunCli with its path instead of going
// through Cli.
class UnitCliTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(RetestFixture().Write(m_path)); }
    // Appends the history path last, so callers start with the command, or with options that come
    // before it such as --language.
    RunResult Cli(std::vector<std::string> args) {
        args.insert(args.end(), {"--history", m_path});
        return RunCli(args);
    }
    // Python's csv module reading text; one line per row, its fields joined by " | ".
    std::vector<std::string> PythonCsv(const std::string& text) {
        const std::string file = m_dir.File("read.csv");
        WriteBytes(file, text);
        // The text goes through a file, with newline="" so that Python hands the CR LF line ends
        // to the csv module untouched. strict=True makes malformed quoting an error, which ends
        // the script with a nonzero exit code and fails the check below.
        const RunResult r = RunTool(KP_PYTHON3, {"-c", R"(import csv, sys
with open(sys.argv[1], newline="", encoding="utf-8") as f:
    for row in csv.reader(f, strict=True):
        print(" | ".join(row)))",
                                                 file});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return Lines(r.out);
    }
    // Must stay declared before m_path, whose initializer already asks it for a file name.
    TempDir m_dir;
    std::string m_path = m_dir.File("st.sqlite");
};

TEST_F(UnitCliTest, CsvHasOneRowPerRecordAndChannelThatPythonReadsBack) {
    if (std::string(KP_PYTHON3).empty())
        GTEST_SKIP() << "no python3 to read the export with (a Windows build looks for none)";
    const RunResult r = Cli({"units", "--format", "csv"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> rows = PythonCsv(r.out);
    // One header plus 10 records of 32 channels gives 321 rows. Channel n of record r is at row 1
    // + 32 * r + n, so SN-C's ERROR, at index 4 of RetestRecords, starts at row 129.
    ASSERT_EQ(rows.size(), 1u + 10 * 32);
    EXPECT_EQ(rows[0], "station | serial | part | attempt | page | start | end | outcome | channel "
                       "| tested | value | low | high | channel_outcome");
    // The first record (SN-A's FAIL), its failing channel 2 and an untested one.
    EXPECT_EQ(rows[1], "line3-st07 | SN-A | PN-7 | 1 | 0 | 2026-12-14T06:00:00.250Z | "
                       "2026-12-14T06:01:00.123Z | FAIL | 0 | true | 600 | 500 | 1100 | PASS");
    EXPECT_EQ(rows[3], "line3-st07 | SN-A | PN-7 | 1 | 0 | 2026-12-14T06:00:00.250Z | "
                       "2026-12-14T06:01:00.123Z | FAIL | 2 | true | 1300 | 500 | 1100 | FAIL");
    // Channel 31 was not tested, yet its value of 910 is exported; the tested column is what tells
    // it from a real result.
    EXPECT_EQ(rows[32], "line3-st07 | SN-A | PN-7 | 1 | 0 | 2026-12-14T06:00:00.250Z | "
                        "2026-12-14T06:01:00.123Z | FAIL | 31 | false | 910 | 500 | 1100 | "
                        "NOT_TESTED");
    // SN-C's ERROR: nothing tested, no value.
    EXPECT_EQ(rows[1 + 4 * 32], "line3-st07 | SN-C | PN-7 | 1 | 0 | 2026-12-14T06:03:00.250Z | "
                                "2026-12-14T06:04:00.123Z | ERROR | 0 | false |  | 500 | 1100 | "
                                "NOT_TESTED");
    // Every record's channels in order 0..31, by their end.
    for (size_t i = 1; i < rows.size(); ++i)
        EXPECT_NE(rows[i].find(" | " + std::to_string((i - 1) % 32) + " | "), std::string::npos)
            << rows[i];
}

TEST_F(UnitCliTest, CsvEscapesWhatARecordCarriesAndReportsUnreadableRecords) {
    if (std::string(KP_PYTHON3).empty())
        GTEST_SKIP() << "no python3 to read the export with (a Windows build looks for none)";
    HistoryBuilder h;
    // The serial needs two protections at once: it starts like a formula, and it holds quotes and
    // a comma that CSV must quote. The part below starts with a minus sign, which a spreadsheet
    // would take for a formula as well.
    UnitRecord formula = Unit("=HYPERLINK(\"x\"),1", 1, 2, 20, UnitOutcome::Pass);
    formula.part = "-2+3";
    Store(h, formula);
    // A damaged file: a control character in a serial, data that is no record.
    Store(h, Unit("SN\x1b[31m", 1, 2, 21, UnitOutcome::Pass));
    // This is valid JSON but lacks the times, page and channels of a record. It and the text that
    // is no JSON make up the 2 in the expected note; neither changes the exit code.
    h.Add(EventKind::UnitResult, 2, kT0 + 22 * kMinute, R"({"serial":"SN-X","outcome":"PASS"})");
    h.Add(EventKind::UnitResult, 2, kT0 + 23 * kMinute, "not json");
    const std::string path = m_dir.File("hostile.sqlite");
    ASSERT_TRUE(h.Write(path));
    const RunResult r = RunCli({"units", "--format", "csv", "--history", path});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The note goes to standard error, so the CSV on standard output stays parseable.
    EXPECT_NE(r.err.find("2 unit_result events that hold no readable record left out"),
              std::string::npos)
        << r.err;
    const std::vector<std::string> rows = PythonCsv(r.out);
    // Two readable records leave 1 + 64 rows, so the second record begins at row 33. The control
    // character in its serial comes back as the visible text \x1B.
    ASSERT_EQ(rows.size(), 1u + 2 * 32);
    EXPECT_EQ(rows[1].rfind("line3-st07 | '=HYPERLINK(\"x\"),1 | '-2+3 | 1 | 2 | ", 0), 0u)
        << rows[1];
    EXPECT_EQ(rows[33].rfind("line3-st07 | SN\\x1B[31m | PN-7 | 1 | 2 | ", 0), 0u) << rows[33];
}

TEST_F(UnitCliTest, FiltersBySerialPageAndTime) {
    const auto serials = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "units");
        const RunResult r = Cli(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::string out;
        const auto lines = Lines(r.out);
        for (size_t i = 1; i < lines.size(); ++i)
            out += clitest::Words(lines[i])[2] + "/" + clitest::Words(lines[i])[4] + " ";
        return out;
    };
    EXPECT_EQ(serials({}),
              "SN-A/1 SN-B/1 SN-D/1 SN-A/2 SN-C/1 SN-E/1 SN-C/2 SN-C/3 SN-E/2 SN-A/3 ");
    EXPECT_EQ(serials({"--serial", "SN-A"}), "SN-A/1 SN-A/2 SN-A/3 ");
    EXPECT_EQ(serials({"--page", "1"}), "SN-D/1 SN-E/1 SN-E/2 SN-A/3 ");
    // The window looks at a record's end and leaves out its upper bound. SN-C/1 started before
    // 06:04 but ended at 06:04:00.123, so it is in; SN-C/3 ended at exactly 06:07:00.123, so it is
    // out.
    EXPECT_EQ(serials({"--since", "2026-12-14T06:04Z", "--until", "2026-12-14T06:07:00.123Z"}),
              "SN-C/1 SN-E/1 SN-C/2 ");
    // An empty selection is said in words on the last line of the table, not left as a bare
    // header.
    EXPECT_EQ(Lines(Cli({"units", "--serial", "none"}).out).back(), "(no unit records)");
    const RunResult json = Cli({"units", "--format", "json", "--serial", "SN-C"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_NE(json.out.find(R"("outcome": "ERROR", "error": "not_tested")"), std::string::npos);
    EXPECT_NE(json.out.find(R"("end": "2026-12-14T06:04:00.123Z")"), std::string::npos);
}

// The hand count of RetestRecords, per page and over both pages.
TEST_F(UnitCliTest, YieldShowsFirstPassAndFinalYieldAsCountedByHand) {
    if (std::string(KP_PYTHON3).empty())
        GTEST_SKIP() << "no python3 to read the export with (a Windows build looks for none)";
    const RunResult r = Cli({"yield", "--format", "csv", "--since", "2026-12-14T06:00Z", "--until",
                             "2026-12-14T07:00Z"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> rows = PythonCsv(r.out);
    // A header, one row per page with data, and the row over both pages.
    ASSERT_EQ(rows.size(), 4u) << r.out;
    EXPECT_EQ(rows[0], "period | page | fail_episodes | time_in_fail | fpc_cycles | "
                       "most_failing_channels | units | records | first_pass_yield | final_yield "
                       "| retests | pass | fail | error | aborted");
    // Page 0 has three units in six records, hence three retests. SN-B alone passed on its first
    // record, 1 of 3 or 33.3; SN-A passed later, which makes the final yield 2 of 3 or 66.7. SN-C
    // never passed.
    const std::string period = "2026-12-14T06:00:00Z .. 2026-12-14T07:00:00Z";
    // page | units records fpy fy retests pass fail error aborted
    EXPECT_EQ(rows[1], period + " | 0 | 1 | 0:30:00 | 0 | CH03 x1 | 3 | 6 | 33.3 | 66.7 | 3 | 2 | "
                                "2 | 1 | 1");
    // SN-A's record counts as a first pass here although it is attempt 3, because it is that
    // serial's first on this page. SN-D passed at once too, while SN-E's first record was aborted:
    // 2 of 3. All three passed in the end. The verdict columns stay empty, as page 1 has no
    // verdicts.
    EXPECT_EQ(rows[2], period + " | 1 |  |  |  |  | 3 | 4 | 66.7 | 100.0 | 1 | 3 | 0 | 0 | 1");
    // Over both pages SN-A is one unit again, and its first record is the FAIL on page 0. So this
    // row is not the sum of the two above: 5 units, not 6. SN-B and SN-D passed first, 2 of 5, and
    // all but SN-C passed in the end, 4 of 5.
    EXPECT_EQ(rows[3], period + " | all |  |  |  |  | 5 | 10 | 40.0 | 80.0 | 5 | 5 | 2 | 1 | 2");

    const RunResult table = Cli({"yield", "--page", "1"});
    ASSERT_EQ(table.exitCode, 0) << table.err;
    ASSERT_EQ(Lines(table.out).size(), 3u) << table.out;
    // The terminal table adds the percent sign that the CSV leaves off.
    EXPECT_NE(Lines(table.out)[1].find("66.7%"), std::string::npos) << table.out;
    EXPECT_NE(Lines(table.out)[1].find("100.0%"), std::string::npos) << table.out;
    const RunResult json =
        Cli({"yield", "--format", "json", "--by", "hour", "--until", "2026-12-14T07:00Z"});
    // Figures that do not exist for the row over all pages are null in JSON, where the CSV has an
    // empty cell.
    EXPECT_NE(
        json.out.find(R"("period": "2026-12-14 06:00", "page": "all", "fail_episodes": null)"),
        std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find(R"("first_pass_yield": 40.0, "final_yield": 80.0,)"), std::string::npos)
        << json.out;
}

TEST_F(UnitCliTest, ReportHasAUnitsSection) {
    const std::string out = m_dir.File("r.html");
    const RunResult r = Cli({"--language", "en", "report", "--out", out});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string html = Slurp(out);
    EXPECT_NE(html.find("<h2>Units</h2>"), std::string::npos);
    // The same totals as the last row of the yield command: 5 units, 10 records, 40.0 and 80.0
    // percent, 5 retests.
    EXPECT_NE(html.find("<tr><td>all</td><td class=\"n\">5</td><td class=\"n\">10</td><td "
                        "class=\"n\">40.0%</td><td class=\"n\">80.0%</td><td class=\"n\">5</td>"),
              std::string::npos);
    // The last record first; SN-C's FAIL is the one record failing channel 2, SN-A's the other.
    const size_t last = html.find("<table id=\"unit-records\">");
    // Searching from this position keeps earlier mentions of a serial out of the comparison.
    // SN-A's third record ended at minute 9 and SN-E's second at minute 8, so SN-A has to come
    // first.
    ASSERT_NE(last, std::string::npos);
    EXPECT_LT(html.find("SN-A</td>", last), html.find("SN-E</td>", last));
    EXPECT_NE(html.find("<tr><td>CH02</td><td class=\"n\">2</td><td class=\"n\">2</td></tr>"),
              std::string::npos);
    // The records are not listed again among the changes.
    EXPECT_EQ(html.find("<td>unit_result</td>"), std::string::npos);
    EXPECT_EQ(html.find("<td>unit_started</td>"), std::string::npos);
    // A history without unit records has no units section.
    HistoryBuilder none;
    // One verdict keeps this history from being empty, so what is tested is the absence of unit
    // records.
    none.Verdict(0, PageVerdict::Pass, kT0);
    const std::string path = m_dir.File("none.sqlite");
    ASSERT_TRUE(none.Write(path));
    ASSERT_EQ(RunCli({"--language", "en", "report", "--out", out, "--history", path}).exitCode, 0);
    EXPECT_EQ(Slurp(out).find("<h2>Units</h2>"), std::string::npos);
}

// unit_result data made to hurt a reader, written with SQLite's own SQL so that no value is held
// in this process: every reader of records ends by itself, in bounded memory, and counts what
// it could not read.
TEST(HostileUnitResults, EveryReaderEndsInBoundedMemory) {
    TempDir dir;
    const std::string path = dir.File("hostile.sqlite");
    // An empty builder still creates the database with its events table, which the SQL below
    // fills.
    ASSERT_TRUE(HistoryBuilder().Write(path));
    int next = 1; // seq of the next row
    // Builds one INSERT that makes count rows, with n running from 0 to count - 1. The data
    // argument is an SQL expression evaluated for each row, so it may use n. Each call takes its
    // own range of seq numbers before it returns, so the ranges stay apart in whatever order the
    // calls joined below are evaluated.
    const auto rows = [&next](int count, const std::string& data) {
        const std::string first = std::to_string(next);
        next += count;
        return "WITH RECURSIVE r(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM r WHERE n < " +
               std::to_string(count - 1) +
               ") INSERT INTO events (station, version, seq, time_ms, kind, page, verdict, data) "
               "SELECT 'line3-st07', '1.3.1.12', " + first + " + n, " +
               std::to_string(kT0) + " + n, 'unit_result', n % 4, NULL, " + data + " FROM r;";
    };
    // The opening part of a record as an SQL expression, cut off inside the channels array so that
    // each use can add its own entries and closing brackets. Row 99 becomes serial S99 on page 3.
    const std::string record = R"('{"serial":"S' || n || '","outcome":"FAIL","start_ms":)" +
                               std::to_string(kT0) + R"(,"end_ms":)" + std::to_string(kT0) +
                               R"(,"page":' || (n % 4) || ',"failing":[3],"channels":[')";
    // Large texts come from hex(zeroblob(k)), which is k pairs of "00", with replace swapping each
    // pair for a longer piece. For the first set, 10,000 pairs become 10,000 channel entries. Each
    // entry ends in a comma, so an empty object follows before the array closes.
    const std::string sql =
        // 100 records of 10,000 channel entries each (about 700 KB).
        rows(100, record + R"( || replace(hex(zeroblob(10000)), '00', '{"channel":3,"tested":)"
                           R"(true,"value":9,"low":0,"high":5,"outcome":"FAIL"},') || '{}]}')") +
        // 20,000 small records of as many serials.
        rows(20000, record + " || ']}'") +
        // 50 texts nested 200,000 deep, 50 serials of 500 KB: no record.
        rows(50, R"('{"serial":"S","x":' || replace(hex(zeroblob(100000)), '00', '[') || '}')") +
        rows(50, R"('{"serial":"' || hex(zeroblob(250000)) || '","outcome":"PASS"}')");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    // The message belongs to SQLite, so it is copied before being freed. The database is closed
    // before the result is asserted, because a failed assertion leaves the test at once.
    const std::string error = message ? message : "";
    sqlite3_free(message);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << error;

    // The atml command does not create its output folder and refuses a missing one.
    std::filesystem::create_directory(dir.File("atml"));
    // The expected texts follow from the rows above: S99 has no part, attempt 1 and page 99 % 4 =
    // 3, and 100 + 20,000 records make 20100. The last two sets, 50 rows each, are the 100
    // unreadable events that every command has to report.
    const struct {
        std::vector<std::string> args;
        const char* out; // in standard output
    } runs[] = {
        {{"units", "--format", "csv"}, "line3-st07,S99,,1,3,"},
        {{"yield"}, "20100"},
        {{"report", "--out", dir.File("r.html")}, "written to"},
        // S1 twice: a record of 10,000 channel entries and a small one.
        {{"atml", "--out", dir.File("atml"), "--serial", "S1"}, "2 ATML files written"},
    };
    for (const auto& run : runs) {
        std::vector<std::string> args = run.args;
        args.insert(args.end(), {"--history", path});
        const RunResult r = RunCli(args);
        SCOPED_TRACE(args[0]);
        EXPECT_EQ(r.exitCode, 0) << r.err.substr(0, 2000);
        EXPECT_NE(r.out.find(run.out), std::string::npos) << r.out.substr(0, 2000);
        EXPECT_NE(r.err.find("note: 100 unit_result events that hold no readable record"),
                  std::string::npos)
            << r.err.substr(0, 2000);
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err.substr(0, 2000);
        // A sanitizer's own bookkeeping adds to the peak, so the limit of 256 MiB holds for plain
        // builds alone. The check of standard error for a sanitizer's report runs in both.
        if (!testsupport::kSanitized) {
            EXPECT_LT(r.peakMemory, size_t{256} << 20) << args[0];
        }
        std::printf("  %-6s peak memory %zu KiB\n", args[0].c_str(), r.peakMemory >> 10);
    }
}

// The ATML files of the fixture, and the JSON of its records for atml_check.py.
class AtmlTest : public UnitCliTest {
protected:
    // Skipping here also skips the test body, so the tests can rely on both tools, the schemas and
    // the output folder being there.
    void SetUp() override {
        UnitCliTest::SetUp();
        if (std::string(KP_XMLLINT).empty() || std::string(KP_PYTHON3).empty())
            GTEST_SKIP() << "no xmllint or python3 to check with (Debian: libxml2-utils; a "
                            "Windows build looks for neither)";
        if (!std::filesystem::exists(kSchemas + "/TestResultsCollection.xsd"))
            GTEST_SKIP() << "the ATML 6.01 schemas are not in " << kSchemas;
        std::filesystem::create_directory(m_out);
    }
    // Saves the units command's JSON for the checker and returns its path; a later call overwrites
    // the file. The filters must match those given to the atml command, since the checker compares
    // these records with the files in the folder.
    std::string Records(const std::vector<std::string>& filters = {}) {
        std::vector<std::string> args{"units", "--format", "json"};
        args.insert(args.end(), filters.begin(), filters.end());
        const RunResult r = Cli(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const std::string file = m_dir.File("records.json");
        WriteBytes(file, r.out);
        return file;
    }
    // Exit code 0 means the file is valid. --nonet keeps xmllint from fetching anything over the
    // network, so all the schemas have to be found locally.
    RunResult Validate(const std::string& file) {
        return RunTool(KP_XMLLINT, {"--nonet", "--noout", "--schema",
                                    kSchemas + "/TestResultsCollection.xsd", file});
    }
    // Sorted because a directory iterator returns its entries in no specified order.
    std::vector<std::string> Files() const {
        std::vector<std::string> files;
        for (const auto& e : std::filesystem::directory_iterator(m_out))
            files.push_back(e.path().string());
        std::sort(files.begin(), files.end());
        return files;
    }
    std::string m_out = m_dir.File("atml");
};

TEST_F(AtmlTest, TheSchemasAreTheUnmodifiedIeeeOnes) {
    std::map<std::string, std::string> sums;
    std::istringstream in(Slurp(kSchemas + "/SHA256SUMS"));
    for (std::string sum, name; in >> sum >> name;)
        sums[name] = sum;
    // Without this count, a missing or empty list of sums would leave the loop below with nothing
    // to compare, and the test would pass.
    ASSERT_EQ(sums.size(), 4u);
    for (const auto& [name, sum] : sums)
        EXPECT_EQ(Sha256Hex(Slurp(kSchemas + "/" + name)), sum) << name;
}

TEST_F(AtmlTest, EveryRecordsFileValidatesAndSaysWhatItsRecordSays) {
    const RunResult r = Cli({"atml", "--out", m_out});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "10 ATML files written to " + m_out + "\n");
    const std::vector<std::string> files = Files();
    ASSERT_EQ(files.size(), 10u);
    for (const std::string& f : files) {
        const RunResult v = Validate(f);
        EXPECT_EQ(v.exitCode, 0) << f << ": " << v.err;
    }
    const RunResult check = RunTool(KP_PYTHON3, {kChecker, Records(), m_out});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    // The count is checked as well as the exit code, so a checker that looked at no records would
    // not pass.
    EXPECT_NE(check.out.find("10 records checked, 0 faults"), std::string::npos) << check.out;
    // ERROR as the schema can hold it, the name from the unit id.
    const std::string error =
        Slurp(m_out + "/" + AtmlFileName(Unit("SN-C", 1, 0, 4, UnitOutcome::Error)));
    EXPECT_NE(error.find("<tr:Outcome value=\"UserDefined\" qualifier=\"Error\"/>"),
              std::string::npos)
        << error;

    // Written again (a filter this time): the files are replaced, not added beside.
    ASSERT_EQ(Cli({"atml", "--out", m_out, "--serial", "SN-C"}).exitCode, 0);
    // SN-C's three records overwrite their own files, whose names come from the unit ids; the
    // other seven files stay.
    EXPECT_EQ(Files().size(), 10u);
}

// What the schemas let through, each made into a good file: atml_check.py must catch it, and
// xmllint must still refuse what it is there for.
TEST_F(AtmlTest, TheChecksCatchWhatTheSchemasDoNot) {
    ASSERT_EQ(Cli({"atml", "--out", m_out, "--serial", "SN-B"}).exitCode, 0);
    const std::string records = Records({"--serial", "SN-B"});
    ASSERT_EQ(Files().size(), 1u);
    const std::string file = Files()[0];
    const std::string good = Slurp(file);
    // Changes the first match in the good file and fails the test if there is none, so that a
    // change in the file's layout cannot turn a case into a test of the unchanged file.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    const size_t test1 = good.find("<tr:Test ID=\"CH01\"");
    const size_t test2 = good.find("<tr:Test ID=\"CH02\"");
    ASSERT_NE(test1, std::string::npos);
    // Some search texts run on into the next line to pick the right element. "Passed" followed by
    // the result CH00.value is channel 0's outcome, while "Passed" followed by a Test element is
    // the run's. The missing channel case cuts from the start of CH01 to the start of CH02, which
    // removes that one test whole.
    const struct {
        const char* what;
        std::string xml;
        const char* fault; // empty: xmllint refuses it
    } cases[] = {
        {"value outside marked Passed",
         replaced("<tr:TestData><c:Datum xsi:type=\"c:integer\" value=\"600\"/>",
                  "<tr:TestData><c:Datum xsi:type=\"c:integer\" value=\"1600\"/>"),
         "value 1600 outside 500..1100 marked Passed"},
        {"run passed with a failed test",
         replaced("<tr:Outcome value=\"Passed\"/>\n        <tr:TestResult ID=\"CH00.value\"",
                  "<tr:Outcome value=\"Failed\"/>\n        <tr:TestResult ID=\"CH00.value\""),
         "run marked Passed with a failed test"},
        {"end before start",
         replaced(
             "startDateTime=\"2026-12-14T06:01:00.250Z\" endDateTime=\"2026-12-14T06:02:00.123Z"
             "\">\n      <tr:Parameters>",
             "startDateTime=\"2026-12-14T06:01:00.250Z\" endDateTime=\"2026-12-14T06:00:00.123Z"
             "\">\n      <tr:Parameters>"),
         "ends before it starts"},
        {"missing channel", std::string(good).erase(test1, test2 - test1),
         "Tests for channels [0, 2, 3], tested [0, 1, 2, 3]"},
        {"low above high",
         replaced("<c:Limit comparator=\"GE\"><c:Datum xsi:type=\"c:integer\" value=\"500\"/>",
                  "<c:Limit comparator=\"GE\"><c:Datum xsi:type=\"c:integer\" value=\"1200\"/>"),
         "low limit 1200 above the high one 1100"},
        {"limits swapped", replaced("<c:Limit comparator=\"GE\">", "<c:Limit comparator=\"LE\">"),
         "limits are not GE then LE"},
        {"Error spelt as the schema has it not",
         replaced("value=\"Passed\"/>\n      <tr:Test", "value=\"Error\"/>\n      <tr:Test"), ""},
        {"a repeated test id", replaced("<tr:Test ID=\"CH01\"", "<tr:Test ID=\"CH00\""),
         "ID CH00 repeats"},
        {"a repeated result id", replaced("ID=\"CH01.value\"", "ID=\"CH00.value\""), ""},
        {"an id that is no XML name", replaced("ID=\"CH01.value\"", "ID=\"1.value\""), ""},
    };
    for (const auto& c : cases) {
        WriteBytes(file, c.xml);
        const RunResult v = Validate(file);
        // These cases break the schema itself, so xmllint has to refuse them and the Python
        // checker is not asked.
        if (std::string(c.fault).empty()) {
            EXPECT_NE(v.exitCode, 0) << c.what << ": xmllint let it through";
            continue;
        }
        // The file must still satisfy the schema here; otherwise the case would not show that the
        // checker finds something xmllint lets through.
        EXPECT_EQ(v.exitCode, 0) << c.what << ": " << v.err;
        const RunResult check = RunTool(KP_PYTHON3, {kChecker, records, m_out});
        EXPECT_EQ(check.exitCode, 1) << c.what;
        EXPECT_NE(check.out.find(c.fault), std::string::npos) << c.what << ":\n" << check.out;
    }
    // With the good text back in place the checker finds nothing, which ties the faults above to
    // the changes made.
    WriteBytes(file, good);
    EXPECT_EQ(RunTool(KP_PYTHON3, {kChecker, records, m_out}).exitCode, 0);
}

TEST_F(AtmlTest, RefusesAnOutThatIsNoFolderAndNamesFilesByUnitNotSerial) {
    const std::string file = m_dir.File("plain");
    WriteBytes(file, "x");
    RunResult r = Cli({"atml", "--out", file});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("is not a folder"), std::string::npos) << r.err;
    r = Cli({"atml", "--out", m_dir.File("none")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("does not exist"), std::string::npos) << r.err;

    // A serial that reads as a path, and a unit id that is none: named from station and seq.
    HistoryBuilder h;
    UnitRecord climb = Unit("../../escaped", 1, 0, 1, UnitOutcome::Pass);
    // This is not of the 32-digit form that Unit makes, so it cannot serve as a file name. The
    // result must still have a name of the usual length: "unit-", 32 characters and a
    // four-character extension, 41 in all.
    climb.unit = "../x";
    Store(h, climb);
    const std::string path = m_dir.File("climb.sqlite");
    ASSERT_TRUE(h.Write(path));
    r = RunCli({"atml", "--out", m_out, "--history", path});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> files = Files();
    // Both earlier commands were refused before they wrote to this folder, so the one file is the
    // record with the odd names.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(std::filesystem::path(files[0]).filename().string().size(),
              std::string("unit-").size() + 32 + 4);
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path() / "escaped"));
    EXPECT_EQ(Validate(files[0]).exitCode, 0);
}

// Records no results file can tell truthfully are left out, each with its reason.
TEST(AtmlExport, RefusesRecordsThatContradictThemselves) {
    // The unchanged record has to be accepted first, so that each refusal below can be put down to
    // its one change.
    const UnitRecord good = Unit("SN-1", 1, 0, 1, UnitOutcome::Pass);
    std::string why;
    ASSERT_FALSE(AtmlTestResults(good, why).empty()) << why;
    // The changes are lambdas without captures, which convert to plain function pointers. Each
    // breaks one rule: channel 1 measured 610 within 500..1100, so calling it a failure
    // contradicts the value just as 2000 contradicts a pass. 253402300800000 is the first
    // millisecond of the year 10000 in UTC.
    const struct {
        const char* what;
        void (*change)(UnitRecord&);
        const char* reason;
    } cases[] = {
        {"end before start", [](UnitRecord& r) { r.endMs = r.startMs - 1; },
         "it ends before it starts"},
        {"year 10000", [](UnitRecord& r) { r.endMs = 253402300800000; }, "outside the years"},
        {"no serial", [](UnitRecord& r) { r.serial.clear(); }, "it has no serial"},
        {"pass outside", [](UnitRecord& r) { r.channels[1].value = 2000; },
         "channel 1's outcome contradicts"},
        {"fail inside", [](UnitRecord& r) { r.channels[1].outcome = ChannelOutcome::Fail; },
         "channel 1's outcome contradicts"},
        {"low above high", [](UnitRecord& r) { r.channels[3].low = 1200; },
         "channel 3's low limit lies above"},
        {"tested, no value", [](UnitRecord& r) { r.channels[0].value.reset(); },
         "channel 0 is tested without a value"},
        {"passed, never marked", [](UnitRecord& r) { r.neverMarked = {2}; },
         "it passed with channel 2 failing"},
        {"passed, none tested",
         [](UnitRecord& r) {
             for (UnitChannel& c : r.channels) {
                 c.tested = false;
                 c.outcome = ChannelOutcome::NotTested;
             }
         },
         "it passed with no channel tested"},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case keeps the changes from adding up.
        UnitRecord r = good;
        c.change(r);
        // An empty result is how the export refuses a record; the reason is then in why.
        EXPECT_TRUE(AtmlTestResults(r, why).empty()) << c.what;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
    }
    // Texts XML cannot hold are written visibly; markup stays text.
    UnitRecord odd = good;
    // XML 1.0 has no way to hold the byte 0x01, not even as a character reference, so it is
    // expected as the visible text \x01. The other special characters become entities.
    odd.operatorName = "a<b>&\"c\x01";
    const std::string xml = AtmlTestResults(odd, why);
    EXPECT_NE(xml.find("name=\"a&lt;b&gt;&amp;&quot;c\\x01\""), std::string::npos) << xml;
}

} // namespace
} // namespace kp
