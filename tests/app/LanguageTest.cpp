// The window in each language, with the real translators: Qt's own Chinese in the default
// start, and in English no Chinese character in any text the program itself sets, walked over
// every widget of the window, the About boxes, the baseline dialog and the message boxes.
#include "app/AppTestSupport.h"
#include "app/CKelvanePlusDlg.h"
#include "app/StationMessages.h"
#include "app/Translators.h"
#include "app/UnitPanel.h"
#include "common/Catalogue.h"
#include "dialogs/CAboutDlg.h"
#include "dialogs/CAboutDlgQuadrel5.h"
#include "dialogs/CBaseLineDlg.h"
#include "dialogs/ControlIds.h"
#include "dialogs/QtUserPrompts.h"
#include "sim/QuadStationFirmware.h"
#include "sim/SimulatedBus.h"
#include "sim/SingleStationFirmware.h"

#include <QAbstractButton>
#include <QAction>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>

using namespace kp;
using namespace std::chrono_literals;

namespace {

using apptest::App;
using apptest::WaitFor;

bool HasChinese(const QString& text) {
    static const QRegularExpression cjk(
        QStringLiteral("[\\x{3000}-\\x{303f}\\x{3400}-\\x{4dbf}\\x{4e00}-\\x{9fff}"
                       "\\x{f900}-\\x{faff}\\x{ff00}-\\x{ffef}]"));
    return cjk.match(text).hasMatch();
}

// Every text the widget and its children show, with where it was found. Texts from a board
// (the About boxes' fields of the information block) are the board's, in whatever it holds.
void CollectTexts(QWidget* top, std::vector<std::pair<QString, QString>>& texts) {
    static const std::set<QString> kBoardFields = {
        QString::number(kAboutSerialNumber), QString::number(kAboutDeviceId),
        QString::number(kAboutFirmwareVersion), QString::number(kAboutAuthor),
        QString::number(kAboutLcdLogo)};
    QList<QWidget*> widgets = top->findChildren<QWidget*>();
    widgets.prepend(top);
    for (QWidget* w : widgets) {
        const QString where =
            QString::fromLatin1(w->metaObject()->className()) + u' ' + w->objectName();
        const auto add = [&](const QString& text) { texts.emplace_back(where, text); };
        add(w->windowTitle());
        add(w->toolTip());
        add(w->statusTip());
        add(w->whatsThis());
        if (auto* label = qobject_cast<QLabel*>(w))
            add(label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            add(button->text());
        if (auto* group = qobject_cast<QGroupBox*>(w))
            add(group->title());
        if (auto* edit = qobject_cast<QLineEdit*>(w);
            edit && !kBoardFields.count(w->objectName())) {
            add(edit->text());
            add(edit->placeholderText());
        }
        if (auto* edit = qobject_cast<QPlainTextEdit*>(w))
            add(edit->toPlainText());
        if (auto* menu = qobject_cast<QMenu*>(w))
            add(menu->title());
        if (auto* table = qobject_cast<QTableWidget*>(w)) {
            for (int c = 0; c < table->columnCount(); ++c)
                if (QTableWidgetItem* item = table->horizontalHeaderItem(c))
                    add(item->text());
            for (int r = 0; r < table->rowCount(); ++r)
                for (int c = 0; c < table->columnCount(); ++c)
                    if (QTableWidgetItem* item = table->item(r, c))
                        add(item->text());
        }
        for (QAction* action : w->actions()) {
            add(action->text());
            add(action->toolTip());
        }
    }
}

// The texts of top with a Chinese character that no pending floor explains.
QStringList ChineseTexts(QWidget* top) {
    std::vector<std::pair<QString, QString>> texts;
    CollectTexts(top, texts);
    QStringList found;
    for (const auto& [where, text] : texts)
        if (HasChinese(text))
            found << where + QStringLiteral(": ") + text;
    return found;
}

// Qt's own button texts without their accelerator: "是(&Y)" -> "是".
QString Plain(QString text) {
    static const QRegularExpression accelerator(QStringLiteral("\\(&.\\)|&"));
    return text.remove(accelerator);
}

TEST(LanguageTest, ChineseStartShowsQtsOwnButtonsInChineseAndTheProgramsTextsAsWritten) {
    App();
    const Translators translators(Language::Chinese);
    if (translators.QtTranslationFile().isEmpty())
        GTEST_SKIP() << translators.Warning() << " (Debian: qt6-translations-l10n)";
    EXPECT_EQ(translators.Warning(), "");
    QMessageBox box(QMessageBox::Question, QStringLiteral("KelvanePlus"), QStringLiteral("?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(Plain(box.button(QMessageBox::Yes)->text()), QStringLiteral("是"));
    EXPECT_EQ(Plain(box.button(QMessageBox::No)->text()), QStringLiteral("否"));
    EXPECT_EQ(Plain(box.button(QMessageBox::Ok)->text()), QStringLiteral("确定"));
    EXPECT_EQ(Plain(box.button(QMessageBox::Cancel)->text()), QStringLiteral("取消"));
    // The file chooser Qt draws itself: its labels and buttons in Chinese too.
    QFileDialog chooser;
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.setAcceptMode(QFileDialog::AcceptSave);
    QStringList english;
    for (QLabel* label : chooser.findChildren<QLabel*>())
        if (!label->text().isEmpty() && !HasChinese(label->text()))
            english << label->text();
    EXPECT_TRUE(english.isEmpty()) << english.join(u'|').toStdString();

    // The program's own texts are the source texts: no catalogue of the program is loaded.
    SimulatedBus bus;
    QtUserPrompts prompts;
    CKelvanePlusDlg window(bus, prompts, MainWindowOptions{"", SupervisionTiming{20ms, 5ms}, "."});
    QStringList titles;
    for (QAction* action : window.menuBar()->actions())
        titles << action->text();
    EXPECT_EQ(titles, (QStringList{"文件(&F)", "操作(&O)", "帮助(&A)"}));
    EXPECT_EQ(Translate("ProgramInfo", "增加短路测试功能"), "增加短路测试功能");
}

QString KindOf(QWidget* modal) {
    if (dynamic_cast<CAboutDlgQuadrel5*>(modal) != nullptr)
        return QStringLiteral("quad about");
    if (dynamic_cast<CAboutDlg*>(modal) != nullptr)
        return QStringLiteral("single about");
    if (dynamic_cast<CBaseLineDlg*>(modal) != nullptr)
        return QStringLiteral("baseline");
    return QString::fromLatin1(modal->metaObject()->className());
}

// Walks each modal widget as it opens, then answers it: the baseline dialog gets a field that
// is no number and OK (its message box opens inside), every other box is closed.
class ModalWalker {
public:
    ModalWalker() {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Step(); });
        m_timer.start(10);
    }
    QStringList chinese;
    QStringList seen;

private:
    void Step() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal == m_answering)
            return;
        seen << KindOf(modal);
        chinese << ChineseTexts(modal);
        auto* baseline = dynamic_cast<CBaseLineDlg*>(modal);
        if (baseline != nullptr && !m_baselineAsked) {
            m_baselineAsked = true;
            m_answering = modal;
            baseline->findChild<QLineEdit*>(QString::number(kBaselineRangeMin))
                ->setText(QStringLiteral("x"));
            // Outside this timer's slot, which does not run again while it is inside: the
            // message box's own loop then lets it walk the box. The dialog stays open after it.
            QTimer::singleShot(0, baseline, [this, baseline] {
                QTest::mouseClick(baseline->findChild<QPushButton*>(QString::number(kIdOk)),
                                  Qt::LeftButton);
                m_answering = nullptr;
            });
            return;
        }
        modal->close();
    }
    QTimer m_timer;
    QWidget* m_answering = nullptr;
    bool m_baselineAsked = false;
};

TEST(LanguageTest, EnglishWindowAndDialogsHoldNoChineseTextOfTheProgram) {
    App();
    const Translators translators(Language::English);
    ASSERT_EQ(translators.Warning(), "");
    SimulatedBus bus;
    bus.AddDevice(MakeDemoSingleBoard(u"marlo-demo", 7));
    bus.AddDevice(MakeDemoQuadBoard(8));
    QtUserPrompts prompts;
    auto window = std::make_unique<CKelvanePlusDlg>(
        bus, prompts, MainWindowOptions{"", SupervisionTiming{20ms, 5ms}, "."});
    prompts.SetParent(window.get());
    window->OnInitDialog();
    window->show();
    ASSERT_TRUE(WaitFor([&] { return window->windowTitle().startsWith("Solobar"); }));

    // The catalogue answers, plural forms included.
    EXPECT_EQ(window->Action(kCmdLoadSettings)->text(), QStringLiteral("&Load"));
    bool refusal = false;
    SerialAssignment completed;
    completed.ended = 1;
    EXPECT_EQ(AssignmentText(completed, {}, refusal), QStringLiteral("Completed 1 record"));
    completed.ended = 3;
    EXPECT_EQ(AssignmentText(completed, {}, refusal), QStringLiteral("Completed 3 records"));

    // A notice in the status bar, from the recorder's thread.
    StationMessages messages;
    messages.SetWindow(window.get());
    messages.Tell({HistoryCode::DiskFull, "history: the disk is full"});
    messages.Tell({HistoryCode::PlantUnreachable, "history: the plant cannot be reached"});
    messages.TellLineNotServing("the port is taken");
    ASSERT_TRUE(WaitFor([&] { return window->Notice().contains(QStringLiteral("Modbus")); }));
    EXPECT_EQ(window->Notice().toStdString(),
              "History stopped: the disk is full; testing goes on; Plant database out of reach "
              "for now: events are kept on this PC and sent when it is back; Modbus interface not "
              "started: the address cannot be used; testing goes on");
    EXPECT_EQ(ChineseTexts(window.get()).join(u'\n').toStdString(), "");

    ModalWalker walker;
    window->Action(kCmdAbout)->trigger(); // both boards: both boxes, one after the other
    CColorBar& grid = window->GridWidget();
    const QPoint cell(grid.width() / 2, grid.height() / 2);
    QTest::mouseMove(&grid, cell);
    QTest::mouseClick(&grid, Qt::LeftButton, {}, cell); // the baseline dialog of the page
    // The baseline dialog is walked again once its message box has closed.
    EXPECT_EQ(walker.seen.join(u'|').toStdString(),
              "single about|quad about|baseline|QMessageBox|baseline");
    EXPECT_EQ(walker.chinese.join(u'\n').toStdString(), "");

    // The unit panel in every state and answer it has words for.
    UnitPanel panel;
    UnitsView view;
    view.enabled = true;
    view.cancelCode = "*CANCEL*";
    for (UnitPageState state :
         {UnitPageState::NoSerial, UnitPageState::Testing, UnitPageState::Held})
        for (UnitOutcome held : {UnitOutcome::Fail, UnitOutcome::Error}) {
            UnitPageView page;
            page.state = state;
            page.serial = "SN1";
            page.attempt = 2;
            page.held = held;
            page.failing = {1, 2};
            page.neverMarked = {3};
            page.error = "board_lost";
            view.pages.push_back(page);
        }
    panel.ShowUnits(view);
    EXPECT_EQ(ChineseTexts(&panel).join(u'\n').toStdString(), "");
    QStringList answers;
    for (SerialRefusal refusalKind :
         {SerialRefusal::None, SerialRefusal::Empty, SerialRefusal::TooLong,
          SerialRefusal::BadCharacter, SerialRefusal::NoMatch, SerialRefusal::OnOtherPage,
          SerialRefusal::NoFreePage, SerialRefusal::NoBoard, SerialRefusal::NotUnitMode})
        for (bool cancelled : {false, true}) {
            SerialAssignment assignment;
            assignment.refusal = refusalKind;
            assignment.cancelled = cancelled;
            assignment.page = 1;
            assignment.attempt = 2;
            assignment.ended = 2;
            const QString text = AssignmentText(assignment, QStringLiteral("SN1"), refusal);
            if (HasChinese(text))
                answers << text;
        }
    for (const char* error : {"board_lost", "unanswered", "not_tested"}) {
        UnitPageView page;
        page.state = UnitPageState::Held;
        page.held = UnitOutcome::Error;
        page.error = error;
        if (HasChinese(UnitDetailText(page)))
            answers << UnitDetailText(page);
    }
    EXPECT_EQ(answers.join(u'\n').toStdString(), "");

    // The floors without Qt ask the same catalogue.
    EXPECT_EQ(Translate("ProgramInfo", "增加短路测试功能"), "Added the short-circuit test");
    window->close();
    window.reset();
}

} // namespace
