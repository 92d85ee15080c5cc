/*
 * Checks the CSV file that keeps raw readings, from one line up to the file on disk.
 * FormatReadingLine and ParseReadingLine turn a reading into text and back, FormatRawDataText
 * joins the lines, and SaveRawDataText and LoadRawDataLines move the text to and from
 * rawdata/rawdata.csv under a base folder. Damaged text is tolerated field by field, while a
 * failure of folder or file comes back as a RawDataResult. The tests that touch the disk each work
 * in a temporary folder of their own.
 */
#include "settings/RawDataFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace kp;
namespace fs = std::filesystem;

namespace {

// A fresh, empty folder standing for the program's current directory.
class RawDataFolderTest : public ::testing::Test {
protected:
    // Test name and process id make the folder unique among parallel runs. Clearing it first
    // removes what an aborted run with the same id left behind.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_base = fs::temp_directory_path() /
                 (std::string("kp_rawdata_") + info->name() + "_" + std::to_string(::getpid()));
        fs::remove_all(m_base);
        fs::create_directories(m_base);
    }
    // Owner rights are restored first, as remove_all cannot empty a folder it may not write to.
    // The error_code overloads keep a failed cleanup from throwing.
    void TearDown() override {
        std::error_code ec;
        fs::permissions(m_base, fs::perms::owner_all, ec);
        fs::remove_all(m_base, ec);
    }
    std::string ReadFile() const {
        // Binary mode keeps CR LF as it stands, so the tests see the real bytes.
        std::ifstream in(RawDataPath(m_base), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    fs::path m_base;
};

// Each channel gets a different value, so a shifted or swapped channel shows: Ramp(700) runs from
// 700 to 731.
ChannelValues Ramp(int32_t start) {
    ChannelValues v;
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = start + static_cast<int32_t>(i);
    return v;
}

std::string ValuesText(const ChannelValues& v) {
    std::string s;
    for (int32_t x : v)
        s += std::to_string(x) + ",";
    return s;
}

} // namespace

TEST(RawDataLine, FormatClosesEveryFieldWithACommaAndEndsWithCrLf) {
    RawReading r{.slot = 0, .checked = true, .values = Ramp(700)};
    r.values[31] = -5;
    const std::string line = FormatReadingLine(r);
    EXPECT_EQ(line.rfind("Item=0,Checked=1,700,701,702,", 0), 0u);
    EXPECT_TRUE(line.ends_with("729,730,-5,\r\n")) << line;
    // One comma after Item, one after Checked and one after each of the 32 values: 34.
    EXPECT_EQ(std::count(line.begin(), line.end(), ','), 34);
}

TEST(RawDataLine, ParseReadsBackWhatFormatWrote) {
    const RawReading r{.slot = 254, .checked = false, .values = Ramp(-16)};
    std::string line = FormatReadingLine(r);
    // ParseReadingLine gets a line without its ending, so CR LF is cut off as the split would do.
    line.resize(line.size() - 2);
    const ParsedReading p = ParseReadingLine(line);
    EXPECT_EQ(p.itemText, "254");
    EXPECT_FALSE(p.checked);
    EXPECT_EQ(p.values, r.values);
    EXPECT_EQ(p.valueCount, 32);
}

TEST(RawDataLine, ParseToleratesDamagedLines) {
    struct Case {
        const char* line;
        const char* item;
        bool checked;
        int32_t count;
        int32_t first; // channel 0
        int32_t last;  // channel 31
    };
    // Values start after the second comma, and each needs a comma to close it. In
    // ",=,Checked=1,9," the second comma comes right after the equals sign, so Checked=1 is read
    // as channel 0 and gives 0, and 9 is channel 1: two values.
    const Case cases[] = {
        {"", "", false, 0, 0, 0},
        {"garbage", "", false, 0, 0, 0},
        {"Item=3,Checked=01,5,6,", "3", false, 2, 5, 0}, // tick must be exactly "1"
        {"Item=3,Checked= 1,5,", "3", false, 1, 5, 0},
        {"Item=4,Checked=1,,x,-2,", "4", true, 3, 0, 0}, // empty / non-numeric fields give 0
        {"Item=5,Checked=1,7,8", "5", true, 1, 7, 0},    // the unclosed 8 is not a field
        {",=,Checked=1,9,", "", false, 2, 0, 0},         // comma before '=': empty texts
        {"Item=x,Checked=1", "x", false, 0, 0, 0},       // no second comma: no values
    };
    for (const Case& c : cases) {
        const ParsedReading p = ParseReadingLine(c.line);
        EXPECT_EQ(p.itemText, c.item) << c.line;
        EXPECT_EQ(p.checked, c.checked) << c.line;
        EXPECT_EQ(p.valueCount, c.count) << c.line;
        EXPECT_EQ(p.values[0], c.first) << c.line;
        EXPECT_EQ(p.values[31], c.last) << c.line;
    }
}

TEST(RawDataLine, ParseTakesAtMost32ValuesAndZeroFillsShortLines) {
    std::string line = "Item=1,Checked=1,";
    for (int i = 0; i < 40; ++i)
        line += std::to_string(i + 1) + ",";
    const ParsedReading longLine = ParseReadingLine(line);
    EXPECT_EQ(longLine.valueCount, 32);
    EXPECT_EQ(longLine.values[31], 32);

    const ParsedReading shortLine = ParseReadingLine("Item=1,Checked=1,11,12,13,");
    EXPECT_EQ(shortLine.valueCount, 3);
    EXPECT_EQ(shortLine.values[2], 13);
    for (size_t ch = 3; ch < 32; ++ch)
        EXPECT_EQ(shortLine.values[ch], 0);
}

TEST(RawDataLine, TextSplitsIntoLinesAsATextReadDoes) {
    using V = std::vector<std::string>;
    EXPECT_EQ(SplitRawDataLines(""), V{});
    EXPECT_EQ(SplitRawDataLines("a\r\nb\r\n"), (V{"a", "b"}));
    EXPECT_EQ(SplitRawDataLines("a\nb"), (V{"a", "b"}));
    // A final line break closes its line and adds no empty one after it; the empty string here
    // comes from the second CR LF.
    EXPECT_EQ(SplitRawDataLines("a\r\n\r\n"), (V{"a", ""}));
}

TEST_F(RawDataFolderTest, EmptyListSavesAnEmptyFileInTheRawdataFolder) {
    EXPECT_EQ(SaveRawDataText(m_base, FormatRawDataText({})), RawDataResult::Ok);
    EXPECT_TRUE(fs::is_regular_file(m_base / "rawdata" / "rawdata.csv"));
    EXPECT_EQ(fs::file_size(RawDataPath(m_base)), 0u);

    // The old entry shows that a load replaces the list and does not append to it.
    std::vector<std::string> lines{"stale"};
    EXPECT_EQ(LoadRawDataLines(m_base, lines), RawDataResult::Ok);
    EXPECT_TRUE(lines.empty());
}

TEST_F(RawDataFolderTest, SaveWritesOldestSlotFirstAndTruncatesTheOldFile) {
    // The list runs from newest to oldest, so the text is written from its end to its start.
    std::vector<RawReading> rows = {
        {.slot = 2, .checked = true, .values = Ramp(300)},
        {.slot = 1, .checked = false, .values = Ramp(200)},
        {.slot = 0, .checked = true, .values = Ramp(100)},
    };
    // 5000 bytes are longer than the three new lines of 147 bytes each, so leftovers would show if
    // the old file were not cut.
    ASSERT_EQ(SaveRawDataText(m_base, std::string(5000, 'x')), RawDataResult::Ok);
    ASSERT_EQ(SaveRawDataText(m_base, FormatRawDataText(rows)), RawDataResult::Ok);
    EXPECT_EQ(ReadFile(), "Item=0,Checked=1," + ValuesText(Ramp(100)) + "\r\n" +
                              "Item=1,Checked=0," + ValuesText(Ramp(200)) + "\r\n" +
                              "Item=2,Checked=1," + ValuesText(Ramp(300)) + "\r\n");

    std::vector<std::string> lines;
    ASSERT_EQ(LoadRawDataLines(m_base, lines), RawDataResult::Ok);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(ParseReadingLine(lines[1]).values, Ramp(200));
}

TEST_F(RawDataFolderTest, TheLoadCutsLinesAsTheSplitDoesAndStopsWhereTheReadingsEnd) {
    // EXPECT is used because ASSERT needs a function returning void, and this lambda returns the
    // lines.
    auto load = [&](const std::string& text) {
        EXPECT_EQ(SaveRawDataText(m_base, text), RawDataResult::Ok);
        std::vector<std::string> lines;
        EXPECT_EQ(LoadRawDataLines(m_base, lines), RawDataResult::Ok);
        return lines;
    };
    for (const std::string text : {"", "a\r\nb\r\n", "a\nb", "a\r\n\r\n", "\n", "x\r"})
        EXPECT_EQ(load(text), SplitRawDataLines(text)) << text;

    // More readings than the dialog takes: one line past them tells it the file is too long.
    std::string many;
    for (int i = 0; i < 300; ++i)
        many += "Item=" + std::to_string(i) + ",Checked=1,1,2,3,\r\n";
    const std::vector<std::string> all = SplitRawDataLines(many);
    const std::vector<std::string> loaded = load(many);
    ASSERT_EQ(loaded.size(), kMaxRawDataLines);
    EXPECT_EQ(loaded, std::vector<std::string>(all.begin(), all.begin() + kMaxRawDataLines));

    // A line no dialog writes is cut, and a huge file is read only so far: memory and time stay
    // bounded whatever the file holds.
    const std::vector<std::string> oneLine = load(std::string(5 * 1024 * 1024, '7'));
    ASSERT_EQ(oneLine.size(), 1u);
    EXPECT_EQ(oneLine[0], std::string(kMaxRawDataLineBytes, '7'));
    std::string megabyteLines;
    // With its line break each line is exactly 1 MiB, so the scan limit divided by 1 MiB is the
    // number of lines read before the load stops.
    for (int i = 0; i < 20; ++i)
        megabyteLines += std::string(1024 * 1024 - 1, 'x') + "\n";
    const std::vector<std::string> scanned = load(megabyteLines);
    EXPECT_EQ(scanned.size(), kMaxRawDataScanBytes / (1024 * 1024));
    EXPECT_EQ(scanned.back(), std::string(kMaxRawDataLineBytes, 'x'));
}

TEST_F(RawDataFolderTest, MissingFileIsReported) {
    std::vector<std::string> lines{"stale"};
    EXPECT_EQ(LoadRawDataLines(m_base, lines), RawDataResult::FileMissing);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(RawDataFailureText(RawDataResult::FileMissing, m_base), "文件不存在");
    fs::create_directories(RawDataPath(m_base)); // a folder where the file should be
    EXPECT_EQ(LoadRawDataLines(m_base, lines), RawDataResult::FileMissing);
}

TEST_F(RawDataFolderTest, FolderOrFileThatCannotBeMadeIsReportedNotIgnored) {
    { std::ofstream(RawDataFolder(m_base)) << "a file, not a folder"; }
    const RawDataResult blocked = SaveRawDataText(m_base, "x");
    EXPECT_EQ(blocked, RawDataResult::FolderNotCreated);
    EXPECT_NE(RawDataFailureText(blocked, m_base).find("rawdata"), std::string::npos);
    // The plain file has to go, or create_directories could not build the folder of the same name.
    fs::remove(RawDataFolder(m_base));

    fs::create_directories(RawDataPath(m_base)); // the file's name is taken by a folder
    const RawDataResult taken = SaveRawDataText(m_base, "x");
    EXPECT_EQ(taken, RawDataResult::FileNotWritten);
    EXPECT_NE(RawDataFailureText(taken, m_base).find("rawdata.csv"), std::string::npos);

    // Only the rawdata folder is created, not the missing folders above it.
    EXPECT_EQ(SaveRawDataText(m_base / "no" / "such" / "dir", "x"),
              RawDataResult::FolderNotCreated);
}

TEST(RawDataFile, DiskFullIsReportedAsNotWritten) {
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    // /dev/full accepts the open and fails every write, as a full disk does.
    const fs::path base =
        fs::temp_directory_path() / ("kp_rawdata_full_" + std::to_string(::getpid()));
    fs::remove_all(base);
    fs::create_directories(RawDataFolder(base));
    fs::create_symlink("/dev/full", RawDataPath(base));
    // File output is usually buffered, so the error may first show at a flush or close, and the
    // result has to cover that too.
    EXPECT_EQ(SaveRawDataText(base, std::string(100000, 'x')), RawDataResult::FileNotWritten);
    // remove_all deletes the link itself and does not follow it to the device.
    fs::remove_all(base);
}
