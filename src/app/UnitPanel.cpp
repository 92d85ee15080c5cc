/*
 * Shows the operator each page's serial and result, and hands on the codes that are typed or
 * scanned. Enter in the field empties it and emits codeEntered; ShowAssignment then fills the
 * answer line and ShowUnits the pages, both purely from the values passed in. The wording comes
 * from two free functions, AssignmentText and UnitDetailText, which need no panel. The panel
 * decides nothing about a serial and keeps only its widgets and each page's colour. Like other Qt
 * widgets it must be used on the GUI thread.
 */
#include "app/UnitPanel.h"

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kp {

namespace {

// Pixel sizes: the outcome is read from a step away, the serial from the bench.
constexpr int kOutcomePixels = 44;
constexpr int kHeadPixels = 22;
constexpr int kDetailPixels = 18;
constexpr int kFieldPixels = 24;
// The field takes more than any serial may be, so that a long scan is refused as too long
// instead of being cut to a wrong serial; it still bounds what a stuck scanner can pile up.
constexpr int kFieldMaxLength = 256;
// A refused code is shown back at most this long.
constexpr qsizetype kShownCodeLength = 64;

QFont BoldPixels(int pixels) {
    QFont font;
    font.setPixelSize(pixels);
    font.setBold(true);
    return font;
}

// The state is looked at first, so held counts only on a page in state Held: a page under test is
// blue even if held still carries an earlier outcome. Aborted and None share the dark grey at the
// end.
QColor OutcomeColour(UnitPageState state, UnitOutcome held) {
    if (state == UnitPageState::Testing)
        return QColor(0x1f, 0x4e, 0x9e); // blue: a record is open
    if (state == UnitPageState::NoSerial)
        return QColor(0x60, 0x60, 0x60);
    switch (held) {
    case UnitOutcome::Pass:
        return QColor(0x1a, 0x7f, 0x37);
    case UnitOutcome::Fail:
        return QColor(0xc6, 0x28, 0x28);
    case UnitOutcome::Error:
        return QColor(0xe0, 0x7b, 0x00);
    case UnitOutcome::Aborted:
    case UnitOutcome::None:
        break;
    }
    return QColor(0x42, 0x42, 0x42);
}

// The words the records and the line's handler use, kept untranslated on screen too.
QString OutcomeWord(UnitOutcome outcome) {
    switch (outcome) {
    case UnitOutcome::Pass:
        return QStringLiteral("PASS");
    case UnitOutcome::Fail:
        return QStringLiteral("FAIL");
    case UnitOutcome::Error:
        return QStringLiteral("ERROR");
    case UnitOutcome::Aborted:
        return QStringLiteral("ABORTED");
    case UnitOutcome::None:
        break;
    }
    return {};
}

QString ChannelList(const std::vector<int>& channels) {
    QStringList numbers;
    for (int channel : channels)
        numbers << QString::number(channel);
    return numbers.join(QStringLiteral(", "));
}

} // namespace

// Empty unless the page is Held with a FAIL or an ERROR. The known error kinds get a translated
// sentence, and an unknown one is shown as it came rather than hidden. For a FAIL with failing
// channels 3 and 7 and channel 12 never marked, the line is "失败通道 3, 7；未标记通道 12"; a part without
// channels is left out together with its separator.
QString UnitDetailText(const UnitPageView& view) {
    if (view.state != UnitPageState::Held)
        return {};
    if (view.held == UnitOutcome::Error) {
        if (view.error == "board_lost")
            return QCoreApplication::translate("UnitPanel", "板卡已断开");
        if (view.error == "unanswered")
            return QCoreApplication::translate("UnitPanel", "板卡无应答");
        if (view.error == "not_tested")
            return QCoreApplication::translate("UnitPanel", "没有测试任何通道");
        return QString::fromStdString(view.error);
    }
    if (view.held != UnitOutcome::Fail)
        return {};
    QStringList parts;
    if (!view.failing.empty())
        parts << QCoreApplication::translate("UnitPanel", "失败通道 %1")
                     .arg(ChannelList(view.failing));
    if (!view.neverMarked.empty())
        parts << QCoreApplication::translate("UnitPanel", "未标记通道 %1")
                     .arg(ChannelList(view.neverMarked));
    // The list separator is the language's own.
    return parts.join(QCoreApplication::translate("UnitPanel", "；"));
}

// A refusal returns from the switch; only None falls through to the three kinds of success: a
// cancel, an empty code that completed records, and a serial placed on a page. refusal is set
// before any return, so the caller can rely on it whatever text comes back.
QString AssignmentText(const SerialAssignment& assignment, const QString& code, bool& refusal) {
    refusal = assignment.refusal != SerialRefusal::None;
    switch (assignment.refusal) {
    case SerialRefusal::None:
        break;
    case SerialRefusal::Empty:
        return QCoreApplication::translate("UnitPanel", "没有进行中的记录");
    case SerialRefusal::TooLong:
        return QCoreApplication::translate("UnitPanel", "序列号过长（最多 %1 字节）")
            .arg(kMaxUnitText);
    case SerialRefusal::BadCharacter:
        return QCoreApplication::translate("UnitPanel", "序列号含有无效字符");
    case SerialRefusal::NoMatch:
        // A code of 65 characters shows as its first 64 and an ellipsis, while one of exactly 64
        // is shown whole.
        return QCoreApplication::translate("UnitPanel", "序列号格式不符：%1")
            .arg(code.size() > kShownCodeLength ? code.left(kShownCodeLength) + QChar(0x2026)
                                                : code);
    case SerialRefusal::OnOtherPage:
        return QCoreApplication::translate("UnitPanel", "序列号已在第 %1 页")
            .arg(assignment.otherPage);
    case SerialRefusal::NoFreePage:
        return QCoreApplication::translate("UnitPanel", "没有空闲的页：请先完成本批");
    case SerialRefusal::NoBoard:
        return QCoreApplication::translate("UnitPanel", "没有连接板卡：无法分配序列号");
    case SerialRefusal::NotUnitMode:
        return QCoreApplication::translate("UnitPanel", "未启用单元模式");
    }
    const int ended = assignment.ended; // lupdate reads a plain name as the count, not a cast
    // Tested before the code is looked at, since a cancel that comes with a non-empty code would
    // otherwise read as a serial placed on a page.
    if (assignment.cancelled)
        return QCoreApplication::translate("UnitPanel", "已取消 %n 个记录", "", ended);
    if (code.isEmpty())
        return ended == 0 ? QCoreApplication::translate("UnitPanel", "没有进行中的记录")
                          : QCoreApplication::translate("UnitPanel", "已完成 %n 个记录", "", ended);
    // One arg call with all the values fills the placeholders in a single pass, so a "%2" inside a
    // scanned code stays as scanned; chained calls would replace it with the page number. Code
    // "A1" on page 2 at attempt 3 gives "A1 → 第 2 页（第 3 次）".
    return assignment.attempt > 1
               ? QCoreApplication::translate("UnitPanel", "%1 → 第 %2 页（第 %3 次）")
                     .arg(code, QString::number(assignment.page),
                          QString::number(assignment.attempt))
               : QCoreApplication::translate("UnitPanel", "%1 → 第 %2 页")
                     .arg(code, QString::number(assignment.page));
}

UnitPanel::UnitPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("unitPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* caption = new QLabel(QCoreApplication::translate("UnitPanel", "序列号"), this);
    caption->setFont(BoldPixels(kDetailPixels));
    layout->addWidget(caption);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("serialField"));
    m_field->setFont(BoldPixels(kFieldPixels));
    m_field->setMaxLength(kFieldMaxLength);
    layout->addWidget(m_field);
    // The answer under the field, never a box: the scanner goes on typing.
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("serialMessage"));
    m_message->setFont(BoldPixels(kDetailPixels));
    m_message->setWordWrap(true);
    m_message->setTextFormat(Qt::PlainText); // a scanned code is never markup
    m_message->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_message);
    m_hint = new QLabel(this);
    m_hint->setObjectName(QStringLiteral("serialHint"));
    m_hint->setWordWrap(true);
    layout->addWidget(m_hint);

    // Up to twenty pages: beyond what the height shows, they scroll.
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* pages = new QWidget(scroll);
    m_pageLayout = new QVBoxLayout(pages);
    m_pageLayout->setContentsMargins(0, 0, 0, 0);
    // The stretch must stay the last item. ShowUnits inserts a new frame at index m_pages.size():
    // with two pages that is index 2, where the stretch stands, and the stretch moves on to 3.
    m_pageLayout->addStretch(1);
    scroll->setWidget(pages);
    layout->addWidget(scroll, 1);

    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        // The text is copied before the field is cleared, and the clearing comes before the
        // signal, so that whatever a slot does, the next scan starts in an empty field.
        const QString code = m_field->text();
        m_field->clear();
        emit codeEntered(code);
    });
}

// Brings the number of frames in line with the number of pages, adding or removing at the end,
// then rewrites them all. Frames are matched to pages by index alone: going from four pages to two
// deletes the last two frames and gives frames 0 and 1 the new content.
void UnitPanel::ShowUnits(const UnitsView& view) {
    m_hint->setText(
        QCoreApplication::translate("UnitPanel", "扫描后回车；空白回车：完成全部记录；%1：取消")
            .arg(QString::fromStdString(view.cancelCode)));
    const size_t count = view.pages.size();
    while (m_pages.size() > count) {
        // Deleting the frame also deletes its labels and takes it out of the layout. It has to
        // come before pop_back, which discards the only pointer kept here.
        delete m_pages.back().frame;
        m_pages.pop_back();
    }
    while (m_pages.size() < count) {
        PageWidgets widgets;
        widgets.frame = new QFrame(m_pageLayout->parentWidget());
        widgets.frame->setObjectName(QStringLiteral("unitPage%1").arg(m_pages.size()));
        // Without this the frame would not paint the Window colour that ShowPage puts into its
        // palette.
        widgets.frame->setAutoFillBackground(true);
        auto* box = new QVBoxLayout(widgets.frame);
        box->setContentsMargins(8, 4, 8, 4);
        box->setSpacing(0);
        widgets.head = new QLabel(widgets.frame);
        widgets.head->setFont(BoldPixels(kHeadPixels));
        widgets.outcome = new QLabel(widgets.frame);
        widgets.outcome->setFont(BoldPixels(kOutcomePixels));
        widgets.detail = new QLabel(widgets.frame);
        widgets.detail->setFont(BoldPixels(kDetailPixels));
        widgets.detail->setWordWrap(true);
        widgets.head->setTextFormat(Qt::PlainText); // the serial is what was scanned
        widgets.detail->setTextFormat(Qt::PlainText);
        for (QLabel* label : {widgets.head, widgets.outcome, widgets.detail})
            box->addWidget(label);
        // Before the stretch that keeps the pages at the top.
        m_pageLayout->insertWidget(static_cast<int>(m_pages.size()), widgets.frame);
        widgets.frame->show(); // a child added to a shown panel stays hidden otherwise
        m_pages.push_back(widgets);
    }
    for (size_t page = 0; page < count; ++page)
        ShowPage(m_pages[page], static_cast<int>(page), view.pages[page]);
}

void UnitPanel::ShowPage(PageWidgets& widgets, int page, const UnitPageView& view) {
    // One sentence each, so that a language may order page, serial and attempt its own way.
    const QString serial = QString::fromStdString(view.serial);
    QString head;
    if (view.state == UnitPageState::NoSerial)
        head = QCoreApplication::translate("UnitPanel", "第 %1 页").arg(page);
    else if (view.attempt > 1)
        head = QCoreApplication::translate("UnitPanel", "第 %1 页  %2（第 %3 次）")
                   .arg(QString::number(page), serial, QString::number(view.attempt));
    else
        head = QCoreApplication::translate("UnitPanel", "第 %1 页  %2")
                   .arg(QString::number(page), serial);
    QString outcome;
    switch (view.state) {
    case UnitPageState::NoSerial:
        outcome = QCoreApplication::translate("UnitPanel", "等待序列号");
        break;
    case UnitPageState::Testing:
        outcome = QCoreApplication::translate("UnitPanel", "测试中");
        break;
    case UnitPageState::Held:
        outcome = OutcomeWord(view.held);
        break;
    }
    widgets.head->setText(head);
    widgets.outcome->setText(outcome);
    const QString detail = UnitDetailText(view);
    widgets.detail->setText(detail);
    // An empty label would still take up a line's height, so it is hidden until there is a detail.
    widgets.detail->setVisible(!detail.isEmpty());
    widgets.colour = OutcomeColour(view.state, view.held);
    // Starting from the frame's present palette keeps its other roles. The labels have no palette
    // of their own and inherit the white text from the frame.
    QPalette palette = widgets.frame->palette();
    palette.setColor(QPalette::Window, widgets.colour);
    palette.setColor(QPalette::WindowText, Qt::white);
    widgets.frame->setPalette(palette);
}

// The refusal flag from AssignmentText picks the colour: red for a refusal, green for anything
// else, including an Enter that found no open record to complete.
void UnitPanel::ShowAssignment(const SerialAssignment& assignment, const QString& code) {
    bool refusal = false;
    const QString text = AssignmentText(assignment, code, refusal);
    m_message->setText(text);
    QPalette palette = m_message->palette();
    palette.setColor(QPalette::WindowText,
                     refusal ? QColor(0xc6, 0x28, 0x28) : QColor(0x1a, 0x7f, 0x37));
    m_message->setPalette(palette);
}

QString UnitPanel::Message() const {
    return m_message->text();
}

QString UnitPanel::PageText(int page) const {
    if (page < 0 || page >= PageCount())
        return {};
    const PageWidgets& widgets = m_pages[static_cast<size_t>(page)];
    QString text = widgets.head->text() + QLatin1Char('\n') + widgets.outcome->text();
    // Tests the text and not the label's visibility, because a label in a panel that is not on
    // screen counts as not visible even when it has a detail.
    if (!widgets.detail->text().isEmpty())
        text += QLatin1Char('\n') + widgets.detail->text();
    return text;
}

QColor UnitPanel::PageColour(int page) const {
    // A page out of range gives an invalid QColor, which a caller can tell by isValid().
    return page < 0 || page >= PageCount() ? QColor() : m_pages[static_cast<size_t>(page)].colour;
}

} // namespace kp
