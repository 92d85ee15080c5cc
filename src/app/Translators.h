#pragma once

#include "station/UserSettings.h"

#include <QTranslator>

#include <string>

namespace kp {

// The window's texts in the chosen language, for as long as it lives (one, after the
// QApplication, before the first widget). Chinese: the program's own texts are the source
// texts, and Qt's own (message box buttons, file choosers) come from Qt's qtbase_zh_CN. English:
// the program's catalogue built into it, Qt's own English. Either way the catalogue's lookup of
// the floors without Qt (kp::Translate) answers through QCoreApplication::translate.
class Translators {
public:
    explicit Translators(Language language);
    ~Translators();
    Translators(const Translators&) = delete;
    Translators& operator=(const Translators&) = delete;

    // Non-empty: a translation that could not be had, one line for standard error and the log
    // (the window then shows that part's texts in its source language).
    const std::string& Warning() const { return m_warning; }
    // Where Qt's own Chinese texts came from, empty when none were loaded.
    const QString& QtTranslationFile() const { return m_qtFile; }

private:
    QTranslator m_qt;
    QTranslator m_program;
    QString m_qtFile;
    std::string m_warning;
};

// The resource the program's English catalogue is built into.
inline constexpr const char* kEnglishCatalogue = ":/i18n/kelvaneplus_en.qm";

} // namespace kp
