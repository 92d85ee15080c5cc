// The history, yield and report commands of the built kelvaneplus-cli, on history files the
// recorder's own code writes; the report is loaded in a real browser.
#include "CliTestSupport.h"
#include "cli/CliCatalogue.h"
#include "cli/HtmlReport.h"
#include "common/Catalogue.h"
#include "support/HistoryFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sqlite3.h>

#include <filesystem>

namespace kp {
namespace {

using clitest::Lines;
using clitest::ReadBytes;
using clitest::RunCli;
using clitest::RunResult;
using clitest::TempDir;
using testsupport::HistoryBuilder;
using testsupport::kHostileText;
using testsupport::ShiftFixture;

// Ten hours that leave out one of the fixture's 15 events, so a report over this range counts 14.
// Tests pass the list as the last argument of Args, after the command and its own options.
const std::vector<std::string> kShift = {"--since", "2026-12-14T06:00Z", "--until",
                                         "2026-12-14T16:00Z"};

// Builds a command line in the order args, --history path, more. With {"--page", "1"} as more,
// {"history"} becomes history --history PATH --page 1. Global options such as --language go in
// args ahead of the command name, and args is taken by value so that the caller's list stays as it
// was.
std::vector<std::string> Args(const std::string& path, std::vector<std::string> args,
                              const std::vector<std::string>& more = {}) {
    args.insert(args.end(), {"--history", path});
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// One value SQLite's own JSON functions compute over text (NULL as "NULL").
std::string SqliteJson(const std::string& expression, const std::string& json) {
    // A database in memory is enough, because the statement reads no table: the text under test
    // comes in as parameter ?1, which an expression may use more than once.
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_stmt* stmt = nullptr;
    // Stays in place when the statement does not prepare or gives no row, as when json_extract
    // meets malformed JSON. The caller's comparison then fails with this word instead of an empty
    // string.
    std::string result = "(error)";
    if (sqlite3_prepare_v2(db, ("SELECT " + expression).c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
        // Binding with an explicit length spares the JSON from being quoted into the SQL, and
        // SQLITE_TRANSIENT has SQLite take its own copy.
        sqlite3_bind_text(stmt, 1, json.data(), static_cast<int>(json.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(stmt) == SQLITE_ROW) {
            // Numbers come back as their decimal text, which is why the tests compare with "15"
            // and not 15. The pointer belongs to the statement, so the text is copied into result
            // before the finalize below.
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
            result = t ? t : "NULL";
        }
    }
    // The statement must go before the connection, since sqlite3_close refuses while one is open.
    // Finalizing the null statement left by a failed prepare does nothing.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return result;
}

// RFC 4180 records: quoted fields with doubled quotes, CRLF between records.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
    // Starting with one record of one empty field means records.back().back() exists from the
    // first character on.
    std::vector<std::vector<std::string>> records(1, std::vector<std::string>(1));
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Inside quotes, commas and line ends are data and a doubled quote stands for one. So
        // "a""b",c gives the two fields a"b and c.
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
                records.back().back() += text[++i];
            else if (c == '"')
                quoted = false;
            else
                records.back().back() += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            // A comma opens the next field at once, so a,, gives three fields, the last two empty.
            records.back().emplace_back();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
            // The 1 is a field count: the new record begins with one empty field, as the first
            // did.
            records.emplace_back(1);
        } else {
            // A lone CR or LF outside quotes lands here as field text. Output with bare LF line
            // ends would therefore run together into one record and fail the tests' record counts.
            records.back().back() += c;
        }
    }
    // The CRLF after the last record has already opened another one, which holds a single empty
    // field and is dropped here. Empty text ends up with no records at all.
    if (records.back().size() == 1 && records.back()[0].empty())
        records.pop_back();
    return records;
}

// Looks for control characters a terminal could act on: C0 controls apart from LF and CR, DEL, and
// the C1 range in its UTF-8 form. A tab counts as a raw control too.
bool HasRawControl(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        // Plain char may be signed, and then a UTF-8 byte such as 0xC2 would be negative and pass
        // for a control below 0x20.
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\n' && c != '\r') || c == 0x7F)
            return true;
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F)
            return true; // a C1 control in UTF-8
    }
    return false;
}

// Gives each test a history file of its own holding the ShiftFixture events. The ASSERT in SetUp
// keeps a test body from running on a file that could not be written.
class HistoryCliTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ShiftFixture().Write(m_path)); }
    TempDir m_dir;
    // Initialised from m_dir, so it has to stay declared after it: members are built in
    // declaration order.
    std::string m_path = m_dir.File("st.sqlite");
};

// Takes the column offsets from the header line and checks that each event row starts its kind and
// its data at those same offsets.
TEST_F(HistoryCliTest, TableIsAlignedForATerminal) {
    const RunResult r = RunCli(Args(m_path, {"history"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 16u); // header and 15 events
    const size_t kindAt = lines[0].find("KIND");
    const size_t dataAt = lines[0].find("DATA");
    ASSERT_NE(kindAt, std::string::npos);
    for (size_t i = 1; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].find("2026-12-14T"), 0u) << lines[i];
        // A non-blank at the header's offset with a blank just before it (next check) means the
        // kind begins exactly under KIND, neither shifted nor run into the column to its left.
        EXPECT_NE(lines[i][kindAt], ' ') << lines[i];
        EXPECT_EQ(lines[i][kindAt - 1], ' ') << lines[i];
        EXPECT_EQ(lines[i][dataAt], '{') << lines[i];
    }
    EXPECT_EQ(lines[5].substr(dataAt, 62),
              "{\"from\":\"PASS\",\"failing\":[{\"channel\":3,\"value\":1300,\"low\":100,");
    EXPECT_EQ(clitest::Words(lines[5])[3], "verdict");
}

// Reads both machine formats back with independent parsers: CSV through ParseCsv and JSON through
// SQLite. Records are counted with the header in CSV (16) and without it in JSON (15).
TEST_F(HistoryCliTest, CsvQuotesAndJsonParses) {
    const RunResult csv = RunCli(Args(m_path, {"history", "--format", "csv"}));
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    const auto records = ParseCsv(csv.out);
    ASSERT_EQ(records.size(), 16u);
    EXPECT_EQ(records[0], (std::vector<std::string>{"time", "time_ms", "station", "seq", "version",
                                                    "kind", "page", "verdict", "data"}));
    for (const auto& record : records)
        EXPECT_EQ(record.size(), 9u);
    // The first event is at 2026-12-14T06:00:00Z, here in milliseconds since the Unix epoch.
    EXPECT_EQ(records[1][1], "1797228000000");
    EXPECT_EQ(records[2][5], "setup_loaded");
    // The stored data survives the quoting whole: it is JSON again after parsing the CSV.
    EXPECT_EQ(SqliteJson("json_extract(?1, '$.cols')", records[2][8]), "2");

    const RunResult json = RunCli(Args(m_path, {"history", "--format", "json"}));
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(SqliteJson("json_valid(?1)", json.out), "1") << json.out;
    EXPECT_EQ(SqliteJson("json_array_length(?1)", json.out), "15");
    // The path goes straight through data into its members, so data has to be nested JSON and not
    // a string that contains JSON.
    EXPECT_EQ(SqliteJson("json_extract(?1, '$[4].data.failing[1].channel')", json.out), "7");
    EXPECT_EQ(SqliteJson("json_extract(?1, '$[4].verdict')", json.out), "FAIL");
    // json_type tells a page that is present as JSON null ("null") from a missing key, for which
    // the helper would return "NULL". json_extract would give the same answer for both.
    EXPECT_EQ(SqliteJson("json_type(?1, '$[0].page')", json.out), "null");
    EXPECT_EQ(SqliteJson("json_extract(?1, '$[14].time')", json.out), "2026-12-14T15:00:00Z");
}

TEST_F(HistoryCliTest, FiltersSelectTheEvents) {
    // Each count is text because SqliteJson returns text. The cases mix time forms (with and
    // without Z, a space for the T, a bare date, a relative -36500d) and combine filters, which
    // must all hold. A filter that matches nothing still has to exit 0 with an empty array.
    const struct {
        std::vector<std::string> args;
        const char* count;
    } cases[] = {
        {{}, "15"},
        {{"--since", "2026-12-14T13:50Z"}, "3"},
        {{"--until", "2026-12-14T06:10"}, "4"},
        {{"--since", "2026-12-14 06:25", "--until", "2026-12-14T07:20:00.000Z"}, "4"},
        {{"--page", "1"}, "3"},
        {{"--kind", "fpc_cycle"}, "2"},
        {{"--page", "0", "--kind", "verdict"}, "5"},
        {{"--since", "2026-12-15"}, "0"},
        {{"--until", "-36500d"}, "0"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        // JSON is asked for so that the events can be counted by array length, with no header or
        // "(no events)" line to allow for.
        args.insert(args.end(), {"--format", "json"});
        const RunResult r = RunCli(Args(m_path, {"history"}, args));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(SqliteJson("json_array_length(?1)", r.out), c.count) << c.args.size();
    }
}

// Checks how --station-name finds its file: KelvanePlus/history/NAME.sqlite below the data folder,
// which RunCli hands to the program through the environment.
TEST(HistoryCliFile, ReadsTheFileTheStationRecordsTo) {
    TempDir dir;
    ASSERT_TRUE(ShiftFixture().Write(dir.File("KelvanePlus/history/line3-st07.sqlite")));
    const std::string data = dir.Path().string();
    const RunResult byName =
        RunCli({"history", "--station-name", "line3-st07", "--kind", "fpc_cycle"}, data);
    // A plant address is read where it points, never from the file instead; and never with a
    // password on the line.
    const RunResult plant = RunCli({"history", "--station-name", "line3-st07", "--history",
                                    "postgresql://localhost:1/kp", "--kind", "fpc_cycle"},
                                   data);
    const RunResult password = RunCli(
        {"yield", "--station-name", "line3-st07", "--history", "postgresql://kp:secret@db/kp"},
        data);
    // No file was written for this station, so the run must fail and name the file it looked for.
    const RunResult other = RunCli({"history", "--station-name", "line4-st01"}, data);
    const RunResult off = RunCli({"history", "--no-history"}, data);
    EXPECT_EQ(byName.exitCode, 0) << byName.err;
    // The header and the fixture's two fpc_cycle events.
    EXPECT_EQ(Lines(byName.out).size(), 3u);
    // A readable local file exists under the same station name, so exit code 2 with nothing on
    // standard output shows that the program did not fall back to it.
    EXPECT_EQ(plant.exitCode, 2);
    EXPECT_EQ(plant.out, "");
    // Unreachable here, or a build without PostgreSQL (Windows): refused either way.
    EXPECT_TRUE(plant.err.find("cannot read the plant's history") != std::string::npos ||
                plant.err.find("without PostgreSQL support") != std::string::npos)
        << plant.err;
    EXPECT_EQ(password.exitCode, 2);
    // The refusal must not repeat the password, since standard error often ends up in logs.
    EXPECT_EQ(password.err.find("secret"), std::string::npos) << password.err;
    EXPECT_EQ(other.exitCode, 2);
    EXPECT_NE(other.err.find("line4-st01.sqlite"), std::string::npos) << other.err;
    EXPECT_EQ(off.exitCode, 2);
    EXPECT_NE(off.err.find("--no-history leaves no history to read"), std::string::npos);
}

// Puts control characters into the station name and the stored data, then checks that each output
// format shows them escaped and still parses.
TEST(HistoryCliHostile, ControlCharactersNeverReachTheTerminalRaw) {
    TempDir dir;
    const std::string path = dir.File("st.sqlite");
    HistoryBuilder h = ShiftFixture();
    // ESC ] 0 ; text BEL is the sequence by which many terminals set their window title. Printed
    // raw, the station name would rename the window of whoever lists the history.
    ASSERT_TRUE(h.Write(path, std::string("st\x1b]0;owned\x07") + kHostileText));
    const struct {
        const char* format;
        const char* escape; // how the station's ESC shows
    } cases[] = {{"table", "st\\x1B]0;owned\\x07<script>"},
                 {"csv", "st\\x1B]0;owned\\x07<script>"},
                 {"json", "st\\u001B]0;owned\\u0007<script>"}};
    for (const auto& c : cases) {
        const RunResult r = RunCli(Args(path, {"history", "--format", c.format}));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_FALSE(HasRawControl(r.out)) << c.format;
        EXPECT_NE(r.out.find(c.escape), std::string::npos) << c.format;
        EXPECT_NE(r.out.find("\\u009B"), std::string::npos) << c.format; // C1 in stored data
    }
    const RunResult json = RunCli(Args(path, {"history", "--format", "json"}));
    // Valid JSON is checked first, because the next query would give "(error)" on a malformed
    // document. There char(27) is ESC, so the four characters compared are s, t, ESC and ].
    EXPECT_EQ(SqliteJson("json_valid(?1)", json.out), "1");
    // JSON escapes keep the text itself: the reader of the JSON gets the station back.
    EXPECT_EQ(SqliteJson("substr(json_extract(?1, '$[0].station'), 1, 4) = 'st' || char(27) || ']'",
                         json.out),
              "1");
    const auto records = ParseCsv(RunCli(Args(path, {"history", "--format", "csv"})).out);
    // The hostile text must not break the CSV structure either: there is still a header and 15
    // events, and the first event still has nine fields.
    ASSERT_EQ(records.size(), 16u);
    EXPECT_EQ(records[1].size(), 9u);
}

// A history with no events is a valid one, so each command exits 0. The table and the yield say in
// words that there is nothing, while CSV keeps just its header and JSON is an empty array, so that
// programs can read them as usual.
TEST(HistoryCliEmpty, EmptyHistoryPrintsHeadersOnly) {
    TempDir dir;
    const std::string path = dir.File("st.sqlite");
    ASSERT_TRUE(HistoryBuilder().Write(path));
    const RunResult table = RunCli(Args(path, {"history"}));
    EXPECT_EQ(table.exitCode, 0) << table.err;
    EXPECT_EQ(Lines(table.out).size(), 2u);
    EXPECT_EQ(Lines(table.out)[1], "(no events)");
    EXPECT_EQ(RunCli(Args(path, {"history", "--format", "json"})).out, "[]\n");
    EXPECT_EQ(ParseCsv(RunCli(Args(path, {"history", "--format", "csv"})).out).size(), 1u);
    const RunResult yield = RunCli(Args(path, {"yield", "--by", "hour"}));
    EXPECT_EQ(yield.exitCode, 0) << yield.err;
    EXPECT_EQ(Lines(yield.out).back(), "(nothing recorded in this time)");
    // The language is set to English because the text looked for in the page is English; without
    // the option the report comes out in Chinese.
    const RunResult report =
        RunCli(Args(path, {"--language", "en", "report", "--out", dir.File("r.html")}));
    EXPECT_EQ(report.exitCode, 0) << report.err;
    EXPECT_NE(ReadBytes(dir.File("r.html")).find("no verdict recorded"), std::string::npos);
}

// Each case must end with exit code 2 and exactly one line on standard error that contains the
// expected message. A valid, empty history file is written first so that the failure comes from
// the option being tested.
TEST(HistoryCliUsage, BadOptionsAndMissingFilesExitTwo) {
    TempDir dir;
    const std::string path = dir.File("st.sqlite");
    ASSERT_TRUE(HistoryBuilder().Write(path));
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"history", "--history", dir.File("none.sqlite")}, "no history file"},
        {{"history", "--kind", "verdicts"}, "--kind takes one of"},
        {{"history", "--format", "xml"}, "--format takes table, csv or json"},
        {{"history", "--since", "yesterday"}, "--since takes a UTC time"},
        {{"history", "--since", "2026-12-14", "--until", "2026-12-13"}, "--until must come after"},
        {{"history", "--by", "day"}, "--by belongs to yield"},
        {{"yield", "--by", "week"}, "--by takes hour, shift or day"},
        {{"yield", "--kind", "verdict"}, "--kind belongs to history"},
        {{"report"}, "report needs --out FILE.html"},
        {{"report", "--out", dir.File("r.html"), "--format", "csv"}, "--format belongs to"},
        {{"report", "--out", dir.File("no/such/folder/r.html")}, "cannot write"},
        {{"monitor", "--since", "-2h"},
         "--since belongs to history, yield, report, units and atml"},
        {{"list", "--out", "x"}, "--out belongs to read-settings, report and atml"},
        {{"atml"}, "atml needs --out DIR"},
        {{"units", "--by", "day"}, "--by belongs to yield"},
        {{"history", "--serial", "SN1"}, "--serial belongs to units and atml"},
        {{"atml", "--out", dir.File("a"), "--format", "csv"}, "--format belongs to"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        // Cases without a --history of their own get the valid file. The first case keeps its own
        // path, because the missing file is what it tests.
        if (std::find(args.begin(), args.end(), "--history") == args.end())
            args.insert(args.end(), {"--history", path});
        const RunResult r = RunCli(args);
        EXPECT_EQ(r.exitCode, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
    }
}

// --page selects a page the readers keep (a grid's 0..99) and refuses every page beyond, so
// that no page can be asked for whose events the readers leave out. A file may hold such
// pages (the trackers record none, but anyone may write a history file).
TEST(HistoryCliUsage, PageTakesExactlyThePagesTheReadersKeep) {
    using testsupport::kMinute;
    using testsupport::kT0;
    TempDir dir;
    const std::string path = dir.File("st.sqlite");
    // Page 99 is the last one kept. It passes at the start, fails after one minute and passes
    // again after three, which makes one fail episode. The loop below adds a FAIL on pages 100 and
    // 127 while page 99 is failing.
    HistoryBuilder h;
    h.Verdict(99, PageVerdict::Pass, kT0);
    h.Verdict(99, PageVerdict::Fail, kT0 + kMinute);
    h.Verdict(99, PageVerdict::Pass, kT0 + 3 * kMinute);
    for (const int page : {100, 127})
        h.Record({kT0 + 2 * kMinute, EventKind::Verdict, page, "FAIL", "{}"});
    ASSERT_TRUE(h.Write(path));
    const RunResult all =
        RunCli({"yield", "--history", path, "--format", "csv", "--until", "2026-12-15"});
    ASSERT_EQ(all.exitCode, 0) << all.err;
    // The two left-out events are the ones on pages 100 and 127. The note goes to standard error,
    // so the CSV on standard output stays parseable.
    EXPECT_NE(all.err.find("note: 2 events of pages outside 0..99 left out"), std::string::npos)
        << all.err;
    const RunResult last = RunCli(
        {"yield", "--history", path, "--format", "csv", "--until", "2026-12-15", "--page", "99"});
    ASSERT_EQ(last.exitCode, 0) << last.err;
    // Asking for page 99 alone gives the same output as asking for all pages, so the events beyond
    // 99 added nothing to the unfiltered yield.
    EXPECT_EQ(last.out, all.out);
    ASSERT_EQ(Lines(last.out).size(), 2u) << last.out;
    EXPECT_NE(Lines(last.out)[1].find(",99,1,"), std::string::npos) << last.out;
    // 100 is the first page refused. 100 and 127 have events in this file and are refused all the
    // same: the range decides, not the contents.
    for (const char* beyond : {"100", "127", "128"}) {
        const RunResult r = RunCli({"yield", "--history", path, "--page", beyond});
        EXPECT_EQ(r.exitCode, 2) << beyond;
        std::string err = r.err; // a Windows console ends its lines with \r\n
        err.erase(std::remove(err.begin(), err.end(), '\r'), err.end());
        EXPECT_EQ(err, std::string("kelvaneplus-cli: --page takes a page number from 0 to 99, "
                                   "not '") +
                           beyond + "' (see --help)\n")
            << beyond;
    }
}

// Compares the whole table, which pins column widths and spacing as well as the figures. Page 0's
// two episodes both begin in the early shift. The second runs on into the late one, so the late
// row shows 20 minutes in fail but no episode: an episode counts where it starts, its time where
// it passes.
TEST_F(HistoryCliTest, YieldByShift) {
    const RunResult r = RunCli(Args(m_path, {"yield", "--by", "shift"}, kShift));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "PERIOD                  PAGE  FAIL EPISODES  TIME IN FAIL  FPC CYCLES  MOST FAILING "
              "CHANNELS\n"
              "2026-12-14 early 06-14  0     2              0:25:00       2           CH03 x2, "
              "CH07 x1\n"
              "2026-12-14 early 06-14  1     1              0:20:00       2           CH03 x1\n"
              "2026-12-14 late 14-22   0     0              0:20:00       0\n");
    const RunResult json = RunCli(Args(m_path, {"yield", "--format", "json"}, kShift));
    ASSERT_EQ(json.exitCode, 0) << json.err;
    // Without --by the shifts are joined: page 0's 25 and 20 minutes make 45 minutes, or 2700000
    // ms.
    EXPECT_EQ(SqliteJson("json_extract(?1, '$[0].time_in_fail_ms')", json.out), "2700000");
    EXPECT_EQ(SqliteJson("json_extract(?1, '$[0].most_failing_channels[0].count')", json.out), "2");
}

// Loads a page in Debian's Chromium, headless with a profile of its own; returns what it
// printed on standard output.
std::string RunChromium(const TempDir& profile, const std::vector<std::string>& args) {
    // The profile folder of its own keeps the run apart from any Chromium already open for the
    // user. The caller's arguments, with the page's address last, follow these.
    std::vector<std::string> all = {"--headless",
                                    "--no-sandbox",
                                    "--disable-gpu",
                                    "--disable-quic",
                                    "--no-first-run",
                                    "--disable-background-networking",
                                    "--disable-component-update",
                                    "--disable-sync",
                                    "--user-data-dir=" + profile.File("profile")};
    all.insert(all.end(), args.begin(), args.end());
    const std::string out = profile.File("chromium.out");
    testsupport::ChildProcess browser("/usr/bin/chromium", all, out, profile.File("chromium.err"));
    // The empty result makes a caller that looks for </html> fail with its own message.
    if (!browser.Started())
        return {};
    // The output file is read after the browser has ended, so that it is complete. The exit code
    // is not used; callers judge by the output or the screenshot.
    browser.Wait();
    return ReadBytes(out);
}

// Moves on by one character after each match, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Checks the written file first and the page as Chromium builds it second. Without Chromium the
// test is skipped at that point, after the checks on the file have run.
TEST_F(HistoryCliTest, ReportLoadsInABrowserWithItsCharts) {
    // Kept in the build folder to look at: the page in either language, their screenshots and
    // the history behind them. The English page is the one checked in the browser.
    const std::filesystem::path keep =
        std::filesystem::path(KP_CLI_TEST_BUILD_DIR) / "history-report";
    std::filesystem::create_directories(keep);
    const std::string chinese = (keep / "report.html").string();
    const std::string html = (keep / "report-en.html").string();
    const std::string png = (keep / "report-en.png").string();
    const std::string chinesePng = (keep / "report.png").string();
    // Screenshots of an earlier run are removed, so that an image found at the end must come from
    // this one.
    std::filesystem::remove(png);
    std::filesystem::remove(chinesePng);
    // SQLite keeps these side files next to a database. Left over from an earlier copy, they would
    // not belong to the file copied in below.
    for (const char* suffix : {"-wal", "-shm"})
        std::filesystem::remove(keep / ("history.sqlite" + std::string(suffix)));
    std::filesystem::copy_file(m_path, keep / "history.sqlite",
                               std::filesystem::copy_options::overwrite_existing);

    const RunResult r = RunCli(Args(m_path, {"--language", "en", "report", "--out", html}, kShift));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(RunCli(Args(m_path, {"report", "--out", chinese}, kShift)).exitCode, 0);
    EXPECT_NE(r.out.find("report of 14 events"), std::string::npos) << r.out; // trend left out
    const std::string page = ReadBytes(html);
    EXPECT_NE(page.find("Content-Security-Policy"), std::string::npos);
    // Each of these would let the page load something or run a script. The report has to be
    // complete in its one file.
    for (const char* outside : {"<script", " src=", " href=", "url(", "<link", "@import"})
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;
    EXPECT_NE(page.find("&lt;script&gt;document.body.dataset.pwned"), std::string::npos);

    if (const std::string why = testsupport::WhyNoChromium(); !why.empty())
        GTEST_SKIP() << why;
    TempDir profile;
    const std::string dom = RunChromium(profile, {"--dump-dom", "file://" + html});
    // Also catches a browser that did not start, since RunChromium then returns an empty string.
    // The checks that follow would say little on an empty page.
    ASSERT_NE(dom.find("</html>"), std::string::npos)
        << "headless Chromium (scripts/setup installs it) gave: " << dom.substr(0, 500);
    for (const char* id : {"id=\"verdict-timeline\"", "id=\"fpc-cycles\"",
                           "id=\"failing-channels\"", "id=\"yield\"", "id=\"changes\""})
        EXPECT_EQ(Count(dom, id), 1u) << id;
    EXPECT_EQ(Count(dom, "<svg"), 3u);
    // Page 0: PASS, FAIL, PASS, FAIL, PASS; page 1: PASS, FAIL, LOAD.
    EXPECT_EQ(Count(dom, "class=\"segment\""), 8u);
    // The FAIL segments among the eight: two on page 0 and one on page 1. Including the title that
    // follows the colour keeps other uses of that colour out of the count.
    EXPECT_EQ(Count(dom, "fill=\"#d23b3b\"><title>page"), 3u);
    EXPECT_EQ(Count(dom, "class=\"bar\""), 2u + 2u); // two FPC hours, CH03 and CH07
    // The hostile texts stayed text: no element came of them, no script ran.
    EXPECT_EQ(dom.find("data-pwned"), std::string::npos);
    EXPECT_EQ(dom.find("<script"), std::string::npos);
    EXPECT_EQ(Count(dom, "&lt;script&gt;"), 2u); // the set-up path and the baseline field
    EXPECT_FALSE(HasRawControl(page));
    // The change table says the stored texts in words: their C1 control, which the stored JSON
    // keeps as \u009B, is read and shown as its bytes.
    EXPECT_NE(page.find("\\xC2\\x9B"), std::string::npos);

    // Here page is the path of a report file and hides the outer page, which holds the English
    // report's contents.
    for (const auto& [page, shot] : {std::pair{html, png}, std::pair{chinese, chinesePng}}) {
        SCOPED_TRACE(page);
        RunChromium(profile, {"--hide-scrollbars", "--window-size=1040,1500",
                              "--screenshot=" + shot, "file://" + page});
        const std::string image = ReadBytes(shot);
        ASSERT_GT(image.size(), 10000u);
        // The eight bytes that begin a PNG file. Together with the size check they show that a
        // real image was written, not what is drawn in it.
        EXPECT_EQ(image.substr(0, 8), "\x89PNG\r\n\x1a\n");
    }
}

// A station's stops and its start after a run that ended unrecorded bound what the yield,
// the history and the report say (RunsFixture): no page is testing while the station is off,
// and the report draws those gaps over the timeline, in the page and in a browser.
TEST(HistoryCliRuns, StopsBoundTheYieldAndTheReportShowsTheGaps) {
    TempDir dir;
    const std::string path = dir.File("runs.sqlite");
    ASSERT_TRUE(testsupport::RunsFixture().Write(path));
    const std::vector<std::string> twoHours = {"--since", "2026-12-14T06:00Z", "--until",
                                               "2026-12-14T08:00Z"};
    const RunResult yield = RunCli(Args(path, {"yield", "--format", "json"}, twoHours));
    ASSERT_EQ(yield.exitCode, 0) << yield.err;
    // 13 minutes for page 0 and, below, 10 for page 1. Page 0's last FAIL begins at 07:06 and
    // counts 4 minutes, up to the stop at 07:10. Without that bound it would run on to 08:00 and
    // count 54.
    EXPECT_EQ(SqliteJson("json_extract(?1, '$[0].time_in_fail_ms')", yield.out), "780000");
    EXPECT_EQ(SqliteJson("json_extract(?1, '$[1].time_in_fail_ms')", yield.out), "600000");
    const RunResult stops = RunCli(Args(path, {"history", "--kind", "station_stopped"}));
    ASSERT_EQ(stops.exitCode, 0) << stops.err;
    // The header and two stops, one by signal and one normal. The run that ended unrecorded left
    // no stop event, so it does not appear here.
    EXPECT_EQ(Lines(stops.out).size(), 3u) << stops.out;
    EXPECT_NE(stops.out.find(R"("why":"signal","signal":"SIGTERM")"), std::string::npos);

    // The second range begins at 06:15, inside the first gap. Its title then starts at 06:15 and
    // gives no reason, because the stop at 06:10 lies before the range.
    const struct {
        const char* since;
        std::vector<std::string> gaps; // each gap's title, in time order
    } cases[] = {
        {"2026-12-14T06:00Z",
         {"station off (stopped: signal) 2026-12-14T06:10:00Z .. 2026-12-14T06:30:00Z",
          "no stop recorded: the station ended unrecorded (a crash, kill, power cut) between "
          "2026-12-14T06:40:00Z and 2026-12-14T07:00:00Z",
          "station off (stopped: normal) 2026-12-14T07:10:00Z .. 2026-12-14T08:00:00Z"}},
        // Off when the range begins: its gap starts there.
        {"2026-12-14T06:15Z",
         {"station off 2026-12-14T06:15:00Z .. 2026-12-14T06:30:00Z",
          "no stop recorded: the station ended unrecorded (a crash, kill, power cut) between "
          "2026-12-14T06:40:00Z and 2026-12-14T07:00:00Z",
          "station off (stopped: normal) 2026-12-14T07:10:00Z .. 2026-12-14T08:00:00Z"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.since);
        // Both cases write to the same file, so the browser part after the loop sees the report of
        // the last one.
        const std::string html = dir.File("report.html");
        const RunResult r =
            RunCli(Args(path, {"--language", "en", "report", "--out", html, "--since", c.since,
                               "--until", "2026-12-14T08:00Z"}));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string page = ReadBytes(html);
        size_t at = 0;
        for (const std::string& gap : c.gaps) {
            // The search goes on from the previous gap's position, so the titles must appear in
            // the page in time order.
            const size_t found = page.find("<title>" + gap + "</title>", at);
            ASSERT_NE(found, std::string::npos) << gap;
            at = found;
        }
        // The space after gap lets this match both kinds, off and unrecorded. The count shows that
        // no gap was drawn beyond the ones listed.
        EXPECT_EQ(Count(page, "<rect class=\"gap "), c.gaps.size());
        // Page 0's last FAIL ends at the stop, the PASS before it at the next start.
        EXPECT_NE(page.find("page 0: FAIL 2026-12-14T07:06:00Z .. 2026-12-14T07:10:00Z"),
                  std::string::npos);
        EXPECT_NE(page.find("page 0: PASS 2026-12-14T06:40:00Z .. 2026-12-14T07:00:00Z"),
                  std::string::npos);
    }

    if (const std::string why = testsupport::WhyNoChromium(); !why.empty())
        GTEST_SKIP() << why;
    TempDir profile;
    const std::string dom =
        RunChromium(profile, {"--dump-dom", "file://" + dir.File("report.html")});
    ASSERT_NE(dom.find("</html>"), std::string::npos) << dom.substr(0, 500);
    // The stop by signal and the normal stop; the gap without a recorded stop has a class of its
    // own.
    EXPECT_EQ(Count(dom, "class=\"gap off\""), 2u);
    EXPECT_EQ(Count(dom, "class=\"gap unrecorded\""), 1u);
    EXPECT_EQ(Count(dom, "station off</span>"), 1u) << "the legend names the gaps";
}

// The page is built while the history streams past: the timeline keeps what each pixel column
// shows whatever order the segments come in, and the changes list stops at its bound.
TEST(HtmlReportBuilderTest, TimelineIsOrderFreeAndTheChangesListIsBounded) {
    constexpr int64_t kHour = 3600000;
    const int64_t from = testsupport::kT0;
    const int64_t to = from + 10 * kHour;
    std::vector<VerdictSegment> segments;
    // 600 segments of one minute fill the ten hours exactly. They go to pages 0, 1 and 2 in turn,
    // and each seventh is a FAIL, so passes and fails lie close together on each page.
    for (int i = 0; i < 600; ++i) {
        const int64_t start = from + i * (kHour / 60);
        segments.push_back({i % 3, start, start + kHour / 60, i % 7 == 0 ? "FAIL" : "PASS"});
    }
    // In English, as the cli's catalogue gives it.
    SetCatalogue(CliCatalogueLookup);
    SetPluralCatalogue(CliCataloguePluralLookup);
    // Builds a complete report from the segments in the given order plus that many set-up loads,
    // so two calls differ in nothing but these two arguments.
    const auto build = [&](const std::vector<VerdictSegment>& order, size_t changes) {
        HtmlReportBuilder report("st.sqlite", from, to, to);
        for (const VerdictSegment& s : order)
            report.Segment(s);
        HistoryRow change;
        change.station = "line3-st07";
        change.kind = "setup_loaded";
        change.dataValid = true;
        for (size_t i = 0; i < changes; ++i) {
            // Each load of its own: identical loads in a row would be one row with their count.
            change.data = "{\"path\":\"/sets/" + std::to_string(i) + ".ini\",\"pages\":1}";
            change.timeMs = from + static_cast<int64_t>(i);
            report.Event(change);
        }
        // Events beyond the list's bound are still counted; the bound limits the rows shown, not
        // the total.
        EXPECT_EQ(report.EventCount(), changes);
        return report.Build({});
    };
    std::vector<VerdictSegment> reversed(segments.rbegin(), segments.rend());
    const std::string html = build(segments, HtmlReportBuilder::kMaxChanges + 3);
    // Compares the two pages byte for byte. The check for FAIL that follows rules out two pages
    // that are equal merely because no segment was drawn.
    EXPECT_EQ(html, build(reversed, HtmlReportBuilder::kMaxChanges + 3));
    EXPECT_NE(html.find("FAIL"), std::string::npos);

    const auto count = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count(html, "<tr data-kind=\"setup_loaded\">"), HtmlReportBuilder::kMaxChanges);
    // Three loads over the bound give the plural wording and one over gives the singular, so both
    // forms of the plural catalogue are used.
    EXPECT_NE(html.find(">3 more changes in this time"), std::string::npos);
    EXPECT_NE(
        build(segments, HtmlReportBuilder::kMaxChanges + 1).find(">1 more change in this time,"),
        std::string::npos);
    // Five loads stay below the bound, so each has its row and the line about further changes is
    // absent.
    const std::string few = build(segments, 5);
    EXPECT_EQ(count(few, "<tr data-kind=\"setup_loaded\">"), 5u);
    EXPECT_EQ(few.find("more change"), std::string::npos);
    // The catalogues are shared state, not passed to the builder, so they are reset for later
    // tests. The checks above are EXPECTs, which do not leave the test early, so a failed one does
    // not skip the reset.
    SetCatalogue(nullptr);
    SetPluralCatalogue(nullptr);
}

} // namespace
} // namespace kp
