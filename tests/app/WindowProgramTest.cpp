// The built window program (offscreen) as a child process, on the simulated four-station
// board: a signal takes the window's own stop, so the record ends with station_stopped and
// nothing the station held (queued events, the trend's open second) is lost.
#include "history/HistoryReader.h"
#include "history/HistorySession.h"
#include "history/LossNote.h"
#include "history/UnitRecord.h"
#include "line/LineMap.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <modbus.h>

#include <gtest/gtest.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>
#include <vector>

namespace kp {
namespace {

using testsupport::ChildProcess;
using testsupport::TempDir;

std::vector<HistoryRow> ReadAll(const std::string& path) {
    HistoryReader reader;
    std::vector<HistoryRow> events;
    std::string error;
    if (!reader.Open(path, error) || !reader.Events({}, events, error))
        return {};
    std::sort(events.begin(), events.end(),
              [](const HistoryRow& a, const HistoryRow& b) { return a.seq < b.seq; });
    return events;
}

size_t CountKind(const std::vector<HistoryRow>& events, const std::string& kind) {
    return static_cast<size_t>(std::count_if(events.begin(), events.end(),
                                             [&](const HistoryRow& e) { return e.kind == kind; }));
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(WindowProgram, SignalsTakeTheWindowsStopAndLoseNothingItHeld) {
    const struct {
        const char* signal;
        bool terminate; // SIGTERM, else SIGINT
    } cases[] = {{"SIGTERM", true}, {"SIGINT", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        TempDir dir;
        // The program's log goes to the test's folder, not the user's.
        const testsupport::ScopedEnvironment data("XDG_DATA_HOME", dir.File("data"));
        const std::string path = dir.File("station.sqlite");
        ChildProcess window(
            KP_WINDOW_PROGRAM,
            {"--simulate", "quad", "--history", path, "--trend", "--station-name", "window-test"},
            dir.File("out"), dir.File("err"));
        ASSERT_TRUE(window.Started());
        // Judging for a while: the trend has recorded whole seconds of the four pages.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (CountKind(ReadAll(path), "trend") < 8 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_GE(CountKind(ReadAll(path), "trend"), 8u) << ReadText(dir.File("err"));
        if (c.terminate) {
            if (!window.Terminate())
                GTEST_SKIP() << "no termination request to send to another process here";
        } else {
            ASSERT_TRUE(window.Interrupt());
        }
        EXPECT_EQ(window.Wait(), 0) << ReadText(dir.File("err"));

        const std::vector<HistoryRow> events = ReadAll(path);
        ASSERT_GE(events.size(), 3u);
        for (size_t i = 0; i < events.size(); ++i)
            ASSERT_EQ(events[i].seq, static_cast<int64_t>(i) + 1) << "a gap in the numbering";
        EXPECT_EQ(events.front().kind, "station_started");
        EXPECT_EQ(events.front().data, R"({"program":"kelvaneplus"})");
        const HistoryRow& stopped = events.back();
        ASSERT_EQ(stopped.kind, "station_stopped") << "the run's last event";
        EXPECT_NE(stopped.data.find(std::string(R"("why":"signal","signal":")") + c.signal + "\""),
                  std::string::npos)
            << stopped.data;
        EXPECT_EQ(CountKind(events, "station_stopped"), 1u);
        EXPECT_EQ(CountKind(events, "events_lost"), 0u);
        EXPECT_EQ(ReadLossNote(path, "window-test").count, 0u) << "nothing counted as lost";
        // The second the stop came in was still open in the trend: the stop recorded it.
        int64_t lastTrend = 0;
        for (const HistoryRow& e : events)
            if (e.kind == "trend")
                lastTrend = std::max(lastTrend, e.timeMs);
        EXPECT_GE(lastTrend, stopped.timeMs / 1000 * 1000 - 1000);
    }
}

// A record the window program started and never decided (the program was killed) is found by
// the next start in unit mode and recorded as interrupted, once; the earlier records of the
// same station count for the attempts.
TEST(WindowProgram, UnitModeRecordsWhatAKilledRunLeftOpen) {
    TempDir dir;
    const testsupport::ScopedEnvironment data("XDG_DATA_HOME", dir.File("data"));
    const std::string path = dir.File("station.sqlite");
    {
        HistoryChoice choice;
        choice.place = path;
        choice.stationName = "window-test";
        std::string error;
        auto session = HistorySession::Start(choice, "1.3.1.12", {}, error);
        ASSERT_TRUE(session) << error;
        UnitRecord left;
        left.unit = std::string(32, 'a');
        left.serial = "SN-LEFT";
        left.program = "kelvaneplus";
        left.page = 2;
        left.startMs = UtcNowMs() - 60000;
        session->Sink().Record(
            {left.startMs, EventKind::UnitStarted, 2, {}, UnitStartedJson(left)});
        session->Stop();
    }
    ChildProcess window(KP_WINDOW_PROGRAM,
                        {"--simulate", "quad", "--units", "--operator", "li.wei", "--history", path,
                         "--station-name", "window-test"},
                        dir.File("out"), dir.File("err"));
    ASSERT_TRUE(window.Started());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (CountKind(ReadAll(path), "unit_result") == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Where no stop can be asked of a window program (Windows: no console, no signal), it is
    // killed, the record found at its start being in the file already.
    const bool askedToStop = window.Terminate() || window.Interrupt();
    if (askedToStop) {
        EXPECT_EQ(window.Wait(), 0) << ReadText(dir.File("err"));
    } else {
        window.WaitAtMost(std::chrono::milliseconds(1));
    }
    const std::vector<HistoryRow> events = ReadAll(path);
    ASSERT_EQ(CountKind(events, "unit_result"), 1u) << ReadText(dir.File("err"));
    for (const HistoryRow& e : events) {
        if (e.kind != "unit_result")
            continue;
        const std::optional<UnitRecord> record = ParseUnitResult(e.data);
        ASSERT_TRUE(record) << e.data;
        EXPECT_EQ(record->serial, "SN-LEFT");
        EXPECT_EQ(record->unit, std::string(32, 'a'));
        EXPECT_EQ(record->why, UnitEnd::Interrupted);
        EXPECT_EQ(record->outcome, UnitOutcome::Aborted);
        EXPECT_EQ(e.page, 2);
    }
    if (askedToStop) {
        EXPECT_EQ(events.back().kind, "station_stopped");
    }
}

// The port the program says it serves on standard error ("... Modbus server on HOST:PORT").
std::optional<uint16_t> WaitForModbusPort(const std::string& errPath) {
    const std::string marker = "Modbus server on 127.0.0.1:";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string err = ReadText(errPath);
        const size_t at = err.find(marker);
        if (at != std::string::npos && err.find(' ', at + marker.size()) != std::string::npos)
            return static_cast<uint16_t>(std::stoi(err.substr(at + marker.size())));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

// With --units and --modbus-control the line's coil 1 completes the open records, as Enter
// on the empty serial field does, so the window program takes the write; without --units
// coil 1 is no address, and without --modbus-control no write is taken, though the coil is
// there to read (as the cli serves it).
TEST(WindowProgram, CoilOneIsTheLinesCompletionOnlyInUnitModeWithControl) {
    const struct {
        std::vector<std::string> args;
        int answer; // modbus_write_bit's: 1, or -1 with errno
        int error;
        int read; // modbus_read_bits's of coil 1: 1, or -1
    } cases[] = {
        {{"--units", "--modbus-control"}, 1, 0, 1},
        {{"--modbus-control"}, -1, EMBXILADD, -1},
        {{"--units"}, -1, EMBXILFUN, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.size() == 2 ? "units and control" : c.args[0]);
        TempDir dir;
        const testsupport::ScopedEnvironment data("XDG_DATA_HOME", dir.File("data"));
        std::vector<std::string> args = {"--simulate", "quad", "--no-history", "--modbus",
                                         "127.0.0.1:0"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ChildProcess window(KP_WINDOW_PROGRAM, args, dir.File("out"), dir.File("err"));
        ASSERT_TRUE(window.Started());
        const std::optional<uint16_t> port = WaitForModbusPort(dir.File("err"));
        ASSERT_TRUE(port) << ReadText(dir.File("err"));
        modbus_t* context = modbus_new_tcp("127.0.0.1", *port);
        modbus_set_response_timeout(context, 5, 0);
        ASSERT_EQ(modbus_connect(context), 0) << modbus_strerror(errno);
        uint16_t version = 0;
        EXPECT_EQ(modbus_read_input_registers(context, kLineVersion, 1, &version), 1);
        EXPECT_EQ(version, 2);
        uint8_t coil = 1;
        EXPECT_EQ(modbus_read_bits(context, 1, 1, &coil), c.read);
        if (c.read == 1) {
            EXPECT_EQ(coil, 0);
        }
        errno = 0;
        EXPECT_EQ(modbus_write_bit(context, 1, 1), c.answer);
        if (c.answer < 0) {
            EXPECT_EQ(errno, c.error) << modbus_strerror(errno);
        }
        modbus_close(context);
        modbus_free(context);
        // Killed where no stop can be asked of a window program (Windows).
        if (window.Terminate() || window.Interrupt()) {
            EXPECT_EQ(window.Wait(), 0) << ReadText(dir.File("err"));
        }
    }
}

// Unit mode's options as the program takes them: a bad one is a usage error with its reason,
// told before any window or board, and the usage names them all.
TEST(WindowProgram, BadUnitOptionsAreUsageErrorsWithTheReason) {
    const struct {
        std::vector<std::string> args;
        int exit;
        const char* said; // on standard error, or standard output for --help
    } cases[] = {
        {{"--units", "--serial-pattern", "(SN"},
         2,
         "kelvaneplus: --serial-pattern '(SN' is no regular expression"},
        {{"--units", "--part", std::string(65, 'P')}, 2, "--part takes at most 64 bytes"},
        {{"--units", "--operator", "li\x1bwei"}, 2, "--operator 'li\\x1Bwei' holds a control"},
        {{"--help"}, 0, "--serial-pattern REGEX"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        TempDir dir;
        const testsupport::ScopedEnvironment data("XDG_DATA_HOME", dir.File("data"));
        ChildProcess window(KP_WINDOW_PROGRAM, c.args, dir.File("out"), dir.File("err"));
        ASSERT_TRUE(window.Started());
        EXPECT_EQ(window.Wait(), c.exit);
        const std::string said = ReadText(dir.File(c.exit == 0 ? "out" : "err"));
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
    }
}

// The language: a bad --language is a usage error; a bad Language= in the user's settings file
// is told on standard error (and in the log) and the window starts in Chinese all the same.
TEST(WindowProgram, ABadLanguageIsAUsageErrorOnTheLineAndAWarningInTheSettingsFile) {
    {
        TempDir dir;
        const testsupport::ScopedEnvironment data("XDG_DATA_HOME", dir.File("data"));
        ChildProcess window(KP_WINDOW_PROGRAM, {"--language", "fr"}, dir.File("out"),
                            dir.File("err"));
        ASSERT_TRUE(window.Started());
        EXPECT_EQ(window.Wait(), 2);
        EXPECT_NE(ReadText(dir.File("err")).find("--language takes zh_CN or en, not 'fr'"),
                  std::string::npos)
            << ReadText(dir.File("err"));
    }
    TempDir dir;
    const testsupport::ScopedEnvironment data("XDG_DATA_HOME", dir.File("data"));
    const testsupport::ScopedEnvironment config("XDG_CONFIG_HOME", dir.File("config"));
    // Windows: the roaming application data folder.
    const testsupport::ScopedEnvironment roaming("APPDATA", dir.File("config"));
    std::filesystem::create_directories(dir.Path() / "config" / "kelvaneplus");
    testsupport::WriteBytes(dir.File("config/kelvaneplus/kelvaneplus.ini"),
                            "[General]\r\nLanguage=fr\r\n");
    ChildProcess window(KP_WINDOW_PROGRAM, {"--simulate", "quad", "--no-history"}, dir.File("out"),
                        dir.File("err"));
    ASSERT_TRUE(window.Started());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ReadText(dir.File("err")).find("Language=fr in") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string said = ReadText(dir.File("err"));
    EXPECT_NE(said.find("kelvaneplus: Language=fr in "), std::string::npos) << said;
    EXPECT_NE(said.find("is neither zh_CN nor en; the language is zh_CN"), std::string::npos);
    if (!window.Terminate())
        GTEST_SKIP() << "no termination request to send to another process here";
    EXPECT_EQ(window.Wait(), 0) << ReadText(dir.File("err"));
}

// Without a display nobody sees the title bar: with --title-to-terminal the title (the
// station's one status line) is a line on standard output at each change, and only then.
TEST(WindowProgram, TheTitleReachesTheTerminalAtEachChange) {
    TempDir dir;
    const testsupport::ScopedEnvironment data("XDG_DATA_HOME", dir.File("data"));
    const testsupport::ScopedEnvironment config("XDG_CONFIG_HOME", dir.File("config"));
    // Windows: the roaming application data folder.
    const testsupport::ScopedEnvironment roaming("APPDATA", dir.File("config"));
    ChildProcess window(KP_WINDOW_PROGRAM,
                        {"--simulate", "quad", "--no-history", "--language", "zh_CN",
                         "--title-to-terminal"},
                        dir.File("out"), dir.File("err"));
    ASSERT_TRUE(window.Started());
    const std::string connected = "Quadrel5 设备已经连接(";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ReadText(dir.File("out")).find(connected) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The line is written whole and flushed: what was read so far ends where a line ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Killed where no stop can be asked of a window program (Windows): each line was flushed.
    if (window.Terminate() || window.Interrupt()) {
        EXPECT_EQ(window.Wait(), 0) << ReadText(dir.File("err"));
    } else {
        window.WaitAtMost(std::chrono::milliseconds(1));
    }

    const std::string out = ReadText(dir.File("out"));
    ASSERT_NE(out.find(connected), std::string::npos) << out << ReadText(dir.File("err"));
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), '\n');
    std::vector<std::string> lines;
    for (size_t start = 0; start < out.size();) {
        const size_t end = out.find('\n', start);
        lines.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        EXPECT_FALSE(lines[i].empty());
        // The window's whole title, with the mark of a simulated board.
        EXPECT_NE(lines[i].find("(simulated board)"), std::string::npos);
        if (i > 0) {
            EXPECT_NE(lines[i], lines[i - 1]) << "a title printed again without a change";
        }
    }
    const auto connectedLine = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.rfind(connected, 0) == 0;
    });
    ASSERT_NE(connectedLine, lines.end()) << out;
    EXPECT_NE(connectedLine->find(" fps)"), std::string::npos) << *connectedLine;
}

} // namespace
} // namespace kp
