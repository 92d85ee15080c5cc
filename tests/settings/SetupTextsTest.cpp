/*
 * Compares the messages about set-up files, values a board holds differently and raw-data files
 * with the expected wording in Chinese and in English. Each test checks the Chinese first and then
 * creates an EnglishScope, which lasts to the test's closing brace, so a Chinese check has to stay
 * above it. Where a table of rows is used, both halves loop over the same one, so a new row is
 * tried in both languages.
 */
#include "settings/SetupTexts.h"
#include "settings/RawDataFile.h"
#include "settings/SettingsCommands.h"

#include "support/EnglishCatalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kp;
using namespace kp::testsupport;

namespace {

// A path as a file chooser gives it: Chinese and a placeholder of its own stay as they are.
const std::string kPath = "/数据/%2 站.ini";

// Columns and rows show up only in the texts of BadShape and ShapeTooLarge; the other rows pass 0
// for both.
struct StatusRow {
    SetupStatus status;
    int32_t columns;
    int32_t rows;
    std::string chinese;
    std::string english;
};

// Has to stay below kPath, because globals in one file are initialised in the order of their
// definition. The expected texts hold the path with its %2 untouched, so a message that filled
// placeholders inside the inserted path would fail here.
const std::vector<StatusRow> kStatuses = {
    {SetupStatus::Ok, 0, 0, "", ""},
    {SetupStatus::CannotOpen, 0, 0, "无法打开配置文件：" + kPath,
     "Cannot open the set-up file: " + kPath},
    {SetupStatus::NotAFile, 0, 0, "不是普通文件（文件夹、管道或设备），未打开：" + kPath,
     "Not a regular file (a folder, pipe or device), not opened: " + kPath},
    {SetupStatus::TooLarge, 0, 0,
     "文件过大（超过 16 MiB 或 262144 行），不是配置文件，未读取：" + kPath,
     "File too large (over 16 MiB or 262144 lines), not a set-up file, not read: " + kPath},
    {SetupStatus::NotASetupFile, 0, 0, "不是配置文件（缺少 GLOBAL 段），未载入：" + kPath,
     "Not a set-up file (no GLOBAL section), not loaded: " + kPath},
    {SetupStatus::BadShape, 11, -1,
     "配置文件的网格尺寸无效（COL=11，ROW=-1）：COL 和 ROW 须在 0 到 10 之间，且 COL×ROW 不超过 "
     "20。未载入。",
     "The set-up file's grid shape is invalid (COL=11, ROW=-1): COL and ROW must be between 0 and "
     "10, and COL×ROW at most 20. Not loaded."},
    {SetupStatus::ShapeTooLarge, 5, 5, "当前网格 5×5 超过 20 页，无法保存。",
     "The grid of 5×5 needs more than 20 pages and cannot be saved."},
    {SetupStatus::ReadOnly, 0, 0, "配置文件是只读的，未保存：" + kPath,
     "The set-up file is read-only, not saved: " + kPath},
    {SetupStatus::CannotWrite, 0, 0,
     "无法写入配置文件（文件夹不可写或磁盘已满），原文件未改动：" + kPath,
     "Cannot write the set-up file (the folder is not writable or the disk is full), the file is "
     "unchanged: " +
         kPath},
    {SetupStatus::NotALegacyFile, 0, 0,
     "不是老版本配置文件（没有 offset、baseline、upperlimit、lowerlimit、datarange、channelenable "
     "段），未载入：" +
         kPath,
     "Not a legacy set-up file (none of the sections offset, baseline, upperlimit, lowerlimit, "
     "datarange, channelenable), not loaded: " +
         kPath},
};

// Entry i is on page i % 20, with 70000 + i in the file and 4464 + i on the board, since 70000 -
// 65536 = 4464 is what the low 16 bits keep. The key CH%1 looks like a placeholder and must come
// out as it is.
std::vector<HeldDifferently> HeldList(int count) {
    std::vector<HeldDifferently> list;
    for (int i = 0; i < count; ++i)
        list.push_back({i % 20, "PAGE03_THRESHOLDHIGH", "CH%1", 70000 + i, 4464 + i});
    return list;
}

// Starts after the count, because the Chinese heading reads the same for 1 and for 12 values.
const char* const kHeldChinese =
    "个数值超出板卡的范围（板卡只保存 16 位数值的低 16 位、屏蔽字节的低 8 "
    "位），板卡保存的值与文件不同，检测仍按文件的值判定：";
// The singular carries its own number, since more than the noun changes: "another value" here,
// "other values" in the plural.
const char* const kHeldOne =
    "1 value of the set-up file is outside the board's range (a board keeps only the low 16 bits "
    "of a 16-bit value and the low 8 bits of a mask byte): the board holds another value than "
    "the file, and the test still judges by the file's value:";
// Begins with a space so that a test can put the count straight in front.
const char* const kHeldMany =
    " values of the set-up file are outside the board's range (a board keeps only the low 16 "
    "bits of a 16-bit value and the low 8 bits of a mask byte): the board holds other values "
    "than the file, and the test still judges by the file's values:";

TEST(SetupTextsTest, EveryStatusInChineseAsAlwaysAndInEnglishWithItsValues) {
    // Without the catalogue this ends the test at once, before any text is compared.
    ASSERT_TRUE(EnglishCatalogue::Instance().Loaded());
    for (const StatusRow& row : kStatuses)
        EXPECT_EQ(DescribeSetupStatus(row.status, kPath, row.columns, row.rows), row.chinese);
    EnglishScope english;
    for (const StatusRow& row : kStatuses)
        EXPECT_EQ(DescribeSetupStatus(row.status, kPath, row.columns, row.rows), row.english)
            << row.chinese;
}

TEST(SetupTextsTest, ValuesHeldDifferentlyAreCountedInTheirPluralAndTheRestSummed) {
    EXPECT_EQ(DescribeHeldDifferently({}), "");
    EXPECT_EQ(DescribeHeldDifferently(HeldList(1)),
              std::string("配置文件中有 1 ") + kHeldChinese +
                  "\n第 0 页 [PAGE03_THRESHOLDHIGH] CH%1=70000 → 板卡保存 4464");
    // Twelve entries go past the ten that are listed: pages 0 to 9 appear, the last with 70009 -
    // 65536 = 4473, and the closing line sums up the other 2.
    const std::string twelve = DescribeHeldDifferently(HeldList(12));
    EXPECT_EQ(twelve.substr(0, twelve.find('\n')), std::string("配置文件中有 12 ") + kHeldChinese);
    EXPECT_NE(
        twelve.find("\n第 9 页 [PAGE03_THRESHOLDHIGH] CH%1=70009 → 板卡保存 4473\n……另有 2 个"),
        std::string::npos)
        << twelve;
    // Page 10 belongs to the eleventh entry, the first one that must be left out.
    EXPECT_EQ(twelve.find("第 10 页"), std::string::npos) << "only ten are listed";

    EnglishScope english;
    EXPECT_EQ(DescribeHeldDifferently(HeldList(1)),
              std::string(kHeldOne) +
                  "\nPage 0 [PAGE03_THRESHOLDHIGH] CH%1=70000 → the board holds 4464");
    const std::string two = DescribeHeldDifferently(HeldList(2));
    EXPECT_EQ(two.substr(0, two.find('\n')), std::string("2") + kHeldMany);
    // Eleven is the smallest count that leaves a remainder, 11 - 10 = 1. The text after the last
    // line break is the closing line.
    const std::string eleven = DescribeHeldDifferently(HeldList(11));
    EXPECT_EQ(eleven.substr(eleven.rfind('\n') + 1), "… and 1 more");
    const std::string twelveEnglish = DescribeHeldDifferently(HeldList(12));
    EXPECT_EQ(twelveEnglish.substr(0, twelveEnglish.find('\n')), std::string("12") + kHeldMany);
    EXPECT_NE(twelveEnglish.find("\nPage 9 [PAGE03_THRESHOLDHIGH] CH%1=70009 → the board holds "
                                 "4473\n… and 2 more"),
              std::string::npos)
        << twelveEnglish;
    // Catches a piece of the message that stayed untranslated in a place the comparisons above do
    // not look at.
    EXPECT_FALSE(HasChinese(twelveEnglish)) << twelveEnglish;
}

TEST(SetupTextsTest, RawDataTextsAndTheFileFilterInBothLanguages) {
    // The space and the Chinese character must reach the messages unchanged.
    const std::filesystem::path base = "/tmp/kp 基";
    // Both paths are joined by std::filesystem, so the expected texts carry the platform's own
    // separator.
    const std::string folder = (base / "rawdata").string();
    const std::string file = (base / "rawdata" / "rawdata.csv").string();
    struct Row {
        RawDataResult result;
        std::string chinese;
        std::string english;
    };
    const Row rows[] = {
        {RawDataResult::Ok, "", ""},
        {RawDataResult::FolderNotCreated, "无法创建文件夹 " + folder + "，读数未保存",
         "Cannot create the folder " + folder + ", the readings were not saved"},
        {RawDataResult::FileNotWritten, "无法写入文件 " + file + "，读数未保存",
         "Cannot write the file " + file + ", the readings were not saved"},
        {RawDataResult::FileMissing, "文件不存在", "The file does not exist"},
    };
    // Only the base folder is passed in; the texts must name the rawdata folder or the file inside
    // it themselves.
    for (const Row& row : rows)
        EXPECT_EQ(RawDataFailureText(row.result, base), row.chinese);
    EXPECT_EQ(RawDataReloadQuestion(), "真正需要重新载入？");
    // The filter is looked up when it is used, under the context SettingsCommands. Context and
    // source text together find the entry, so the same call gives Chinese here and English below.
    EXPECT_EQ(Translate("SettingsCommands", kSetupFileFilter), "配置文件(*.ini)");
    EnglishScope english;
    for (const Row& row : rows)
        EXPECT_EQ(RawDataFailureText(row.result, base), row.english) << row.chinese;
    EXPECT_EQ(RawDataReloadQuestion(), "Really load the readings again?");
    EXPECT_EQ(Translate("SettingsCommands", kSetupFileFilter), "Set-up files (*.ini)");
}

} // namespace
