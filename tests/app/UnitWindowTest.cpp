// The window in unit mode, offscreen, with the simulated four-station board: the keystrokes a
// barcode scanner sends (the code, then Return) go through the window system as any key does.
#include "app/AppTestSupport.h"
#include "app/CKelvanePlusDlg.h"
#include "app/UnitPanel.h"
#include "dialogs/DialogTestSupport.h"
#include "sim/QuadStationFirmware.h"
#include "sim/SimulatedBus.h"
#include "support/CollectedEvents.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

using namespace kp;
using namespace std::chrono_literals;

namespace {

using apptest::App;
using apptest::WaitFor;

// A four-station board whose channels never leave their limits: every pass mark in the grid
// is one the test made, and no FPC cycle clears it behind the test's back.
SimDeviceSpec QuietQuadBoard() {
    QuadStationFirmware::Config config = DemoQuadBoardConfig(21);
    config.signal.excursionOdds = 0xFFFFFFFFu;
    return MakeQuadBoardSpec(std::make_shared<QuadStationFirmware>(config));
}

// All pass marks of the grid, cell after cell.
std::vector<uint8_t> Marks(GridModel& grid) {
    std::vector<uint8_t> marks;
    for (int32_t row = 0; row < grid.GetRowCount(); ++row)
        for (int32_t column = 0; column < grid.GetColumnCount(); ++column) {
            const GridCell cell = grid.GetCell(column, row);
            marks.insert(marks.end(), cell.passMark.begin(), cell.passMark.end());
        }
    return marks;
}

class UnitWindowTest : public ::testing::Test {
protected:
    void SetUp() override { App(); }
    // The window as main() makes it with --units: unit mode enabled before the threads start.
    void Open(const std::string& pattern = "^SN[0-9]{4}$") {
        bus.AddDevice(QuietQuadBoard());
        window = std::make_unique<CKelvanePlusDlg>(
            bus, prompts, MainWindowOptions{"", SupervisionTiming{20ms, 5ms}, "."});
        window->GetStation().SetHistory(&events);
        UnitOptions options;
        options.part = "PN-7";
        options.operatorName = "li.wei";
        options.serialPattern = pattern;
        options.program = "kelvaneplus";
        window->GetStation().EnableUnits(options, {});
        window->OnInitDialog();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        ASSERT_NE(window->Units(), nullptr);
        // The board is shown and sampled: four pages, each judged.
        ASSERT_TRUE(WaitFor([&] { return window->Units()->PageCount() == 4; }))
            << window->windowTitle().toStdString();
        ASSERT_TRUE(WaitFor([&] {
            return window->Grid().GetColumnCount() == 2 && window->Grid().GetRowCount() == 2 &&
                   window->Grid().GetCell(1, 1).sampled &&
                   window->Grid().GetCell(1, 1).liveValue[0] > 0;
        }));
    }
    void TearDown() override { window.reset(); }

    QLineEdit* Field() { return window->Units()->SerialField(); }
    // A scanner: the code typed into whatever has the focus, then Return, both through the
    // window system.
    void Scan(const QString& code, bool eachKeyThroughTheWindow = false) {
        if (eachKeyThroughTheWindow) {
            for (QChar c : code)
                QTest::keyClick(window->windowHandle(), c.toLatin1());
        } else {
            QTest::keyClicks(QApplication::focusWidget(), code);
        }
        QTest::keyClick(window->windowHandle(), Qt::Key_Return);
        QApplication::processEvents();
    }
    // A pass mark on every page's first tested channel, made as the grid makes one: the value
    // above its limit in a judged sample; then the acquisition's next sample brings the value
    // back, so that a clear takes the mark away for good.
    void MarkEveryPage() {
        GridModel& grid = window->Grid();
        for (int32_t row = 0; row < 2; ++row)
            for (int32_t column = 0; column < 2; ++column) {
                int channel = 0;
                while (channel < 31 && grid.GetCell(column, row).mask[channel] != 0)
                    ++channel;
                {
                    std::lock_guard lock(grid.BatchLock());
                    GridCell cell = grid.GetCell(column, row);
                    cell.liveValue[channel] = cell.thresholdHigh[channel] + 100;
                    grid.SetCellLiveValues(column, row, cell.liveValue.data());
                    grid.Evaluate();
                }
                ASSERT_TRUE(WaitFor([&] {
                    const GridCell cell = grid.GetCell(column, row);
                    return cell.passMark[channel] != 0 &&
                           cell.liveValue[channel] <= cell.thresholdHigh[channel];
                }));
            }
    }

    SimulatedBus bus;
    dialogtest::SilentPrompts prompts;
    testsupport::CollectedEvents events;
    std::unique_ptr<CKelvanePlusDlg> window;
};

TEST_F(UnitWindowTest, ScannedCodesGoToThePagesInOrderAndNeverClearTheMarks) {
    Open();
    ASSERT_EQ(QApplication::focusWidget(), Field()) << "the field holds the focus";
    MarkEveryPage();
    const std::vector<uint8_t> marks = Marks(window->Grid());
    ASSERT_NE(std::count(marks.begin(), marks.end(), 1), 0);

    const QString serials[] = {"SN0001", "SN0002", "SN0003", "SN0004"};
    for (int page = 0; page < 4; ++page) {
        Scan(serials[page], page % 2 == 1);
        EXPECT_EQ(window->Units()->Message(),
                  QStringLiteral("%1 → 第 %2 页").arg(serials[page]).arg(page));
    }
    ASSERT_TRUE(WaitFor([&] {
        return window->Units()->PageText(3).startsWith(QStringLiteral("第 3 页  SN0004"));
    }));
    const UnitsView view = window->GetStation().Units();
    ASSERT_EQ(view.pages.size(), 4u);
    for (int page = 0; page < 4; ++page) {
        EXPECT_EQ(view.pages[page].state, UnitPageState::Testing) << page;
        EXPECT_EQ(view.pages[page].serial, serials[page].toStdString());
        EXPECT_EQ(window->Units()->PageText(page).toStdString(),
                  "第 " + std::to_string(page) + " 页  " + serials[page].toStdString() +
                      "\n测试中");
    }
    EXPECT_EQ(Marks(window->Grid()), marks) << "no keystroke took a mark away";
    EXPECT_TRUE(events.OfKind(EventKind::MarksCleared).empty());
    EXPECT_EQ(events.OfKind(EventKind::UnitStarted).size(), 4u);
    EXPECT_EQ(QApplication::focusWidget(), Field());
    EXPECT_TRUE(Field()->text().isEmpty()) << "each scan leaves the field empty";

    // Space and Enter in the field, through the window system: a blank code, which completes
    // the records; still no clear.
    QTest::keyClick(window->windowHandle(), Qt::Key_Space);
    QTest::keyClick(window->windowHandle(), Qt::Key_Enter);
    EXPECT_EQ(Marks(window->Grid()), marks);
    EXPECT_TRUE(events.OfKind(EventKind::MarksCleared).empty());
    EXPECT_EQ(events.OfKind(EventKind::UnitResult).size(), 4u);
}

TEST_F(UnitWindowTest, ADuplicateAndAPatternMissAreRefusedBesideTheField) {
    Open();
    Scan("SN0001");
    Scan("SN0001");
    EXPECT_EQ(window->Units()->Message(), QStringLiteral("序列号已在第 0 页"));
    Scan("XX0002");
    EXPECT_EQ(window->Units()->Message(), QStringLiteral("序列号格式不符：XX0002"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no box stops the scanner";
    const UnitsView view = window->GetStation().Units();
    EXPECT_EQ(view.pages[0].serial, "SN0001");
    EXPECT_EQ(view.pages[1].state, UnitPageState::NoSerial) << "a refused code takes no page";
    EXPECT_EQ(events.OfKind(EventKind::UnitStarted).size(), 1u);
    // The next good code goes on where the refused ones did not.
    Scan("SN0002");
    EXPECT_EQ(window->GetStation().Units().pages[1].serial, "SN0002");
    // A scan longer than any serial, whole: refused, not cut to one that would be taken.
    Scan(QStringLiteral("SN") + QString(70, QLatin1Char('7')));
    EXPECT_EQ(window->Units()->Message(), QStringLiteral("序列号过长（最多 64 字节）"));
    Scan("SN0003");
    Scan("SN0004");
    Scan("SN0005");
    EXPECT_EQ(window->Units()->Message(), QStringLiteral("没有空闲的页：请先完成本批"));
    EXPECT_EQ(events.OfKind(EventKind::UnitStarted).size(), 4u);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Enter on the empty field decides every open record; each page holds its outcome with its
// serial until it gets a new one.
TEST_F(UnitWindowTest, EnterOnTheEmptyFieldEndsTheRecordsAndThePagesHoldTheirOutcomes) {
    Open();
    Scan("SN0001");
    Scan("SN0002");
    Scan("");
    EXPECT_EQ(window->Units()->Message(), QStringLiteral("已完成 2 个记录"));
    const auto results = events.OfKind(EventKind::UnitResult);
    ASSERT_EQ(results.size(), 2u);
    for (size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(results[i].data);
        EXPECT_EQ(results[i].page, static_cast<int>(i));
        EXPECT_NE(results[i].data.find("\"why\":\"completed\""), std::string::npos);
        EXPECT_NE(results[i].data.find("\"serial\":\"SN000" + std::to_string(i + 1) + "\""),
                  std::string::npos);
        EXPECT_NE(results[i].data.find("\"operator\":\"li.wei\""), std::string::npos);
    }
    const UnitsView view = window->GetStation().Units();
    for (int page = 0; page < 2; ++page) {
        ASSERT_EQ(view.pages[page].state, UnitPageState::Held) << page;
        const QString outcome = QString::fromUtf8(UnitOutcomeName(view.pages[page].held));
        EXPECT_NE(results[page].data.find("\"outcome\":\"" + outcome.toStdString() + "\""),
                  std::string::npos);
        EXPECT_TRUE(window->Units()->PageText(page).startsWith(
            QStringLiteral("第 %1 页  SN000%2\n%3").arg(page).arg(page + 1).arg(outcome)))
            << window->Units()->PageText(page).toStdString();
    }
    EXPECT_EQ(view.pages[2].state, UnitPageState::NoSerial);
    // The next code goes to the first page again: the held result gives way to it.
    Scan("SN0003");
    EXPECT_TRUE(window->Units()->PageText(0).startsWith(QStringLiteral("第 0 页  SN0003\n测试中")));
    EXPECT_TRUE(events.OfKind(EventKind::MarksCleared).empty());
}

TEST_F(UnitWindowTest, TheCancelCodeAbortsTheOpenRecords) {
    Open("");
    Scan("SN-A");
    Scan("SN-B");
    Scan("*CANCEL*");
    EXPECT_EQ(window->Units()->Message(), QStringLiteral("已取消 2 个记录"));
    const auto results = events.OfKind(EventKind::UnitResult);
    ASSERT_EQ(results.size(), 2u);
    for (const HistoryEvent& result : results) {
        EXPECT_NE(result.data.find("\"outcome\":\"ABORTED\""), std::string::npos) << result.data;
        EXPECT_NE(result.data.find("\"why\":\"cancelled\""), std::string::npos) << result.data;
    }
    for (int page = 0; page < 2; ++page)
        EXPECT_TRUE(window->Units()->PageText(page).endsWith(QStringLiteral("\nABORTED")))
            << window->Units()->PageText(page).toStdString();
}

// Outside the field the keys keep their meaning: Return, Enter and Space clear the marks, one
// press one clear; Escape closes nothing, from the field or from anywhere else.
TEST_F(UnitWindowTest, OutsideTheFieldTheKeysClearTheMarksAndEscapeNeverCloses) {
    Open();
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), Field());

    window->GridWidget().setFocusPolicy(Qt::StrongFocus);
    window->GridWidget().setFocus();
    QApplication::processEvents();
    int presses = 0;
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Space, Qt::Key_Enter}) {
        MarkEveryPage();
        QTest::keyClick(window->windowHandle(), key);
        QApplication::processEvents();
        ++presses;
        const std::vector<uint8_t> marks = Marks(window->Grid());
        EXPECT_EQ(std::count(marks.begin(), marks.end(), 1), 0) << key;
    }
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible());
    window->GetStation().Stop();
    EXPECT_EQ(events.ClearsRecorded(), presses);
    EXPECT_TRUE(events.OfKind(EventKind::UnitStarted).empty()) << "no key gave a serial";
}

// The panel takes the grid's right side; the grid keeps its left, top and bottom margins.
TEST_F(UnitWindowTest, ThePanelStandsBesideTheGrid) {
    Open();
    window->showNormal();
    for (QSize size : {QSize(1024, 700), QSize(1280, 800)}) {
        window->resize(size);
        QApplication::processEvents();
        const QRect grid = window->GridWidget().geometry();
        const QRect panel = window->Units()->geometry();
        const QRect frame = window->frameGeometry();
        const QPoint origin = window->centralWidget()->mapToGlobal(QPoint(0, 0));
        EXPECT_EQ(grid.left(), frame.left() - origin.x() + 10);
        EXPECT_EQ(grid.top(), frame.top() - origin.y() + 60);
        EXPECT_EQ(grid.bottom() + 1, frame.bottom() + 1 - origin.y() - 25);
        EXPECT_EQ(panel.right() + 1, frame.right() + 1 - origin.x() - 20);
        EXPECT_GT(panel.left(), grid.right()) << "side by side, not over each other";
        EXPECT_EQ(panel.top(), grid.top());
        EXPECT_GT(grid.width(), panel.width());
        EXPECT_TRUE(window->Units()->isVisible());
    }
}

// Without unit mode there is no panel and no field: the window is the one it always was.
TEST(UnitWindowPlainTest, WithoutUnitModeThereIsNoPanel) {
    App();
    SimulatedBus bus;
    dialogtest::SilentPrompts prompts;
    CKelvanePlusDlg window(bus, prompts, MainWindowOptions{"", SupervisionTiming{20ms, 5ms}, "."});
    window.OnInitDialog();
    EXPECT_EQ(window.Units(), nullptr);
    EXPECT_EQ(window.findChild<QLineEdit*>(), nullptr);
    EXPECT_EQ(window.findChild<UnitPanel*>(), nullptr);
}

} // namespace
