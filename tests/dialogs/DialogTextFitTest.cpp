/*
 * Shows the program's dialogs one by one and fails where a text is cut, once with the Chinese
 * source texts and once in English. The fixture supplies the data the dialogs need.
 * CheckEveryDialog installs the translator, builds and shows a dialog, lets TranslateTexts replace
 * what tr() did not reach, measures with CutTexts and saves a picture. The order matters, because
 * texts asked through tr() are settled while a dialog is being built. Further tests try the two
 * translators and CutTexts on small inputs with known results, as the dialog tests rest on them.
 */
#include "common/Catalogue.h"
#include "dialogs/CAboutDlg.h"
#include "dialogs/CAboutDlgQuadrel5.h"
#include "dialogs/CBaseLineDlg.h"
#include "dialogs/DialogUnits.h"

#include "DialogTestSupport.h"
#include "TextFit.h"
#include "common/CriticalSection.h"
#include "grid/GridModel.h"
#include "pages/TestPage.h"
#include "station/ProgramInfo.h"
#include "support/AboutTestSupport.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

using namespace kp;
using namespace kp::fittest;

namespace {

// Puts a line break and two spaces before every entry, so an empty list gives an empty string and
// a failure message starts its list on a new line.
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += "\n  " + line;
    return text;
}

// One Han character is enough for true. Latin letters and digits do not count, so a text such as
// "OK" passes as translated.
bool HasHan(const QString& text) {
    for (const QChar c : text)
        if (c.script() == QChar::Script_Han)
            return true;
    return false;
}

// The font the dialogs set on themselves, which the stand-in measures its texts in.
QFont DialogFont() {
    // The widget exists just to receive the font, which is returned by value and so outlives it.
    // Making a QWidget needs the application object, so callers must have run EnsureApplication.
    QWidget scratch;
    DialogUnits units;
    units.Apply(scratch);
    return scratch.font();
}

// Has the plain function form that SetCatalogue takes. Qt returns the source itself when no
// installed translator knows it, so an unknown text stays Chinese here instead of turning empty.
std::string QtLookup(const char* context, const char* source) {
    return QCoreApplication::translate(context, source).toStdString();
}

// The English catalogue where it is built already, else the stand-in of English lengths.
std::unique_ptr<FitTranslator> EnglishTranslator() {
    // LoadSource returns false for a missing or malformed file, and the test then runs with
    // lengthened texts instead of failing. The caller prints Kind() to show which of the two was
    // used.
    auto catalogue = std::make_unique<CatalogueTranslator>();
    if (catalogue->LoadSource(QStringLiteral(KP_CATALOGUE_TS)))
        return catalogue;
    return std::make_unique<LengthTranslator>(DialogFont(), 1.7);
}

// The result of mkpath is not looked at: without the folder, saving the picture fails, and the
// caller expects that to succeed.
QString ScreenshotPath(const std::string& name) {
    const QString folder = QStringLiteral(KP_SCREENSHOT_DIR "/screenshots");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + QString::fromStdString(name) + QStringLiteral(".png");
}

// GoogleTest makes a new fixture for every test, so the two languages start from fresh data. The
// members are built in the order they are declared, and target is initialised from pages, grid and
// lock, so it has to stay below them.
class DialogTextFitTest : public ::testing::Test {
protected:
    // Runs before the first fixture is constructed, so the application object exists before any
    // member or dialog is made.
    static void SetUpTestSuite() { dialogtest::EnsureApplication(); }
    void SetUp() override {
        pages.SetDefaults();
        grid.SetColumnCount(1);
        grid.SetRowCount(1);
        // A failed ASSERT in SetUp keeps the test body from running, so no dialog is built from a
        // board that did not open.
        ASSERT_TRUE(boards.singleOpen);
        ASSERT_TRUE(boards.quadOpen);
        boards.singleFirmware->SetInfo(DemoSingleBoardConfig(1).info);
        boards.quadFirmware->SetInfo(DemoQuadBoardConfig(1).info);
    }

    // Holds a function instead of a finished dialog, so that construction waits until
    // CheckEveryDialog has installed its translator. Dialogs made beforehand would have asked tr()
    // too early and kept their Chinese texts.
    struct Case {
        const char* name;
        std::function<std::unique_ptr<QDialog>()> build;
    };
    // Every dialog of the program, filled as the demo boards fill them.
    std::vector<Case> Dialogs() {
        // The names become part of the screenshot file names and must differ, or one picture would
        // overwrite another. The lambdas use the fixture's members through this, so the list must
        // not outlive the fixture.
        return {
            {"baseline",
             [this] { return std::make_unique<CBaseLineDlg>(target, 0, prompts, "/nonexistent"); }},
            {"about_single",
             [this] {
                 auto box = std::make_unique<CAboutDlg>();
                 box->SetBoardInfo(ReadSingleAboutInfo(boards.singleBoard, "ODM"));
                 return box;
             }},
            {"about_quadrel5",
             [this] {
                 auto box = std::make_unique<CAboutDlgQuadrel5>(BuildVersionHistory());
                 box->SetBoardInfo(ReadQuadAboutInfo(boards.quadBoard));
                 return box;
             }},
            // The longest of the dialogs' messages, in the message box they are shown in.
            {"message",
             [] {
                 // This text is a literal that does not pass through tr(), so it changes language
                 // in TranslateTexts.
                 return std::make_unique<QMessageBox>(
                     QMessageBox::Information, QStringLiteral("KelvanePlus"),
                     QStringLiteral("读数列表已满（最多 255 条），本次读数未保存。"),
                     QMessageBox::Ok | QMessageBox::Cancel);
             }},
        };
    }

    // Shows each dialog, in the translator's language when there is one, and checks that
    // no text is cut; a screenshot of each goes into the build folder.
    void CheckEveryDialog(FitTranslator* translator, const std::string& language) {
        // A null translator means the source language: nothing is installed, translated or
        // removed.
        if (translator != nullptr) {
            QCoreApplication::installTranslator(translator);
            // The floors without Qt ask the catalogue as the window program has them do.
            SetCatalogue(&QtLookup);
        }
        for (const Case& c : Dialogs()) {
            SCOPED_TRACE(c.name);
            std::unique_ptr<QDialog> dialog = c.build();
            dialog->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
            if (translator != nullptr) {
                const std::vector<Translated> texts = TranslateTexts(*dialog, *translator);
                // Without this, a dialog in which no text control was found would pass with
                // nothing compared.
                ASSERT_FALSE(texts.empty());
                for (const Translated& t : texts) {
                    // LengthTranslator knows an answer for every text that is not empty, so each
                    // shown text must be one it gave. A catalogue may lack a text or leave it
                    // unfinished, so there the sign of a missed translation is Chinese left on the
                    // screen.
                    if (dynamic_cast<LengthTranslator*>(translator) != nullptr)
                        EXPECT_TRUE(translator->IsTranslation(t.shown))
                            << t.shown.toStdString() << " kept its source length";
                    else
                        EXPECT_FALSE(HasHan(t.shown)) << t.shown.toStdString();
                }
            }
            // New texts can leave layout requests waiting in the event queue. Delivering them
            // first lets CutTexts measure the final geometry.
            QCoreApplication::sendPostedEvents();
            const std::vector<std::string> cut = CutTexts(*dialog, kScreenClient);
            EXPECT_TRUE(cut.empty()) << Joined(cut);
            // The expectation above does not end the test, so a dialog with cut texts still gets
            // its picture, which helps to find the cause.
            const QImage shot = dialog->grab().toImage();
            ASSERT_FALSE(shot.isNull());
            // The brackets make "_" + language a std::string first; c.name + "_" would add two
            // pointers and not compile. For "baseline" and "en" the file is baseline_en.png.
            EXPECT_TRUE(shot.save(ScreenshotPath(c.name + ("_" + language))));
        }
        // The translator belongs to the caller and ends with its test, and later tests expect the
        // source texts, so both hooks are taken out again.
        if (translator != nullptr) {
            SetCatalogue(nullptr);
            QCoreApplication::removeTranslator(translator);
        }
    }

    TestPageTable pages;
    GridModel grid;
    CriticalSection lock;
    SettingsTarget target{pages, grid, lock};
    dialogtest::SilentPrompts prompts;
    abouttest::AboutBoards boards;
};

TEST_F(DialogTextFitTest, ChineseTextsFitTheirControls) {
    CheckEveryDialog(nullptr, "zh");
}

TEST_F(DialogTextFitTest, EnglishTextsFitTheirControls) {
    // Declared here so that it lives until CheckEveryDialog has removed it from the application.
    const std::unique_ptr<FitTranslator> english = EnglishTranslator();
    std::cout << "English texts: " << english->Kind() << std::endl;
    RecordProperty("english", english->Kind());
    CheckEveryDialog(english.get(), "en");
}

// The stand-in gives the English length, keeps the text it stands for, and reaches texts
// that the code asks through tr() as well.
TEST(LengthTranslatorTest, StretchesEveryTextToEnglishLength) {
    dialogtest::EnsureApplication();
    const QFont font = DialogFont();
    const QFontMetrics fm(font);
    LengthTranslator translator(font, 1.7);
    // The sample mixes short, long, Latin and mixed texts; "OK" shows that a text that is Latin
    // already is lengthened too.
    for (const char* source : {"设置", "按照差异百分比设置上下限", "OK", "关于 KelvanePlus"}) {
        const QString text = QString::fromUtf8(source);
        const std::optional<QString> longer = translator.Lookup(text, {});
        ASSERT_TRUE(longer);
        EXPECT_TRUE(longer->startsWith(text)) << source;
        EXPECT_GE(fm.horizontalAdvance(*longer), 1.7 * fm.horizontalAdvance(text)) << source;
        EXPECT_TRUE(translator.IsTranslation(*longer));
        EXPECT_FALSE(translator.IsTranslation(text));
    }
    QCoreApplication::installTranslator(&translator);
    // Goes through the installed translator's translate(), the path tr() takes, and must end in
    // the same Lookup as the direct calls above.
    const QString viaTr = QCoreApplication::translate("kp::CBaseLineDlg", "设定");
    QCoreApplication::removeTranslator(&translator);
    EXPECT_TRUE(translator.IsTranslation(viaTr)) << viaTr.toStdString();
}

TEST(CatalogueTranslatorTest, ReadsFinishedMessagesOfTheLinguistSource) {
    // The process id in the name keeps test programs running at the same time from writing to one
    // file.
    const QString path = QDir::temp().filePath(
        QStringLiteral("kp_fit_catalogue_%1.ts").arg(QCoreApplication::applicationPid()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"(<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context><name>kp::CBaseLineDlg</name>
 <message><source>设定</source><translation>Set</translation></message>
 <message><source>设置</source><translation type="unfinished"></translation></message>
</context>
<context><name>AboutInfo</name>
 <message><source>设定</source><translation>Apply</translation></message>
 <message numerus="yes"><source>%n 条</source><translation>
   <numerusform>%n entry</numerusform><numerusform>%n entries</numerusform></translation></message>
</context>
</TS>
)");
    // Closing writes out what is buffered, so that LoadSource, which opens the path itself, reads
    // the whole document.
    file.close();
    CatalogueTranslator catalogue;
    ASSERT_TRUE(catalogue.LoadSource(path));
    QFile::remove(path);
    EXPECT_EQ(catalogue.Lookup(QStringLiteral("设定"), QStringLiteral("kp::CBaseLineDlg")), "Set");
    EXPECT_EQ(catalogue.Lookup(QStringLiteral("设定"), QStringLiteral("AboutInfo")), "Apply");
    // An unknown context falls back to the source alone. Two contexts hold this source, so the
    // test asks for some translation and not for a particular one.
    EXPECT_TRUE(catalogue.Lookup(QStringLiteral("设定"), QStringLiteral("Elsewhere")));
    EXPECT_FALSE(catalogue.Lookup(QStringLiteral("设置"), {})) << "unfinished";
    EXPECT_EQ(catalogue.Lookup(QStringLiteral("%n 条"), {}), "%n entry");
    EXPECT_TRUE(catalogue.IsTranslation(QStringLiteral("Set")));
    EXPECT_FALSE(catalogue.IsTranslation(QStringLiteral("设定")));
    CatalogueTranslator missing;
    EXPECT_FALSE(missing.LoadSource(QStringLiteral("/nonexistent/kelvaneplus_en.ts")));
}

// The check itself finds each way a text gets cut, and passes what fits.
TEST(CutTextsTest, FindsEveryCutTextAndPassesWhatFits) {
    dialogtest::EnsureApplication();
    QDialog dialog;
    DialogUnits units;
    units.Apply(dialog);
    dialog.setWindowTitle(QStringLiteral("A title far too long for a dialog of this width"));
    dialog.setFixedSize(300, 200);
    const QString longText = QStringLiteral("按照差异百分比设置上下限");
    // Sets the object name, which CutTexts puts into its findings and the expectations below
    // search for. The dialog has no layout, so the rectangles given here stay as they are.
    auto place = [&](QWidget* w, const char* name, QRect at) {
        w->setObjectName(QString::fromLatin1(name));
        w->setGeometry(at);
        return w;
    };
    place(new QLabel(longText, &dialog), "narrow-label", QRect(0, 0, 40, 20));
    place(new QPushButton(QStringLiteral("Averange"), &dialog), "narrow-button",
          QRect(0, 20, 30, 30));
    place(new QCheckBox(longText, &dialog), "narrow-check", QRect(0, 50, 60, 20));
    place(new QGroupBox(longText, &dialog), "narrow-group", QRect(0, 70, 40, 40));
    auto* wrapped = new QLabel(longText, &dialog);
    wrapped->setWordWrap(true);
    place(wrapped, "low-wrapped", QRect(0, 110, 40, 16));
    // Ends at x = 280 + 60 = 340 in a dialog 300 wide, while its bottom, 180 + 20 = 200, still
    // fits.
    place(new QLabel(QStringLiteral("设置"), &dialog), "outside", QRect(280, 180, 60, 20));
    auto* fits = new QPushButton(QStringLiteral("设定"), &dialog);
    // Sizes come from the control's own hint, here and in fits-wrapped, so the cases hold whatever
    // font the machine has.
    place(fits, "fits", QRect(QPoint(100, 0), fits->sizeHint()));
    auto* fitsWrapped = new QLabel(longText, &dialog);
    fitsWrapped->setWordWrap(true);
    place(fitsWrapped, "fits-wrapped", QRect(100, 50, 60, fitsWrapped->heightForWidth(60)));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    // The screen is 250 wide against the dialog's 300, which brings the finding about the screen.
    const std::vector<std::string> cut = CutTexts(dialog, QSize(250, 250));
    const std::string all = Joined(cut);
    for (const char* expected :
         {"larger than the screen", "the title", "narrow-label", "narrow-button", "narrow-check",
          "narrow-group", "low-wrapped", "outside"})
        EXPECT_NE(all.find(expected), std::string::npos) << expected << " not found in" << all;
    // The leading space is the one between class name and object name, so this catches both "fits"
    // and "fits-wrapped".
    EXPECT_EQ(all.find(" fits"), std::string::npos) << all;
    // Eight is the dialog's size, its title and six controls, so a control reported twice fails as
    // well.
    EXPECT_EQ(cut.size(), 8u) << all;
}

} // namespace
