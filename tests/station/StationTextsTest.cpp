/*
 * Checks the station's words in two languages: window titles, about-box labels, firmware dates and
 * variants, and the change log. Expected texts sit in tables of a Chinese and an English column.
 * Chinese is the source text and appears while no catalogue is set; an EnglishScope switches
 * lookups to the English catalogue until it is destroyed. Chinese checks therefore run before the
 * scope is created in the same test.
 */
#include "station/StationTexts.h"
#include "station/AboutInfo.h"
#include "station/ProgramInfo.h"
#include "station/Station.h"

#include "sim/SimulatedBus.h"
#include "support/EnglishCatalogue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>

using namespace kp;
using namespace kp::testsupport;
using namespace std::chrono_literals;

namespace {

struct TitleRow {
    // The second value, where given, is the frame rate shown in the title, as in {Quad, 137}
    // giving "137 fps".
    StationTitle title;
    const char* chinese;
    const char* english;
};

// NotYet is empty in both languages, while a rate of 0 is still printed as "0 fps".
const TitleRow kTitles[] = {
    {{TitleKind::NotYet}, "", ""},
    {{TitleKind::Disconnected}, "设备已经断开", "Board disconnected"},
    {{TitleKind::Single}, "Solobar 设备已经连接", "Solobar board connected"},
    {{TitleKind::SingleWithQuad},
     "Solobar 设备已经连接（Quadrel5 设备也已连接，显示 Solobar 设备）",
     "Solobar board connected (a Quadrel5 board is connected too, the Solobar board is shown)"},
    {{TitleKind::Quad, 0}, "Quadrel5 设备已经连接(0 fps)", "Quadrel5 board connected (0 fps)"},
    {{TitleKind::Quad, 137},
     "Quadrel5 设备已经连接(137 fps)",
     "Quadrel5 board connected (137 fps)"},
};

struct LabelRow {
    AboutLabel label;
    const char* chinese;
    const char* english;
};

const LabelRow kLabels[] = {
    {AboutLabel::SerialNumber, "产品序列号", "Serial number"},
    {AboutLabel::DeviceId, "设备标识号", "Device ID"},
    {AboutLabel::FirmwareVersion, "固件版本", "Firmware version"},
    {AboutLabel::FirmwareDate, "固件日期", "Firmware date"},
    {AboutLabel::Author, "作者", "Author"},
    {AboutLabel::LcdLogo, "开机LCD LOGO", "LCD logo at power-on"},
    {AboutLabel::OfflineDisplay, "脱机运行方式显示每条通道方式",
     "Offline mode shows every channel"},
    {AboutLabel::VersionInfo, "版本信息", "Version history"},
};

// Compared byte for byte, so a new change-log entry must be added here too, and the line count and
// first English line checked below must follow.
const char* const kChineseHistory =
    "2012/07/15;V1.3.1.12;修正一处异常处理;\r\n"
    "2012/07/15;V1.3.1.11;改善一拖四速度，需要配合0.4版本固件;\r\n"
    "2012/07/12;V1.3.1.10;更改为线程驱动方式;\r\n"
    "2012/07/12;V1.3.1.9;采用0.3版本固件，更改清绿色方式;\r\n"
    "2012/07/11;V1.3.1.8;增加短路测试功能;\r\n"
    "2012/07/10;V1.3.1.7;一拖一修改LOGO;\r\n"
    "2012/07/09;V1.3.1.6;一拖四增加增加About界面LOGO显示;\r\n"
    "2012/07/08;V1.3.1.5;一拖一增加3号机~5号机，增加About界面版本自动载入;\r\n"
    "2012/07/08;V1.3.1.4;一拖一增加新版本VERSION2;\r\n"
    "2012/06/04;V1.3.0.8;一拖一增加LOGO自动识别问题;\r\n"
    "2012/06/03;V1.3.0.7;一拖四集成一个软件;\r\n";

TEST(StationTextsTest, TitlesReadAsTheyAlwaysDidAndInEnglishWithTheCatalogue) {
    // Without the catalogue each lookup falls back to its Chinese source, so stopping here gives
    // one clear failure instead of one per row.
    ASSERT_TRUE(EnglishCatalogue::Instance().Loaded());
    for (const TitleRow& row : kTitles)
        EXPECT_EQ(TitleText(row.title), row.chinese) << row.chinese;
    EnglishScope english;
    for (const TitleRow& row : kTitles)
        EXPECT_EQ(TitleText(row.title), row.english) << row.chinese;
}

TEST(StationTextsTest, OneTableOfAboutLabelsInBothLanguages) {
    for (const LabelRow& row : kLabels) {
        // The source text is the same in either language; only AboutLabelText goes through the
        // catalogue.
        EXPECT_STREQ(AboutLabelSource(row.label), row.chinese);
        EXPECT_EQ(AboutLabelText(row.label), row.chinese);
    }
    EnglishScope english;
    for (const LabelRow& row : kLabels)
        EXPECT_EQ(AboutLabelText(row.label), row.english) << row.chinese;
}

TEST(StationTextsTest, FirmwareDatesAndVariantsInEnglishKeepEveryField) {
    EnglishScope english;
    EXPECT_EQ(FormatFirmwareDate(2012, 7, 15), "2012-07-15");
    // Fields are zero-padded to 4, 2 and 2 digits but not checked as a calendar date; the next
    // case shows that larger values are not cut.
    EXPECT_EQ(FormatFirmwareDate(0, 0, 0), "0000-00-00");
    EXPECT_EQ(FormatFirmwareDate(65535, 255, 255), "65535-255-255");
    EXPECT_EQ(VariantText(0), "Single-station basic version V1");
    EXPECT_EQ(VariantText(1), "Single-station upgraded version V2");
    // Variants 2 to 6 are numbered from machine 1, so 2 gives "machine 1" and 6 gives "machine 5".
    for (int v = 2; v <= 6; ++v)
        EXPECT_EQ(VariantText(static_cast<uint8_t>(v)),
                  "Single-station [machine " + std::to_string(v - 1) + "]");
    // A variant past the last known one gives an empty text.
    EXPECT_EQ(VariantText(7), "");
}

TEST(StationTextsTest, TheChangeLogKeepsItsLineFormatInEveryLanguage) {
    EXPECT_EQ(BuildVersionHistory(), kChineseHistory);
    std::string english;
    {
        EnglishScope scope;
        english = BuildVersionHistory();
    }
    // A line missing from the catalogue would come back in Chinese and be caught here.
    EXPECT_FALSE(HasChinese(english)) << english;
    // Day and version of each line stay; only the change is in English.
    std::istringstream chineseLines(kChineseHistory);
    std::istringstream englishLines(english);
    int lines = 0;
    for (std::string zh, en; std::getline(chineseLines, zh);) {
        ASSERT_TRUE(std::getline(englishLines, en)) << zh;
        const std::string prefix = zh.substr(0, zh.find(';', zh.find(';') + 1) + 1);
        EXPECT_EQ(en.substr(0, prefix.size()), prefix) << en;
        // getline removes the \n but leaves the \r of each \r\n ending.
        EXPECT_EQ(en.substr(en.size() - 2), ";\r") << en;
        ++lines;
    }
    EXPECT_EQ(lines, 11);
    EXPECT_EQ(
        english.find("2012/07/15;V1.3.1.12;Fixed a fault in the handling of an exception;\r\n"),
        0u);
}

TEST(StationTextsTest, TheStationKeepsTheTitlesStateAndTheWordsFollowTheCatalogue) {
    SimulatedBus bus;
    Station station{bus, SupervisionTiming{5ms, 1ms}};
    station.Initialise();
    EXPECT_EQ(station.TitleState().kind, TitleKind::NotYet);
    EXPECT_EQ(station.Title(), "");
    // The bus has no devices, so this first supervision step moves the title from NotYet to
    // Disconnected.
    station.SuperviseStep();
    EXPECT_EQ(station.TitleState(), StationTitle{TitleKind::Disconnected});
    EXPECT_EQ(station.Title(), "设备已经断开");
    EnglishScope english;
    // No further step runs in between: the station holds the state, and the words are chosen when
    // Title() is called.
    EXPECT_EQ(station.Title(), "Board disconnected");
    station.Stop();
}

} // namespace
