#include "app/AppTestSupport.h"
#include "app/UnitPanel.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace kp;

namespace {

using apptest::App;

UnitPageView Page(UnitPageState state, std::string serial = {}, int attempt = 0,
                  UnitOutcome held = UnitOutcome::None) {
    UnitPageView page;
    page.state = state;
    page.serial = std::move(serial);
    page.attempt = attempt;
    page.held = held;
    return page;
}

class UnitPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        panel = std::make_unique<UnitPanel>();
        panel->resize(360, 700);
        panel->show();
    }
    std::unique_ptr<UnitPanel> panel;
};

// Every state and outcome a page can show, with its serial, attempt and detail, each in a
// colour of its own.
TEST_F(UnitPanelTest, EachPageShowsItsSerialAndHeldResult) {
    UnitsView view;
    view.enabled = true;
    view.pages = {
        Page(UnitPageState::NoSerial),
        Page(UnitPageState::Testing, "SN0002", 2),
        Page(UnitPageState::Held, "SN0003", 1, UnitOutcome::Pass),
        Page(UnitPageState::Held, "SN0004", 3, UnitOutcome::Fail),
        Page(UnitPageState::Held, "SN0005", 1, UnitOutcome::Error),
        Page(UnitPageState::Held, "SN0006", 1, UnitOutcome::Aborted),
    };
    view.pages[3].failing = {5};
    view.pages[3].neverMarked = {3, 17};
    view.pages[4].error = "board_lost";
    panel->ShowUnits(view);
    ASSERT_EQ(panel->PageCount(), 6);
    const char* const expected[] = {
        "第 0 页\n等待序列号",
        "第 1 页  SN0002（第 2 次）\n测试中",
        "第 2 页  SN0003\nPASS",
        "第 3 页  SN0004（第 3 次）\nFAIL\n失败通道 5；未标记通道 3, 17",
        "第 4 页  SN0005\nERROR\n板卡已断开",
        "第 5 页  SN0006\nABORTED",
    };
    for (int page = 0; page < 6; ++page)
        EXPECT_EQ(panel->PageText(page).toStdString(), expected[page]) << page;
    for (int a = 0; a < 6; ++a)
        for (int b = a + 1; b < 6; ++b)
            EXPECT_NE(panel->PageColour(a), panel->PageColour(b)) << a << " " << b;

    // Read from a step away: the outcome in big bold letters, white on its colour.
    auto* frame = panel->findChild<QWidget*>(QStringLiteral("unitPage2"));
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isVisible());
    int biggest = 0;
    for (QLabel* label : frame->findChildren<QLabel*>()) {
        if (label->text() == QStringLiteral("PASS")) {
            biggest = label->font().pixelSize();
            EXPECT_TRUE(label->font().bold());
        }
    }
    EXPECT_GE(biggest, 40);
    EXPECT_EQ(frame->palette().color(QPalette::Window), panel->PageColour(2));
}

// The next view replaces the last: the held result stays until the page has a new serial,
// and a shape with fewer or more pages shows exactly those.
TEST_F(UnitPanelTest, TheNextViewReplacesTheLastAndFollowsThePageCount) {
    UnitsView view;
    view.pages = {Page(UnitPageState::Held, "SN1", 1, UnitOutcome::Fail),
                  Page(UnitPageState::NoSerial)};
    view.pages[0].failing = {7};
    panel->ShowUnits(view);
    EXPECT_EQ(panel->PageText(0).toStdString(), "第 0 页  SN1\nFAIL\n失败通道 7");
    view.pages[0] = Page(UnitPageState::Testing, "SN9", 1);
    panel->ShowUnits(view);
    EXPECT_EQ(panel->PageText(0).toStdString(), "第 0 页  SN9\n测试中") << "no detail left over";
    view.pages.assign(20, Page(UnitPageState::NoSerial));
    panel->ShowUnits(view);
    EXPECT_EQ(panel->PageCount(), 20);
    EXPECT_NE(panel->findChild<QWidget*>(QStringLiteral("unitPage19")), nullptr);
    view.pages.resize(1);
    panel->ShowUnits(view);
    QApplication::processEvents();
    EXPECT_EQ(panel->PageCount(), 1);
    EXPECT_EQ(panel->findChild<QWidget*>(QStringLiteral("unitPage1")), nullptr);
    EXPECT_EQ(panel->PageText(1), QString()) << "a page that is gone";
}

// A scanner types the code and Enter: the panel hands the code on and empties the field for
// the next scan; Enter on the empty field hands on the empty code.
TEST_F(UnitPanelTest, EnterHandsTheCodeOnAndEmptiesTheField) {
    QSignalSpy entered(panel.get(), &UnitPanel::codeEntered);
    QLineEdit* field = panel->SerialField();
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, QStringLiteral("SN-0001"));
    EXPECT_EQ(entered.count(), 0);
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClick(field, Qt::Key_Enter);
    ASSERT_EQ(entered.count(), 2);
    EXPECT_EQ(entered[0][0].toString(), QStringLiteral("SN-0001"));
    EXPECT_EQ(entered[1][0].toString(), QString());
    EXPECT_TRUE(field->text().isEmpty());
    // A scan longer than any serial reaches the station whole enough to be refused as too
    // long, never cut down to a serial that would be taken.
    QTest::keyClicks(field, QString(100, QLatin1Char('S')));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_EQ(entered.count(), 3);
    EXPECT_EQ(entered[2][0].toString().size(), 100);
    // The cancel code is shown under the field.
    UnitsView view;
    view.cancelCode = "*CANCEL*";
    panel->ShowUnits(view);
    auto* hint = panel->findChild<QLabel*>(QStringLiteral("serialHint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->text().contains(QStringLiteral("*CANCEL*")));
}

TEST_F(UnitPanelTest, EveryAnswerToACodeIsAShortTextBesideTheField) {
    struct Row {
        SerialAssignment assignment;
        const char* code;
        const char* text;
        bool refusal;
    };
    auto refused = [](SerialRefusal why, int otherPage = -1) {
        SerialAssignment a;
        a.refusal = why;
        a.otherPage = otherPage;
        return a;
    };
    const Row rows[] = {
        {{SerialRefusal::None, 2, 1, -1, false, 0}, "SN7", "SN7 → 第 2 页", false},
        {{SerialRefusal::None, 0, 3, -1, false, 0}, "SN7", "SN7 → 第 0 页（第 3 次）", false},
        // A scanned code that looks like a placeholder stays as scanned.
        {{SerialRefusal::None, 2, 3, -1, false, 0}, "SN%2%1", "SN%2%1 → 第 2 页（第 3 次）", false},
        {{SerialRefusal::None, -1, 0, -1, false, 4}, "", "已完成 4 个记录", false},
        {{SerialRefusal::None, -1, 0, -1, false, 0}, "", "没有进行中的记录", false},
        {{SerialRefusal::None, -1, 0, -1, true, 2}, "*CANCEL*", "已取消 2 个记录", false},
        {refused(SerialRefusal::OnOtherPage, 1), "SN7", "序列号已在第 1 页", true},
        {refused(SerialRefusal::NoMatch), "XX1", "序列号格式不符：XX1", true},
        {refused(SerialRefusal::NoFreePage), "SN8", "没有空闲的页：请先完成本批", true},
        {refused(SerialRefusal::TooLong), "SN", "序列号过长（最多 64 字节）", true},
        {refused(SerialRefusal::BadCharacter), "S\tN", "序列号含有无效字符", true},
        {refused(SerialRefusal::Empty), "", "没有进行中的记录", true},
        {refused(SerialRefusal::NoBoard), "SN", "没有连接板卡：无法分配序列号", true},
        {refused(SerialRefusal::NotUnitMode), "SN", "未启用单元模式", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        bool refusal = !row.refusal;
        EXPECT_EQ(
            AssignmentText(row.assignment, QString::fromUtf8(row.code), refusal).toStdString(),
            row.text);
        EXPECT_EQ(refusal, row.refusal);
        panel->ShowAssignment(row.assignment, QString::fromUtf8(row.code));
        EXPECT_EQ(panel->Message().toStdString(), row.text);
    }
    // A refused code comes back cut to a line, and as plain text: a scan is never markup.
    const QString scan = QStringLiteral("<b>") + QString(200, QLatin1Char('x'));
    panel->ShowAssignment(refused(SerialRefusal::NoMatch), scan);
    EXPECT_TRUE(panel->Message().startsWith(QStringLiteral("序列号格式不符：<b>xxx")));
    EXPECT_LT(panel->Message().size(), 80);
    auto* message = panel->findChild<QLabel*>(QStringLiteral("serialMessage"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
