// monitor --serials: the cli's unit mode, run as a child process against the simulated
// four-station board, its records read back from the real history file.

#include "CliTestSupport.h"
#include "history/HistoryTestSupport.h"
#include "history/UnitRecord.h"
#include "settings/SetupFile.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace kp;
using kp::clitest::RunCli;
using kp::clitest::RunResult;
using kp::testsupport::TempDir;

namespace {

// A page whose every channel passes (limits 0..65535), or one whose channel 5 always fails.
TestPage Page(bool passes) {
    TestPage page;
    page.SetDefaults();
    page.mask.fill(MaskOn);
    page.thresholdLow.fill(0);
    page.thresholdHigh.fill(65535);
    if (!passes)
        page.thresholdHigh[5] = 1;
    return page;
}

std::vector<UnitRecord> Results(const std::string& history) {
    std::vector<UnitRecord> out;
    for (const auto& row : testsupport::ReadHistory(history, "WHERE kind = 'unit_result'")) {
        std::optional<UnitRecord> r = ParseUnitResult(row.data);
        EXPECT_TRUE(r.has_value()) << row.data;
        if (r)
            out.push_back(std::move(*r));
    }
    return out;
}

class MonitorUnits : public ::testing::Test {
protected:
    void SetUp() override {
        const std::vector<TestPage> pages = {Page(true), Page(false), Page(true), Page(true)};
        ASSERT_EQ(SaveSetupFile(setup, 0, 2, 2, pages.data()), SetupStatus::Ok);
    }
    RunResult Monitor(const std::vector<std::string>& more) {
        std::vector<std::string> args = {"--simulate", "quad", "--simulate-setup", setup,
                                         "--history", history, "monitor", "--interval", "0"};
        args.insert(args.end(), more.begin(), more.end());
        return RunCli(args);
    }

    TempDir dir;
    const std::string setup = dir.File("units.ini");
    const std::string history = dir.File("h.sqlite");
};

TEST_F(MonitorUnits, TheRunsEndDecidesItsRecordsAndJudgeExitsOnARecordThatIsNotPass) {
    struct Case {
        std::vector<std::string> serials;
        int exitCode;
    };
    // FPC test off: each page by what it measures at the end; page 1 fails channel 5.
    const std::vector<Case> cases = {{{"SN1"}, 0}, {{"SN1", "SN2"}, 1}, {{"SN1"}, 0}};
    for (const Case& c : cases) {
        std::string list;
        for (const std::string& s : c.serials)
            list += (list.empty() ? "" : ",") + s;
        const RunResult r =
            Monitor({"--count", "6", "--fpc-test", "off", "--serials", list, "--judge"});
        EXPECT_EQ(r.exitCode, c.exitCode) << list << "\n" << r.out << r.err;
    }
    const std::vector<UnitRecord> records = Results(history);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].serial, "SN1");
    EXPECT_EQ(records[0].outcome, UnitOutcome::Pass);
    EXPECT_EQ(records[0].why, UnitEnd::Completed);
    EXPECT_EQ(records[2].serial, "SN2");
    EXPECT_EQ(records[2].outcome, UnitOutcome::Fail);
    EXPECT_EQ(records[2].failing, std::vector<int>{5});
    EXPECT_EQ(records[2].channels[5].outcome, ChannelOutcome::Fail);
    EXPECT_EQ(records[2].channels[5].high, 1);
    // The same serial again is its next attempt; nothing earlier is rewritten.
    EXPECT_EQ(records[0].attempt, 1);
    EXPECT_EQ(records[1].attempt, 2);
    EXPECT_EQ(records[3].attempt, 3);
    EXPECT_EQ(records[3].board, "quad");
    EXPECT_EQ(records[3].deviceId, "QUADREL5-SIM");
    EXPECT_LE(records[3].startMs, records[3].endMs);

    // With the FPC test on, an early end lists what never got its mark.
    const RunResult r = Monitor({"--count", "3", "--serials", "FPC1", "--judge", "--part", "PN-9",
                                 "--operator", "li wei"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    const UnitRecord last = Results(history).back();
    EXPECT_EQ(last.part, "PN-9");
    EXPECT_EQ(last.operatorName, "li wei");
    EXPECT_EQ(last.program, "kelvaneplus-cli");
    EXPECT_TRUE(last.fpc);
    EXPECT_EQ(last.outcome, UnitOutcome::Fail);
    EXPECT_EQ(last.neverMarked.size(), 32u);
    EXPECT_NE(r.out.find("page 0: FPC1 attempt 1 FAIL never marked 0,1,2"), std::string::npos)
        << r.out;
}

TEST_F(MonitorUnits, SerialsThatCannotAllBeTestedAreRefusedBeforeAnyRecordOpens) {
    const std::vector<std::vector<std::string>> refused = {
        {"--serials", "A,B,C,D,E"}, // the board has four pages
        {"--serials", "A,,B"},
        {"--serials", "A,B,A"},
        {"--serials", std::string(65, 'x')},
        {"--serials", "S1,X2", "--serial-pattern", "S[0-9]+"},
    };
    for (const auto& args : refused) {
        std::vector<std::string> all = {"--count", "1"};
        all.insert(all.end(), args.begin(), args.end());
        const RunResult r = Monitor(all);
        EXPECT_EQ(r.exitCode, 2) << args[1] << "\n" << r.err;
        EXPECT_NE(r.err.find("--serials"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(testsupport::ReadHistory(history, "WHERE kind LIKE 'unit_%'").empty());
}

// A run killed with records open (a crash, a power cut): the next start records them as
// aborted, interrupted, before its own records; their serials' next record is attempt 2.
TEST_F(MonitorUnits, RecordsLeftOpenByAKilledRunAreAbortedAtTheNextStart) {
    {
        testsupport::ChildProcess run(KP_CLI_PROGRAM,
                                      {"--simulate", "quad", "--simulate-setup", setup,
                                       "--history", history, "monitor", "--interval", "20",
                                       "--serials", "K1,K2"},
                                      dir.File("out"), dir.File("err"));
        ASSERT_TRUE(run.Started());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (testsupport::ReadHistory(history, "WHERE kind = 'unit_started'").size() < 2 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(testsupport::ReadHistory(history, "WHERE kind = 'unit_started'").size(), 2u);
    } // killed here, without its stop
    EXPECT_TRUE(Results(history).empty());

    const RunResult r = Monitor({"--count", "2", "--fpc-test", "off", "--serials", "K1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<UnitRecord> records = Results(history);
    ASSERT_EQ(records.size(), 3u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(records[i].serial, i == 0 ? "K1" : "K2");
        EXPECT_EQ(records[i].outcome, UnitOutcome::Aborted);
        EXPECT_EQ(records[i].why, UnitEnd::Interrupted);
        EXPECT_EQ(records[i].attempt, 1);
    }
    EXPECT_EQ(records[2].serial, "K1");
    EXPECT_EQ(records[2].attempt, 2);
    EXPECT_EQ(records[2].outcome, UnitOutcome::Pass);
    // Found once: a third start has nothing left to abort.
    ASSERT_EQ(Monitor({"--count", "1", "--fpc-test", "off", "--serials", "K3"}).exitCode, 0);
    EXPECT_EQ(Results(history).size(), 4u);
}

} // namespace
