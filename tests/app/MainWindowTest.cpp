/*
 * Drives the main window as an operator and the boards would, over a simulated USB bus, and
 * compares what the menus, title, grid, dialogs and status bar then show. The window is built with
 * short supervision times. Boards are plugged or pulled on the bus, and the tests wait on the
 * title or grid shape until the supervision has caught up. Dialogs run their own event loop inside
 * the call that opens them, so timers set up beforehand observe and answer them. Tests that need a
 * grid of their own stop the station first. Where events are collected, the window must go before
 * the collector it records into.
 */
#include "app/AppTestSupport.h"
#include "app/CKelvanePlusDlg.h"
#include "app/StationMessages.h"
#include "common/UserPrompts.h"
#include "dialogs/CAboutDlg.h"
#include "dialogs/CAboutDlgQuadrel5.h"
#include "dialogs/CBaseLineDlg.h"
#include "dialogs/QtUserPrompts.h"
#include "history/HistorySession.h"
#include "history/MessageLog.h"
#include "sim/QuadStationFirmware.h"
#include "sim/SimulatedBus.h"
#include "sim/SingleStationFirmware.h"
#include "support/CollectedEvents.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

using namespace kp;
using namespace std::chrono_literals;

namespace {

using apptest::App;
using apptest::WaitFor;

// With both boards in, the title says the four-station board is there and which one is shown.
const QString kBothTitle =
    QStringLiteral("Solobar 设备已经连接（Quadrel5 设备也已连接，显示 Solobar 设备）");

// Answers no prompt: the window tests here open none.
class NoPrompts : public UserPrompts {
public:
    // Kept rather than shown, so a test can require that a load gave no message, or exactly one,
    // and look into its text.
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    // Every question is refused, so nothing that needs a confirmation goes ahead in these tests.
    bool Confirm(const std::string&) override { return false; }
    std::optional<std::string> ChooseFileToOpen(const std::string&, const std::string&) override {
        // Unset, it stands for a chooser the operator cancelled; a test sets the path before it
        // triggers the load command.
        return fileToOpen;
    }
    std::optional<std::string> ChooseFileToSave(const std::string&, const std::string&) override {
        return std::nullopt;
    }
    std::vector<std::string> messages;
    std::optional<std::string> fileToOpen;
};

// Names a dialog by its class for comparison in a list. The four-station box is tried before the
// single-station one, an order that holds even if one class derives from the other. Any other
// dialog gives its Qt class name, so an unexpected box shows up by name in a failure.
std::string KindOf(QWidget* dialog) {
    if (dynamic_cast<CAboutDlgQuadrel5*>(dialog) != nullptr)
        return "quad about";
    if (dynamic_cast<CAboutDlg*>(dialog) != nullptr)
        return "single about";
    if (dynamic_cast<CBaseLineDlg*>(dialog) != nullptr)
        return "baseline";
    return dialog->metaObject()->className();
}

// Closes every modal dialog that opens while it lives, recording their kinds in order.
class ModalCloser {
public:
    // Must exist before the call that opens a dialog: that call does not return until the dialog
    // closes, and only the timer, served by the dialog's own event loop, can reach it in between.
    ModalCloser() {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                // One entry is made per tick that finds a modal widget, not per dialog, so a
                // dialog that refused to close would appear again and again in the list.
                seen.push_back(KindOf(modal));
                // The hook runs while the dialog is still open, the one moment a test can read its
                // contents.
                if (onModal)
                    onModal(modal);
                modal->close();
            }
        });
        m_timer.start(10);
    }
    std::vector<std::string> seen;
    std::function<void(QWidget*)> onModal;

private:
    // Declared last and so destroyed first: no tick can reach the list or the hook after they are
    // gone.
    QTimer m_timer;
};

// Finds a menu of the bar by its exact text, accelerator included. An unknown title gives null,
// which the callers use without a check, so a changed menu text ends in a crash there rather than
// a failed comparison.
QMenu* TopMenu(QMainWindow& window, const QString& title) {
    for (QAction* action : window.menuBar()->actions())
        if (action->text() == title)
            return action->menu();
    return nullptr;
}

class MainWindowTest : public ::testing::Test {
protected:
    // Runs before any window is made, since Qt widgets need the application object first.
    void SetUp() override { App(); }
    // The usual start: construct, then OnInitDialog. Tests that collect events or choose a device
    // type do these two steps themselves, because the history or the option has to be in place
    // before OnInitDialog runs.
    void Open() {
        window = std::make_unique<CKelvanePlusDlg>(
            bus, prompts, MainWindowOptions{"", SupervisionTiming{20ms, 5ms}, "."});
        window->OnInitDialog();
    }
    // The window holds on to the bus and the prompts, so it goes while both still exist.
    void TearDown() override { window.reset(); }

    // The order of these members matters: destruction runs backwards, so the window would go first
    // even without TearDown.
    SimulatedBus bus;
    NoPrompts prompts;
    std::unique_ptr<CKelvanePlusDlg> window;
};

// A 1 x 1 grid with one pass mark that stays once cleared (the value is back below its
// limit); the mark as the grid holds it.
int32_t MarkOneChannel(GridModel& grid) {
    grid.SetColumnCount(1);
    grid.SetRowCount(1);
    // Channels 0 and 1 get mask 0 and the rest 1; of those two, only channel 0 is given a value
    // over its limit.
    std::array<uint8_t, 32> mask{};
    mask.fill(1);
    mask[0] = 0;
    mask[1] = 0;
    std::array<int32_t, 32> high{}, low{}, live{};
    high.fill(1000);
    low.fill(0);
    live.fill(500);
    // Channel 0 at 2000 is above its high limit of 1000, while the others sit at 500, between 0
    // and 1000. One evaluation therefore leaves one mark, the count of 1 that the recorded events
    // are compared with.
    live[0] = 2000;
    grid.SetCellMask(0, 0, mask.data());
    grid.SetCellThresholdHigh(0, 0, high.data());
    grid.SetCellThresholdLow(0, 0, low.data());
    grid.SetCellLiveValues(0, 0, live.data());
    grid.Evaluate();
    // The value falls back to 500 without a second Evaluate, so the mark returned is still the one
    // made at 2000. Left at 2000, the next evaluation could set the mark again right after a test
    // had cleared it.
    live[0] = 500;
    grid.SetCellLiveValues(0, 0, live.data());
    // Callers assert that this is 1 before they press a key, so a later 0 proves a clear and not a
    // mark that was never set.
    return grid.GetCell(0, 0).passMark[0];
}

} // namespace

TEST_F(MainWindowTest, MenuHasEveryCommandWithItsTextAndId) {
    Open();
    struct Row {
        int id;
        const char* text;
    };
    // The ids are written as numbers here, not through the kCmd constants, so a changed constant
    // fails this test.
    const Row rows[] = {
        {32771, "载入(&L)"}, {57603, "保存(&S)"},    {32784, "老版本配置载入"},
        {57665, "退出(&E)"}, {32792, "普通版"},      {32787, "一号机"},
        {32788, "二号机"},   {32789, "三号机"},      {32790, "四号机"},
        {32793, "五号机"},   {32795, "使能FPC测试"}, {32794, "清除绿色标记"},
        {16, "关于(&A)"},
    };
    for (const Row& row : rows) {
        // The assertion on null ends the test before the text is read through the pointer.
        QAction* action = window->Action(row.id);
        ASSERT_NE(action, nullptr) << row.id;
        EXPECT_EQ(action->text(), QString::fromUtf8(row.text)) << row.id;
        // The action carries its own command id as data, which must agree with the id it was
        // looked up by.
        EXPECT_EQ(action->data().toInt(), row.id);
    }
    QStringList titles;
    for (QAction* action : window->menuBar()->actions())
        titles << action->text();
    EXPECT_EQ(titles, (QStringList{"文件(&F)", "操作(&O)", "帮助(&A)"}));

    // File menu: load, save, separator, legacy, separator, exit.
    QStringList file;
    // Separators are written as "-", so their places are compared along with the order of the
    // commands.
    for (QAction* action : TopMenu(*window, "文件(&F)")->actions())
        file << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(file, (QStringList{"载入(&L)", "保存(&S)", "-", "老版本配置载入", "-", "退出(&E)"}));
    QStringList operation;
    for (QAction* action : TopMenu(*window, "操作(&O)")->actions())
        operation << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(operation, (QStringList{"设备类型", "-", "使能FPC测试", "清除绿色标记"}));
    QStringList types;
    // The device type submenu is reached through one of its own actions: the parent of the normal
    // type's action is that menu, so no title is needed to find it.
    for (QAction* action : qobject_cast<QMenu*>(window->Action(32792)->parent())->actions())
        types << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(types,
              (QStringList{"普通版", "-", "一号机", "二号机", "三号机", "四号机", "五号机"}));
}

TEST_F(MainWindowTest, DeviceTypeMarksAndAvailabilityFollowTheBoards) {
    // Added but not yet plugged in: the window starts with no board, and the id lets the test plug
    // it later.
    int singleId = bus.AddDevice(MakeDemoSingleBoard(u"marlo-demo", 1), false);
    Open();
    QMenu* operation = TopMenu(*window, "操作(&O)");
    // The check marks and availability are read after the menu's aboutToShow signal. Emitting it
    // by hand refreshes them without opening a menu, so each group of checks needs a refresh of
    // its own.
    auto refresh = [&] { emit operation->aboutToShow(); };

    // The title is the sign that the supervision has looked at the bus; checks made earlier could
    // pass on the starting state alone.
    ASSERT_TRUE(WaitFor([&] { return window->windowTitle() == "设备已经断开"; }));
    refresh();
    EXPECT_TRUE(window->Action(kCmdNormalVersion)->isChecked());
    EXPECT_TRUE(window->Action(kCmdNormalVersion)->isEnabled());
    // Before a board has been seen, the machine numbers are neither chosen nor available; only the
    // normal type is.
    for (int id : {kCmdMachine1, kCmdMachine2, kCmdMachine3, kCmdMachine4, kCmdMachine5}) {
        EXPECT_FALSE(window->Action(id)->isEnabled()) << id;
        EXPECT_FALSE(window->Action(id)->isChecked()) << id;
    }

    bus.Plug(singleId);
    // Equality, not a prefix: with the single board alone the title must not carry the addition
    // about a four-station board.
    ASSERT_TRUE(WaitFor([&] { return window->windowTitle() == "Solobar 设备已经连接"; }));
    refresh();
    for (int id : {kCmdMachine1, kCmdMachine2, kCmdMachine3, kCmdMachine4, kCmdMachine5})
        EXPECT_TRUE(window->Action(id)->isEnabled()) << id;

    // Machine no. 3 is chosen: the normal board answers none of its checks.
    window->Action(kCmdMachine3)->trigger();
    refresh();
    EXPECT_TRUE(window->Action(kCmdMachine3)->isChecked());
    EXPECT_FALSE(window->Action(kCmdNormalVersion)->isChecked());
    // The board is still plugged in; it counts as disconnected only because the chosen type does
    // not recognise it.
    ASSERT_TRUE(WaitFor([&] { return window->windowTitle() == "设备已经断开"; }));
    refresh();
    EXPECT_TRUE(window->Action(kCmdMachine1)->isEnabled()) << "availability stays without a board";

    window->Action(kCmdNormalVersion)->trigger();
    // Back on the normal type the same board is found again without being plugged anew.
    ASSERT_TRUE(WaitFor([&] { return window->windowTitle() == "Solobar 设备已经连接"; }));

    // A four-station board alone disables the machine numbers.
    bus.Pull(singleId);
    bus.AddDevice(MakeDemoQuadBoard(2));
    // Only the beginning is compared, because this title goes on after the bracket with text the
    // test leaves open.
    ASSERT_TRUE(
        WaitFor([&] { return window->windowTitle().startsWith("Quadrel5 设备已经连接("); }));
    refresh();
    EXPECT_FALSE(window->Action(kCmdMachine1)->isEnabled());
    EXPECT_TRUE(window->Action(kCmdNormalVersion)->isEnabled());
    // The four-station board has also given the grid its two columns.
    EXPECT_EQ(window->Grid().GetColumnCount(), 2);
}

// Follows the setting and the check mark through on, off and on again: the grid holds 1 at the end
// after 0 in between, and the mark agrees each time the menu is about to show.
TEST_F(MainWindowTest, FpcToggleAlternatesItsCheckMark) {
    Open();
    QMenu* operation = TopMenu(*window, "操作(&O)");
    emit operation->aboutToShow();
    EXPECT_TRUE(window->Action(kCmdFpcTest)->isChecked()); // on at start
    window->Action(kCmdFpcTest)->trigger();
    emit operation->aboutToShow();
    EXPECT_EQ(window->Grid().GetFpcTest(), 0);
    EXPECT_FALSE(window->Action(kCmdFpcTest)->isChecked());
    window->Action(kCmdFpcTest)->trigger();
    emit operation->aboutToShow();
    EXPECT_EQ(window->Grid().GetFpcTest(), 1);
    EXPECT_TRUE(window->Action(kCmdFpcTest)->isChecked());
}

TEST_F(MainWindowTest, EnterAndSpaceClearTheMarksAndEscapeNeverCloses) {
    Open();
    GridModel& grid = window->Grid();
    auto markOneChannel = [&] { return MarkOneChannel(grid); };
    // The supervision shapes the grid too; stop it so the test owns the grid.
    window->GetStation().Stop();

    // The key is sent to the window's native handle, so Qt routes it as it would a real press
    // instead of handing it straight to one widget. The mark is made anew for each key, since the
    // one before cleared it.
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        ASSERT_EQ(markOneChannel(), 1);
        QTest::keyClick(window->windowHandle(), key);
        EXPECT_EQ(grid.GetCell(0, 0).passMark[0], 0) << key;
        EXPECT_TRUE(window->isVisible());
    }
    // Here the mark must survive: Escape may neither close the window, as it would a plain dialog,
    // nor count as a clear.
    ASSERT_EQ(markOneChannel(), 1);
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(grid.GetCell(0, 0).passMark[0], 1) << "Escape does nothing else";
}

TEST_F(MainWindowTest, MarksClearedByTheOperatorAreRecorded) {
    // Built by hand because the collector has to be set between the constructor and OnInitDialog.
    window = std::make_unique<CKelvanePlusDlg>(
        bus, prompts, MainWindowOptions{"", SupervisionTiming{20ms, 5ms}, "."});
    testsupport::CollectedEvents events;
    window->GetStation().SetHistory(&events);
    window->OnInitDialog();
    // With the supervision stopped, nothing but the test can shape the grid or clear its marks, so
    // each event found comes from the operator's action.
    window->GetStation().Stop();
    GridModel& grid = window->Grid();
    // A clear with no mark to clear is no news.
    window->OnClearGreenMarks();
    EXPECT_TRUE(events.OfKind(EventKind::MarksCleared).empty());
    ASSERT_EQ(MarkOneChannel(grid), 1);
    QTest::keyClick(window->windowHandle(), Qt::Key_Space);
    // Escape follows the clear at once and must add no event to the one that Space produced.
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    auto cleared = events.OfKind(EventKind::MarksCleared);
    ASSERT_EQ(cleared.size(), 1u); // at once
    EXPECT_EQ(cleared[0].data, R"({"by":"operator","count":1})");
    // A second clear within the same second is held, and the stop records it.
    ASSERT_EQ(MarkOneChannel(grid), 1);
    window->OnClearGreenMarks();
    // The station was already stopped above; stopping it again is what brings out the clear being
    // held.
    window->GetStation().Stop();
    cleared = events.OfKind(EventKind::MarksCleared);
    ASSERT_EQ(cleared.size(), 2u);
    // Searching backwards from position 0 can match only at the start, so this is a test of the
    // beginning. The held record may go on after its count, unlike the immediate one, which is
    // compared whole.
    EXPECT_EQ(cleared[1].data.rfind(R"({"by":"operator","count":1)", 0), 0u) << cleared[1].data;
    window.reset(); // before the events it records into
}

// A key press goes from the window system to the focus widget and on to each parent that
// ignores it; wherever the focus is (the window, the grid after a click, the menu bar after it
// was used), one press is one clear.
TEST_F(MainWindowTest, OnePressClearsTheMarksOnceWhereverTheFocusIs) {
    // The collector again has to be in place before OnInitDialog, so Open() is not used.
    window = std::make_unique<CKelvanePlusDlg>(
        bus, prompts, MainWindowOptions{"", SupervisionTiming{20ms, 5ms}, "."});
    testsupport::CollectedEvents events;
    window->GetStation().SetHistory(&events);
    window->OnInitDialog();
    window->GetStation().Stop();
    window->activateWindow();
    // Focus can be given only in an active window; without this wait the rows below might all run
    // with the focus nowhere.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    struct Row {
        const char* focus;
        std::function<void()> place;
    };
    // Each row puts the focus in its place by a function of its own. A failed ASSERT inside one
    // returns from that function only, and the presses after it still run.
    const Row rows[] = {
        {"window", [&] { window->setFocus(); }},
        {"grid", [&] {
             // The policy is set first so that the grid will accept the focus the test gives it.
             window->GridWidget().setFocusPolicy(Qt::StrongFocus);
             window->GridWidget().setFocus();
         }},
        {"menu bar after use", [&] {
             // The operation menu opened and closed again, then the focus asked for the bar.
             QMenu* operation = TopMenu(*window, "操作(&O)");
             window->menuBar()->setActiveAction(operation->menuAction());
             // The menu has to be seen open and then closed again; a popup still open would take
             // the key presses itself.
             ASSERT_TRUE(WaitFor([&] { return operation->isVisible(); }));
             QTest::keyClick(operation, Qt::Key_Escape);
             ASSERT_TRUE(WaitFor([&] { return !operation->isVisible(); }));
             window->menuBar()->setFocus();
         }},
    };
    GridModel& grid = window->Grid();
    int presses = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.focus);
        row.place();
        QApplication::processEvents();
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Space, Qt::Key_Enter}) {
            // One fresh mark per press, so each press has exactly one thing to clear.
            ASSERT_EQ(MarkOneChannel(grid), 1);
            QTest::keyClick(window->windowHandle(), key);
            // Anything still queued by the press is handled before the mark and the focus are
            // read.
            QApplication::processEvents();
            ++presses;
            EXPECT_EQ(grid.GetCell(0, 0).passMark[0], 0)
                << "key " << key << ", focus on "
                << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                                : "nothing");
        }
        EXPECT_TRUE(window->isVisible());
    }
    // Clears within a second are recorded together with their count: the counts add up to
    // one clear a press.
    window->GetStation().Stop();
    // Three places with three keys each make nine presses, so the recorded counts must add up to
    // 9. The sum is compared because the number of events depends on how the clears fall into
    // seconds.
    EXPECT_EQ(events.ClearsRecorded(), presses);
    window.reset(); // before the events it records into
}

// Started for a machine board (--device-type 3), the window finds a board that only machine
// no. 3's checks recognise, shows that type chosen and available, and from there the menu
// follows the boards; started as usual it never finds that board.
TEST_F(MainWindowTest, StartedWithADeviceTypeFindsItsMachineBoard) {
    struct Row {
        int deviceType;
        const char* title;
    };
    // The same board stands on the bus in both rows; only the type the window is started with
    // differs, and so does the title.
    const Row rows[] = {{kMachine3, "Solobar 设备已经连接"}, {kNormalVersion, "设备已经断开"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.deviceType);
        // A bus for each row, so the board pulled at the end of the first is present again in the
        // second. The window of that row must go before it.
        SimulatedBus machineBus;
        const int boardId = machineBus.AddDevice(MakeDemoSingleBoard(u"BRISCA_DEV3", 11));
        MainWindowOptions options{"", SupervisionTiming{20ms, 5ms}, "."};
        options.deviceType = row.deviceType;
        window = std::make_unique<CKelvanePlusDlg>(machineBus, prompts, options);
        testsupport::CollectedEvents events;
        window->GetStation().SetHistory(&events);
        QMenu* operation = TopMenu(*window, "操作(&O)");
        window->OnInitDialog();
        // The record says which type the station started with, when it is not the usual one.
        const auto startType = events.OfKind(EventKind::DeviceTypeChosen);
        ASSERT_EQ(startType.size(), row.deviceType == kNormalVersion ? 0u : 1u);
        if (!startType.empty()) {
            EXPECT_EQ(startType[0].data, R"({"type":3,"name":"machine 3"})");
        }
        emit operation->aboutToShow();
        const int chosen = row.deviceType == kMachine3 ? kCmdMachine3 : kCmdNormalVersion;
        EXPECT_TRUE(window->Action(chosen)->isChecked());
        // A machine type chosen at the start is available before any board has been recognised,
        // where a usual start has the machine numbers disabled.
        EXPECT_TRUE(window->Action(chosen)->isEnabled());
        ASSERT_TRUE(WaitFor([&] { return window->windowTitle() == row.title; }));
        // A few more steps: the answer does not change.
        QTest::qWait(100);
        // The second look matters most for the normal type: "disconnected" is also what a window
        // shows before it has tried the board.
        EXPECT_EQ(window->windowTitle(), row.title);
        if (row.deviceType == kNormalVersion) {
            emit operation->aboutToShow();
            EXPECT_FALSE(window->Action(kCmdMachine3)->isEnabled()) << "no board was recognised";
        }
        if (row.deviceType == kMachine3) {
            EXPECT_EQ(window->GetStation().LogoKey(), "BRISCA");
            emit operation->aboutToShow();
            // Recognising one machine board makes the other numbers available too.
            for (int id : {kCmdMachine1, kCmdMachine2, kCmdMachine4, kCmdMachine5})
                EXPECT_TRUE(window->Action(id)->isEnabled()) << id;
            EXPECT_TRUE(window->Action(kCmdMachine3)->isChecked());
            // From here the menu is the usual one: the board goes, the choice stays available.
            machineBus.Pull(boardId);
            ASSERT_TRUE(WaitFor([&] { return window->windowTitle() == "设备已经断开"; }));
            emit operation->aboutToShow();
            EXPECT_TRUE(window->Action(kCmdMachine3)->isEnabled());
            EXPECT_TRUE(window->Action(kCmdMachine3)->isChecked());
        }
        window.reset(); // before the events it records into
    }
}

TEST_F(MainWindowTest, GridFillsTheWindowWithItsMarginsOnEveryResize) {
    Open();
    // A maximised window would not take the sizes set below.
    window->showNormal();
    for (QSize size : {QSize(800, 600), QSize(1024, 700), QSize(640, 480)}) {
        window->resize(size);
        QApplication::processEvents();
        // The grid is found by its object name "1000" and must be the very widget that
        // GridWidget() returns.
        QWidget* grid = window->centralWidget()->findChild<QWidget*>("1000");
        ASSERT_EQ(grid, static_cast<QWidget*>(&window->GridWidget()));
        const QRect frame = window->frameGeometry();
        // The frame is in screen coordinates and the grid's geometry in those of the central
        // widget. Subtracting this origin converts one to the other.
        const QPoint origin = window->centralWidget()->mapToGlobal(QPoint(0, 0));
        // The margins count from the outer frame, not from the client area. With the frame at x
        // 100 and the central widget at 104, the left edge is 100 - 104 + 10 = 6.
        EXPECT_EQ(grid->geometry().left(), frame.left() - origin.x() + 10);
        EXPECT_EQ(grid->geometry().top(), frame.top() - origin.y() + 60);
        // QRect::right() is the last pixel inside, so 1 is added on both sides to compare true
        // edges. A frame 800 wide from x 100 ends at 900; with the origin at 104 the grid ends at
        // 900 - 104 - 20 = 776.
        EXPECT_EQ(grid->geometry().right() + 1, frame.right() + 1 - origin.x() - 20);
        EXPECT_EQ(grid->geometry().bottom() + 1, frame.bottom() + 1 - origin.y() - 25);
    }
}

TEST_F(MainWindowTest, ClosingWithBoardsAttachedJoinsEveryThread) {
    const int singleId = bus.AddDevice(MakeDemoSingleBoard(u"marlo-demo", 5));
    const int quadId = bus.AddDevice(MakeDemoQuadBoard(6));
    Open();
    // Even rounds take the single board and odd ones the four-station board, ten times each. The
    // waits of 3 ms are shorter than either supervision time, so boards come and go while the
    // station is still dealing with the last change. Each round ends plugged in, so both boards
    // are there afterwards.
    for (int i = 0; i < 20; ++i) {
        bus.Pull(i % 2 == 0 ? singleId : quadId);
        QTest::qWait(3);
        bus.Plug(i % 2 == 0 ? singleId : quadId);
        QTest::qWait(3);
    }
    ASSERT_TRUE(WaitFor([&] { return window->windowTitle() == kBothTitle; }));
    Station& station = window->GetStation();
    // Shows that there are threads to join; without a running one the close below would prove
    // nothing.
    EXPECT_GT(station.RunningThreads(), 0);
    window->close();
    window.reset(); // joins supervision and acquisition before the grid and boards go
}

TEST_F(MainWindowTest, AboutShowsTheBoxOfEachAttachedBoardSingleFirst) {
    bus.AddDevice(MakeDemoSingleBoard(u"marlo-demo", 7));
    bus.AddDevice(MakeDemoQuadBoard(8));
    Open();
    ASSERT_TRUE(WaitFor([&] { return window->windowTitle() == kBothTitle; }));
    // Made only once both boards are in, directly before the trigger, which returns after the
    // second box has been closed.
    ModalCloser closer;
    window->Action(kCmdAbout)->trigger();
    EXPECT_EQ(closer.seen, (std::vector<std::string>{"single about", "quad about"}));
}

TEST_F(MainWindowTest, AboutWithoutABoardShowsNothing) {
    Open();
    ASSERT_TRUE(WaitFor([&] { return window->windowTitle() == "设备已经断开"; }));
    ModalCloser closer;
    window->Action(kCmdAbout)->trigger();
    // Long enough for several ticks of the 10 ms closer, so a box opened a little late would be
    // caught as well.
    QTest::qWait(50);
    EXPECT_TRUE(closer.seen.empty());
}

TEST_F(MainWindowTest, ClickOnACellOpensTheBaselineDialogOnItsPage) {
    bus.AddDevice(MakeDemoQuadBoard(9));
    Open();
    ASSERT_TRUE(WaitFor([&] { return window->Grid().GetColumnCount() == 2; }));
    CColorBar& grid = window->GridWidget();
    // Row 1, column 0 of the 2 x 2 grid shows page 2.
    const QPoint cell(grid.width() / 4, grid.height() * 3 / 4);
    QTest::mouseMove(&grid, cell);
    ModalCloser closer;
    // Starts at a value no page has, so a dialog that never opened is not mistaken for page 0.
    int page = -1;
    // The page is read through the hook, because the dialog is closed straight after it.
    closer.onModal = [&](QWidget* modal) {
        if (auto* dialog = dynamic_cast<CBaseLineDlg*>(modal))
            page = dialog->Work().baselinePage;
    };
    // The click returns only when the dialog has closed, so the list and the page can be compared
    // at once.
    QTest::mouseClick(&grid, Qt::LeftButton, {}, cell);
    EXPECT_EQ(closer.seen, (std::vector<std::string>{"baseline"}));
    EXPECT_EQ(page, 2);
}

TEST_F(MainWindowTest, LoadCommandAppliesTheChosenSetupFile) {
    Open();
    ASSERT_TRUE(WaitFor([&] { return window->windowTitle() == "设备已经断开"; }));
    window->GetStation().Stop(); // no supervision step may reshape the grid meanwhile
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / "kp_main_window_load.ini";
    {
        // The inner block closes the stream, so the file is complete on disk before the load reads
        // it.
        std::ofstream out(file, std::ios::binary);
        // Section and channel numbers count from 0: PAGE01 with CH05 ends up in Pages()[1] at
        // refData[5].
        out << "[GLOBAL]\r\nFPCTEST=0\r\nCOL=2\r\nROW=1\r\n[PAGE01_REFDATA]\r\nCH05=1234\r\n";
    }
    prompts.fileToOpen = file.string();
    window->Action(kCmdLoadSettings)->trigger();
    // Each value in this file fits what a board holds, so the load has nothing to tell.
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(window->Grid().GetColumnCount(), 2);
    EXPECT_EQ(window->Grid().GetRowCount(), 1);
    EXPECT_EQ(window->Grid().GetFpcTest(), 0);
    EXPECT_EQ(window->GetStation().Pages()[1].refData[5], 1234);
    std::filesystem::remove(file);
}

// Values a board would hold differently: the window's load says so in one notice naming
// page, section and key, and keeps the file's values for its judgement.
TEST_F(MainWindowTest, LoadCommandNamesValuesTheBoardHoldsDifferentlyInOneNotice) {
    Open();
    ASSERT_TRUE(WaitFor([&] { return window->windowTitle() == "设备已经断开"; }));
    window->GetStation().Stop();
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / "kp_main_window_load_wide.ini";
    // The stream is a temporary, closed at the end of this statement and so before the load.
    std::ofstream(file, std::ios::binary)
        << "[GLOBAL]\r\nFPCTEST=1\r\nCOL=2\r\nROW=1\r\n[PAGE01_THRESHOLDHIGH]\r\nCH05=70000\r\n"
           "[PAGE00_MASK]\r\nCH02=300\r\n[PAGE00_DATARANGE]\r\nMIN=-1\r\n";
    prompts.fileToOpen = file.string();
    window->Action(kCmdLoadSettings)->trigger();
    std::filesystem::remove(file);
    ASSERT_EQ(prompts.messages.size(), 1u);
    // The boards keep a limit or range in 16 bits and a mask in 8: 70000 - 65536 = 4464, 300 - 256
    // = 44, and -1 wraps to 65535. Pages and channels keep their numbers from the file.
    for (const char* named : {"第 1 页 [PAGE01_THRESHOLDHIGH] CH05=70000 → 板卡保存 4464",
                              "第 0 页 [PAGE00_MASK] CH02=300 → 板卡保存 44",
                              "第 0 页 [PAGE00_DATARANGE] MIN=-1 → 板卡保存 65535"})
        EXPECT_NE(prompts.messages[0].find(named), std::string::npos) << prompts.messages[0];
    // The page still holds 70000 and not the 4464 of the notice: the load reports the difference
    // and changes nothing.
    EXPECT_EQ(window->GetStation().Pages()[1].thresholdHigh[5], 70000);
}

TEST_F(MainWindowTest, ClickWithoutABoardOpensNothingEvenOnACellOfALoadedSetup) {
    Open();
    ASSERT_TRUE(WaitFor([&] { return window->windowTitle() == "设备已经断开"; }));
    window->GetStation().Stop(); // keeps the loaded shape: no supervision step empties it
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / "kp_main_window_click_no_board.ini";
    std::ofstream(file, std::ios::binary) << "[GLOBAL]\r\nFPCTEST=0\r\nCOL=2\r\nROW=1\r\n";
    prompts.fileToOpen = file.string();
    window->Action(kCmdLoadSettings)->trigger();
    std::filesystem::remove(file);
    // Without this shape the click would land on no cell, and the test would pass for the wrong
    // reason.
    ASSERT_EQ(window->Grid().GetColumnCount(), 2);

    CColorBar& grid = window->GridWidget();
    // A quarter across and half down is the left cell of the grid of two columns and one row.
    const QPoint cell(grid.width() / 4, grid.height() / 2);
    QTest::mouseMove(&grid, cell);
    ModalCloser closer;
    QTest::mouseClick(&grid, Qt::LeftButton, {}, cell); // a dialog would run inside the click
    EXPECT_TRUE(closer.seen.empty());
}

TEST_F(MainWindowTest, OkWritesToTheBoardsAttachedWhenItIsPressed) {
    const SimDeviceSpec singleSpec = MakeDemoSingleBoard(u"marlo-demo", 3);
    // The firmware object is shared with the bus, so what the window writes to the board can be
    // read back here directly.
    const auto single = std::dynamic_pointer_cast<SingleStationFirmware>(singleSpec.firmware);
    const SimDeviceSpec quadSpec = MakeDemoQuadBoard(4);
    const auto quad = std::dynamic_pointer_cast<QuadStationFirmware>(quadSpec.firmware);
    ASSERT_TRUE(single && quad);
    std::array<uint8_t, kChannels> allOff;
    allOff.fill(MaskOff);
    // The page must not be all off beforehand, or the final comparison would hold without any
    // write.
    ASSERT_NE(quad->Settings(2).mask, allOff);
    const int singleId = bus.AddDevice(singleSpec);
    const int quadId = bus.AddDevice(quadSpec, false);
    Open();
    ASSERT_TRUE(WaitFor([&] { return window->windowTitle() == "Solobar 设备已经连接"; }));
    // A copy taken once the board is connected, so whatever changed on connecting is not blamed on
    // the OK.
    const BoardSettings singleBefore = single->Settings();

    CColorBar& grid = window->GridWidget();
    const QPoint cell(grid.width() / 2, grid.height() / 2);
    QTest::mouseMove(&grid, cell);
    bool pressed = false;
    // While the dialog is open the single-station board goes and the four-station one comes.
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<CBaseLineDlg*>(QApplication::activeModalWidget());
        if (dialog == nullptr)
            return;
        bus.Pull(singleId);
        bus.Plug(quadId);
        Station& station = window->GetStation();
        // Waits until the station itself has noticed both changes, a nonzero status meaning gone
        // and 0 attached. Pressing OK sooner would test the old boards.
        if (!WaitFor([&] { return station.SingleStatus() != 0 && station.QuadStatus() == 0; }))
            return;
        QTest::mouseClick(dialog->findChild<QPushButton*>("1038"), Qt::LeftButton); // all off
        QTest::mouseClick(dialog->findChild<QPushButton*>("1"), Qt::LeftButton);
        // Each early return above leaves this false, so the assertion after the click also catches
        // a dialog that never opened or boards that never changed.
        pressed = dialog->result() == QDialog::Accepted;
    });
    QTest::mouseClick(&grid, Qt::LeftButton, {}, cell);
    ASSERT_TRUE(pressed);

    // The board that was attached when the dialog opened must be left as it was.
    EXPECT_EQ(single->Settings(), singleBefore);
    // Page 0 goes to board page 2 of the board attached at OK.
    EXPECT_EQ(quad->Settings(2).mask, allOff);
}

// What a message box showed the operator.
struct ShownBox {
    // The values are copied out while the box is open, since they are compared only after it has
    // gone.
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

// Trouble with the history or the plant never stops the operator: the recorder's thread tells
// the same failure twenty times, the window shows one line in its status bar and no dialog; a
// recovery replaces it, and the plant's trouble takes a part of its own.
TEST_F(MainWindowTest, HistoryTroubleIsOneNonModalNoticePerChangeOfState) {
    Open();
    StationMessages messages;
    messages.SetWindow(window.get());
    // Set before the first message, so that each notice shown from here on is counted.
    QSignalSpy shown(window.get(), &CKelvanePlusDlg::noticeShown);
    const std::string full = "history: the disk is full (database or disk is full); the station "
                             "runs on, events are held back and written when there is space";
    // Told from a second thread, as in the running program; the window can change only when its
    // own thread handles events, which is why the test waits after the join.
    std::thread recorder([&] {
        for (int i = 0; i < 20; ++i)
            messages.Tell({HistoryCode::DiskFull, full});
    });
    recorder.join();
    ASSERT_TRUE(WaitFor([&] { return !window->Notice().isEmpty(); }));
    QApplication::processEvents(); // whatever of the burst is still queued
    // Twenty messages with the same code and text make one notice, not twenty.
    EXPECT_EQ(shown.count(), 1);
    EXPECT_EQ(window->Notice().toStdString(), "历史记录已停止：磁盘已满，检测照常进行");
    auto* notice = window->findChild<QLabel*>(QStringLiteral("notice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    // A label that could take the focus would draw the operator's key presses away from the
    // window.
    EXPECT_EQ(notice->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(notice->toolTip().toStdString(), full) << "the detail stays at hand";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // activeModalWidget() sees modal boxes only; this looks for a message box opened without being
    // modal too.
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_FALSE(top->isVisible() && qobject_cast<QMessageBox*>(top) != nullptr);
    QWidget* grid = &window->GridWidget();
    // bottom() is the last row of pixels inside, hence the 1 added to get the edge.
    EXPECT_LE(grid->geometry().bottom() + 1, window->centralWidget()->height())
        << "the grid stays above the status bar";

    messages.Tell({HistoryCode::RecordingAgain,
                   "history: recording again to /var/lib/kelvaneplus/history.sqlite"});
    ASSERT_TRUE(WaitFor([&] { return window->Notice() == QStringLiteral("历史记录已恢复"); }));
    for (int i = 0; i < 3; ++i)
        messages.Tell({HistoryCode::PlantUnreachable,
                       "history: the plant database cannot be reached (timeout\texpired); events "
                       "are kept in the station's file and sent when it is back"});
    // Three in all: the full disk, the recovery and the plant. The plant's failure is told three
    // times and adds only one.
    ASSERT_TRUE(WaitFor([&] { return shown.count() == 3; }));
    QApplication::processEvents();
    // Counted again after the queue is empty, since a wait for three would also end just before a
    // fourth.
    EXPECT_EQ(shown.count(), 3);
    // The recovery has taken the place of the disk notice, and the plant's part follows it after a
    // separator.
    EXPECT_EQ(window->Notice().toStdString(),
              "历史记录已恢复；工厂数据库暂时无法送达：事件保存在本机，恢复后补发");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// What happened to the history, made real (files on disk, a plant address nobody answers),
// and the notice the window shows: chosen from what happened, whatever the station's path and
// name hold; here the word "plant" of a station named after its host, plant3-st07.
TEST_F(MainWindowTest, HistoryNoticeFollowsWhatHappenedNotTheWordsOfItsDetail) {
    Open();
    const auto writeBytes = [](const std::string& path, const std::string& bytes) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    };
    struct Row {
        const char* what;
        std::function<void(const std::string& file)> prepare;
        bool toPlant; // the default file of the station, forwarded to a plant
        std::string notice;
    };
    const Row rows[] = {
        {"a damaged station file",
         [&](const std::string& file) {
             // The length of 16 keeps the zero byte that ends the SQLite signature; a plain
             // literal would stop before it. The file thus starts like a database, and the 8192
             // bytes after the signature are rubbish.
             writeBytes(file, std::string("SQLite format 3\0", 16) + std::string(8192, 'x'));
         },
         false, "历史记录文件已损坏：已移到一旁并新建"},
        {"a file of a newer program",
         [](const std::string& file) {
             std::filesystem::create_directories(std::filesystem::path(file).parent_path());
             sqlite3* db = nullptr;
             ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
             // A sound database whose user_version of 99 is what marks it as newer; nothing in it
             // is damaged, so it must get the other notice.
             ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE future (x); PRAGMA user_version=99;",
                                    nullptr, nullptr, nullptr),
                       SQLITE_OK);
             sqlite3_close(db);
         },
         false, "历史记录已停止：记录文件属于较新版本或不是历史文件，检测照常进行"},
        {"a plant nobody answers", [](const std::string&) {}, true,
         "工厂数据库暂时无法送达：事件保存在本机，恢复后补发"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        testsupport::TempDir dir;
        const std::string data = dir.File("plant3-st07");
        // Points the default data folder into the temporary one, so that the default path used by
        // the plant row does not touch the user's own files.
        testsupport::ScopedEnvironment xdg("XDG_DATA_HOME", data);
        HistoryChoice choice;
        choice.stationName = "plant3-st07";
        const std::string file =
            row.toPlant ? DefaultHistoryPath(choice.stationName) : data + "/plant3-st07.sqlite";
        // The premise of the test: the path itself contains the word that must not steer the
        // notice.
        ASSERT_NE(file.find("plant"), std::string::npos);
        row.prepare(file);
        // Port 1 on this machine stands for the plant nobody answers; the timeout of 2 seconds
        // keeps an attempt well within the 10 seconds waited below.
        choice.place = row.toPlant ? "postgresql://kp@127.0.0.1:1/plant?connect_timeout=2" : file;
        // New for each row, so that trouble told in an earlier row does not join the notice
        // expected here.
        StationMessages messages;
        messages.SetWindow(window.get());
        std::string error;
        auto session = HistorySession::Start(
            choice, "1.3.1.12", [&](const HistoryMessage& m) { messages.Tell(m); }, error);
        if (row.toPlant && !session && error.find("PostgreSQL") != std::string::npos)
            continue; // a build without the plant forwarder
        ASSERT_TRUE(session) << error;
        session->Sink().Record({0, EventKind::MarksCleared, -1, {}, R"({"by":"test"})"});
        // The whole notice is compared, so a right part joined by a wrong one would fail too.
        const bool shown = WaitFor([&] { return window->Notice().toStdString() == row.notice; },
                                   10000ms);
        EXPECT_TRUE(shown) << window->Notice().toStdString();
        auto* label = window->findChild<QLabel*>(QStringLiteral("notice"));
        ASSERT_NE(label, nullptr);
        // Shows that the word really did reach the window in the detail, and that the notice was
        // chosen without regard to it.
        EXPECT_NE(label->toolTip().indexOf("plant"), -1)
            << "the detail holds the word: " << label->toolTip().toStdString();
        // The session's callback refers to the messages object of this row, so the session is
        // stopped while that object still exists.
        session->Stop();
        // Lets the window take in what the session told last, before the next row waits for its
        // own notice.
        QApplication::processEvents();
    }
}

// A log that cannot be kept (its folder is a file) and a trace that takes nothing are told.
TEST_F(MainWindowTest, ALogOrATraceThatCannotBeWrittenIsToldOnce) {
    Open();
    testsupport::TempDir dir;
    // An ordinary file holds the name the log needs for its folder, so the log cannot be opened
    // whatever rights the test runs with.
    std::ofstream(dir.File("log"), std::ios::binary) << "a file where the log folder goes";
    MessageLog log(dir.File("log") + "/kelvaneplus.log");
    StationMessages messages(&log);
    messages.SetWindow(window.get());
    QSignalSpy shown(window.get(), &CKelvanePlusDlg::noticeShown);
    // Each message is also meant for the log, so its failure comes up three times while the notice
    // may name it once.
    for (int i = 0; i < 3; ++i)
        messages.Tell({HistoryCode::RecordingAgain, "history: recording again"});
    ASSERT_TRUE(WaitFor([&] { return window->Notice().contains(QStringLiteral("运行记录")); }));
    QApplication::processEvents();
    EXPECT_EQ(window->Notice().toStdString(),
              "历史记录已恢复；运行记录无法写入：消息只输出到标准错误，检测照常进行");
    // One notice for the recovery and one for the log make two.
    EXPECT_EQ(shown.count(), 2) << "the log's trouble once, not once per message";

    messages.TellTraceFailed("the trace file /dev/full cannot be written (No space left on "
                             "device); nothing more is traced");
    ASSERT_TRUE(WaitFor([&] { return window->Notice().contains(QStringLiteral("USB 报告记录已停止")); }));
    // The trace's part is joined to the two already shown, so only the end of the notice is
    // compared.
    EXPECT_TRUE(window->Notice().endsWith(
        QStringLiteral("USB 报告记录已停止：文件无法写入，检测照常进行")));
}

// A history or a line server that cannot start leaves the station running: one notice, the
// detail in the log as it came (escaped there), no message box.
TEST_F(MainWindowTest, HistoryOrLineThatCannotStartIsOneNoticeAndTheLogKeepsWhy) {
    Open();
    testsupport::TempDir dir;
    MessageLog log(dir.File("kelvaneplus.log"));
    StationMessages messages(&log);
    messages.SetWindow(window.get());
    // The escape character and "[2J" form the terminal sequence that clears a screen; the text
    // carries it to show what the log makes of it.
    const std::string why = "history: results is a folder, not a history file\x1b[2J";
    messages.TellNotRecording(why);
    ASSERT_TRUE(WaitFor([&] { return !window->Notice().isEmpty(); }));
    EXPECT_EQ(window->Notice().toStdString(), "历史记录未启用：设置无法使用，检测照常进行");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    std::ifstream in(dir.File("kelvaneplus.log"));
    const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Looks for a backslash followed by x1B as readable text, the form in which the log keeps the
    // control character.
    EXPECT_NE(line.find("results is a folder, not a history file\\x1B[2J"), std::string::npos)
        << line;
    EXPECT_EQ(line.find('\x1b'), std::string::npos) << "no terminal control reaches the log";

    // The line's server that cannot listen joins it in the same status line; the station runs on.
    messages.TellLineNotServing("Modbus server: cannot listen on 0.0.0.0:502: Permission denied");
    ASSERT_TRUE(WaitFor([&] { return window->Notice().contains(QStringLiteral("Modbus")); }));
    // The history's part stays first and unchanged; the line's part is added after the separator.
    EXPECT_EQ(window->Notice().toStdString(), "历史记录未启用：设置无法使用，检测照常进行；"
                                              "Modbus 接口未启动：地址无法使用，检测照常进行");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // So does a report trace at a FIFO or a folder: refused, told, and the station runs on.
    messages.TellTraceNotWritten("the trace file /tmp/t is not a regular file");
    ASSERT_TRUE(WaitFor([&] { return window->Notice().contains(QStringLiteral("USB")); }));
    // The separator is part of the expected end, which shows that this part was joined to the
    // others and did not replace them.
    EXPECT_TRUE(window->Notice().endsWith(
        QStringLiteral("；USB 报告记录未启动：文件无法使用，检测照常进行")))
        << window->Notice().toStdString();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(QtUserPromptsTest, MessageBoxShowsTheAskedCaptionButtonsAndIcon) {
    App();
    struct Row {
        MessageBoxRequest box;
        QMessageBox::StandardButton press;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        bool answer;
    };
    // The question stands twice, once for each button, so both answers are seen; a box with OK
    // alone answers true.
    const Row rows[] = {
        {{"真正需要重新载入？", "", MessageButtons::OkCancel, MessageIcon::Question},
         QMessageBox::Cancel,
         QMessageBox::Question,
         QMessageBox::Ok | QMessageBox::Cancel,
         false},
        {{"真正需要重新载入？", "", MessageButtons::OkCancel, MessageIcon::Question},
         QMessageBox::Ok,
         QMessageBox::Question,
         QMessageBox::Ok | QMessageBox::Cancel,
         true},
        {{"文件不存在", "", MessageButtons::Ok, MessageIcon::None},
         QMessageBox::Ok,
         QMessageBox::NoIcon,
         QMessageBox::Ok,
         true},
        {{"ERR", "kelvaneplus", MessageButtons::Ok, MessageIcon::None},
         QMessageBox::Ok,
         QMessageBox::NoIcon,
         QMessageBox::Ok,
         true},
    };
    QtUserPrompts prompts;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.box.text + " / " + std::to_string(static_cast<int>(r.press)));
        ShownBox shown;
        QTimer poll;
        // The prompt blocks until a button is pressed, so the box is inspected and answered from a
        // timer that its own event loop serves.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr)
                return;
            // Stopped before the click, so no further tick can find the box while it is closing.
            poll.stop();
            // Read before the click, which ends the box.
            shown = {box->windowTitle(), box->text(), box->icon(), box->standardButtons()};
            box->button(r.press)->click();
        });
        poll.start(5);
        // Returns only after the timer has pressed the button, so the copied values are complete
        // when they are compared.
        EXPECT_EQ(prompts.ShowMessageBox(r.box), r.answer);
        EXPECT_EQ(shown.caption.toStdString(), r.box.caption);
        EXPECT_EQ(shown.text.toStdString(), r.box.text);
        EXPECT_EQ(shown.icon, r.icon);
        EXPECT_EQ(shown.buttons, r.buttons);
    }
}
