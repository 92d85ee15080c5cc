/*
 * Opens the About boxes on test boards and checks what the operator sees and which commands reach
 * each board. OnAbout does not return until its modal boxes have ended, so a BoxOperator is
 * started first and works from a timer inside their event loop: it records a Seen for each box,
 * then ends it as the next Action says. The tests compare those records with the firmware's stored
 * information and the command codes in the boards' logs. Tests of a box by itself build it
 * directly and need no operator.
 */
#include "dialogs/CAboutDlg.h"
#include "dialogs/CAboutDlgQuadrel5.h"

#include "DialogTestSupport.h"
#include "station/ProgramInfo.h"
#include "station/Version.h"
#include "support/AboutTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <vector>

using namespace kp;
using namespace kp::abouttest;

namespace {

using dialogtest::EnsureApplication;

// Escape and CloseBox are kept apart because they reach the dialog by different routes, a key
// press and close(). Neither may write the offline flag back.
enum class Ending { Ok, Escape, CloseBox };

// What the operator does in one box: maybe click check box 1034, then end the box.
struct Action {
    // A click flips the state the box came up with, so the same action unticks a stored 1 and
    // ticks a stored 0.
    bool toggleOffline = false;
    Ending ending = Ending::Ok;
};

// What the operator saw in one box, taken before acting.
struct Seen {
    // Tells the four-station box from the single-station one by its class.
    bool quad = false;
    std::map<int, QString> texts; // edits by id
    int picture = 0;
    QImage pictureImage;
    // False as well when the box has no check box 1034.
    bool offlineEnabled = false;
    bool offlineTicked = false;
};

// Sits in front of the screen while the About command runs: each About box that comes up
// modal is looked at and ended as the script says. A box beyond the script is rejected and
// counted.
class BoxOperator {
public:
    // The operator must exist before the modal box opens, since the caller is blocked from then
    // on. The lambda holds this, and the connection ends with m_timer, a member, so it cannot
    // outlive the object.
    explicit BoxOperator(std::deque<Action> script) : m_script(std::move(script)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start(5);
    }

    std::vector<Seen> seen;
    // Run expects this to be 0, which catches a box too many; a box too few shows in the size of
    // seen.
    int unscripted = 0;

private:
    void Poll() {
        // The cast gives null both when no modal widget is up and when the active one is no About
        // box, and Poll then waits for the next tick.
        auto* box = dynamic_cast<CAboutBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible() || box->property("kpSeen").toBool())
            return;
        // Set before acting, so a later tick that finds the same box still up neither records it
        // twice nor uses up the next box's action.
        box->setProperty("kpSeen", true);
        // Recorded before any click, so Seen holds the state the box opened with, not the one the
        // action left.
        seen.push_back(Look(*box));
        if (m_script.empty()) {
            ++unscripted;
            // The box has to be ended even without a script; left open, it would keep OnAbout from
            // returning and the test would hang.
            box->reject();
            return;
        }
        const Action action = m_script.front();
        m_script.pop_front();
        if (action.toggleOffline)
            QTest::mouseClick(box->findChild<QCheckBox*>(QStringLiteral("1034")), Qt::LeftButton);
        switch (action.ending) {
        case Ending::Ok:
            QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("1")), Qt::LeftButton);
            break;
        case Ending::Escape:
            // The key goes to the widget with the focus, as a real key press would, and reaches
            // the dialog when that widget leaves it unhandled. The box itself gets it if nothing
            // has the focus.
            QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Escape);
            break;
        case Ending::CloseBox:
            box->close();
            break;
        }
    }

    // Controls are found by object name, which is the control id in decimal. The history, 1042, is
    // a QPlainTextEdit that the search for line edits does not return, so it is added by itself
    // and only where it exists.
    static Seen Look(CAboutBox& box) {
        Seen s;
        s.quad = dynamic_cast<CAboutDlgQuadrel5*>(&box) != nullptr;
        for (QLineEdit* edit : box.findChildren<QLineEdit*>())
            s.texts[edit->objectName().toInt()] = edit->text();
        if (auto* history = box.findChild<QPlainTextEdit*>(QStringLiteral("1042")))
            s.texts[1042] = history->toPlainText();
        s.picture = box.PictureId();
        // Each box is expected to have label 1038, whereas check box 1034 may be absent.
        s.pictureImage = box.findChild<QLabel*>(QStringLiteral("1038"))->pixmap().toImage();
        auto* check = box.findChild<QCheckBox*>(QStringLiteral("1034"));
        s.offlineEnabled = check != nullptr && check->isEnabled();
        s.offlineTicked = check != nullptr && check->isChecked();
        return s;
    }

    std::deque<Action> m_script;
    QTimer m_timer;
};

// Joins the build's four version macros with dots. It does not go through GetProgramVersion, so
// comparing the two is a real check.
std::string FourNumberVersion() {
    char text[64];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", KP_PROGRAM_VERSION_MAJOR,
                  KP_PROGRAM_VERSION_MINOR, KP_PROGRAM_VERSION_PATCH, KP_PROGRAM_VERSION_TWEAK);
    return text;
}

// QImage's comparison fails when the formats differ, whatever the pixels, so both sides are
// brought to RGB32 first.
QImage Logo(int picture) {
    return QImage(LogoResourcePath(picture)).convertToFormat(QImage::Format_RGB32);
}

// The null test matters: if neither picture had loaded, two null images would compare equal and
// the check would pass.
bool SameImage(const QImage& shown, int picture) {
    return !shown.isNull() && shown.convertToFormat(QImage::Format_RGB32) == Logo(picture);
}

int Count(const std::vector<uint8_t>& codes, uint8_t code) {
    return static_cast<int>(std::count(codes.begin(), codes.end(), code));
}

class AboutDialogTest : public ::testing::Test {
protected:
    // The boards are a member and so exist before SetUp runs. A failed ASSERT here keeps the test
    // body from running on a board that did not open.
    void SetUp() override {
        EnsureApplication();
        ASSERT_TRUE(boards.singleOpen);
        ASSERT_TRUE(boards.quadOpen);
        boards.SetKnownInfo(3);
    }

    // With the empty default key, the choice of picture falls to the key stored in the board.
    AboutContext SingleOnly(std::string logoKey = "") {
        return {&boards.singleBoard, nullptr, std::move(logoKey), BuildVersionHistory()};
    }
    // Reads the stored information, changes it and puts it back, so the fields a test does not
    // name keep their values.
    void SetSingleInfo(auto change) {
        BoardInfo info = boards.singleFirmware->Info();
        change(info);
        boards.singleFirmware->SetInfo(info);
    }
    // The result can hold fewer boxes than the script has actions, and that is not checked here.
    // Each test must check the size before it uses an index.
    std::vector<Seen> Run(const AboutContext& context, std::deque<Action> script) {
        BoxOperator op(std::move(script));
        OnAbout(nullptr, context);
        EXPECT_EQ(op.unscripted, 0);
        return op.seen;
    }

    AboutBoards boards;
};

TEST_F(AboutDialogTest, SingleBoxShowsTheBoardInformation) {
    const auto seen = Run(SingleOnly(), {{false, Ending::Escape}});
    ASSERT_EQ(seen.size(), 1u);
    const Seen& box = seen[0];
    EXPECT_FALSE(box.quad);
    // The whole map is compared, so an edit that is missing, left empty or not listed here fails
    // as well as a wrong text.
    const std::map<int, QString> expected = {
        {1024, "SN0123456789ABCD"},
        {1025, "SOLO-7"},
        {1026, "0x103"},
        {1027, "2012年07月15日"},
        {1028, "LIN"},
        {1031, "测试"},
        {1035, "一拖一之[二号机]"},
        {1039, QString::fromUtf8(GetProgramVersion())},
    };
    EXPECT_EQ(box.texts, expected);
    // The boxes and --version show one value, the build's four numbers.
    EXPECT_EQ(std::string(GetProgramVersion()), FourNumberVersion());
    EXPECT_TRUE(box.offlineEnabled);
    EXPECT_TRUE(box.offlineTicked);
    EXPECT_EQ(box.picture, 142);
    EXPECT_TRUE(SameImage(box.pictureImage, 142));
}

// On Windows the boxes read the version from the program file, where the file's properties
// show it too; this test program carries the same resource as the station's programs.
TEST(ProgramVersionResource, BoxesShowTheVersionOfTheProgramFile) {
    const std::string fromFile = ReadVersionResource();
    if (fromFile.empty())
        GTEST_SKIP() << "this platform's program files carry no version resource";
    EXPECT_EQ(fromFile, FourNumberVersion());
    // This literal pins the number itself, beyond the agreement of the other two. Raising the
    // version means changing it here and in the first history line that
    // BothBoardsShowTheSingleStationBoxFirst expects.
    EXPECT_EQ(fromFile, "1.3.1.12");
    EXPECT_EQ(std::string(GetProgramVersion()), fromFile);
}

// A station key decides alone: with BRISCA on the station and VORNHALDE on the board, the picture
// is 141 and no 0xE0 is sent. Without a station key the board is asked once and its key is matched
// with regard to case: PELMARK gives 142, while pelmark falls back to 140, as an empty key does.
TEST_F(AboutDialogTest, PictureFollowsStationKeyThenBoardKey) {
    struct Row {
        std::string stationKey;
        std::string boardKey;
        int picture;
        bool boardAsked;
    };
    const Row rows[] = {
        {"ODM", "PELMARK", 140, false},
        {"", "PELMARK", 142, true},
        {"", "pelmark", 140, true},
        {"BRISCA", "VORNHALDE", 141, false},
        {"", "VORNHALDE", 143, true},
        {DomainLogoKey(), "BRISCA", 144, false},
        {"", "", 140, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("station key \"" + row.stationKey + "\", board key \"" + row.boardKey + "\"");
        SetSingleInfo([&](BoardInfo& info) { info.logoKey = row.boardKey; });
        // Cleared just before the box opens, so the count of 0xE0 belongs to this row alone.
        boards.singleLog->Clear();
        const auto seen = Run(SingleOnly(row.stationKey), {{false, Ending::Escape}});
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].picture, row.picture);
        EXPECT_TRUE(SameImage(seen[0].pictureImage, row.picture));
        EXPECT_EQ(Count(boards.singleLog->Codes(), 0xE0), row.boardAsked ? 1 : 0);
    }
}

TEST_F(AboutDialogTest, OfflineFlagGoesBackOnlyWhenTheBoxEndsWithOk) {
    struct Row {
        const char* what;
        uint8_t stored;
        Action action;
        uint8_t expected;
        // Tells a write of the same value from no write at all. In "unchanged, OK" the flag is 1
        // before and after, yet one 0xD5 is expected; only the log can show that.
        bool written;
    };
    const Row rows[] = {
        {"untick, OK", 1, {true, Ending::Ok}, 0, true},
        {"tick, OK", 0, {true, Ending::Ok}, 1, true},
        {"unchanged, OK", 1, {false, Ending::Ok}, 1, true},
        // The box writes the check box's state, so a board's 2 left ticked comes back as 1.
        {"unchanged 2, OK", 2, {false, Ending::Ok}, 1, true},
        {"unchanged 0, OK", 0, {false, Ending::Ok}, 0, true},
        {"untick 2, OK", 2, {true, Ending::Ok}, 0, true},
        {"untick, Escape", 1, {true, Ending::Escape}, 1, false},
        {"untick, close box", 1, {true, Ending::CloseBox}, 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SetSingleInfo([&](BoardInfo& info) { info.offlineDisplay = row.stored; });
        boards.singleLog->Clear();
        const auto seen = Run(SingleOnly(), {row.action});
        ASSERT_EQ(seen.size(), 1u);
        // Any stored value but 0 shows as ticked, so the 2 in the rows above comes up ticked and
        // one click on it leads to 0.
        EXPECT_EQ(seen[0].offlineTicked, row.stored != 0);
        EXPECT_EQ(boards.singleFirmware->Info().offlineDisplay, row.expected);
        EXPECT_EQ(Count(boards.singleLog->Codes(), 0xD5), row.written ? 1 : 0);
    }
}

TEST_F(AboutDialogTest, VariantAboveSixLeavesItsEditEmpty) {
    for (const auto& [variant, text] : std::vector<std::pair<uint8_t, QString>>{
             {0, "一拖一基础版本V1"}, {6, "一拖一之[五号机]"}, {7, ""}, {200, ""}}) {
        // Variants 0 to 6 have a text; 7 is the first without one, and 200 lies far past it.
        SetSingleInfo([&](BoardInfo& info) { info.variant = variant; });
        const auto seen = Run(SingleOnly(), {{false, Ending::Escape}});
        ASSERT_EQ(seen.size(), 1u);
        // The edit must still be there when its text is empty, because at() throws for a missing
        // id. The variant is printed as an int, since a uint8_t would print as a character.
        EXPECT_EQ(seen[0].texts.at(1035), text) << int(variant);
    }
}

TEST_F(AboutDialogTest, BothBoardsShowTheSingleStationBoxFirst) {
    const AboutContext context{&boards.singleBoard, &boards.quadBoard, "ODM",
                               BuildVersionHistory()};
    // The script is used in the order the boxes open: Escape ends the single-station box and OK
    // the four-station one.
    const auto seen = Run(context, {{false, Ending::Escape}, {false, Ending::Ok}});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[0].quad);
    EXPECT_EQ(seen[0].picture, 140);
    EXPECT_TRUE(seen[1].quad);
    QString history = QString::fromStdString(BuildVersionHistory());
    // toPlainText returns lines joined by a bare newline, while BuildVersionHistory ends them with
    // CR LF.
    history.replace("\r\n", "\n");
    const std::map<int, QString> expected = {
        {1025, "QUAD-2"},         {1026, "0.1.0.3"},
        {1027, "2012年07月09日"}, {1039, QString::fromUtf8(GetProgramVersion())},
        {1042, history},
    };
    EXPECT_EQ(seen[1].texts, expected);
    EXPECT_TRUE(history.startsWith("2012/07/15;V1.3.1.12;修正一处异常处理;\n"));
    // The station key ODM gave the first box picture 140 but does not reach this one, whose
    // picture follows its own board's key.
    EXPECT_EQ(seen[1].picture, 143);
    EXPECT_TRUE(SameImage(seen[1].pictureImage, 143));
    EXPECT_FALSE(seen[1].offlineEnabled);
    // However the boxes end, the four-station board is only read.
    EXPECT_EQ(boards.quadLog->Codes(), (std::vector<uint8_t>{0x40, 0x50, 0x60, 0x90, 0x80, 0x70}));
    // The OK that ended the second box must not write the first board's flag, and the first box
    // itself ended with Escape.
    EXPECT_EQ(Count(boards.singleLog->Codes(), 0xD5), 0);
}

TEST_F(AboutDialogTest, FourStationBoardAloneShowsOnlyItsBox) {
    const auto seen =
        Run({nullptr, &boards.quadBoard, "ODM", BuildVersionHistory()}, {{false, Ending::Escape}});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].quad);
    // The single-station board is open here but was not handed to the command, so nothing at all
    // may be sent to it.
    EXPECT_TRUE(boards.singleLog->Codes().empty());
}

// The maker's own board gives back the key the station looks for, through its 16-byte field.
TEST_F(AboutDialogTest, FourStationBoardOfTheMakerShowsTheMakersPicture) {
    BoardInfo quad = DemoQuadBoardConfig(1).info;
    // Checked before the box opens; if the two keys differed here, a wrong picture would say
    // nothing about the way through the board's field.
    ASSERT_EQ(quad.logoKey, DomainLogoKey());
    boards.quadFirmware->SetInfo(quad);
    const auto seen =
        Run({nullptr, &boards.quadBoard, "", BuildVersionHistory()}, {{false, Ending::Escape}});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].quad);
    EXPECT_EQ(seen[0].picture, 144);
    EXPECT_TRUE(SameImage(seen[0].pictureImage, 144));
}

TEST_F(AboutDialogTest, NoBoardShowsNothing) {
    // With an empty script, any box that came up would be rejected and counted, and Run would fail
    // on it.
    const auto seen = Run({nullptr, nullptr, "ODM", BuildVersionHistory()}, {});
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(boards.singleLog->Codes().empty());
    EXPECT_TRUE(boards.quadLog->Codes().empty());
}

// Without SetBoardInfo the box must show only what it knows without a board, the version. It is
// shown without being modal, so the test itself does the clicking.
TEST_F(AboutDialogTest, SystemMenuBoxIsEmpty) {
    CAboutDlg box;
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    for (QLineEdit* edit : box.findChildren<QLineEdit*>()) {
        EXPECT_TRUE(edit->isReadOnly()) << edit->objectName().toStdString();
        if (edit->objectName() == "1039")
            EXPECT_EQ(edit->text(), QString::fromUtf8(GetProgramVersion()));
        else
            EXPECT_EQ(edit->text(), "") << edit->objectName().toStdString();
    }
    // The same eight edits that the single-station box fills in SingleBoxShowsTheBoardInformation.
    EXPECT_EQ(box.findChildren<QLineEdit*>().size(), 8);
    auto* check = box.findChild<QCheckBox*>("1034");
    ASSERT_NE(check, nullptr);
    EXPECT_FALSE(check->isEnabled());
    EXPECT_FALSE(check->isChecked());
    EXPECT_EQ(box.PictureId(), 140);
    EXPECT_EQ(box.windowTitle(), "关于 KelvanePlus");
    auto* ok = box.findChild<QPushButton*>("1");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), "确定");
    EXPECT_TRUE(ok->isDefault());
    // A disabled box cannot be ticked, so OK keeps the flag at 0.
    QTest::mouseClick(check, Qt::LeftButton);
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(box.result(), QDialog::Accepted);
    EXPECT_EQ(box.OfflineDisplay(), 0);
}

// In this code page a character outside ASCII takes a lead byte and a second byte. A lead byte
// left alone at the end is dropped, so B2 E2 CA gives one character. FF is no lead byte, so it
// becomes U+FFFD even in last place.
TEST(AboutTextTest, BoardTextsAreCodePage936) {
    struct Row {
        std::string bytes;
        QString text;
    };
    const Row rows[] = {
        {"", ""},
        {"SN-0001", "SN-0001"},
        {"\xB2\xE2\xCA\xD4", "测试"},
        {"KP\xB2\xE2\xCA\xD4"
         "01",
         "KP测试01"},
        // A field cut in the middle of a character keeps what came before it.
        {"\xB2\xE2\xCA", "测"},
        {"A\xFF"
         "B",
         QString("A") + QChar(QChar::ReplacementCharacter) + "B"},
        {"A\xFF", QString("A") + QChar(QChar::ReplacementCharacter)}, // no character to cut
    };
    for (const Row& row : rows)
        EXPECT_EQ(DecodeBoardText(row.bytes), row.text) << row.bytes;
}

// Both boxes as the demo boards fill them, rendered offscreen into the build folder.
TEST_F(AboutDialogTest, Screenshots) {
    boards.singleFirmware->SetInfo(DemoSingleBoardConfig(1).info);
    // A customer's four-station board, so that the two shots show different pictures.
    BoardInfo quadInfo = DemoQuadBoardConfig(1).info;
    // This key gives picture 143, while the station key ODM gives the single box 140; the last two
    // checks confirm both.
    quadInfo.logoKey = "VORNHALDE";
    boards.quadFirmware->SetInfo(quadInfo);
    CAboutDlg single;
    single.SetBoardInfo(ReadSingleAboutInfo(boards.singleBoard, "ODM"));
    CAboutDlgQuadrel5 quad(BuildVersionHistory());
    quad.SetBoardInfo(ReadQuadAboutInfo(boards.quadBoard));
    const std::pair<CAboutBox*, const char*> shots[] = {{&single, "about_single.png"},
                                                        {&quad, "about_quadrel5.png"}};
    for (const auto& [box, name] : shots) {
        box->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
        const QImage shot = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The shot must have one pixel for each unit of the box's size, because the logo's place
        // is worked out below in widget coordinates. On a scaled display the two would differ.
        ASSERT_EQ(shot.size(), box->size());
        const std::string path = std::string(KP_SCREENSHOT_DIR) + "/" + name;
        // QImage::save does not create folders, so the screenshot folder has to exist beforehand.
        ASSERT_TRUE(shot.save(QString::fromStdString(path)));
        // The picture is drawn whole and centred in control 1038.
        const QRect control = box->findChild<QLabel*>("1038")->geometry();
        const QImage logo = Logo(box->PictureId());
        ASSERT_FALSE(logo.isNull());
        // Half of the spare room goes to each side. The division drops a remainder, so 5 spare
        // pixels put the logo 2 from the left edge and leave 3 on the right.
        const QRect at(control.x() + (control.width() - logo.width()) / 2,
                       control.y() + (control.height() - logo.height()) / 2, logo.width(),
                       logo.height());
        // Both images are RGB32 by now, so this compares every pixel of the logo. A picture that
        // was scaled, clipped or moved by one pixel would fail.
        EXPECT_EQ(shot.copy(at), logo) << name;
        box->hide();
    }
    EXPECT_EQ(single.PictureId(), 140);
    EXPECT_EQ(quad.PictureId(), 143);
}

} // namespace
