#include "app/Translators.h"

#include "common/Catalogue.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace kp {

namespace {

std::string QtLookup(const char* context, const char* source) {
    return QCoreApplication::translate(context, source).toStdString();
}

// Qt picks the English form for n and fills its %n.
std::string QtPluralLookup(const char* context, const char* source, int n) {
    return QCoreApplication::translate(context, source, nullptr, n).toStdString();
}

// Qt's own translations: where this Qt keeps them (Debian's qt6-translations-l10n), else
// beside the program, where the Windows installer puts them (the folder the library names there
// is the one of the build machine).
QStringList QtTranslationFolders() {
    const QString program = QCoreApplication::applicationDirPath();
    return {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
            program + QStringLiteral("/translations"), program};
}

} // namespace

Translators::Translators(Language language) {
    if (language == Language::Chinese) {
        for (const QString& folder : QtTranslationFolders()) {
            if (m_qt.load(QStringLiteral("qtbase_zh_CN"), folder)) {
                m_qtFile = m_qt.filePath();
                QCoreApplication::installTranslator(&m_qt);
                break;
            }
        }
        if (m_qtFile.isEmpty())
            m_warning = "Qt's own Chinese texts (qtbase_zh_CN.qm) are not installed; its buttons "
                        "and file choosers show English";
        return;
    }
    if (m_program.load(QString::fromLatin1(kEnglishCatalogue)))
        QCoreApplication::installTranslator(&m_program);
    else
        m_warning = "the program's English catalogue cannot be loaded; its texts show in Chinese";
    SetCatalogue(&QtLookup);
    SetPluralCatalogue(&QtPluralLookup);
}

Translators::~Translators() {
    SetCatalogue(nullptr);
    SetPluralCatalogue(nullptr);
    QCoreApplication::removeTranslator(&m_program);
    QCoreApplication::removeTranslator(&m_qt);
}

} // namespace kp
