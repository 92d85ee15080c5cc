// Runs under WithPostgres.sh: the reading commands' view of a plant's PostgreSQL, checked
// against the station file the events were forwarded from.
#include "HistoryTestSupport.h"
#include "PlantTestSupport.h"
#include "history/HistoryReader.h"
#include "history/PlantForwarder.h"
#include "history/UnitRecord.h"
#include "history/YieldTally.h"
#include "support/HistoryFixture.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <string>
#include <vector>

namespace kp {
namespace {

using testsupport::kMinute;
using testsupport::kT0;
using testsupport::TempDir;

// Checks that history read from the plant's PostgreSQL equals history read from the station file
// it was forwarded from. Fixture files are written, forwarded in full and then opened through both
// readers, whose events, resets, run marks and yield figures are turned into text and compared.
// The command line program is run on both places as well, and its output must match exactly. The
// forwarder has to reach the file's last event before anything is read, or the plant's side would
// be short.
constexpr const char* kStation = "plant-read";

// The fields the commands use, one line per event (data only where elided: the server keeps
// it as jsonb, which spells the same value its own way).
std::string Lines(HistorySource& source, const HistoryFilter& filter) {
    // Missing optional values are written as -1, so a value present on one side only makes the
    // texts differ.
    std::string text;
    std::string error;
    EXPECT_TRUE(source.ForEachEvent(
        filter,
        [&](const HistoryRow& e) {
            text += e.station + " " + std::to_string(e.seq) + " " + std::to_string(e.timeMs) + " " +
                    e.version + " " + e.kind + " " + std::to_string(e.page) + " " + e.verdict +
                    " " + e.from + " " + std::to_string(e.firstMs.value_or(-1)) + " " + e.first +
                    " " + std::to_string(e.count.value_or(-1)) + " " +
                    (e.data == "{}" ? "{}" : "") + "\n";
        },
        error))
        << error;
    return text;
}

// Feeds a YieldStream in the order it is used here: the verdicts and the reset from before the
// range, then the events, then the failing channels, and last Finish(). Everything comes through
// the HistorySource interface, so the same steps run on file and plant, and a difference in the
// text comes from what the source returned.
std::string YieldText(HistorySource& source, const YieldRange& range, YieldPeriod by) {
    const HistoryFilter all{range.fromMs, range.toMs, {}, {}, true, false};
    // The events are read for all pages, while the failing channels are limited to the page of the
    // range, if it has one.
    HistoryFilter pageRange = all;
    pageRange.page = range.page;
    std::string segments;
    YieldStream tally(range, by, [&](const VerdictSegment& s) {
        segments += std::to_string(s.page) + " " + std::to_string(s.startMs) + " " +
                    std::to_string(s.endMs) + " " + s.verdict + "\n";
    });
    // State from before the range: a verdict standing when the range begins has no event inside
    // it.
    std::vector<HistoryRow> before;
    std::string error;
    EXPECT_TRUE(source.VerdictsBefore(range.fromMs, range.page, before, error)) << error;
    tally.Before(before, source.LastResetBefore(range.fromMs));
    EXPECT_TRUE(source.ForEachEvent(
        all, [&](const HistoryRow& e) { tally.Event(e); }, error));
    EXPECT_TRUE(source.ForEachFailingChannel(
        pageRange, [&](const StoredFailingChannel& f) { tally.Failing(f); }, error));
    std::string text;
    for (const YieldRow& r : tally.Finish())
        text += std::to_string(r.periodStartMs) + " " + std::to_string(r.page) + " " +
                std::to_string(r.failEpisodes) + " " + std::to_string(r.failMs) + " " +
                std::to_string(r.fpcCycles) + " " + TopChannelsText(r, 32) + "\n";
    // The segments are added after Finish(), so that those it still reports are included.
    return text + segments;
}

// Returns standard output followed by standard error, so comparing two runs covers their messages
// too. Each call has a directory of its own, and the child object is gone before its output files
// are read.
std::string RunCli(const std::vector<std::string>& args, int& exitCode) {
    TempDir dir;
    int code = -1;
    {
        testsupport::ChildProcess child(KP_CLI_PROGRAM, args, dir.File("out"), dir.File("err"));
        code = child.Wait();
    }
    exitCode = code;
    return testsupport::ReadBytes(dir.File("out")) + testsupport::ReadBytes(dir.File("err"));
}

TEST(PlantHistoryTest, ThePlantsCopyReadsAsTheStationsFile) {
    testsupport::SetUpPlant();
    TempDir dir;
    const std::string path = dir.File("station.sqlite");
    ASSERT_TRUE(testsupport::ShiftFixture().Write(path, kStation));
    // Another station's events in the same table stay out of this one's history.
    ASSERT_TRUE(testsupport::ShiftFixture().Write(dir.File("other.sqlite"), "other-station"));
    // A station's starts and stops go through unchanged and read as in its file.
    ASSERT_TRUE(testsupport::RunsFixture().Write(dir.File("runs.sqlite"), "runs-station"));
    const std::pair<std::string, std::string> stations[] = {
        {path, kStation},
        {dir.File("other.sqlite"), "other-station"},
        {dir.File("runs.sqlite"), "runs-station"}};
    for (const auto& [file, station] : stations) {
        ForwarderConfig link;
        link.sqlitePath = file;
        link.conninfo = "postgresql://";
        link.station = station;
        // Small, so that even a fixture of moderate size is sent in several batches.
        link.batchSize = 5;
        link.pollInterval = std::chrono::milliseconds(5);
        link.retryInterval = std::chrono::milliseconds(50);
        std::string error;
        auto forwarder = StartPlantForwarder(link, error);
        ASSERT_TRUE(forwarder) << error;
        HistoryReader counted;
        std::vector<HistoryRow> all;
        // Takes the number of events as the last seq to wait for, which holds because the fixture
        // files number from 1 without gaps.
        ASSERT_TRUE(counted.Open(file, error) && counted.Events({}, all, error)) << error;
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] { return forwarder->ForwardedSeq() == static_cast<int64_t>(all.size()); }));
        forwarder->Stop();
    }

    HistoryReader file;
    std::string error;
    ASSERT_TRUE(file.Open(path, error)) << error;
    const auto plant = OpenPlantHistory("postgresql://", kStation, error);
    ASSERT_TRUE(plant) << error;

    EXPECT_EQ(plant->TimeSpan(), file.TimeSpan());
    // The fixture's start, then 7 and 10 hours later.
    for (const int64_t t : {kT0, kT0 + 7 * 60 * kMinute, kT0 + 10 * 60 * kMinute})
        EXPECT_EQ(plant->LastResetBefore(t), file.LastResetBefore(t));

    HistoryFilter morning{kT0, kT0 + 120 * kMinute, 0, {}};
    HistoryFilter cycles;
    cycles.kind = "fpc_cycle";
    HistoryFilter forYield{kT0, kT0 + 600 * kMinute, {}, {}, true, false};
    for (const HistoryFilter& filter : {HistoryFilter{}, morning, cycles, forYield}) {
        const std::string lines = Lines(file, filter);
        // Two empty readings would also be equal, so the file has to give something for each
        // filter.
        EXPECT_FALSE(lines.empty());
        EXPECT_EQ(Lines(*plant, filter), lines);
    }

    // One range begins an hour before the fixture's start and two begin after it, where the result
    // also depends on VerdictsBefore and LastResetBefore. Each range uses a different period.
    const struct {
        YieldRange range;
        YieldPeriod by;
    } cases[] = {
        {{kT0 - 60 * kMinute, kT0 + 600 * kMinute, {}}, YieldPeriod::All},
        {{kT0 + 20 * kMinute, kT0 + 500 * kMinute, {}}, YieldPeriod::Hour},
        {{kT0 + 15 * kMinute, kT0 + 900 * kMinute, 0}, YieldPeriod::Shift},
    };
    for (const auto& c : cases) {
        const std::string expected = YieldText(file, c.range, c.by);
        // Guards against comparing two results without a single failure in them.
        EXPECT_NE(expected.find("FAIL"), std::string::npos);
        EXPECT_EQ(YieldText(*plant, c.range, c.by), expected);
    }

    // The cli reads the plant where --history points, the station chosen by its name.
    const std::vector<std::string> yield = {
        "yield",   "--station-name",    kStation,   "--by", "hour", "--since", "2026-12-14T06:00Z",
        "--until", "2026-12-14T16:00Z", "--history"};
    // The argument list ends with --history, so the place appended here becomes its value. An
    // option added to the list must go before it.
    auto withPlace = [&](const std::string& place) {
        std::vector<std::string> args = yield;
        args.push_back(place);
        int code = -1;
        const std::string out = RunCli(args, code);
        EXPECT_EQ(code, 0) << out;
        return out;
    };
    const std::string fromFile = withPlace(path);
    // A channel name from the fixture shows that the output has real content before the plant's is
    // held against it.
    EXPECT_NE(fromFile.find("CH03"), std::string::npos) << fromFile;
    EXPECT_EQ(withPlace("postgresql://"), fromFile);

    HistoryReader runsFile;
    ASSERT_TRUE(runsFile.Open(dir.File("runs.sqlite"), error)) << error;
    const auto runsPlant = OpenPlantHistory("postgresql://", "runs-station", error);
    ASSERT_TRUE(runsPlant) << error;
    EXPECT_EQ(Lines(*runsPlant, {}), Lines(runsFile, {}));
    for (const int minutes : {0, 5, 20, 50, 62, 90}) {
        const int64_t t = kT0 + minutes * kMinute;
        EXPECT_EQ(runsPlant->LastResetBefore(t), runsFile.LastResetBefore(t)) << minutes;
        const auto plantMark = runsPlant->LastRunMarkBefore(t);
        const auto fileMark = runsFile.LastRunMarkBefore(t);
        // Fatal, because the plant's mark is read below whenever the file has one.
        ASSERT_EQ(plantMark.has_value(), fileMark.has_value()) << minutes;
        if (fileMark) {
            EXPECT_EQ(plantMark->timeMs, fileMark->timeMs) << minutes;
            EXPECT_EQ(plantMark->stopped, fileMark->stopped) << minutes;
        }
        // The start moves through the fixture while the end stays at 120 minutes, so each round
        // cuts the runs at another point.
        const YieldRange range{t, kT0 + 120 * kMinute, {}};
        EXPECT_EQ(YieldText(*runsPlant, range, YieldPeriod::All),
                  YieldText(runsFile, range, YieldPeriod::All))
            << minutes;
    }
    // The comparisons above would also pass if neither side found a mark; this pins down that the
    // last one before minute 20 is a stop.
    EXPECT_TRUE(runsPlant->LastRunMarkBefore(kT0 + 20 * kMinute).value_or(RunMark{}).stopped);

    // Unlike a forwarder, which starts and keeps trying, opening the plant for reading fails at
    // once with a message.
    const auto none = OpenPlantHistory("postgresql:///no_such_database", kStation, error);
    EXPECT_FALSE(none);
    EXPECT_NE(error.find("cannot read the plant's history"), std::string::npos) << error;
}

// Unit records forwarded to the plant read as in the station's file, though the server keeps
// their data as jsonb (its own spacing and key order).
TEST(PlantHistoryTest, UnitRecordsReadFromThePlantAsFromTheFile) {
    testsupport::SetUpPlant();
    TempDir dir;
    const std::string path = dir.File("units.sqlite");
    testsupport::HistoryBuilder h;
    for (int i = 0; i < 6; ++i) {
        UnitRecord r;
        // 31 letters and a digit make a distinct id of 32 characters for each record.
        r.unit = std::string(31, 'a') + static_cast<char>('0' + i);
        // Serials repeat after three units, so SN-0 and SN-1 each come back for a second attempt.
        // The last serial has quotes, a comma, a backslash and non-ASCII text, which both CSV and
        // JSON output have to carry through.
        r.serial = i == 5 ? "SN \"q\",\\\xE6\x9D\x8E" : "SN-" + std::to_string(i % 3);
        r.attempt = i / 3 + 1;
        r.page = i % 2;
        r.startMs = kT0 + i * kMinute;
        r.endMs = r.startMs + 30000;
        // Units 0 and 3 fail, the others pass.
        r.outcome = i % 3 == 0 ? UnitOutcome::Fail : UnitOutcome::Pass;
        for (int n = 0; n < kUnitChannels; ++n) {
            UnitChannel& c = r.channels[static_cast<size_t>(n)];
            c.tested = n < 4;
            c.low = 500;
            c.high = 1100;
            // In a failing unit channel 1 reads 1200, above the limit of 1100; the others read 700
            // + n, such as 702 for channel 2, which is within 500 to 1100. The outcome below
            // follows from these numbers.
            c.value = r.outcome == UnitOutcome::Fail && n == 1 ? 1200 : 700 + n;
            c.outcome = !c.tested           ? ChannelOutcome::NotTested
                        : *c.value > c.high ? ChannelOutcome::Fail
                                            : ChannelOutcome::Pass;
        }
        // Keeps the list of failing channels in step with the one channel set out of range above.
        if (r.outcome == UnitOutcome::Fail)
            r.failing = {1};
        h.Add(EventKind::UnitResult, r.page, r.endMs, UnitResultJson(r));
    }
    ASSERT_TRUE(h.Write(path, "plant-units"));
    ForwarderConfig link;
    link.sqlitePath = path;
    link.conninfo = "postgresql://";
    link.station = "plant-units";
    link.pollInterval = std::chrono::milliseconds(5);
    link.retryInterval = std::chrono::milliseconds(50);
    std::string error;
    auto forwarder = StartPlantForwarder(link, error);
    ASSERT_TRUE(forwarder) << error;
    ASSERT_TRUE(testsupport::WaitUntil([&] { return forwarder->ForwardedSeq() == 6; }));
    forwarder->Stop();

    // The second command narrows the units to page 1, where unit 1 with serial SN-1 lies, so the
    // check for that text holds for both unit listings.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"units", "--format", "csv"},
          std::vector<std::string>{"units", "--format", "json", "--page", "1"},
          std::vector<std::string>{"yield", "--format", "csv", "--until", "2026-12-14T07:00Z"}}) {
        auto run = [&](const std::string& place) {
            std::vector<std::string> args = command;
            args.insert(args.end(), {"--station-name", "plant-units", "--history", place});
            int code = -1;
            const std::string out = RunCli(args, code);
            EXPECT_EQ(code, 0) << out;
            return out;
        };
        const std::string fromFile = run(path);
        // The expected text differs by command: a serial for the listings, a column name for the
        // yield table. Without it, two equally empty outputs would pass.
        EXPECT_NE(fromFile.find(command[0] == "units" ? "SN-1" : "first_pass_yield"),
                  std::string::npos)
            << fromFile;
        EXPECT_EQ(run("postgresql://"), fromFile) << command[0] << " " << command[2];
    }
}

} // namespace
} // namespace kp
