/*
 * Operates the baseline dialog with mouse clicks and key presses and checks what reaches the page
 * table, the simulated boards, the raw data file, the history and the operator's messages. A test
 * usually attaches a board, prepares the page and then opens the dialog; that order matters
 * because the grid's shape limits which page may be edited and the dialog starts from the page's
 * values at opening. Edits collect in the dialog's working values until OK, after which the
 * fixture calls WriteBack as the main window would. The all-on and all-off buttons are the
 * exception, since they change the page at once. Scripted prompts replace the message boxes, so no
 * test waits for a person.
 */
#include "dialogs/CBaseLineDlg.h"

#include "DialogTestSupport.h"
#include "board/BoardIdentities.h"
#include "board/hiddata_quadrel5.h"
#include "board/hiddata_simple_runoff.h"
#include "common/CriticalSection.h"
#include "common/UserPrompts.h"
#include "grid/CColorBar.h"
#include "grid/GridModel.h"
#include "pages/TestPage.h"
#include "settings/RawDataFile.h"
#include "sim/QuadStationFirmware.h"
#include "sim/SimulatedBus.h"
#include "sim/SingleStationFirmware.h"
#include "support/CollectedEvents.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <unistd.h>

using namespace kp;
namespace fs = std::filesystem;

namespace {

using dialogtest::EnsureApplication;

// Answers the dialog's questions from a script and keeps every message it showed.
class ScriptedPrompts : public UserPrompts {
public:
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    bool Confirm(const std::string& text) override {
        questions.push_back(text);
        // A question without a scripted answer counts as refused. Answers are used up one by one,
        // so a test that presses Load twice has to supply a second one.
        if (confirmAnswers.empty())
            return false;
        const bool answer = confirmAnswers.front();
        confirmAnswers.pop_front();
        return answer;
    }
    // Keeps the whole box, then answers it as the plain calls do.
    bool ShowMessageBox(const MessageBoxRequest& box) override {
        boxes.push_back(box);
        // The base class passes the request on to ShowMessage or Confirm, so a box also appears in
        // messages or questions, and tests can check either the whole box or just its text.
        return UserPrompts::ShowMessageBox(box);
    }
    std::optional<std::string> ChooseFileToOpen(const std::string&, const std::string&) override {
        return std::nullopt;
    }
    std::optional<std::string> ChooseFileToSave(const std::string&, const std::string&) override {
        return std::nullopt;
    }

    std::vector<MessageBoxRequest> boxes;
    std::vector<std::string> messages;
    std::vector<std::string> questions;
    std::deque<bool> confirmAnswers;
};

ChannelValues Filled(int32_t v) {
    ChannelValues c;
    c.fill(v);
    return c;
}

// Gives each channel its own value, so a swapped or shifted channel shows up in a comparison.
// Ramp(200, 3) runs from 200 to 200 + 31 * 3 = 293.
ChannelValues Ramp(int32_t start, int32_t step = 1) {
    ChannelValues c;
    for (size_t i = 0; i < c.size(); ++i)
        c[i] = start + step * static_cast<int32_t>(i);
    return c;
}

// Board settings hold 16-bit words while the tests calculate with 32-bit values, so expected
// values pass through here before they are compared with a board.
std::array<uint16_t, kChannels> Words(const ChannelValues& v) {
    std::array<uint16_t, kChannels> w;
    for (size_t i = 0; i < w.size(); ++i)
        w[i] = Low16(v[i]);
    return w;
}

// What a window system delivers for a double-click: press, release, double-click, release.
void DoubleClick(QWidget& widget, QPoint at) {
    QTest::mousePress(&widget, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(&widget, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(&widget, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(&widget, Qt::LeftButton, Qt::NoModifier, at);
}

// Widens byte by byte without decoding, which is right for ASCII text.
std::u16string Widen(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// The station around one dialog: pages, the main grid, the acquisition lock, the boards on
// the simulated bus with their firmware, a scripted operator and a temporary current folder.
class BaselineDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        pages.SetDefaults();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test's name and the process number keep parallel runs out of each other's folders.
        // Leftovers of an earlier run under the same name are removed before the folder is
        // created.
        base = fs::temp_directory_path() /
               (std::string("kp_baseline_") + info->name() + "_" + std::to_string(::getpid()));
        fs::remove_all(base);
        fs::create_directories(base);
    }
    void TearDown() override {
        // The dialog is closed before its current folder is deleted. The error code overload keeps
        // a failed deletion from throwing out of the teardown.
        dialog.reset();
        std::error_code ec;
        fs::remove_all(base, ec);
    }

    void AttachSingleBoard() {
        singleFirmware = std::make_shared<SingleStationFirmware>();
        const auto identity = SingleStationIdentity(SingleFamily::Demo, 0);
        ASSERT_TRUE(identity.has_value());
        // The device has to be on the bus before the board is opened, and the target gets the
        // board only once opening has succeeded. The one-cell grid matches the single station.
        bus.AddDevice(MakeSingleBoardSpec(singleFirmware, Widen(identity->manufacturer)));
        ASSERT_EQ(singleBoard.OpenDemo(), 0);
        target.singleBoard = &singleBoard;
        grid.SetColumnCount(1);
        grid.SetRowCount(1);
    }

    void AttachQuadBoard() {
        quadFirmware = std::make_shared<QuadStationFirmware>();
        bus.AddDevice(MakeQuadBoardSpec(quadFirmware));
        ASSERT_EQ(quadBoard.OpenDomain(), 0);
        target.quadBoard = &quadBoard;
        // Four stations make a 2 x 2 grid, so pages 0 to 3 can be edited.
        grid.SetColumnCount(2);
        grid.SetRowCount(2);
    }

    CBaseLineDlg& Open(int page) {
        dialog = std::make_unique<CBaseLineDlg>(target, page, prompts, base.string());
        dialog->show();
        dialog->activateWindow();
        // Key presses and the focus checks depend on an active window. This is an EXPECT because
        // an ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        return *dialog;
    }

    // Controls carry their numeric id as object name. A missing control, or one of another type
    // than W, is reported here and comes back as null.
    template <class W> W* Control(int id) {
        W* w = dialog->findChild<W*>(QString::number(id));
        EXPECT_NE(w, nullptr) << "control " << id;
        return w;
    }
    void Click(int id) { QTest::mouseClick(Control<QAbstractButton>(id), Qt::LeftButton); }
    // OK, then what the main window does after an OK: the write to the boards attached now.
    void ClickOk() {
        Click(1);
        // An invalid field keeps the dialog open without an accepted result, so in that case
        // nothing is written.
        if (dialog->result() == QDialog::Accepted)
            dialog->WriteBack(target);
    }
    void Type(int id, const QString& text) {
        QLineEdit* edit = Control<QLineEdit>(id);
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    void ReadWith(const ChannelValues& live) {
        // Read takes the live values of the page being edited, so they are placed there first.
        // Asking the dialog for the page keeps this right when the requested page was clamped.
        pages[dialog->Work().baselinePage].liveValue = live;
        Click(1005);
    }
    QTableWidget* Readings() { return Control<QTableWidget>(1004); }
    QTableWidget* Averages() { return Control<QTableWidget>(1008); }
    // Ticks or unticks a row the way the operator does: a click on its check box.
    void SetTick(int row, bool ticked) {
        QTableWidget* list = Readings();
        QTableWidgetItem* item = list->item(row, 0);
        if ((item->checkState() == Qt::Checked) == ticked)
            return;
        // The row has to be in view, because the click below goes to a position inside the visible
        // viewport.
        list->scrollToItem(item);
        QStyleOptionViewItem option;
        option.initFrom(list);
        option.widget = list;
        option.rect = list->visualItemRect(item);
        // Without this flag the style would reserve no place for a check box and its rectangle
        // could not be used as the click target.
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
        const QRect box =
            list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
        // Confirms that the click really hit the box, so a wrong position fails here and not later
        // in an average.
        ASSERT_EQ(item->checkState() == Qt::Checked, ticked) << "row " << row;
    }
    std::vector<QString> RowTexts(QTableWidget* list, int row) {
        std::vector<QString> texts;
        // Cells that have no item yet count as empty text, so a row can be compared before and
        // after a reload.
        for (int c = 0; c < list->columnCount(); ++c)
            texts.push_back(list->item(row, c) ? list->item(row, c)->text() : QString());
        return texts;
    }
    bool Ticked(QTableWidget* list, int row) {
        return list->item(row, 0)->checkState() == Qt::Checked;
    }
    std::string ReadRawFile() {
        // Binary mode keeps the \r\n line ends as they are in the file, which the exact
        // comparisons rely on.
        std::ifstream in(RawDataPath(base), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    void WriteRawFile(const std::string& text) {
        fs::create_directories(RawDataFolder(base));
        std::ofstream(RawDataPath(base), std::ios::binary) << text;
    }

    SimulatedBus bus;
    // Both boards are constructed on the bus, so the bus has to be declared before them.
    hiddata_simple_runoff singleBoard{bus};
    hiddata_quadrel5 quadBoard{bus};
    std::shared_ptr<SingleStationFirmware> singleFirmware;
    std::shared_ptr<QuadStationFirmware> quadFirmware;
    TestPageTable pages;
    GridModel grid;
    CriticalSection acquireLock;
    SettingsTarget target{pages, grid, acquireLock};
    ScriptedPrompts prompts;
    fs::path base;
    std::unique_ptr<CBaseLineDlg> dialog;
};

} // namespace

TEST_F(BaselineDialogTest, ReadUntickAverageSetLimitsOkWritesThePageAndTheBoard) {
    AttachSingleBoard();
    // The default mask is off, so a mask that is on proves that the page's own mask travelled to
    // the board.
    pages[0].mask.fill(MaskOn);
    Open(0);
    ReadWith(Ramp(700));
    ReadWith(Filled(5000));
    ReadWith(Ramp(703));
    ASSERT_EQ(Readings()->rowCount(), 3);
    EXPECT_EQ(Readings()->item(0, 0)->text(), "2"); // newest on top
    // The newest reading, slot 2, is in row 0, which makes row 1 slot 1 with its values of 5000.
    // Left ticked, it would lift channel 0's average from 701 to 2134.
    SetTick(1, false);                              // reading 1
    Click(1009);

    const ChannelValues expected = Ramp(701); // (700 + 703 + 2 ch) / 2, truncated
    EXPECT_EQ(dialog->Work().workRef, expected);
    EXPECT_EQ(Averages()->item(0, 0)->text(), "AVG");
    EXPECT_TRUE(Ticked(Averages(), 0));
    // Column 32 is channel 31: (731 + 734) / 2 = 732.5, cut to 732.
    EXPECT_EQ(Averages()->item(0, 32)->text(), "732");
    EXPECT_EQ(dialog->PageModel().GetCell(0, 0).refData, expected);
    EXPECT_EQ(dialog->PageModel().GetCell(0, 0).liveValue, expected);

    Click(1017); // the page's rule: 10 %
    ChannelValues high, low;
    DeriveByPercent(expected, 10.0f, high, low);
    // 701 plus 10 % is 771.1, which is stored as 771.
    EXPECT_EQ(high[0], 771);
    EXPECT_EQ(dialog->PageModel().GetCell(0, 0).thresholdHigh, high);
    ClickOk();

    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(pages[0].refData, expected);
    EXPECT_EQ(pages[0].thresholdHigh, high);
    EXPECT_EQ(pages[0].thresholdLow, low);
    const BoardSettings board = singleFirmware->Settings();
    EXPECT_EQ(board.refData, Words(expected));
    EXPECT_EQ(board.thresholdHigh, Words(high));
    EXPECT_EQ(board.thresholdLow, Words(low));
    EXPECT_EQ(board.mask, pages[0].mask);
    // The range was not edited, so the page's default limits of 1500 and 10 go to the board with
    // the rest.
    EXPECT_EQ(board.rangeMax, 1500);
    EXPECT_EQ(board.rangeMin, 10);
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(BaselineDialogTest, SetLimitsWithoutAverageDerivesFromThePageAndOkStillWritesThem) {
    AttachSingleBoard();
    pages[0].refData = Filled(1000);
    Open(0);
    Click(1012); // value rule; the percentage box unticks
    EXPECT_FALSE(Control<QCheckBox>(1010)->isChecked());
    EXPECT_TRUE(Control<QCheckBox>(1012)->isChecked());
    // Offsets of 100 up and 50 down around the reference 1000 give limits of 1100 and 950.
    Type(1013, "100");
    Type(1014, "50");
    Type(1016, "3000");
    Click(1017);
    // Without an average the grid keeps showing the page's limits, but takes the new range.
    EXPECT_EQ(dialog->PageModel().GetCell(0, 0).thresholdHigh, Filled(1100));
    EXPECT_EQ(dialog->PageModel().GetCell(0, 0).rangeMax, 3000.0);
    ClickOk();

    EXPECT_EQ(pages[0].refData, Filled(1000));
    EXPECT_EQ(pages[0].thresholdHigh, Filled(1100));
    // The page opened with a lower limit of 500, so 950 can only come from the rule applied in the
    // dialog, although no average was taken.
    EXPECT_EQ(pages[0].thresholdLow, Filled(950));
    EXPECT_EQ(pages[0].rangeMax, 3000);
    EXPECT_EQ(pages[0].offsetType, 0);
    EXPECT_EQ(pages[0].offsetUpper, 100);
    EXPECT_EQ(pages[0].offsetLower, 50);
    EXPECT_EQ(singleFirmware->Settings().thresholdLow, Words(Filled(950)));
    EXPECT_EQ(singleFirmware->Settings().rangeMax, 3000);
}

// All-on and all-off change the page (so the station's judgement) at once and are recorded
// when made; an ending without OK takes the mask back to the one the boards still hold, and
// says so in the history; only OK reaches the board.
TEST_F(BaselineDialogTest, AllOnOrOffTakesThePageAtOnceIsRecordedAndOnlyOkKeepsIt) {
    enum class Ending { Cancel, Escape, CloseBox, Ok };
    struct Row {
        const char* what;
        std::vector<int> buttons;
        Ending ending;
        bool kept; // the page ends with the buttons' mask, else with the opening one
        std::vector<std::string> by; // the "by" of each baseline_changed, "" for the OK's
    };
    const Row rows[] = {
        {"all off, Cancel", {1038}, Ending::Cancel, false, {"all_off", "cancel"}},
        {"all on, all off, Escape", {1037, 1038}, Ending::Escape, false,
         {"all_on", "all_off", "cancel"}},
        {"all off, close box", {1038}, Ending::CloseBox, false, {"all_off", "cancel"}},
        {"all off, OK", {1038}, Ending::Ok, true, {"all_off", ""}},
    };
    AttachSingleBoard();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Channel 3 is off and 5 shown off, so all-on changes something too.
        std::array<uint8_t, kChannels> opening{};
        opening.fill(MaskOn);
        opening[3] = MaskOff;
        opening[5] = MaskOffShown;
        // All rows share one board and one page, so each row first puts the same opening mask on
        // both. The board then agrees with the page before any button is pressed.
        BoardSettings stored = singleFirmware->Settings();
        stored.mask = opening;
        singleFirmware->SetSettings(stored);
        pages[0].mask = opening;
        pages[0].refData = Filled(900);
        testsupport::CollectedEvents events;
        // The history has to be in place before the dialog opens, so that the presses inside it
        // are recorded.
        target.history = &events;
        Open(0);
        for (int id : row.buttons) {
            Click(id);
            std::array<uint8_t, kChannels> set{};
            set.fill(id == 1037 ? MaskOn : MaskOff);
            EXPECT_EQ(pages[0].mask, set) << "the page takes the mask at once";
            EXPECT_EQ(dialog->PageModel().GetCell(0, 0).mask, set);
        }
        // Counted before the dialog ends: one entry for each press, none of them waiting for OK.
        EXPECT_EQ(events.OfKind(EventKind::BaselineChanged).size(), row.buttons.size())
            << "recorded when made";
        switch (row.ending) {
        case Ending::Cancel:
            Click(2);
            break;
        case Ending::Escape:
            QTest::keyClick(dialog.get(), Qt::Key_Escape);
            break;
        case Ending::CloseBox:
            dialog->close();
            break;
        case Ending::Ok:
            ClickOk();
            break;
        }
        EXPECT_EQ(dialog->result(), row.ending == Ending::Ok ? QDialog::Accepted : QDialog::Rejected);
        std::array<uint8_t, kChannels> allOff{};
        allOff.fill(MaskOff);
        // Each row that keeps its mask ends with all off, so allOff is the only other mask to
        // expect.
        EXPECT_EQ(pages[0].mask, row.kept ? allOff : opening);
        EXPECT_EQ(singleFirmware->Settings().mask, row.kept ? allOff : opening)
            << "the board holds what the station judges with";
        EXPECT_EQ(pages[0].refData, Filled(900));

        const auto changes = events.OfKind(EventKind::BaselineChanged);
        ASSERT_EQ(changes.size(), row.by.size());
        for (size_t i = 0; i < changes.size(); ++i) {
            const std::string& data = changes[i].data;
            EXPECT_EQ(changes[i].page, 0);
            // The entry written by OK carries no "by" at all, which the table marks with an empty
            // string.
            if (row.by[i].empty()) {
                EXPECT_EQ(data.find("\"by\""), std::string::npos) << data;
                continue;
            }
            EXPECT_NE(data.find("\"by\":\"" + row.by[i] + "\""), std::string::npos) << data;
            // Channel 0, on at the opening, changes with all-off and with the taking back.
            const bool channelZeroChanged = row.by[i] != "all_on";
            EXPECT_EQ(data.find(R"({"field":"mask[0]")") != std::string::npos, channelZeroChanged)
                << data;
        }
        // The dialog goes first and the target then forgets the collector, because events is local
        // to this round of the loop and ends with it.
        dialog.reset();
        target.history = nullptr;
    }
}

TEST_F(BaselineDialogTest, FourStationCellInRowOneColumnZeroEditsPageTwoAndWritesBoardPageFour) {
    AttachQuadBoard();
    // The 200 x 200 area splits into four cells of 100 x 100, so the point (10, 150) lies in the
    // left column of the second row. The page is then 1 * 2 + 0 = 2.
    grid.SetMousePosition(10, 150);
    grid.HitTest(200, 200);
    ASSERT_EQ(grid.GetSelectedRow(), 1);
    ASSERT_EQ(grid.GetSelectedColumn(), 0);
    const int page = PageIndex(grid.GetSelectedRow(), grid.GetSelectedColumn(), 2);
    pages[2].refData = Filled(800);
    // Board page 4 belongs to page 2, and 3 and 5 are its neighbours. All of them start with the
    // same settings, so this one copy serves to check both neighbours.
    const BoardSettings untouched = quadFirmware->Settings(3);

    Open(page);
    EXPECT_EQ(dialog->Work().baselinePage, 2);
    Click(1037);
    Click(1017);
    ClickOk();

    // The default rule of 10 % around 800 gives 880 and 720.
    EXPECT_EQ(pages[2].thresholdHigh, Filled(880));
    EXPECT_EQ(pages[2].thresholdLow, Filled(720));
    EXPECT_EQ(pages[0].thresholdHigh, Filled(1100)); // other pages keep their settings
    EXPECT_EQ(pages[3].thresholdHigh, Filled(1100));
    const BoardSettings board = quadFirmware->Settings(4);
    EXPECT_EQ(board.refData, Words(Filled(800)));
    EXPECT_EQ(board.thresholdHigh, Words(Filled(880)));
    EXPECT_EQ(board.thresholdLow, Words(Filled(720)));
    for (uint8_t m : board.mask)
        EXPECT_EQ(m, MaskOn);
    EXPECT_EQ(quadFirmware->Settings(3), untouched);
    EXPECT_EQ(quadFirmware->Settings(5), untouched);
}

TEST_F(BaselineDialogTest, PageOutsideTheShapeOrTableIsClampedBeforeAnythingIsTouched) {
    AttachQuadBoard();
    // Each pair is the page asked for and the page expected. A 2 x 2 grid ends at page 3, so 4 and
    // 25 become 3, -1 becomes 0, and 3 itself passes unchanged.
    const std::pair<int, int> cases[] = {{4, 3}, {25, 3}, {-1, 0}, {3, 3}};
    for (const auto& [asked, used] : cases) {
        Open(asked);
        EXPECT_EQ(dialog->Work().baselinePage, used) << asked;
        dialog.reset();
    }
    grid.SetColumnCount(10);
    grid.SetRowCount(10); // 100 cells, 20 pages
    // Here the table is the tighter limit: cell 57 exists in the grid, but the last page is 19.
    // The all-off press then has to land on that page, since it writes to the page at once.
    Open(57);
    EXPECT_EQ(dialog->Work().baselinePage, 19);
    Click(1038);
    for (uint8_t m : pages[19].mask)
        EXPECT_EQ(m, MaskOff);
}

TEST_F(BaselineDialogTest, DoubleClickInTheDialogsGridChangesTheMaskOkWrites) {
    AttachSingleBoard();
    pages[0].mask.fill(MaskOn);
    Open(0);
    CColorBar& cell = dialog->PageGrid();
    ASSERT_TRUE(cell.IsAttached());
    EXPECT_EQ(cell.geometry(), dialog->findChild<QWidget*>("1018-placeholder")->geometry());
    // Channel 3's box: the selection follows the click, the double-click steps that channel.
    const QPoint channel3(cell.width() * 7 / 64, cell.height() / 2);
    DoubleClick(cell, channel3);
    ASSERT_EQ(cell.Model().GetSelectedChannel(), 3);
    // Each double-click moves the channel one step on: from on to off, and then from off to off
    // but shown.
    EXPECT_EQ(cell.Model().GetChannelMask(0, 0, 3), MaskOff);
    DoubleClick(cell, channel3);
    EXPECT_EQ(cell.Model().GetChannelMask(0, 0, 3), MaskOffShown);
    EXPECT_EQ(pages[0].mask[3], MaskOn); // the grid's copy only, until OK
    ClickOk();

    EXPECT_EQ(pages[0].mask[3], MaskOffShown);
    // The neighbouring channel stays on, so the clicks changed channel 3 alone.
    EXPECT_EQ(pages[0].mask[2], MaskOn);
    EXPECT_EQ(singleFirmware->Settings().mask[3], MaskOffShown);
}

TEST_F(BaselineDialogTest, AverageWithoutATickedReadingSaysErrOnceAndKeepsTheReferences) {
    AttachSingleBoard();
    pages[0].refData = Filled(650);
    Open(0);
    ReadWith(Filled(10));
    ReadWith(Filled(20));
    SetTick(0, false);
    SetTick(1, false);
    Click(1009);
    EXPECT_EQ(prompts.messages, std::vector<std::string>{"ERR"});
    // Captioned with the program file's name (this test program's), an OK button, no icon.
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].caption, "baseline_dialog_tests");
    EXPECT_EQ(prompts.boxes[0].buttons, MessageButtons::Ok);
    EXPECT_EQ(prompts.boxes[0].icon, MessageIcon::None);
    // The failed average leaves the references as they were and the average row unticked and
    // without values.
    EXPECT_EQ(dialog->Work().workRef, Filled(650));
    EXPECT_FALSE(Ticked(Averages(), 0));
    EXPECT_EQ(Averages()->item(0, 1), nullptr);
    Click(1017);
    ClickOk();
    EXPECT_EQ(pages[0].refData, Filled(650));
    // Limits can still be derived after the failed average, from the page's own references: 650
    // less 10 % is 585.
    EXPECT_EQ(pages[0].thresholdLow, Filled(585));
    EXPECT_EQ(singleFirmware->Settings().refData, Words(Filled(650)));

    prompts.messages.clear();
    // A new dialog starts without readings, which is a different case from readings that are all
    // unticked.
    dialog.reset();
    Open(0);
    Click(1009); // an empty list: nothing at all
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(BaselineDialogTest, InvalidFieldIsReportedFocusedAndKeepsTheDialogOpen) {
    AttachSingleBoard();
    Open(0);
    struct Case {
        int id;
        QString text;
        const char* message;
    };
    // Covers text that is no number, values just outside 0 to 65535 on both sides, trailing
    // letters, an empty field and a fraction where a whole number is needed. Only the percentage
    // field accepts fractions and therefore has its own message.
    const Case cases[] = {
        {1015, "abc", "请输入一个整数。"},
        {1015, "65536", "请输入一个介于 0 和 65535 之间的整数。"},
        {1015, "-1", "请输入一个介于 0 和 65535 之间的整数。"},
        {1016, "12x", "请输入一个整数。"},
        {1011, "ten", "请输入一个数字。"},
        {1013, "", "请输入一个整数。"},
        {1014, "1.5", "请输入一个整数。"},
    };
    for (const Case& c : cases) {
        prompts.messages.clear();
        QLineEdit* edit = Control<QLineEdit>(c.id);
        const QString before = edit->text();
        Type(c.id, c.text);
        ClickOk();
        EXPECT_EQ(prompts.messages, std::vector<std::string>{c.message}) << c.id;
        EXPECT_TRUE(edit->hasFocus()) << c.id;
        EXPECT_TRUE(dialog->isVisible()) << c.id;
        // The old text goes back in, so the next round has exactly one wrong field and one message
        // to expect.
        Type(c.id, before);
    }
    EXPECT_EQ(pages[0].thresholdHigh, Filled(1100)); // nothing written while invalid
    // The board still holds its initial zeros, because none of the refused presses of OK led to a
    // write.
    EXPECT_EQ(singleFirmware->Settings().refData, Words(Filled(0)));

    // 设定 goes on with the fields before the failing one.
    Type(1015, "20");
    Type(1016, "abc");
    prompts.messages.clear();
    Click(1017);
    EXPECT_EQ(prompts.messages.size(), 2u); // both field exchanges of 设定 report it
    // The lower range field is read before the upper one, so 20 is taken over while the failing
    // field leaves the upper range at 1500.
    EXPECT_EQ(dialog->Fields().rangeMin, 20);
    EXPECT_EQ(dialog->Fields().rangeMax, 1500);
    // 65535 is the highest value the range fields accept, and 7.5 shows that the percentage keeps
    // its fraction.
    Type(1016, "65535");
    Type(1011, "7.5");
    ClickOk();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(pages[0].rangeMin, 20);
    EXPECT_EQ(pages[0].rangeMax, 65535);
    EXPECT_EQ(pages[0].offsetPercent, 7.5f);
}

TEST_F(BaselineDialogTest, EnterInAFieldDerivesTheLimitsThroughTheDefaultButton) {
    AttachSingleBoard();
    pages[0].refData = Filled(700);
    Open(0);
    EXPECT_TRUE(Control<QPushButton>(1017)->isDefault());
    EXPECT_FALSE(Control<QPushButton>(1)->isDefault());
    // Leaves the percentage rule in force, as the limits below show: 700 plus and minus 10 % gives
    // 770 and 630.
    Click(1010);
    Type(1011, "10");
    QTest::keyClick(Control<QLineEdit>(1011), Qt::Key_Return);
    EXPECT_EQ(dialog->Work().workHigh, Filled(770));
    EXPECT_EQ(dialog->Work().workLow, Filled(630));
    EXPECT_TRUE(dialog->isVisible()) << "Enter does not confirm the dialog";
    // The result is still 0 because the dialog has not ended; Enter reached the default button and
    // not OK.
    EXPECT_EQ(dialog->result(), 0);
}

TEST_F(BaselineDialogTest, ReadStopsAtTwoHundredFiftyFiveReadings) {
    AttachSingleBoard();
    Open(0);
    // Slots run from 0 to 254, and reading i holds the value i, so slot and value can be told
    // apart from the refused reading's 999.
    for (int i = 0; i < kMaxReadings; ++i)
        ReadWith(Filled(i));
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(Readings()->item(0, 0)->text(), "254");
    ReadWith(Filled(999));
    EXPECT_EQ(prompts.messages.size(), 1u);
    EXPECT_NE(prompts.messages[0].find("255"), std::string::npos);
    EXPECT_EQ(Readings()->rowCount(), kMaxReadings);
    EXPECT_EQ(dialog->ReadCount(), kMaxReadings);
    // The top row still shows the last accepted reading, so the refused one neither replaced it
    // nor pushed out an older one.
    EXPECT_EQ(Readings()->item(0, 1)->text(), "254");
}

TEST_F(BaselineDialogTest, EmptyListSavesAnEmptyFile) {
    Open(0);
    Click(1007);
    EXPECT_TRUE(prompts.messages.empty());
    // The file is created even though there is nothing to write, so a later Load finds an empty
    // file and not a missing one.
    ASSERT_TRUE(fs::is_regular_file(RawDataPath(base)));
    EXPECT_EQ(fs::file_size(RawDataPath(base)), 0u);
}

TEST_F(BaselineDialogTest, ThreeReadingsRoundTripThroughTheFileExactly) {
    Open(0);
    ReadWith(Ramp(100));
    ReadWith(Ramp(200, 3));
    // Values from -50 down to -81 show that signs survive the way through the file.
    ReadWith(Ramp(-50, -1));
    SetTick(1, false);
    std::vector<std::vector<QString>> shown;
    // Screen order is newest first, while the file is in slot order: row 0 here is the line Item=2
    // below.
    for (int r = 0; r < 3; ++r)
        shown.push_back(RowTexts(Readings(), r));
    Click(1007);

    std::string values[3];
    // Each value is followed by a comma, the last one too, so a line ends in a comma before its
    // \r\n.
    for (int32_t v : Ramp(100))
        values[0] += std::to_string(v) + ",";
    for (int32_t v : Ramp(200, 3))
        values[1] += std::to_string(v) + ",";
    for (int32_t v : Ramp(-50, -1))
        values[2] += std::to_string(v) + ",";
    EXPECT_EQ(ReadRawFile(), "Item=0,Checked=1," + values[0] + "\r\n" + "Item=1,Checked=0," +
                                 values[1] + "\r\n" + "Item=2,Checked=1," + values[2] + "\r\n");

    dialog.reset();
    // The new dialog has an empty list, so everything compared below comes from the file.
    Open(0);
    prompts.confirmAnswers = {true};
    Click(1006);
    EXPECT_EQ(prompts.questions, std::vector<std::string>{"真正需要重新载入？"});
    ASSERT_EQ(Readings()->rowCount(), 3);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(RowTexts(Readings(), r), shown[static_cast<size_t>(r)]);
    EXPECT_TRUE(Ticked(Readings(), 0));
    EXPECT_FALSE(Ticked(Readings(), 1));
    EXPECT_TRUE(Ticked(Readings(), 2));

    // The loaded slots save back to the same file; a new reading takes a slot of its own.
    Click(1007);
    // These 18 characters end with the first digit of the value 100, which is enough to show that
    // slot 0 kept its number and its tick.
    EXPECT_EQ(ReadRawFile().substr(0, 18), "Item=0,Checked=1,1");
    ReadWith(Filled(7));
    // The loaded readings hold slots 0 to 2, so the next free number is 3.
    EXPECT_EQ(Readings()->item(0, 0)->text(), "3");
    Click(1007);
    const std::vector<std::string> lines = SplitRawDataLines(ReadRawFile());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(ParseReadingLine(lines[0]).values, Ramp(100));
    EXPECT_EQ(ParseReadingLine(lines[3]).values, Filled(7));
}

TEST_F(BaselineDialogTest, LoadHandlesOddFilesAsTheOperatorWouldExpect) {
    Open(0);
    prompts.confirmAnswers = {true};
    // Two short lines with a gap in the numbering. Slot 9 keeps its number and, as the later line,
    // stands on top.
    WriteRawFile("Item=0,Checked=01,1,2,\r\nItem=9,Checked=1,5,6,\r\n");
    Click(1006);
    ASSERT_EQ(Readings()->rowCount(), 2);
    EXPECT_EQ(Readings()->item(0, 0)->text(), "9");
    EXPECT_TRUE(Ticked(Readings(), 0));
    EXPECT_FALSE(Ticked(Readings(), 1)); // "01" is not "1"
    EXPECT_EQ(Readings()->item(0, 2)->text(), "6");
    EXPECT_EQ(Readings()->item(0, 3)->text(), "0"); // a short line fills the rest with 0
    EXPECT_EQ(Readings()->item(0, 32)->text(), "0");
    EXPECT_TRUE(prompts.messages.empty());

    std::string many;
    // Of the 300 lines the first 255 are kept, slots 0 to 254, and the rest are dropped with a
    // single message that names the limit.
    for (int i = 0; i < 300; ++i)
        many += "Item=" + std::to_string(i) + ",Checked=1,1,\r\n";
    WriteRawFile(many);
    // The earlier answer was used up by the first Load, so the second one needs its own.
    prompts.confirmAnswers = {true};
    Click(1006);
    EXPECT_EQ(Readings()->rowCount(), kMaxReadings);
    EXPECT_EQ(Readings()->item(0, 0)->text(), "254");
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_NE(prompts.messages[0].find("255"), std::string::npos);
}

TEST_F(BaselineDialogTest, MissingFileEmptiesTheListAndCancelChangesNothing) {
    Open(0);
    ReadWith(Filled(1));
    ReadWith(Filled(2));
    // The file is valid and could be loaded, so only the refused question keeps the two readings
    // in the list.
    WriteRawFile("Item=0,Checked=1,5,\r\n");
    prompts.confirmAnswers = {false};
    Click(1006);
    EXPECT_EQ(Readings()->rowCount(), 2);
    EXPECT_EQ(Readings()->item(0, 1)->text(), "2");
    EXPECT_TRUE(prompts.messages.empty());

    // This time the question is accepted and the file is gone: the list is emptied all the same,
    // and the operator is told.
    fs::remove(RawDataPath(base));
    prompts.confirmAnswers = {true};
    Click(1006);
    EXPECT_EQ(Readings()->rowCount(), 0);
    EXPECT_EQ(prompts.messages, std::vector<std::string>{"文件不存在"});

    // The question: empty caption, OK and Cancel, question icon; the notice: empty caption, OK.
    ASSERT_EQ(prompts.boxes.size(), 3u);
    // The first two boxes are the two questions, one refused and one accepted; the notice about
    // the missing file comes third.
    for (size_t i : {0u, 1u}) {
        EXPECT_EQ(prompts.boxes[i].text, "真正需要重新载入？");
        EXPECT_EQ(prompts.boxes[i].caption, "");
        EXPECT_EQ(prompts.boxes[i].buttons, MessageButtons::OkCancel);
        EXPECT_EQ(prompts.boxes[i].icon, MessageIcon::Question);
    }
    EXPECT_EQ(prompts.boxes[2].text, "文件不存在");
    EXPECT_EQ(prompts.boxes[2].caption, "");
    EXPECT_EQ(prompts.boxes[2].buttons, MessageButtons::Ok);
    EXPECT_EQ(prompts.boxes[2].icon, MessageIcon::None);
}

TEST_F(BaselineDialogTest, SaveThatCannotWriteSaysSo) {
    { std::ofstream(RawDataFolder(base)) << "a file where the folder goes"; }
    Open(0);
    ReadWith(Filled(1));
    Click(1007);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_NE(prompts.messages[0].find("rawdata"), std::string::npos);
    // Removes the blocking file so that the folder can exist for the second case.
    fs::remove(RawDataFolder(base));

    // Now a directory stands where the file itself should be, so opening it for writing fails
    // although its folder exists. Neither case depends on access rights, which would not stop a
    // privileged user.
    fs::create_directories(RawDataPath(base));
    prompts.messages.clear();
    Click(1007);
    ASSERT_EQ(prompts.messages.size(), 1u);
    // The message names the path that failed: the folder in the first case, the file in this one.
    EXPECT_NE(prompts.messages[0].find("rawdata.csv"), std::string::npos);
}
