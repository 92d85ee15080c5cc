// The cli's history options, run as a child process against the simulated boards.
#include "CliTestSupport.h"
#include "history/HistoryTestSupport.h"
#include "history/Recorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

namespace kp {
namespace {

using clitest::ReadBytes;
using clitest::RunCli;
using clitest::TempDir;
using clitest::WriteBytes;

TEST(CliHistory, RecordsTheBoardTheFileAndEveryPageSentInOrder) {
    TempDir dir;
    const std::string history = dir.File("h.sqlite");
    const std::string setup = dir.File("station.ini");
    const std::vector<std::string> common = {"--simulate", "quad",           "--history",
                                             history,      "--station-name", "line3-st07"};
    // Takes its arguments by value, so putting the common options in front changes no list of the
    // caller's. Options go before the command word.
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), common.begin(), common.end());
        return RunCli(args);
    };
    // Writes the set-up file that the next run loads, so the two runs can't change places.
    ASSERT_EQ(run({"read-settings", "--out", setup}).exitCode, 0);
    ASSERT_EQ(run({"write-settings", setup}).exitCode, 0);
    const auto rows = testsupport::ReadHistory(history);
    std::vector<std::string> kinds;
    for (const auto& row : rows) {
        // Rows without a page have a negative one and give just their kind; the others read like
        // "settings_written 2", so one comparison covers kind, page and order.
        kinds.push_back(row.kind + (row.page >= 0 ? " " + std::to_string(row.page) : ""));
        EXPECT_EQ(row.station, "line3-st07");
    }
    // The first run leaves two rows and the second six: each program start sees the board attach
    // anew, and the pages are written from 0 to 3 after the file is loaded.
    EXPECT_EQ(kinds,
              (std::vector<std::string>{"board_attached", "setup_saved", "board_attached",
                                        "setup_loaded", "settings_written 0", "settings_written 1",
                                        "settings_written 2", "settings_written 3"}));
    // Must come before the indexed reads below, which would run past the end of a shorter list.
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[7].seq, 8); // numbered on across the two runs
    EXPECT_NE(rows[3].data.find("\"cols\":2,\"rows\":2,\"pages\":4"), std::string::npos);
}

// The information block costs reports: read for it only by a command that talks to the board
// anyway, never by one that sends the board nothing (list, a refused set-up file).
TEST(CliHistory, AttachedBoardCarriesItsInformationBlockWhenTheCommandTalksToIt) {
    TempDir dir;
    // A run of neighbouring fields exactly as they stand in the event's JSON, so the check also
    // fixes their order and spacing.
    const std::string kSingleBlock =
        R"("serial":"SN2405170001","device_id":"SOLOBAR-SIM","firmware":"0x203")";
    const std::string kQuadBlock = R"("device_id":"QUADREL5-SIM","firmware":"0.1.0.5")";
    struct Case {
        const char* simulate;
        std::vector<std::string> command;
        std::string block; // empty: identity only
        int exitCode;
    };
    // The last two cases send the board nothing: "list" looks at what is attached, and the missing
    // set-up file ends the command with 2. Both still record that the board was there.
    const Case cases[] = {
        {"single", {"info"}, kSingleBlock, 0},
        {"single", {"read-settings", "--out", dir.File("s.ini")}, kSingleBlock, 0},
        {"quad", {"monitor", "--count", "1", "--interval", "0"}, kQuadBlock, 0},
        {"quad", {"list"}, "", 0},
        {"single", {"write-settings", dir.File("missing.ini")}, "", 2},
    };
    for (const Case& c : cases) {
        const std::string history = dir.File("h.sqlite");
        // The history file is shared by name between the cases. Left in place it would collect one
        // board_attached per case, and the check for exactly one would fail. Removing a file that
        // does not exist is no error.
        std::filesystem::remove(history);
        const std::string trace = dir.File("trace.log");
        // A trace is appended to, so reports from an earlier case would make the check for an
        // empty trace fail.
        std::filesystem::remove(trace);
        std::vector<std::string> args = {"--simulate", c.simulate, "--history",
                                         history,      "--trace",  trace};
        args.insert(args.end(), c.command.begin(), c.command.end());
        const auto r = RunCli(args);
        ASSERT_EQ(r.exitCode, c.exitCode) << c.command[0] << r.err;
        const auto attached = testsupport::ReadHistory(history, "WHERE kind = 'board_attached'");
        ASSERT_EQ(attached.size(), 1u) << c.command[0];
        const std::string& data = attached[0].data;
        EXPECT_NE(data.find(std::string(R"("board":")") + c.simulate + "\""), std::string::npos)
            << data;
        // Without a block two things must hold: no firmware in the event, and an empty trace,
        // which shows that the block was not asked for and then merely left out.
        if (c.block.empty()) {
            EXPECT_EQ(data.find("firmware"), std::string::npos) << c.command[0] << " " << data;
            EXPECT_EQ(clitest::ReadBytes(trace), "") << c.command[0]; // not one report went out
        } else {
            EXPECT_NE(data.find(c.block), std::string::npos) << c.command[0] << " " << data;
        }
    }
}

TEST(CliHistory, MonitorRecordsTheFirstVerdictOfEveryPage) {
    TempDir dir;
    const std::string history = dir.File("h.sqlite");
    ASSERT_EQ(RunCli({"--simulate", "quad", "--history", history, "monitor", "--count", "3",
                      "--interval", "0"})
                  .exitCode,
              0);
    const auto verdicts = testsupport::ReadHistory(history, "WHERE kind = 'verdict'");
    // A lower bound, because later samples may bring changed verdicts that add rows. What is fixed
    // is the beginning: the first four rows are pages 0 to 3 in order.
    ASSERT_GE(verdicts.size(), 4u);
    for (int page = 0; page < 4; ++page) {
        EXPECT_EQ(verdicts[static_cast<size_t>(page)].page, page);
        // rfind with position 0 can match only at the very start, so this is a "starts with" check
        // that ignores the rest of the data.
        EXPECT_EQ(verdicts[static_cast<size_t>(page)].data.rfind(R"({"from":"")", 0), 0u);
    }
}

// A monitor is a run of a station: started first, stopped last with why; a command that only
// looks at the boards is none, so a `list` beside a running window ends none of its pages.
TEST(CliHistory, MonitorRunIsBoundByItsStartAndStopWithWhy) {
    const struct {
        const char* name;
        bool interrupt;
        // Cut before the start time, which differs from run to run; the comparison below is
        // therefore made on the beginning alone.
        const char* stop; // data of station_stopped, up to started_ms
    } cases[] = {
        {"count reached", false, R"({"program":"kelvaneplus-cli","why":"normal","started_ms":)"},
        {"interrupted", true,
         R"({"program":"kelvaneplus-cli","why":"signal","signal":"SIGINT","started_ms":)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string history = dir.File("h.sqlite");
        if (!c.interrupt) {
            ASSERT_EQ(RunCli({"--simulate", "quad", "--history", history, "monitor", "--count", "3",
                              "--interval", "0"})
                          .exitCode,
                      0);
        } else {
            if (const std::string why = testsupport::WhyNoConsoleInterrupt(); !why.empty())
                GTEST_SKIP() << why;
            // No --count is given, so this monitor goes on until it is interrupted. Its output
            // goes to files, which the loop below can read while it runs.
            testsupport::ChildProcess child(
                KP_CLI_PROGRAM,
                {"--simulate", "quad", "--history", history, "monitor", "--interval", "10"},
                dir.File("out"), dir.File("err"));
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            // Waits for the row of sample 3, page 0, so the interrupt falls into a monitor that is
            // well under way, not into its start. The deadline of 20 s keeps a monitor that prints
            // nothing from hanging the test.
            while (ReadBytes(dir.File("out")).find("\n     3    0 ") == std::string::npos &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ASSERT_TRUE(child.Interrupt());
            // An interrupted monitor ends in good order and reports success. Waiting for it also
            // makes sure the last event is in the file before it is read.
            EXPECT_EQ(child.Wait(), 0);
        }
        const auto events = testsupport::ReadHistory(history);
        // Checked first because front and back may not be called on an empty list.
        ASSERT_GE(events.size(), 6u);
        EXPECT_EQ(events.front().kind, "station_started");
        EXPECT_EQ(events.front().data, R"({"program":"kelvaneplus-cli"})");
        EXPECT_EQ(events.back().kind, "station_stopped");
        EXPECT_EQ(events.back().data.rfind(c.stop, 0), 0u) << events.back().data;
    }
    TempDir dir;
    const std::string history = dir.File("h.sqlite");
    ASSERT_EQ(RunCli({"--simulate", "quad", "--history", history, "list"}).exitCode, 0);
    // In LIKE the underscore stands for any one character, so the pattern covers both
    // station_started and station_stopped. The next check shows that the run did write to this
    // file, so finding none here means something.
    EXPECT_EQ(testsupport::ReadHistory(history, "WHERE kind LIKE 'station_%'").size(), 0u);
    EXPECT_EQ(testsupport::ReadHistory(history, "WHERE kind = 'board_attached'").size(), 1u);
}

// One sample: each page's trend second holds exactly the values monitor printed for it.
TEST(CliHistory, TrendRecordsTheSampledValuesOfEveryShownPageOnlyWhenAsked) {
    TempDir dir;
    const std::string history = dir.File("h.sqlite");
    const auto r = RunCli({"--simulate", "quad", "--history", history, "--trend", "monitor",
                           "--count", "1", "--interval", "0"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> printed(4);
    for (const std::string& line : clitest::Lines(r.out)) {
        const auto words = clitest::Words(line);
        // A row of values has three leading words and 32 values. The test on the length drops
        // headings and other lines, and the first word keeps sample 1.
        if (words.size() != 3 + 32 || words[0] != "1")
            continue;
        std::string values;
        for (size_t w = 3; w < words.size(); ++w) {
            std::string v = words[w];
            // Looks at the last character only, so a trailing mark goes while the sign in front of
            // a negative number stays.
            if (v.back() == '*' || v.back() == '-')
                v.pop_back(); // the failing / not judged mark
            // Builds the list as the history writes it, with commas and no spaces: 5, 7 and 9
            // become "5,7,9", and the brackets are added below.
            values += (w > 3 ? "," : "") + v;
        }
        // Filed under the page number in the second word. at() throws on a page above 3 instead of
        // writing past the end.
        printed.at(static_cast<size_t>(std::stoi(words[1]))) = "[" + values + "]";
    }
    const auto trend = testsupport::ReadHistory(history, "WHERE kind = 'trend'");
    ASSERT_EQ(trend.size(), 4u);
    for (int page = 0; page < 4; ++page) {
        const auto& row = trend[static_cast<size_t>(page)];
        const std::string& values = printed[static_cast<size_t>(page)];
        ASSERT_FALSE(values.empty()) << r.out;
        EXPECT_EQ(row.page, page);
        // With a single sample the smallest, mean and largest value are the same, so the printed
        // list must appear three times unchanged.
        EXPECT_EQ(row.data, "{\"samples\":1,\"min\":" + values + ",\"mean\":" + values +
                                ",\"max\":" + values + "}");
    }

    // Off by default, and nothing to record into without history.
    const std::string plain = dir.File("plain.sqlite");
    ASSERT_EQ(
        RunCli({"--simulate", "quad", "--history", plain, "monitor", "--count", "1"}).exitCode, 0);
    EXPECT_TRUE(testsupport::ReadHistory(plain, "WHERE kind = 'trend'").empty());
    // Shows that the run did record, so the missing trend rows come from the option not being
    // given.
    EXPECT_FALSE(testsupport::ReadHistory(plain, "WHERE kind = 'verdict'").empty());
    // Asking for a trend while turning the history off contradicts itself and is refused as wrong
    // usage.
    EXPECT_EQ(RunCli({"--simulate", "quad", "--no-history", "--trend", "list"}).exitCode, 2);
}

TEST(CliHistory, NoHistoryWritesNothingAndAPasswordOnTheLineIsRefused) {
    TempDir dir;
    const std::string history = dir.File("h.sqlite");
    EXPECT_EQ(RunCli({"--simulate", "quad", "--no-history", "list"}).exitCode, 0);
    const auto refused =
        RunCli({"--simulate", "quad", "--history", "postgresql://kp:secret@db/h", "list"});
    EXPECT_EQ(refused.exitCode, 2);
    // A build without PostgreSQL (Windows) refuses every such address, for that reason.
    EXPECT_TRUE(refused.err.find(".pgpass") != std::string::npos ||
                refused.err.find("without PostgreSQL support") != std::string::npos)
        << refused.err;
    // The refusal must not repeat the password, since error output tends to end up in logs and on
    // screens.
    EXPECT_EQ(refused.err.find("secret"), std::string::npos) << refused.err;
    const auto both = RunCli({"--history", history, "--no-history", "list"});
    EXPECT_EQ(both.exitCode, 2);
    // The path was named just in the run with both options, so this shows that the contradiction
    // is found before the history file is made.
    EXPECT_FALSE(std::filesystem::exists(history));
}

// The log writes a backslash as two, so that none can pass for an escape.
std::string LogEscaped(const std::string& text) {
    std::string escaped;
    // Works byte by byte, so text that is not valid UTF-8 passes through unchanged. C:\a becomes
    // C:\\a, and a path without backslashes comes back as it was.
    for (const char c : text)
        escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return escaped;
}

// What is not a history file, and a name the plant could not take, are refused before anything
// is touched; the refusal is kept in the program's log as well.
TEST(CliHistory, RefusesAPlaceThatIsNotAHistoryFileAndANameThatIsNotText) {
    TempDir dir;
    const std::string setup = dir.File("s.ini");
    const std::string results = dir.File("results");
    WriteBytes(setup, "[GLOBAL]\nCOL=1\nROW=1\n");
    std::filesystem::create_directory(results);
    // The station name is written as two literals because a hex escape takes in all hex digits
    // that follow, and the "f" after FC would become part of it. The message shows that byte as
    // \xFC; in the log the backslash is doubled.
    const struct {
        std::vector<std::string> options;
        std::string message;
        std::string logged; // the log escapes backslashes in what it is given
    } cases[] = {
        {{"--history", setup},
         setup + " is not an SQLite file",
         "history: " + LogEscaped(setup) + " is not an SQLite file"},
        {{"--history", results},
         results + " is a folder",
         "history: " + LogEscaped(results) + " is a folder"},
        {{"--history", dir.File("h.sqlite"), "--station-name",
          "Pr\xFC"
          "fstand"},
         "--station-name: the station name 'Pr\\xFCfstand' is not UTF-8 text",
         "--station-name: the station name 'Pr\\\\xFCfstand' is not UTF-8 text"},
    };
    const std::string data = dir.File("data");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Skips this one case, not the test: where raw bytes can't be passed as arguments, the
        // other refusals can still be checked.
        if (c.message.find("UTF-8") != std::string::npos &&
            !testsupport::WhyNoRawByteArguments().empty())
            continue; // the name cannot be given as these bytes there
        std::vector<std::string> args = {"--simulate", "quad"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("list");
        const auto r = RunCli(args, data);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Nothing on the standard output: the command stops before it lists a board.
        EXPECT_EQ(r.out, "");
        const std::string log = ReadBytes(data + "/KelvanePlus/log/kelvaneplus-cli.log");
        // The Z ends the time stamp in front of the program's name, so the match shows that the
        // message stands directly after both in its log line.
        EXPECT_NE(log.find("Z kelvaneplus-cli " + c.logged), std::string::npos) << log;
    }
    EXPECT_EQ(ReadBytes(setup), "[GLOBAL]\nCOL=1\nROW=1\n");
    // The full list of the folder proves that no h.sqlite and no helper file beside it was made.
    // The data folder is there because the log was written into it.
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"data", "results", "s.ini"}));
}

// The default history's folders are the program's own: one another user owns or may write to
// is refused at start, and no file is made in it.
TEST(CliHistory, RefusesAProgramFolderAnotherUserCouldChange) {
    if (const std::string why = testsupport::WhyNoFileModes(); !why.empty())
        GTEST_SKIP() << why;
    namespace fs = std::filesystem;
    for (const bool another : {false, true}) {
        SCOPED_TRACE(another ? "another user's" : "open to others' writing");
        TempDir dir;
        const std::string data = dir.File("data");
        const std::string folder = data + "/KelvanePlus";
        fs::create_directories(folder);
        // The two passes break one rule each. Mode 0700 rules out the writing by others, leaving
        // the owner as the sole reason; 0777 keeps the owner right and opens the folder to
        // everybody.
        fs::permissions(folder, another ? fs::perms::owner_all : fs::perms::all);
        if (another) {
            if (const std::string why = testsupport::GiveToAnotherUser(folder); !why.empty()) {
                // Printed by hand, as GTEST_SKIP would mark the whole test as skipped, though the
                // pass before it has been checked.
                std::printf("[  SKIPPED ] %s\n", why.c_str());
                continue;
            }
        }
        // No --history is given, so the cli turns to its default place below the data folder,
        // which is the folder prepared above.
        const auto r = RunCli({"--simulate", "quad", "list"}, data);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find(folder), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(another ? "belongs to another user" : "can be written by other users"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(folder + "/history")) << "no history made there";
    }
}

// The window recording while the cli runs beside it into the same file: neither takes the
// other's numbers, and every event of each is kept.
TEST(CliHistory, ProgramsRecordingIntoOneFileAtOnceKeepEveryEventOfEach) {
    TempDir dir;
    const std::string history = dir.File("h.sqlite");
    // Both variables are set so that the child processes, which inherit them, keep their own data
    // in the temporary folder on either platform. They are declared after the folder and thus
    // restored before it is removed.
    testsupport::ScopedEnvironment xdg("XDG_DATA_HOME", dir.File("data"));
    testsupport::ScopedEnvironment local("LOCALAPPDATA", dir.File("data"));
    testsupport::Messages messages;
    Recorder window(testsupport::FastRecorderConfig(history, &messages));
    window.Start();
    std::atomic<bool> recording{true};
    std::atomic<int> recorded{0};
    std::thread producer([&] {
        for (int i = 0; recording.load(); ++i) {
            // Each event carries its own number, counted from 0, so a lost, repeated or reordered
            // one can be told when the file is read back.
            window.Record(EventKind::MarksCleared, 0, JsonObject().Add("n", i).Str());
            recorded = i + 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // The recorder has at least 20 rows numbered before the first cli starts, so the children meet
    // a history that is already in use.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return window.LastSeq() >= 20; }));
    constexpr int kRuns = 4;
    {
        // The children are all started before the first is waited for, so they compete with each
        // other as well as with the recorder in this process.
        std::vector<std::unique_ptr<testsupport::ChildProcess>> runs;
        for (int r = 0; r < kRuns; ++r)
            runs.push_back(std::make_unique<testsupport::ChildProcess>(
                KP_CLI_PROGRAM,
                std::vector<std::string>{"--simulate", "quad", "--history", history,
                                         "--station-name", "line3-st07", "list"},
                dir.File("out" + std::to_string(r)), dir.File("err" + std::to_string(r))));
        for (int r = 0; r < kRuns; ++r) {
            EXPECT_EQ(runs[static_cast<size_t>(r)]->Wait(), 0);
            EXPECT_EQ(ReadBytes(dir.File("err" + std::to_string(r))), "");
        }
    }
    // The window goes on recording after the cli runs are gone.
    const int afterRuns = recorded.load();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return recorded.load() >= afterRuns + 50; }));
    // The order matters: the producer is told to stop and joined first, so no event is handed over
    // once Stop has begun and the count in "recorded" is final.
    recording = false;
    producer.join();
    window.Stop();
    // SQLite names a broken uniqueness rule with this word, which is what two programs taking the
    // same number would cause.
    EXPECT_FALSE(messages.Has("UNIQUE"));
    EXPECT_TRUE(messages.texts.empty()) << ::testing::PrintToString(messages.texts);

    const auto rows = testsupport::ReadHistory(history);
    int marks = 0;
    int attached = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        // Numbers start at 1 and rise by one over the events of both programs. Two writers using
        // the same number, or one skipping a number, fail here.
        ASSERT_EQ(rows[i].seq, static_cast<int64_t>(i + 1)) << "one numbering, no gaps";
        if (rows[i].kind == "marks_cleared") {
            // The count of marks so far is also the number the next one must carry, so this checks
            // the producer's order while the cli's rows may lie anywhere in between.
            ASSERT_EQ(rows[i].data, "{\"n\":" + std::to_string(marks) + "}");
            ++marks;
        } else {
            EXPECT_EQ(rows[i].kind, "board_attached");
            ++attached;
        }
    }
    // Compared with what the producer handed over, so an event that was accepted but not written
    // shows up as a difference. Each of the four cli runs adds exactly one row.
    EXPECT_EQ(marks, recorded.load());
    EXPECT_EQ(attached, kRuns);
}

} // namespace
} // namespace kp
