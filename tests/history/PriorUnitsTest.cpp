// What unit mode's start takes from the history file: the records each serial has, and the
// records of this station and program that were started and never decided.

#include "history/HistoryTestSupport.h"
#include "history/PriorUnits.h"
#include "history/Recorder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using namespace kp;
using kp::testsupport::TempDir;

namespace {

// The unit starts 2000 ms before now and ends 1000 ms before now, so its result is never dated
// before its start. The station stays empty here, since the recorder in Write supplies it through
// its config.
UnitRecord Record(const std::string& unit, const std::string& serial, const std::string& program) {
    UnitRecord r;
    r.unit = unit;
    r.serial = serial;
    r.program = program;
    r.startMs = UtcNowMs() - 2000; // inside the recorder's retention
    r.endMs = r.startMs + 1000;
    r.outcome = UnitOutcome::Pass;
    return r;
}

// Writes events through the real recorder of station into path.
void Write(const std::string& path, const std::string& station,
           const std::vector<HistoryEvent>& events) {
    RecorderConfig config = testsupport::FastRecorderConfig(path);
    config.station = station;
    Recorder recorder(config);
    recorder.Start();
    for (const HistoryEvent& e : events)
        recorder.Record(e);
    // The stop has to come before the return: the tests read the file straight after, and the
    // recorder writes in the background until then.
    recorder.Stop();
}

HistoryEvent Started(const UnitRecord& r) {
    return HistoryEvent{r.startMs, EventKind::UnitStarted, 0, {}, UnitStartedJson(r)};
}
HistoryEvent Result(const UnitRecord& r) {
    return HistoryEvent{r.endMs, EventKind::UnitResult, 0, {}, UnitResultJson(r)};
}

TEST(PriorUnits, CountsEachSerialsRecordsAndFindsOnlyItsOwnUndecidedOnes) {
    TempDir dir;
    const std::string path = dir.File("h.sqlite");
    const UnitRecord decided = Record("a1", "SN1", "kelvaneplus");
    const UnitRecord open = Record("a2", "SN1", "kelvaneplus");
    const UnitRecord otherProgram = Record("a3", "SN2", "kelvaneplus-cli");
    const UnitRecord otherStation = Record("a4", "SN3", "kelvaneplus");
    // Three of these events belong to SN1 but make two units, since a1 has both a start and a
    // result. The last two carry data that is not JSON and JSON without a serial. Neither may fail
    // the read or add a record.
    Write(path, "st1",
          {Started(decided), Result(decided), Started(open), Started(otherProgram),
           HistoryEvent{UtcNowMs(), EventKind::UnitStarted, 0, {}, "not json"},
           HistoryEvent{UtcNowMs(), EventKind::UnitStarted, 0, {}, R"({"unit":"x"})"}});
    Write(path, "st2", {Started(otherStation)});

    UnitHistory prior;
    std::string error;
    ASSERT_TRUE(ReadPriorUnits(path, "st1", "kelvaneplus", prior, error)) << error;
    // Checked before the lookups below, because operator[] on a map inserts a missing key and
    // would change the size. SN2 counts although its program differs, while SN3 is absent because
    // another station wrote it.
    EXPECT_EQ(prior.records.size(), 2u);
    EXPECT_EQ(prior.records["SN1"], 2);
    EXPECT_EQ(prior.records["SN2"], 1);
    // Only a2 is left: a1 has a result, a3 is of the other program and a4 of the other station.
    ASSERT_EQ(prior.open.size(), 1u);
    EXPECT_EQ(prior.open[0].unit, "a2");
    EXPECT_EQ(prior.open[0].station, "st1");

    // The other program finds its own open record, and nothing of the station beside it.
    ASSERT_TRUE(ReadPriorUnits(path, "st1", "kelvaneplus-cli", prior, error)) << error;
    // The same prior is passed in again, so a size of 1 also shows that a2 from the first read was
    // replaced and not added to.
    ASSERT_EQ(prior.open.size(), 1u);
    EXPECT_EQ(prior.open[0].unit, "a3");
}

TEST(PriorUnits, ANewStationHasNoneAndAFileThatIsNoHistoryIsSaidSo) {
    TempDir dir;
    UnitHistory prior;
    // A leftover entry, to prove that the call empties what it is given even when there is no file
    // to read.
    prior.records["stale"] = 1;
    std::string error;
    EXPECT_TRUE(ReadPriorUnits(dir.File("missing.sqlite"), "st1", "kelvaneplus", prior, error));
    EXPECT_TRUE(prior.records.empty());

    const std::string text = dir.File("text.sqlite");
    // The temporary stream is destroyed at the end of this statement, which closes the file, so
    // the text is on disk before the read.
    std::ofstream(text) << "no database";
    prior.records["stale"] = 1;
    EXPECT_FALSE(ReadPriorUnits(text, "st1", "kelvaneplus", prior, error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(prior.records.empty());
    EXPECT_TRUE(prior.open.empty());
}

} // namespace
