// The services that differ between Linux and Windows, run on whichever this build is for.
#include "common/CodePage936.h"
#include "common/FileIo.h"
#include "common/Text.h"
#include "common/Utf8Path.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

namespace kp {
namespace {

using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

TEST(WideText, SixteenBitUnitsKeepSurrogatePairsAndMarkLoneHalves) {
    struct Case {
        std::u16string in;
        std::u16string out;
    };
    const Case cases[] = {
        {u"Kelvane", u"Kelvane"},
        {u"测试板", u"测试板"},
        {u"a\U0001F600b", u"a\U0001F600b"}, // a pair stays one character
        {u"a\xD83D"
         u"b",
         u"a\uFFFD"
         u"b"}, // high half without its low half
        {u"a\xDE00"
         u"b",
         u"a\uFFFD"
         u"b"},                 // low half alone
        {u"\xD83D", u"\uFFFD"}, // high half at the very end
        {u"", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WideTextToUtf16(c.in.c_str()), c.out);
    EXPECT_EQ(WideTextToUtf16(static_cast<const char16_t*>(nullptr)), u"");
}

TEST(WideText, ThirtyTwoBitUnitsAreCodePoints) {
    const char32_t text[] = {U'K', 0x1F600, 0xD800, 0x110000, U'z', 0};
    EXPECT_EQ(WideTextToUtf16(text), u"K\U0001F600\uFFFD\uFFFDz");
}

TEST(CodePage936, DecodesBoardTextsAndMarksWhatIsNoCharacter) {
    struct Case {
        std::string in;
        std::u16string out;
    };
    const Case cases[] = {
        {"ABC-01", u"ABC-01"},
        {"\xD6\xD0\xCE\xC4", u"中文"}, // GB2312 range
        {"\x81\x40", u"\u4E02"},       // GBK extension
        {"A\xFF"
         "B",
         u"A\uFFFD"
         "B"},               // 0xFF starts nothing
        {"\xD6", u"\uFFFD"}, // lead byte cut off at the end
        {"\xD6\xD0\xCE", u"中\uFFFD"},
        {"", u""},
    };
    for (const Case& c : cases) {
        std::u16string out;
        ASSERT_TRUE(DecodeCodePage936(c.in, out));
        EXPECT_EQ(out, c.out) << c.in;
    }
}

TEST(FileIo, ChineseNamesRoundTrip) {
    TempDir dir;
    const std::string folder = PathToUtf8(dir.Path() / Utf8ToPath("配置 文件"));
    std::filesystem::create_directory(Utf8ToPath(folder));
    const std::string path = folder + "/设置.ini";
    ASSERT_EQ(ReplaceWholeFile(path, "[GLOBAL]\r\nCOL=2\r\n"), FileIo::Ok);
    std::string read;
    ASSERT_EQ(ReadWholeFile(path, read, 1024), FileIo::Ok);
    EXPECT_EQ(read, "[GLOBAL]\r\nCOL=2\r\n") << "CR LF is written and read as it is";
    EXPECT_TRUE(std::filesystem::exists(Utf8ToPath(path)));
    EXPECT_EQ(ReadWholeFile(folder + "/无.ini", read, 1024), FileIo::NotFound);
}

// A program holding the file open (a plain stream: no delete sharing on Windows) while the
// station saves: the save waits for it within its limit, or fails with the old file whole.
TEST(FileIo, ReplaceWhileAnotherProgramHoldsTheFile) {
    TempDir dir;
    const std::string path = dir.File("held.ini");
    WriteBytes(path, "old");
    {
        std::ifstream holder(Utf8ToPath(path), std::ios::binary);
        ASSERT_TRUE(holder.is_open());
        const FileIo result = ReplaceWholeFile(path, "new", std::chrono::milliseconds(50));
        holder.close();
        const std::string now = ReadBytes(path);
        if (result == FileIo::Ok)
            EXPECT_EQ(now, "new");
        else
            EXPECT_EQ(now, "old") << "a failed save leaves the old file whole";
    }
    {
        auto holder = std::make_unique<std::ifstream>(Utf8ToPath(path), std::ios::binary);
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            holder.reset();
        });
        const FileIo result = ReplaceWholeFile(path, "newer", std::chrono::seconds(30));
        release.join();
        EXPECT_EQ(result, FileIo::Ok) << "a reader that lets go within the limit does not fail it";
        EXPECT_EQ(ReadBytes(path), "newer");
    }
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"held.ini"}) << "no temporary file left";
}

} // namespace
} // namespace kp
