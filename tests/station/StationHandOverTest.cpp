// The acquisition loop takes its lock again at once after every step. Every other thread that
// asks for that lock (the window's set-up commands) or for a board's lock (the supervision's
// searches) must get it when the step under way ends, not whenever the loop happens to let go.
#include "support/RunningAcquisition.h"
#include "support/TempDir.h"

#include "common/UserPrompts.h"
#include "settings/SettingsCommands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace kp;
using testsupport::RunningAcquisition;
using testsupport::TempDir;

namespace {

// A waiter served at the end of the step under way sees one or two steps per lock it asks
// for; the bound is generous, only there to tell a served waiter from a starved one.
constexpr uint64_t kStepsAllowed = 50;
constexpr int kRounds = 20;

// The operator picks the same set-up file every time.
class SetupFilePrompts : public UserPrompts {
public:
    explicit SetupFilePrompts(std::string path) : m_path(std::move(path)) {}
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    bool Confirm(const std::string&) override { return true; }
    std::optional<std::string> ChooseFileToOpen(const std::string&, const std::string&) override {
        return m_path;
    }
    std::optional<std::string> ChooseFileToSave(const std::string&, const std::string&) override {
        return m_path;
    }
    std::vector<std::string> messages;

private:
    std::string m_path;
};

struct HandOverCase {
    const char* name;
    RunningAcquisition::Board board;
    // What the other thread does; false when it did not do what it was asked.
    std::function<bool(Station&, SetupFilePrompts&)> op;
};

class StationHandOverTest : public ::testing::TestWithParam<HandOverCase> {};

TEST_P(StationHandOverTest, TheOtherThreadIsServedWithinAFewStepsEveryTime) {
    const HandOverCase& c = GetParam();
    RunningAcquisition running(c.board);
    ASSERT_TRUE(running.Polling());
    TempDir folder;
    SetupFilePrompts prompts(folder.File("setup.txt"));
    {
        // The set-up the loads read: the board's own settings, as the station holds them.
        SettingsTarget target = running.station.MakeSettingsTarget();
        ASSERT_EQ(OnSaveSettings(target, prompts), CommandOutcome::Done);
    }
    uint64_t worst = 0;
    for (int round = 0; round < kRounds; ++round) {
        bool did = false;
        const uint64_t steps = running.StepsDuring([&] { did = c.op(running.station, prompts); });
        ASSERT_TRUE(did) << "round " << round;
        ASSERT_LE(steps, kStepsAllowed) << "round " << round << ": the loop kept the lock";
        worst = std::max(worst, steps);
    }
    EXPECT_TRUE(prompts.messages.empty());
    // Still polling: the hand-over never stopped the loop for good.
    EXPECT_GT(
        running.StepsDuring([] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }),
        0u);
    RecordProperty("worst_steps", static_cast<int>(worst));
}

bool LoadSetup(Station& station, SetupFilePrompts& prompts) {
    SettingsTarget target = station.MakeSettingsTarget();
    return OnLoadSettings(target, prompts) == CommandOutcome::Done;
}

bool SuperviseStep(Station& station, SetupFilePrompts&) {
    station.SuperviseStep();
    return station.SingleStatus() == 0 || station.QuadStatus() == 0;
}

bool CopyPages(Station& station, SetupFilePrompts&) {
    return station.CopyPages(4).size() == 4;
}

using Board = RunningAcquisition::Board;

INSTANTIATE_TEST_SUITE_P(
    Waiters, StationHandOverTest,
    ::testing::Values(HandOverCase{"SingleSetupLoad", Board::Single, LoadSetup},
                      HandOverCase{"QuadSetupLoad", Board::Quad, LoadSetup},
                      HandOverCase{"SingleSupervision", Board::Single, SuperviseStep},
                      HandOverCase{"QuadSupervision", Board::Quad, SuperviseStep},
                      HandOverCase{"SinglePagesCopy", Board::Single, CopyPages},
                      HandOverCase{"QuadPagesCopy", Board::Quad, CopyPages}),
    [](const ::testing::TestParamInfo<HandOverCase>& info) {
        return std::string(info.param.name);
    });

} // namespace
