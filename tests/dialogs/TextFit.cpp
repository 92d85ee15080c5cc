/*
 * Supplies the other language for the dialog tests and measures whether texts fit. Both
 * translators answer through Lookup, which Qt reaches by translate() for tr() texts and
 * TranslateTexts calls directly for the rest. ShownText decides for TranslateTexts and CutTexts
 * alike which widgets carry text. IsTranslation tells a text already given from a source, so that
 * nothing is translated twice. CutTexts changes nothing: it compares font and style measures with
 * the geometry it finds, so texts and layout must be final before it is called.
 */
#include "TextFit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QWidget>
#include <QXmlStreamReader>

namespace kp::fittest {

namespace {

// Gives, for example, QLabel narrow-label "OK": needs 60 pixels, has 40. An unnamed widget adds no
// gap, since the space belongs to the name. All four values go into one arg() call, so a "%1"
// inside a shown text is not taken for a placeholder.
std::string Describe(const QWidget& w, const QString& text, const QString& problem) {
    const QString name = w.objectName().isEmpty() ? QString() : " " + w.objectName();
    return QStringLiteral("%1%2 \"%3\": %4")
        .arg(QString::fromLatin1(w.metaObject()->className()), name, text, problem)
        .toStdString();
}

// A button's text as drawn: the mnemonic's ampersand takes no room, a doubled one is one.
QString Drawn(QString text) {
    // The doubled ampersand is parked as \x01 while the single ones are removed, or both would
    // vanish. "A && &B" becomes "A & B".
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

void SetShownText(QWidget& w, const QString& text) {
    // Takes the same kinds of widget as ShownText, so a text read there can be written back here.
    // Check boxes and radio buttons are abstract buttons too; other widgets are left alone.
    if (auto* button = qobject_cast<QAbstractButton*>(&w))
        button->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(&w))
        label->setText(text);
    else if (auto* group = qobject_cast<QGroupBox*>(&w))
        group->setTitle(text);
}

// The width a text control needs for its text, by the style's own measures.
int NeededWidth(const QWidget& w, const QString& text) {
    const QFontMetrics fm(w.font());
    const int advance = fm.horizontalAdvance(Drawn(text));
    const QStyle* style = w.style();
    if (qobject_cast<const QPushButton*>(&w) != nullptr) {
        QStyleOptionButton option;
        option.initFrom(&w);
        option.text = text;
        // The style adds its frame and padding to the bare text size, so the result follows the
        // style in use instead of a fixed allowance.
        return style
            ->sizeFromContents(QStyle::CT_PushButton, &option, QSize(advance, fm.height()), &w)
            .width();
    }
    // The box and the gap after it take room beside the text: with an indicator of 13, a spacing
    // of 6 and a text of 80, the control needs 99 pixels.
    if (qobject_cast<const QCheckBox*>(&w) != nullptr)
        return style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, &w) +
               style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, &w) + advance;
    if (qobject_cast<const QRadioButton*>(&w) != nullptr)
        return style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, &w) +
               style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, &w) + advance;
    return advance;
}

} // namespace

QString FitTranslator::translate(const char* context, const char* sourceText, const char*,
                                 int) const {
    // A null string tells Qt that this translator has no answer, and Qt then goes on to other
    // translators and at last to the source text. The plural count is ignored, so plural texts
    // come in one form.
    if (sourceText == nullptr)
        return {};
    return Lookup(QString::fromUtf8(sourceText), QString::fromUtf8(context)).value_or(QString());
}

// The font should be the one the dialogs use, as the widths are measured in it and not in the font
// of the control that later shows the text.
LengthTranslator::LengthTranslator(const QFont& font, double factor)
    : m_font(font), m_factor(factor) {}

std::optional<QString> LengthTranslator::Lookup(const QString& source, const QString&) const {
    if (source.isEmpty())
        return std::nullopt;
    const QFontMetrics fm(m_font);
    // A source 100 pixels wide with a factor of 1.7 must reach 170. With a factor of 1 or less the
    // loop below adds nothing and the source comes back as it is.
    const double wanted = m_factor * fm.horizontalAdvance(source);
    QString text = source;
    // Words of five letters, as English breaks, so a wrapping label can wrap them.
    static const QString kLetters = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
    // Adds " a", "b", "c", "d", "e", then " f" and so on, starting again after z. The text is
    // measured again after every letter, so it stops at the first one that reaches the wanted
    // width.
    for (int i = 0; fm.horizontalAdvance(text) < wanted; ++i)
        text += (i % 5 == 0 ? QStringLiteral(" ") : QString()) + kLetters[i % kLetters.size()];
    // Remembered for IsTranslation. Lookup is const, which is why the set is mutable.
    m_given.insert(text);
    return text;
}

bool LengthTranslator::IsTranslation(const QString& text) const {
    return m_given.contains(text);
}

bool CatalogueTranslator::LoadSource(const QString& tsPath) {
    QFile file(tsPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QXmlStreamReader xml(&file);
    QString context;
    QString source;
    QString translation;
    bool finished = false;
    // Walks the file once, keeping the current context and message in local variables. The context
    // stays in force until the next name element, while the other values start afresh with every
    // message.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto name = xml.name();
            if (name == QLatin1String("name")) {
                context = xml.readElementText();
            } else if (name == QLatin1String("message")) {
                // Cleared so that a message without a source or translation cannot take over that
                // of the message before it.
                source.clear();
                translation.clear();
                finished = false;
            } else if (name == QLatin1String("source")) {
                source = xml.readElementText();
            } else if (name == QLatin1String("translation")) {
                const auto type = xml.attributes().value(QLatin1String("type"));
                // Any type attribute, such as "unfinished", rules the message out; finished
                // messages carry none.
                finished = type.isEmpty();
                // Plain text, or plural forms of which the first stands for all.
                auto token = xml.readNext();
                // Skips the line break and indentation that may stand before the first plural
                // form, which would otherwise be taken for the translation. Later plural forms
                // match no branch of the outer loop and are passed over.
                while (token == QXmlStreamReader::Characters && xml.isWhitespace())
                    token = xml.readNext();
                if (token == QXmlStreamReader::Characters)
                    translation = xml.text().toString();
                else if (token == QXmlStreamReader::StartElement &&
                         xml.name() == QLatin1String("numerusform"))
                    translation = xml.readElementText();
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("message")) {
            // Stored at the closing tag, when both parts have been read. A finished message with
            // an empty text is dropped, as it would blank the control.
            if (finished && !source.isEmpty() && !translation.isEmpty()) {
                m_byContext.insert(context + QLatin1Char('\n') + source, translation);
                // A later context replaces an earlier one here. With "Set" read first and "Apply"
                // second for one source, a lookup from an unknown context gives "Apply".
                m_bySource.insert(source, translation);
                m_translations.insert(translation);
            }
        }
    }
    // Malformed XML gives false even if some messages were stored before the error.
    return !xml.hasError() && !m_bySource.isEmpty();
}

std::optional<QString> CatalogueTranslator::Lookup(const QString& source,
                                                   const QString& context) const {
    // The exact context comes first, because one source may be translated differently in two
    // dialogs. The second search serves texts whose context is not the dialog's class.
    const auto inContext = m_byContext.constFind(context + QLatin1Char('\n') + source);
    if (inContext != m_byContext.constEnd())
        return *inContext;
    const auto anywhere = m_bySource.constFind(source);
    if (anywhere != m_bySource.constEnd())
        return *anywhere;
    return std::nullopt;
}

std::optional<QString> ShownText(const QWidget& w) {
    if (const auto* button = qobject_cast<const QAbstractButton*>(&w))
        return button->text();
    // A label with a picture has no text to translate or measure, so it counts as having none.
    if (const auto* label = qobject_cast<const QLabel*>(&w))
        return label->pixmap().isNull() ? std::optional(label->text()) : std::nullopt;
    if (const auto* group = qobject_cast<const QGroupBox*>(&w))
        return group->title();
    return std::nullopt;
}

std::vector<Translated> TranslateTexts(QWidget& dialog, const FitTranslator& translator) {
    // tr() uses the class name with its namespace as context, for example kp::CBaseLineDlg, so
    // these lookups match the catalogue's entries for the dialog.
    const QString context = QString::fromLatin1(dialog.metaObject()->className());
    std::vector<Translated> result;
    for (QWidget* w : dialog.findChildren<QWidget*>()) {
        const std::optional<QString> text = ShownText(*w);
        if (!text || text->isEmpty())
            continue;
        // Must come before Lookup: LengthTranslator would take its own lengthened text for a
        // source and stretch it again. The source is no longer known here, so it is returned
        // empty.
        if (translator.IsTranslation(*text)) {
            result.push_back({w, QString(), *text});
            continue;
        }
        const std::optional<QString> other = translator.Lookup(*text, context);
        if (other)
            SetShownText(*w, *other);
        // A text the translator does not know is still returned, with source and shown equal, so
        // the caller can notice it.
        result.push_back({w, *text, other.value_or(*text)});
    }
    const QString title = dialog.windowTitle();
    // The title belongs to no child control and is handled apart; it is not in the returned list.
    if (!translator.IsTranslation(title))
        if (const std::optional<QString> other = translator.Lookup(title, context))
            dialog.setWindowTitle(*other);
    // Recomputes the layout now instead of at the next event. A dialog without a layout keeps the
    // geometry it has.
    if (dialog.layout() != nullptr)
        dialog.layout()->activate();
    return result;
}

std::vector<std::string> CutTexts(QWidget& dialog, QSize screen) {
    std::vector<std::string> cut;
    // Exactly the screen's size still fits.
    if (dialog.width() > screen.width() || dialog.height() > screen.height())
        cut.push_back(QStringLiteral("the dialog, %1 x %2, is larger than the screen's %3 x %4")
                          .arg(dialog.width())
                          .arg(dialog.height())
                          .arg(screen.width())
                          .arg(screen.height())
                          .toStdString());
    // The title bar holds the icon and the close box beside the title: some three lines'
    // height each, as title bars are drawn.
    const QFontMetrics titleMetrics(dialog.font());
    const int titleRoom = dialog.width() - 6 * titleMetrics.height();
    if (titleMetrics.horizontalAdvance(dialog.windowTitle()) > titleRoom)
        cut.push_back(Describe(dialog, dialog.windowTitle(),
                               QStringLiteral("the title is wider than its bar")));

    for (QWidget* w : dialog.findChildren<QWidget*>()) {
        const std::optional<QString> text = ShownText(*w);
        // isVisibleTo asks whether the control would show with the dialog, so hidden controls are
        // skipped even when the dialog itself is not on the screen.
        if (!text || text->isEmpty() || !w->isVisibleTo(&dialog))
            continue;
        // A control may sit inside a group box or another container, where its own position is
        // relative to that parent, so it is mapped to the dialog first.
        const QRect inDialog(w->mapTo(&dialog, QPoint(0, 0)), w->size());
        // Does not end the checks for this control, which can be reported again below for its
        // width or height.
        if (!dialog.rect().contains(inDialog))
            cut.push_back(Describe(*w, *text, QStringLiteral("reaches outside the dialog")));
        const QFontMetrics fm(w->font());
        if (const auto* label = qobject_cast<const QLabel*>(w)) {
            // A label's text keeps clear of its margin and its indent.
            const QRect room =
                label->contentsRect().adjusted(label->margin() + std::max(0, label->indent()),
                                               label->margin(), -label->margin(), -label->margin());
            if (label->wordWrap()) {
                // Takes the label's full width, as heightForWidth allows for the margins itself.
                const int high = label->heightForWidth(label->width());
                if (high > label->height())
                    cut.push_back(Describe(
                        *w, *text,
                        QStringLiteral("wraps to %1 pixels in %2").arg(high).arg(label->height())));
                // A wrapped text may well be wider than its label on one line, so the width check
                // below does not apply to it.
                continue;
            }
            // A label 40 wide with a margin of 2 and an indent of 4 has 40 - 6 - 2 = 32 pixels for
            // its text.
            if (fm.horizontalAdvance(*text) > room.width())
                cut.push_back(Describe(*w, *text,
                                       QStringLiteral("needs %1 pixels, has %2")
                                           .arg(fm.horizontalAdvance(*text))
                                           .arg(room.width())));
            if (fm.height() > room.height())
                cut.push_back(Describe(*w, *text, QStringLiteral("is lower than a line")));
            continue;
        }
        if (const auto* group = qobject_cast<const QGroupBox*>(w)) {
            QStyleOptionGroupBox option;
            option.initFrom(group);
            option.text = group->title();
            option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
            option.textAlignment = group->alignment();
            const QRect title = group->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                               QStyle::SC_GroupBoxLabel, group);
            // The style says where the title starts, and the measured text says how far it runs:
            // starting at 8 with 120 pixels of text, it ends at 128 and is cut in a box 40 wide.
            if (title.left() + fm.horizontalAdvance(*text) > group->width())
                cut.push_back(
                    Describe(*w, *text, QStringLiteral("the title is wider than its box")));
            continue;
        }
        // Labels and group boxes have left the loop by now, so what remains is some kind of
        // button.
        const int needed = NeededWidth(*w, *text);
        if (needed > w->width())
            cut.push_back(Describe(
                *w, *text, QStringLiteral("needs %1 pixels, has %2").arg(needed).arg(w->width())));
        if (fm.height() > w->height())
            cut.push_back(Describe(*w, *text, QStringLiteral("is lower than a line")));
    }
    return cut;
}

} // namespace kp::fittest
