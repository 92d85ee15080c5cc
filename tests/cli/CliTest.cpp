// Runs the built kelvaneplus-cli against the simulated boards and checks what it prints,
// what it writes and how it exits.
#include "CliTestSupport.h"

#include "board/BoardIdentities.h"
#include "pages/TestPage.h"
#include "settings/SetupFile.h"
#include "sim/QuadStationFirmware.h"
#include "sim/SingleStationFirmware.h"
#include "station/ProgramInfo.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <sstream>
#include <set>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace kp {
namespace {

using clitest::Lines;
using clitest::ReadBytes;
using clitest::RunCli;
using clitest::RunResult;
using clitest::TempDir;
using clitest::Words;
using clitest::WriteBytes;

// Each argument is followed by a blank, the last one too, so {"list", "extra"} gives "list extra "
// and the standard error text can be streamed straight after it. An empty list gives an empty
// text.
std::string Joined(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& a : args)
        text += a + " ";
    return text;
}

// The ASSERT leaves only this helper, not the test that called it, so the caller goes on with its
// own checks. It has to come first because lines[0] does not exist when nothing was printed. rfind
// with position 0 can match only at the start of the line, so a result of 0 means the line begins
// with the program's name.
void ExpectOneErrorLine(const RunResult& r, const std::string& context) {
    const auto lines = Lines(r.err);
    ASSERT_EQ(lines.size(), 1u) << context << r.err;
    EXPECT_EQ(lines[0].rfind("kelvaneplus-cli: ", 0), 0u) << context << r.err;
}

// ---------------------------------------------------------------------------------------
// Usage

TEST(CliUsage, BadUsageExitsTwoWithOneLineOnStandardError) {
    struct Case {
        std::vector<std::string> args;
        const char* reason; // part of the error line
    };
    // The first row passes no arguments at all. The reasons are fragments, so a message may be
    // worded differently around them, but it must still name the option, command or value that was
    // refused.
    const Case cases[] = {
        {{}, "no command"},
        {{"--simulate", "single"}, "no command"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"--device-type", "6", "list"}, "--device-type"},
        {{"--device-type", "0", "list"}, "--device-type"},
        {{"--device-type=", "list"}, "needs a value"},
        {{"list", "--device-type"}, "needs a value"},
        {{"--simulate", "triple", "list"}, "--simulate"},
        {{"--simulate", "quad", "--simulate-silent", "5", "monitor"}, "from 0 to 4"},
        {{"--simulate", "single", "--simulate-silent", "1", "monitor"}, "four-station board"},
        {{"--bogus", "list"}, "unknown option '--bogus'"},
        {{"-x", "list"}, "unknown option '-x'"},
        {{"--title-to-terminal", "monitor"}, "--title-to-terminal belongs to the window"},
        {{"list", "extra"}, "unexpected argument 'extra'"},
        {{"read-settings"}, "--out"},
        {{"info", "--out", "x.ini"}, "--out belongs to read-settings"},
        {{"write-settings"}, "set-up file"},
        {{"write-settings", "a.ini", "b.ini"}, "unexpected argument 'b.ini'"},
        {{"list", "--count", "3"}, "belong to monitor"},
        {{"info", "--judge"}, "belong to monitor"},
        {{"monitor", "--count", "0"}, "--count"},
        {{"monitor", "--count", "3x"}, "--count"},
        {{"monitor", "--interval", "-5"}, "--interval"},
        {{"monitor", "--interval", "99999999999"}, "--interval"},
        {{"--simulate-setup", "a.ini", "list"}, "needs --simulate"},
        {{"--modbus", "1502", "list"}, "belongs to monitor"},
        {{"monitor", "--modbus", "plc.local:502"}, "HOST must be a numeric IPv4 address"},
        {{"monitor", "--modbus", "70000"}, "PORT from 0 to 65535"},
        {{"monitor", "--modbus-control"}, "--modbus-control needs --modbus"},
    };
    // Every row must give exit code 2, an empty standard output and exactly one error line. These
    // are EXPECTs, so one bad row does not hide the rows after it, and the context tells which
    // command line failed.
    for (const Case& c : cases) {
        const RunResult r = RunCli(c.args);
        const std::string context = Joined(c.args);
        EXPECT_EQ(r.exitCode, 2) << context;
        EXPECT_EQ(r.out, "") << context;
        ExpectOneErrorLine(r, context);
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << context << r.err;
    }
}

// Neither call names a simulated board, so both options must be answered before any board is
// looked for. Help is checked by its first words and by fragments, so its layout is free to change
// around them.
TEST(CliUsage, HelpAndVersionAnswerWithoutABoard) {
    const RunResult help = RunCli({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("Usage: kelvaneplus-cli", 0), 0u);
    for (const char* text : {"list", "info", "read-settings --out FILE", "write-settings FILE",
                             "monitor [--count N] [--interval MS] [--judge]",
                             "--device-type normal|1..5", "--simulate quad", "--trace FILE"})
        EXPECT_NE(help.out.find(text), std::string::npos) << text;

    // The option comes after a command here: info must not run, and the output must be the version
    // line and nothing else.
    const RunResult version = RunCli({"info", "--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, std::string("kelvaneplus-cli ") + GetProgramVersion() + "\n");
    EXPECT_EQ(version.err, "");
}

TEST(CliUsage, TraceOrSimulatedSettingsThatCannotBeUsedAreBadInput) {
    TempDir dir;
    // This file can be read and is well-formed, but it has no [GLOBAL] section. The third case
    // below names a file that is never created, so both an unusable and an absent file are
    // covered.
    const std::string notSetup = dir.File("not-setup.ini");
    WriteBytes(notSetup, "[OTHER]\r\nX=1\r\n");
    // The file name must stay the fourth argument of each row, because the loop looks for args[3]
    // in the error line. A row laid out differently would check the wrong word.
    const std::vector<std::vector<std::string>> cases = {
        {"--simulate", "single", "--trace", "/nonexistent-dir/t.log", "list"},
        {"--simulate", "single", "--simulate-setup", notSetup, "list"},
        {"--simulate", "quad", "--simulate-setup", dir.File("missing.ini"), "monitor"},
    };
    for (const auto& args : cases) {
        const RunResult r = RunCli(args);
        EXPECT_EQ(r.exitCode, 2) << Joined(args);
        EXPECT_EQ(r.out, "") << Joined(args);
        ExpectOneErrorLine(r, Joined(args));
        EXPECT_NE(r.err.find(args[3]), std::string::npos) << r.err; // names the file
    }
}

// A trace that takes nothing is one message, and the command still does its work.
TEST(CliUsage, ATraceThatCannotBeWrittenIsOneMessageAndTheCommandGoesOn) {
    TempDir dir;
    // The small disk gives a place that can really run full. Where it cannot be mounted the test
    // is skipped with the reason and does not fail.
    testsupport::SmallDisk disk(dir.File("disk"));
    if (!disk.Mounted())
        GTEST_SKIP() << disk.WhyNot();
    const std::string trace = dir.File("disk/boards.trace");
    // The empty trace file must exist before the disk is filled. The program can then open it, and
    // only the writing fails; if the opening failed, the run would be the bad input of the test
    // above, with exit code 2.
    std::ofstream(trace, std::ios::binary).flush();
    disk.Fill();
    const RunResult r = RunCli({"--simulate", "quad", "--no-history", "--trace", trace, "info"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("four-station board"), std::string::npos) << r.out;
    const std::string told = "the trace file " + trace + " cannot be written";
    // Two searches prove that the message comes exactly once: the first must find it, and the
    // second, starting one character later, must not. Were the first to find nothing, npos + 1
    // would wrap to 0 and the second search would pass, so the first check is the one that catches
    // a missing message.
    const size_t at = r.err.find(told);
    EXPECT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(told, at + 1), std::string::npos) << "told once: " << r.err;
}

// The cli's log cannot be kept (its folder is a file): said once, beside the messages it
// would have kept.
TEST(CliUsage, ALogThatCannotBeWrittenIsSaidOnce) {
    TempDir dir;
    // The log folder's parent is made as a real folder and then "log" is written into it as a
    // plain file, so the program cannot create anything beneath that name.
    const std::string data = dir.File("data");
    std::filesystem::create_directories(data + "/KelvanePlus");
    std::ofstream(data + "/KelvanePlus/log", std::ios::binary) << "not a folder";
    // A newer program's file: two messages, the file left alone and the run's events lost.
    const std::string history = dir.File("newer.sqlite");
    // The database is made here with a user_version of 99, which the program must take as the mark
    // of a newer program. That makes the run produce messages the log would have kept; without
    // any, the failure to write the log might never show.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(history.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE future (x); PRAGMA user_version=99;", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    // Closed before the program starts, so that this process holds no handle or lock on the file
    // while the program opens it.
    sqlite3_close(db);
    // The second argument places the run's data folder at the prepared one, which is why the log
    // message below must contain that path. The command itself still succeeds: neither the history
    // nor the log may change its exit code.
    const RunResult r = RunCli({"--simulate", "quad", "--history", history, "list"}, data);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("newer program"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("could not be recorded"), std::string::npos) << r.err;
    // The folder as the platform writes it (a Windows data folder ends in a backslash).
    const std::string told = "KelvanePlus/log/kelvaneplus-cli.log cannot be written";
    // The path is checked in two pieces, the folder here and the rest below, so the separator
    // between them may be either kind.
    EXPECT_NE(r.err.find("the log " + data), std::string::npos) << r.err;
    const size_t at = r.err.find(told);
    EXPECT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(told, at + 1), std::string::npos) << "said once: " << r.err;
}

// ---------------------------------------------------------------------------------------
// list

TEST(CliList, ShowsTheCheckThatRecognisedEachBoard) {
    const RunResult r = RunCli({"--simulate", "both", "list"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto lines = Lines(r.out);
    // One header line and one line for each of the two boards. The ASSERT protects the indexing of
    // lines[1] and lines[2] below.
    ASSERT_EQ(lines.size(), 3u) << r.out;
    // Words splits at blanks, so the comparison holds whatever width the columns are padded to.
    EXPECT_EQ(Words(lines[0]),
              (std::vector<std::string>{"BOARD", "CHECK", "MANUFACTURER", "PRODUCT", "PATH"}));
    EXPECT_EQ(Words(lines[1]), (std::vector<std::string>{"single", "OpenDemo()", "\"marlo-demo\"",
                                                         "\"Kelvane\"", "sim:0"}));
    // The manufacturer text of this board comes from DomainManufacturer(), so the line is checked
    // piece by piece and not as a fixed list of words. The path is the last column and can still
    // be taken as the last word.
    const std::string quadLine = lines[2];
    EXPECT_EQ(quadLine.rfind("quad    OpenDomain", 0), 0u) << quadLine;
    EXPECT_NE(quadLine.find("\"" + DomainManufacturer() + "\""), std::string::npos) << quadLine;
    EXPECT_NE(quadLine.find("\"Quadrel5\""), std::string::npos) << quadLine;
    EXPECT_EQ(Words(quadLine).back(), "sim:1");
}

TEST(CliList, DeviceTypeDecidesWhichSingleBoardsAreRecognised) {
    struct Case {
        const char* manufacturer;
        const char* deviceType;
        const char* check; // nullptr: recognised by no check of that type
    };
    // The number in the check's name is the chosen device type, with 0 for normal. The first four
    // rows are two pairs: BRISCA_DEV3 is recognised as type 3 but not as normal, and BRISCA the
    // other way round, so neither type may accept the other's board.
    const Case cases[] = {
        {"BRISCA_DEV3", "3", "OpenBrisca(3)"},  {"BRISCA_DEV3", "normal", nullptr},
        {"BRISCA", "normal", "OpenBrisca(0)"},  {"BRISCA", "3", nullptr},
        {"VERSION2-2", "2", "OpenVersion2(2)"}, {"PELMARK", "normal", "OpenPelmark(0)"},
        {"MR.VORN_DEV5", "5", "OpenVorn(5)"},
    };
    for (const Case& c : cases) {
        const std::string context = std::string(c.manufacturer) + " as " + c.deviceType;
        // The text after "single:" becomes the manufacturer string the simulated board reports,
        // which is what the checks of the chosen type decide on.
        const RunResult r = RunCli({"--simulate", std::string("single:") + c.manufacturer,
                                    "--device-type", c.deviceType, "list"});
        const auto lines = Lines(r.out);
        // The board has its line even when no check takes it, so two lines are expected for both
        // kinds of row. This must hold before lines[1] is read.
        ASSERT_EQ(lines.size(), 2u) << context << r.out << r.err << " exit " << r.exitCode;
        const auto words = Words(lines[1]);
        ASSERT_GE(words.size(), 3u) << context;
        EXPECT_EQ(words.back(), "sim:0") << context;
        EXPECT_NE(lines[1].find(std::string("\"") + c.manufacturer + "\""), std::string::npos)
            << context;
        // A recognised board must show its check as the second word and exit with 0. A board
        // passed over exits with 3 and one error line, although its row is still on standard
        // output.
        if (c.check != nullptr) {
            EXPECT_EQ(r.exitCode, 0) << context << r.err;
            EXPECT_EQ(words[1], c.check) << context;
        } else {
            // Listed as passed over, and the run reports no board.
            EXPECT_EQ(r.exitCode, 3) << context;
            EXPECT_NE(lines[1].find("(not recognised)"), std::string::npos) << context;
            ExpectOneErrorLine(r, context);
        }
    }
}

TEST(CliList, DeviceStringsArePrintedAsUtf8) {
    const RunResult r = RunCli({"--simulate", "single:测试板", "list"});
    // No check knows this manufacturer, so the run ends as one without a board. The row is printed
    // all the same, and the next line checks that the name's bytes come out as they went in.
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.out.find("\"测试板\""), std::string::npos) << r.out;
}

// ---------------------------------------------------------------------------------------
// info

TEST(CliInfo, FormatsTheInformationBlocksAsTheAboutBoxes) {
    const RunResult r = RunCli({"--simulate", "both", "info"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The whole output in its order: program line, single-station block, four-station block. Both
    // boards have a firmware version, but in different forms, 0x203 and 0.1.0.5. The logo key of
    // the four-station board is expected as at most the first 16 characters of DomainLogoKey().
    const std::vector<std::string> expected = {
        std::string("KelvanePlus ") + GetProgramVersion(),
        "single-station board",
        "  产品序列号: SN2405170001",
        "  设备标识号: SOLOBAR-SIM",
        "  固件版本: 0x203",
        "  固件日期: 2024年05月17日",
        "  作者: KPLAB",
        "  开机LCD LOGO: KelvanePlus Demo",
        "  脱机运行方式显示每条通道方式: 0",
        "  variant: 一拖一基础版本V1",
        "  logo key: ODM",
        "four-station board",
        "  设备标识号: QUADREL5-SIM",
        "  固件版本: 0.1.0.5",
        "  固件日期: 2024年09月02日",
        "  logo key: " + DomainLogoKey().substr(0, 16),
    };
    // Whole lists are compared, so a line that is added, lost or moved fails here, and so does a
    // change in indentation.
    EXPECT_EQ(Lines(r.out), expected);
}

TEST(CliInfo, MachineBoardShowsItsVariantAndTheLogoKeyOfItsCheck) {
    // The board's name ends in _DEV5 and needs device type 5 to be recognised; the variant and the
    // logo key printed below follow from that.
    const RunResult r = RunCli({"--simulate", "single:PELMARK_DEV5", "--device-type", "5", "info"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto lines = Lines(r.out);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "  variant: 一拖一之[五号机]"), lines.end())
        << r.out;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "  logo key: PELMARK"), lines.end()) << r.out;
    EXPECT_EQ(r.out.find("four-station"), std::string::npos);
}

// ---------------------------------------------------------------------------------------
// read-settings / write-settings

TestPage PageFrom(const BoardSettings& s) {
    // Builds the page a set-up file should hold after being read from a board. The defaults come
    // first because the offset fields are not copied from the board's settings: they have to keep
    // the start values that ExpectSamePage compares.
    TestPage page;
    page.SetDefaults();
    for (size_t ch = 0; ch < kChannels; ++ch) {
        page.refData[ch] = s.refData[ch];
        page.thresholdHigh[ch] = s.thresholdHigh[ch];
        page.thresholdLow[ch] = s.thresholdLow[ch];
        page.mask[ch] = s.mask[ch];
    }
    page.rangeMax = s.rangeMax;
    page.rangeMin = s.rangeMin;
    return page;
}

// Every field a set-up file carries.
void ExpectSamePage(const TestPage& actual, const TestPage& expected, int p) {
    // EXPECTs throughout, so one run reports every field that differs. The percentage is a float
    // and is compared with a small tolerance; the other fields must be equal.
    EXPECT_EQ(actual.refData, expected.refData) << "page " << p;
    EXPECT_EQ(actual.thresholdHigh, expected.thresholdHigh) << "page " << p;
    EXPECT_EQ(actual.thresholdLow, expected.thresholdLow) << "page " << p;
    EXPECT_EQ(actual.mask, expected.mask) << "page " << p;
    EXPECT_EQ(actual.rangeMax, expected.rangeMax) << "page " << p;
    EXPECT_EQ(actual.rangeMin, expected.rangeMin) << "page " << p;
    EXPECT_EQ(actual.offsetType, expected.offsetType) << "page " << p;
    EXPECT_FLOAT_EQ(actual.offsetPercent, expected.offsetPercent) << "page " << p;
    EXPECT_EQ(actual.offsetUpper, expected.offsetUpper) << "page " << p;
    EXPECT_EQ(actual.offsetLower, expected.offsetLower) << "page " << p;
}

// Google Test makes a new fixture for each test, so each has its own folder and files of the same
// name, such as distinct.ini, do not meet.
class CliSettings : public ::testing::Test {
protected:
    // The vector must hold columns times rows pages, since only its data pointer is passed on and
    // its length is not. A failed save is reported here, but the path is still returned and the
    // test goes on.
    std::string Save(const std::string& name, int32_t columns, int32_t rows,
                     const std::vector<TestPage>& pages) {
        const std::string path = m_dir.File(name);
        EXPECT_EQ(SaveSetupFile(path, 1, columns, rows, pages.data()), SetupStatus::Ok);
        return path;
    }

    // Four pages no demo board holds: every value tells its page and channel apart.
    static std::vector<TestPage> DistinctPages() {
        // Page 2, channel 5 for example has reference 0x3005, upper limit 0x3405, lower limit
        // 0x2C05 and mask (5 + 2) % 3 = 1. The largest value, 0x441F on page 3, channel 31, fits
        // in 16 bits, so a board can hold them all unchanged; the round-trip test relies on that.
        std::vector<TestPage> pages(4);
        for (int p = 0; p < 4; ++p) {
            TestPage& page = pages[static_cast<size_t>(p)];
            page.SetDefaults();
            for (size_t ch = 0; ch < kChannels; ++ch) {
                const auto c = static_cast<int32_t>(ch);
                page.refData[ch] = 0x1000 * (p + 1) + c;
                page.thresholdHigh[ch] = 0x1000 * (p + 1) + 0x400 + c;
                page.thresholdLow[ch] = 0x1000 * (p + 1) - 0x400 + c;
                // The masks run through 0, 1 and 2 and start one further on each page, so a page
                // written in another's place shows in its masks too.
                page.mask[ch] = static_cast<uint8_t>((ch + static_cast<size_t>(p)) % 3);
            }
            page.rangeMax = 30000 + p;
            page.rangeMin = 100 + p;
        }
        return pages;
    }

    TempDir m_dir;
};

TEST_F(CliSettings, ReadSettingsWritesFilesTheWindowLoaderAccepts) {
    struct Case {
        const char* simulate;
        int32_t shape;
    };
    // The shape is the number of columns and also of rows: 2 stands for a file of four pages, 1
    // for a file of one.
    for (const Case c : {Case{"quad", 2}, Case{"single", 1}}) {
        const std::string path = m_dir.File(std::string(c.simulate) + ".ini");
        const RunResult r = RunCli({"--simulate", c.simulate, "read-settings", "--out", path});
        ASSERT_EQ(r.exitCode, 0) << c.simulate << r.err;

        StationSetup setup;
        // The file is read back with the program's own loader, not compared as text. It must
        // succeed before the pages are indexed, and the page count is asserted for the same
        // reason.
        ASSERT_EQ(LoadSetupFile(path, setup), SetupStatus::Ok) << c.simulate;
        EXPECT_EQ(setup.columns, c.shape);
        EXPECT_EQ(setup.rows, c.shape);
        EXPECT_EQ(setup.fpcTest, 1);
        ASSERT_EQ(setup.pages.size(), static_cast<size_t>(c.shape * c.shape));
        // Page p of the file is page p + 2 of the four-station board, so file pages 0 to 3 are
        // compared with board pages 2 to 5.
        if (c.shape == 2) {
            const auto demo = DemoQuadBoardConfig(0);
            for (int p = 0; p < 4; ++p)
                ExpectSamePage(setup.pages[static_cast<size_t>(p)],
                               PageFrom(demo.pages[static_cast<size_t>(p + 2)]), p);
        } else {
            ExpectSamePage(setup.pages[0], PageFrom(DemoSingleBoardConfig(0).settings), 0);
            EXPECT_EQ(setup.pages[0].mask[30], MaskOffShown); // kept, not folded into MaskOff
        }
    }
}

// The 32 words of a settings report as the trace shows them: high byte first from byte 1.
std::string WordsHex(const std::array<int32_t, kChannels>& values) {
    // Gives four lower-case hex digits for each channel, 128 in all. Only the low 16 bits are
    // kept, as the board does: 70000 becomes 1170 and -1 becomes ffff. The mask also keeps the
    // text at four digits, so it fits the buffer.
    std::string hex;
    char digits[8];
    for (const int32_t v : values) {
        std::snprintf(digits, sizeof digits, "%04x", static_cast<unsigned>(v) & 0xFFFFu);
        hex += digits;
    }
    return hex;
}

TEST_F(CliSettings, WriteSettingsSendsEveryPageOfTheFileToTheBoard) {
    const std::vector<TestPage> pages = DistinctPages();
    const std::string file = Save("distinct.ini", 2, 2, pages);
    const std::string tracePath = m_dir.File("trace.log");

    // Without history, which would read the information block for its attached event first.
    const RunResult r = RunCli(
        {"--simulate", "quad", "--no-history", "--trace", tracePath, "write-settings", file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("board pages 2..5"), std::string::npos) << r.out;

    // Six writes per page (mask, upper, lower, references, range max, range min) of three
    // reports each, none of them answered.
    std::vector<std::string> outLines;
    // Each trace line has four words, of which the second is the board, the third the direction
    // and the fourth the bytes in hex. Every line must say "out", so a single read from the board
    // during the command would fail the test.
    for (const std::string& line : Lines(ReadBytes(tracePath))) {
        const auto words = Words(line);
        ASSERT_EQ(words.size(), 4u) << line;
        EXPECT_EQ(words[1], "quad");
        EXPECT_EQ(words[2], "out") << line;
        outLines.push_back(words[3]);
    }
    // 4 pages by 6 writes by 3 reports makes 72 lines.
    EXPECT_EQ(outLines.size(), 4u * 6u * 3u);
    for (size_t p = 0; p < pages.size(); ++p) {
        // The three arrays have the same type, so one loop over their addresses covers them. Masks
        // and range values are checked only through the number of reports above.
        for (const auto* field :
             {&pages[p].refData, &pages[p].thresholdHigh, &pages[p].thresholdLow}) {
            // One byte 00 comes before the 32 words, so the payload is 65 bytes, or 130 hex
            // digits.
            const std::string payload = "00" + WordsHex(*field);
            // Found anywhere in the trace, so the order of the reports is not checked. A match
            // cannot come from another page or field, because DistinctPages gives each of these
            // arrays its own values.
            EXPECT_TRUE(std::any_of(outLines.begin(), outLines.end(),
                                    [&](const std::string& hex) { return hex == payload; }))
                << "page " << p << " payload " << payload;
        }
    }
}

TEST_F(CliSettings, FileGoesThroughTheBoardAndComesBackUnchanged) {
    const std::vector<TestPage> pages = DistinctPages();
    const std::string file = Save("distinct.ini", 2, 2, pages);
    const std::string back = m_dir.File("back.ini");

    // The file goes in through --simulate-setup, which stores it in the simulated board before the
    // command runs, and read-settings then writes what the board holds. The board is the only way
    // from one file to the other.
    const RunResult r =
        RunCli({"--simulate", "quad", "--simulate-setup", file, "read-settings", "--out", back});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The offset fields never reach a board; the file comes back with the start values,
    // which these pages carry too, so the two files agree byte for byte.
    EXPECT_EQ(ReadBytes(back), ReadBytes(file));
}

TEST_F(CliSettings, RefusedFileSendsNothingToTheBoard) {
    const std::string good = Save("good.ini", 2, 2, DistinctPages());
    // Three refusals that differ in kind from a missing file: no [GLOBAL] section, 11 columns, and
    // 5 by 5, which asks for 25 pages.
    WriteBytes(m_dir.File("no-global.ini"), "[PAGE00_REFDATA]\r\nCH00=5\r\n");
    WriteBytes(m_dir.File("too-wide.ini"), "[GLOBAL]\r\nFPCTEST=1\r\nCOL=11\r\nROW=1\r\n");
    WriteBytes(m_dir.File("too-many.ini"), "[GLOBAL]\r\nFPCTEST=1\r\nCOL=5\r\nROW=5\r\n");
    struct Case {
        std::string file;
        int exitCode;
    };
    // The first row guards the others: were the trace empty for a good file too, the empty traces
    // of the refused files would prove nothing. Its four pages are accepted by the single-station
    // board as well, with exit code 0.
    const Case cases[] = {
        {good, 0}, // the same run with an acceptable file does write
        {m_dir.File("missing.ini"), 2},
        {m_dir.File("no-global.ini"), 2},
        {m_dir.File("too-wide.ini"), 2},
        {m_dir.File("too-many.ini"), 2},
    };
    for (const Case& c : cases) {
        for (const char* simulate : {"quad", "single"}) {
            const std::string tracePath = m_dir.File("trace.log");
            // Both boards and all rows share one trace name, so the previous run's file is removed
            // first and its reports cannot be taken for this run's. The very first time there is
            // nothing to remove, and the failure is ignored.
            std::remove(tracePath.c_str());
            const RunResult r =
                RunCli({"--simulate", simulate, "--trace", tracePath, "write-settings", c.file});
            EXPECT_EQ(r.exitCode, c.exitCode) << c.file << " " << simulate;
            const std::string trace = ReadBytes(tracePath);
            if (c.exitCode == 0) {
                // The blanks around the word make it the direction column and not a piece of
                // something else on the line.
                EXPECT_NE(trace.find(" out "), std::string::npos) << simulate;
            } else {
                EXPECT_EQ(trace, "") << c.file << " " << simulate; // not one report went out
                EXPECT_EQ(r.out, "");
                ExpectOneErrorLine(r, c.file);
                EXPECT_NE(r.err.find(c.file), std::string::npos) << r.err;
            }
        }
    }
}

// The board keeps the low 16 bits (of a mask the low 8): the file is written as it always
// was, and one warning line names every value the board holds differently.
TEST_F(CliSettings, WriteSettingsWarnsOfValuesTheBoardHoldsDifferently) {
    struct Case {
        const char* section;
        const char* key;
        const char* text;
        const char* named; // in the warning; nullptr: the board holds the value itself
    };
    // 70000 - 65536 = 4464 is what 16 bits keep, -1 reads back as 65535, and 300 - 256 = 44 is
    // what the 8 bits of a mask keep. 65535 and 0 are the two ends that still fit and must not be
    // named.
    const Case cases[] = {
        {"PAGE00_THRESHOLDHIGH", "CH05", "70000",
         "page 0 [PAGE00_THRESHOLDHIGH] CH05=70000 held as 4464"},
        {"PAGE00_THRESHOLDLOW", "CH00", "-1", "page 0 [PAGE00_THRESHOLDLOW] CH00=-1 held as 65535"},
        {"PAGE00_MASK", "CH02", "300", "page 0 [PAGE00_MASK] CH02=300 held as 44"},
        {"PAGE00_DATARANG", "MAX", "65535", nullptr},
        {"PAGE00_REFDATA", "CH01", "0", nullptr},
    };
    // A file of one page is put together by hand from the table: each row becomes its own section
    // with one key.
    std::string text = "[GLOBAL]\r\nFPCTEST=1\r\nCOL=1\r\nROW=1\r\n";
    for (const Case& c : cases)
        text += "[" + std::string(c.section) + "]\r\n" + c.key + "=" + c.text + "\r\n";
    const std::string file = m_dir.File("wide.ini");
    WriteBytes(file, text);
    for (const char* simulate : {"quad", "single"}) {
        SCOPED_TRACE(simulate);
        const std::string tracePath = m_dir.File(std::string(simulate) + ".trace");
        const RunResult r = RunCli(
            {"--simulate", simulate, "--no-history", "--trace", tracePath, "write-settings", file});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const auto lines = Lines(r.err);
        ASSERT_EQ(lines.size(), 1u) << r.err;
        // The 3 is the number of rows above that have a named text, so a row added with one needs
        // this number raised.
        EXPECT_EQ(lines[0].rfind("kelvaneplus-cli: warning: " + file +
                                     ": the board holds 3 values differently",
                                 0),
                  0u)
            << lines[0];
        // For a value that is held unchanged, the warning must not mention its section at all.
        // Such a row therefore cannot share a section with a row that is named.
        for (const Case& c : cases) {
            if (c.named != nullptr)
                EXPECT_NE(lines[0].find(c.named), std::string::npos) << lines[0];
            else
                EXPECT_EQ(lines[0].find(std::string("[") + c.section + "]"), std::string::npos)
                    << lines[0];
        }
        // Sent as before: the upper limits' report carries 70000's low 16 bits, 0x1170.
        std::array<int32_t, kChannels> high{};
        // Channels the file leaves out are expected as 0, so channel 5 alone is set. WordsHex cuts
        // 70000 to 16 bits, just as the report must.
        high[5] = 70000;
        EXPECT_NE(ReadBytes(tracePath).find(" out 00" + WordsHex(high)), std::string::npos);
    }
}

TEST_F(CliSettings, FileThatCannotBeSavedIsReported) {
    // The folder is never created, so the settings are read from the board but cannot be saved.
    // The program must neither make the folder nor leave a file.
    const std::string path = m_dir.File("no-such-folder/out.ini");
    const RunResult r = RunCli({"--simulate", "single", "read-settings", "--out", path});
    EXPECT_EQ(r.exitCode, 2);
    ExpectOneErrorLine(r, path);
    EXPECT_FALSE(std::filesystem::exists(path));
}

// ---------------------------------------------------------------------------------------
// monitor

struct MonitorRow {
    // Counted from 1 in the table, while the page below is counted from 0.
    int sample = 0;
    int page = 0;
    // PASS, FAIL or LOAD, or "-" for a station that gave no answer.
    std::string verdict;
    std::vector<std::string> channels; // value with its mark: "1234", "1234*", "1234-"
};

// The table lines of a monitor run; the header is checked, the summary left out.
std::vector<MonitorRow> ParseMonitor(const std::string& out) {
    // Failures here are recorded with EXPECT, since a fatal assertion cannot be used in a function
    // that returns a value. Output with fewer than two lines therefore returns no rows, and
    // callers must check the number of rows before they index them.
    std::vector<MonitorRow> rows;
    const auto lines = Lines(out);
    EXPECT_GE(lines.size(), 2u);
    if (lines.size() < 2)
        return rows;
    const auto header = Words(lines[0]);
    EXPECT_EQ(header.size(), 3u + kChannels);
    EXPECT_EQ(header[0], "sample");
    EXPECT_EQ(header.back(), "CH31");
    // Starts after the header and stops one short of the end, because the last line is the
    // summary. Five lines give rows 1 to 3.
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        const auto words = Words(lines[i]);
        EXPECT_EQ(words.size(), 3u + kChannels) << lines[i];
        // A line of the wrong length has already been reported and is left out, so every row
        // returned has all its channels and callers may index them freely.
        if (words.size() != 3u + kChannels)
            continue;
        rows.push_back({std::stoi(words[0]), std::stoi(words[1]), words[2],
                        std::vector<std::string>(words.begin() + 3, words.end())});
    }
    return rows;
}

TEST(CliMonitor, PrintsEveryPageOfEverySample) {
    const RunResult r =
        RunCli({"--simulate", "quad", "monitor", "--count", "3", "--interval", "0"});
    ASSERT_EQ(r.exitCode, 0) << r.err; // no --judge: the verdict does not decide the exit code
    const auto rows = ParseMonitor(r.out);
    // 3 samples of 4 pages each.
    ASSERT_EQ(rows.size(), 12u) << r.out;
    int failing = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        // The pages of one sample come together and in order. Row 5, for example, is sample 5 / 4
        // + 1 = 2 and page 5 % 4 = 1.
        EXPECT_EQ(rows[i].sample, static_cast<int>(i / 4) + 1);
        EXPECT_EQ(rows[i].page, static_cast<int>(i % 4));
        EXPECT_TRUE(rows[i].verdict == "PASS" || rows[i].verdict == "FAIL") << rows[i].verdict;
        failing += rows[i].verdict == "FAIL" ? 1 : 0;
        // Board page 2 (table page 0) keeps channel 14 and channel 22 out of the test.
        if (rows[i].page == 0) {
            EXPECT_EQ(rows[i].channels[14].back(), '-');
            EXPECT_EQ(rows[i].channels[22].back(), '-');
            EXPECT_NE(rows[i].channels[0].back(), '-');
        }
    }
    EXPECT_EQ(Lines(r.out).back().rfind("3 samples, ", 0), 0u) << r.out;
    // The count here is of failing pages, while the summary counts samples with a failing unit,
    // and one sample can hold several. The two numbers must agree only when both are 0, so only
    // then is the whole line compared.
    if (failing == 0) {
        EXPECT_EQ(Lines(r.out).back(), "3 samples, 0 with failing units");
    }
}

// Stored settings for a simulated board: every channel tested with limits nothing can cross,
// or with channel 5 alone tested and its reference above its upper limit, or none tested.
enum class Unit { Pass, Fail, Load };

// The reference is 1000 in every case. Pass tests all channels between 0 and 65535. Fail and Load
// have limits of 800 to 900, which 1000 breaks, but switch every channel off; Fail then switches
// channel 5 back on, so that channel alone decides its verdict.
TestPage UnitPage(Unit unit) {
    TestPage page;
    page.SetDefaults();
    for (size_t ch = 0; ch < kChannels; ++ch) {
        page.refData[ch] = 1000;
        page.thresholdLow[ch] = unit == Unit::Pass ? 0 : 800;
        page.thresholdHigh[ch] = unit == Unit::Pass ? 65535 : 900;
        page.mask[ch] = unit == Unit::Pass ? MaskOn : MaskOff;
    }
    if (unit == Unit::Fail)
        page.mask[5] = MaskOn;
    return page;
}

TEST(CliMonitor, VerdictOfEachPageFollowsTheGridAndJudgeDecidesTheExitCode) {
    TempDir dir;
    const std::string file = dir.File("units.ini");
    // The order of the pages is the order of the verdicts array below; one cannot be changed
    // without the other.
    const std::vector<TestPage> pages = {UnitPage(Unit::Pass), UnitPage(Unit::Fail),
                                         UnitPage(Unit::Load), UnitPage(Unit::Pass)};
    ASSERT_EQ(SaveSetupFile(file, 1, 2, 2, pages.data()), SetupStatus::Ok);

    // The same run with and without --judge: the table and the summary must be the same, and only
    // the exit code changes, from 0 to 1.
    for (const bool judge : {false, true}) {
        std::vector<std::string> args = {"--simulate", "quad", "--simulate-setup", file, "monitor",
                                         "--count",    "3",    "--interval",       "0"};
        if (judge)
            args.push_back("--judge");
        const RunResult r = RunCli(args);
        EXPECT_EQ(r.exitCode, judge ? 1 : 0) << r.err;
        const auto rows = ParseMonitor(r.out);
        ASSERT_EQ(rows.size(), 12u) << r.out;
        const char* const verdicts[] = {"PASS", "FAIL", "LOAD", "PASS"};
        for (const MonitorRow& row : rows) {
            EXPECT_EQ(row.verdict, verdicts[row.page]) << "page " << row.page;
            // On the failing page, channel 5 carries the mark of a value outside its limits and
            // channel 4 the mark of one that is not tested. std::stoi stops at the mark, so
            // "1000*" is read as 1000.
            if (row.page == 1) {
                EXPECT_EQ(row.channels[5].back(), '*');
                EXPECT_GT(std::stoi(row.channels[5]), 900);
                EXPECT_EQ(row.channels[4].back(), '-');
            }
        }
        // Samples are counted, not pages: one of the four pages fails in each sample, which gives
        // 3 of 3.
        EXPECT_EQ(Lines(r.out).back(), "3 samples, 3 with failing units");
    }

    // A single-station board with nothing failing passes even when judged.
    for (const Unit unit : {Unit::Pass, Unit::Load}) {
        // The file is written anew for each of the two units. A page with nothing tested gets the
        // verdict LOAD, and this must not count as failing under --judge.
        const std::string single = dir.File("single.ini");
        const TestPage page = UnitPage(unit);
        ASSERT_EQ(SaveSetupFile(single, 1, 1, 1, &page), SetupStatus::Ok);
        const RunResult r = RunCli({"--simulate", "single", "--simulate-setup", single, "monitor",
                                    "--count", "2", "--interval", "0", "--judge"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const auto rows = ParseMonitor(r.out);
        ASSERT_EQ(rows.size(), 2u);
        for (const MonitorRow& row : rows)
            EXPECT_EQ(row.verdict, unit == Unit::Pass ? "PASS" : "LOAD");
        EXPECT_EQ(Lines(r.out).back(), "2 samples, 0 with failing units");
    }
}

// Stations that never answer their live-value readings: their pages have no verdict and no
// values (never the answer the board gave for another unit), and nothing is recorded for
// them; the stations that answer are judged on their own values only. Each unit's limits
// hold its own values and no other unit's.
TEST(CliMonitor, AStationThatDoesNotAnswerIsNeverJudgedOnAnotherUnitsValues) {
    TempDir dir;
    const std::string file = dir.File("units.ini");
    std::vector<TestPage> pages;
    for (int p = 0; p < 4; ++p) {
        TestPage page;
        page.SetDefaults();
        // The limits are 400 to either side, so page 0 takes 600 to 1400, page 1 takes 1600 to
        // 2400, and so on to 4400. The bands do not meet, so a value taken from another unit falls
        // outside and gives itself away.
        const int32_t ref = 1000 * (p + 1);
        page.refData.fill(ref);
        page.thresholdLow.fill(ref - 400);
        page.thresholdHigh.fill(ref + 400);
        page.mask.fill(MaskOn);
        page.rangeMax = 5000;
        pages.push_back(page);
    }
    ASSERT_EQ(SaveSetupFile(file, 1, 2, 2, pages.data()), SetupStatus::Ok);

    // One silent station, all but the last, and all four. In the last set nothing answers, so no
    // page may have a verdict.
    const std::vector<std::vector<int>> silentSets = {{3}, {0, 1, 2}, {0, 1, 2, 3}};
    for (const std::vector<int>& silent : silentSets) {
        std::string name = "silent";
        // The history is named after the number of silent stations, here 1, 3 and 4, so each run
        // has a file of its own. Two sets of the same size would share one and mix their verdicts.
        const std::string history = dir.File("history" + std::to_string(silent.size()) + ".sqlite");
        std::vector<std::string> args = {"--simulate", "quad", "--simulate-setup", file,
                                         "--history",  history};
        for (const int page : silent) {
            // The option is given once for each silent station, and before the command.
            args.insert(args.end(), {"--simulate-silent", std::to_string(page)});
            name += " " + std::to_string(page);
        }
        args.insert(args.end(), {"monitor", "--count", "3", "--interval", "0"});
        const RunResult r = RunCli(args);
        const auto rows = ParseMonitor(r.out);
        ASSERT_EQ(rows.size(), 12u) << name << "\n" << r.out << r.err;
        for (const MonitorRow& row : rows) {
            const bool isSilent =
                std::find(silent.begin(), silent.end(), row.page) != silent.end();
            if (isSilent) {
                EXPECT_EQ(row.verdict, "-") << name << " page " << row.page;
                for (const std::string& value : row.channels)
                    EXPECT_EQ(value, "-") << name << " page " << row.page;
                // The limit check below is for answering stations only; the "-" of a silent one is
                // no value to be judged.
                continue;
            }
            // Another unit's values would miss every limit of this one; an excursion of the
            // unit's own signal touches a channel or two.
            int outside = 0;
            for (const std::string& value : row.channels)
                outside += value.back() == '*' ? 1 : 0;
            // Fewer than 16 of the 32 channels may be outside. Another unit's values would put all
            // 32 there, while the signal's own excursions stay far below this, so the test does
            // not depend on an exact reading.
            EXPECT_LT(outside, kChannels / 2) << name << " page " << row.page;
        }
        // Silent stations do not make the run fail, not even when all four are silent.
        EXPECT_EQ(r.exitCode, 0) << name << "\n" << r.err;

        // The pages judged, as recorded: every answering one, no silent one.
        const RunResult recorded =
            RunCli({"history", "--history", history, "--kind", "verdict", "--format", "csv"});
        ASSERT_EQ(recorded.exitCode, 0) << recorded.err;
        std::set<int> judged;
        const auto lines = Lines(recorded.out);
        for (size_t i = 1; i < lines.size(); ++i) {
            std::vector<std::string> fields;
            std::istringstream in(lines[i]);
            // The size is tested before getline, so reading stops after seven fields and whatever
            // follows them is left alone. Quotes are not understood: a comma inside one of the
            // first seven fields would shift the page.
            for (std::string field; fields.size() < 7 && std::getline(in, field, ',');)
                fields.push_back(field);
            ASSERT_EQ(fields.size(), 7u) << lines[i];
            // The seventh field is the page. The set keeps each page once, however many verdicts
            // were recorded for it.
            judged.insert(std::stoi(fields[6]));
        }
        std::set<int> answering = {0, 1, 2, 3};
        for (const int page : silent)
            answering.erase(page);
        EXPECT_EQ(judged, answering) << name << "\n" << recorded.out;
    }
}

TEST(CliMonitor, InterruptEndsAnOpenEndedRunWithItsSummary) {
    if (const std::string why = testsupport::WhyNoConsoleInterrupt(); !why.empty())
        GTEST_SKIP() << why;
    TempDir dir;
    const std::string outPath = dir.File("out.txt");
    // Without --count the run has no end of its own, so only the interrupt can finish it.
    testsupport::ChildProcess child(KP_CLI_PROGRAM,
                                    {"--simulate", "single", "monitor", "--interval", "10"},
                                    outPath, dir.File("err.txt"));
    ASSERT_TRUE(child.Started());
    // Wait for a few samples, then interrupt.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits for the row of sample 3, page 0. The line break in front ties it to the start of a
    // row. The file is read while the program still runs, so rows must reach it as they are
    // printed and not only at the end.
    while (ReadBytes(outPath).find("\n     3    0 ") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(child.Interrupt());
    EXPECT_EQ(child.Wait(), 0) << "ended by the interrupt instead of finishing its summary";
    const auto lines = Lines(ReadBytes(outPath));
    // The header, three rows and the summary.
    ASSERT_GE(lines.size(), 5u);
    const auto rows = ParseMonitor(ReadBytes(outPath));
    EXPECT_GE(rows.size(), 3u);
    // A single-station board prints one row per sample, so the number of rows must equal the
    // samples in the summary. An interrupt must not leave a sample printed but uncounted, or the
    // reverse.
    EXPECT_EQ(lines.back().rfind(std::to_string(rows.size()) + " samples, ", 0), 0u)
        << lines.back();
}

// ---------------------------------------------------------------------------------------
// No board

TEST(CliNoBoard, EveryCommandExitsThreeWhenNoCheckRecognisesTheBoard) {
    TempDir dir;
    const TestPage page = UnitPage(Unit::Pass);
    // A valid file, so write-settings can fail only because of the board; a bad file would end
    // with exit code 2 and hide what is tested here.
    const std::string good = dir.File("good.ini");
    ASSERT_EQ(SaveSetupFile(good, 1, 1, 1, &page), SetupStatus::Ok);
    const std::string out = dir.File("out.ini");
    const std::string tracePath = dir.File("trace.log");
    const std::vector<std::vector<std::string>> commands = {{"list"},
                                                            {"info"},
                                                            {"read-settings", "--out", out},
                                                            {"write-settings", good},
                                                            {"monitor", "--count", "1"}};
    for (const auto& command : commands) {
        // A machine no. 3 board while the normal version is chosen.
        std::vector<std::string> args = {"--simulate", "single:BRISCA_DEV3", "--trace", tracePath};
        // The options for the board come first and the command with its own arguments after them,
        // so all five commands meet the same unrecognised board.
        args.insert(args.end(), command.begin(), command.end());
        const RunResult r = RunCli(args);
        EXPECT_EQ(r.exitCode, 3) << command[0];
        ExpectOneErrorLine(r, command[0]);
        EXPECT_NE(r.err.find("no board"), std::string::npos) << r.err;
    }
    // read-settings must not leave a file behind when there was no board to read.
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(ReadBytes(tracePath), ""); // nothing was sent to the board that was passed over
}

} // namespace
} // namespace kp
