// The baseline dialog on a station whose acquisition runs at the wire's real pace: opening it,
// its read and all-off buttons and the write-back of its OK each need the acquisition's lock
// or the board's, and each must get them when the loop's step under way ends.
#include "DialogTestSupport.h"
#include "support/RunningAcquisition.h"

#include "common/UserPrompts.h"
#include "dialogs/CBaseLineDlg.h"
#include "dialogs/ControlIds.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

using namespace kp;
using testsupport::RunningAcquisition;

namespace {

using dialogtest::EnsureApplication;
using dialogtest::SilentPrompts;

// One or two steps per lock the action asks for; generous, only there to tell a served
// waiter from a starved one.
constexpr uint64_t kStepsAllowed = 50;

class BaselineDialogHandOverTest : public ::testing::TestWithParam<RunningAcquisition::Board> {};

TEST_P(BaselineDialogHandOverTest, OpenReadAllOffAndWriteBackAreServedWithinAFewSteps) {
    EnsureApplication();
    RunningAcquisition running(GetParam());
    ASSERT_TRUE(running.Polling());
    SilentPrompts prompts;
    const auto click = [](CBaseLineDlg& dialog, int id) {
        auto* button = dialog.findChild<QAbstractButton*>(QString::number(id));
        ASSERT_NE(button, nullptr) << "control " << id;
        QTest::mouseClick(button, Qt::LeftButton);
    };
    for (int round = 0; round < 10; ++round) {
        SettingsTarget target = running.station.MakeSettingsTarget();
        std::unique_ptr<CBaseLineDlg> dialog;
        const uint64_t opening = running.StepsDuring([&] {
            dialog = std::make_unique<CBaseLineDlg>(target, 0, prompts, std::string());
            dialog->show();
        });
        EXPECT_LE(opening, kStepsAllowed) << "round " << round << ": opening";
        const uint64_t reading = running.StepsDuring([&] { click(*dialog, kBaselineRead); });
        EXPECT_LE(reading, kStepsAllowed) << "round " << round << ": read";
        auto* readings = dialog->findChild<QTableWidget*>(QString::number(kBaselineReadings));
        ASSERT_NE(readings, nullptr);
        EXPECT_EQ(readings->rowCount(), 1) << "round " << round << ": the read took no reading";
        const uint64_t allOff = running.StepsDuring([&] { click(*dialog, kBaselineAllOff); });
        EXPECT_LE(allOff, kStepsAllowed) << "round " << round << ": all off";
        const uint64_t writing = running.StepsDuring([&] {
            dialog->accept();
            SettingsTarget attachedNow = running.station.MakeSettingsTarget();
            dialog->WriteBack(attachedNow);
        });
        EXPECT_LE(writing, kStepsAllowed) << "round " << round << ": write-back";
        if (::testing::Test::HasFailure())
            break;
    }
    EXPECT_TRUE(prompts.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Boards, BaselineDialogHandOverTest,
    ::testing::Values(RunningAcquisition::Board::Single, RunningAcquisition::Board::Quad),
    [](const ::testing::TestParamInfo<RunningAcquisition::Board>& info) {
        return std::string(info.param == RunningAcquisition::Board::Single ? "Single" : "Quad");
    });

} // namespace
