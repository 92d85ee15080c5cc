#pragma once

#include <QFont>
#include <QHash>
#include <QSet>
#include <QSize>
#include <QString>
#include <QTranslator>

#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace kp::fittest {

// The client area a dialog may take on a 1366 x 768 screen at 125 %: 1092 x 614 logical
// pixels, less a window frame of 8 on each side and a title bar of 31, and a taskbar of 40.
constexpr QSize kScreenClient(1092 - 2 * 8, 614 - 31 - 8 - 40);

// A translator the test installs before it builds a dialog, so that every text the code asks
// through tr() comes in the other language; TranslateTexts gives it the texts not asked so.
class FitTranslator : public QTranslator {
public:
    // The text for source, nothing for a text the translator does not know.
    virtual std::optional<QString> Lookup(const QString& source, const QString& context) const = 0;
    // Whether text is one this translator gives (shown, it is no longer a source).
    virtual bool IsTranslation(const QString& text) const = 0;
    virtual const char* Kind() const = 0;

    QString translate(const char* context, const char* sourceText,
                      const char* disambiguation = nullptr, int n = -1) const override;
    bool isEmpty() const override { return false; }
};

// Gives every text the length of its English: the text itself, then Latin words until it
// is at least `factor` times as wide in `font`. English runs 1.3 to 1.7 times as wide as the
// Chinese, so a layout that holds these holds the translation.
class LengthTranslator : public FitTranslator {
public:
    LengthTranslator(const QFont& font, double factor);

    std::optional<QString> Lookup(const QString& source, const QString& context) const override;
    bool IsTranslation(const QString& text) const override;
    const char* Kind() const override { return "stand-in, every text 1.7 times as wide"; }

private:
    QFont m_font;
    double m_factor;
    mutable QSet<QString> m_given;
};

// The English catalogue read from its Qt Linguist source (.ts), so that texts are found by
// their source whether or not the code asks through tr() yet. Unfinished messages are left out.
class CatalogueTranslator : public FitTranslator {
public:
    // False when the file is missing, unreadable or holds no finished translation.
    bool LoadSource(const QString& tsPath);

    std::optional<QString> Lookup(const QString& source, const QString& context) const override;
    bool IsTranslation(const QString& text) const override { return m_translations.contains(text); }
    const char* Kind() const override { return "the English catalogue"; }

private:
    QHash<QString, QString> m_byContext; // "context\nsource" -> translation
    QHash<QString, QString> m_bySource;  // source -> translation, of any context
    QSet<QString> m_translations;
};

// The text of a label, button, check box, radio button or group box; nothing for others.
std::optional<QString> ShownText(const QWidget& w);

// Gives every text control of dialog (and its title) the translator's text where it still
// shows its source, and lays the dialog out again. What the code asked through tr() came
// translated already and stays. Returns each text control with its source and what it shows.
struct Translated {
    const QWidget* control;
    QString source;
    QString shown;
};
std::vector<Translated> TranslateTexts(QWidget& dialog, const FitTranslator& translator);

// Every text control of dialog whose text its control cuts: wider than the control (a wrapped
// label: higher than it), or the control reaching outside the dialog; the title wider than
// the dialog's title bar; the dialog larger than screen. Empty when everything fits.
std::vector<std::string> CutTexts(QWidget& dialog, QSize screen);

} // namespace kp::fittest
