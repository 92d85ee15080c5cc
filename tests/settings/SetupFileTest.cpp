/*
 * Checks how a station set-up is turned into profile text and back. The save tests write to a
 * temporary folder and compare bytes with a stored file, look up single keys, or load the result
 * again. Most load tests build the text in memory and pass it to ReadSetup, so they need no file
 * on disk. Between them they fix the mask coding, the number parsing, the limits on the shape and
 * what must survive a failed save.
 */
#include "settings/SetupFile.h"
#include "settings/PrivateProfile.h"

#include "SetupTestSupport.h"

#include <gtest/gtest.h>

#include <random>


using namespace kp;
using namespace kp::testing;

namespace {

std::vector<TestPage> DefaultPages(int count) {
    std::vector<TestPage> pages(static_cast<size_t>(count));
    for (TestPage& p : pages)
        p.SetDefaults();
    return pages;
}

// Compares every setting the file stores and leaves out the live values, which it does not. The
// percentage is compared exactly, so a caller must first pass the wanted value through its text
// form.
void ExpectSettingsEqual(const TestPage& got, const TestPage& want, const std::string& where) {
    EXPECT_EQ(got.thresholdHigh, want.thresholdHigh) << where;
    EXPECT_EQ(got.thresholdLow, want.thresholdLow) << where;
    EXPECT_EQ(got.refData, want.refData) << where;
    EXPECT_EQ(got.mask, want.mask) << where;
    EXPECT_EQ(got.rangeMax, want.rangeMax) << where;
    EXPECT_EQ(got.rangeMin, want.rangeMin) << where;
    EXPECT_EQ(got.offsetType, want.offsetType) << where;
    EXPECT_EQ(got.offsetPercent, want.offsetPercent) << where;
    EXPECT_EQ(got.offsetUpper, want.offsetUpper) << where;
    EXPECT_EQ(got.offsetLower, want.offsetLower) << where;
}

// Replaces every occurrence and goes on searching behind the inserted text, so a replacement that
// contains the searched text is not replaced again. The searched text must not be empty, or the
// search would never end.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

TEST(SetupFileSave, DefaultPageGivesTheLayoutByteForByte) {
    TempDir dir;
    const std::vector<TestPage> pages = DefaultPages(1);
    ASSERT_EQ(SaveSetupFile(dir.File("fpc1.ini"), 1, 1, 1, pages.data()), SetupStatus::Ok);
    const std::string golden = ReadBytes(DataFile("setup_defaults_1x1.ini"));
    EXPECT_EQ(ReadBytes(dir.File("fpc1.ini")), golden);

    // FPC test off: the mask keys hold "channel tested", so every MaskOff channel reads 0.
    ASSERT_EQ(SaveSetupFile(dir.File("fpc0.ini"), 0, 1, 1, pages.data()), SetupStatus::Ok);
    std::string expected = Replace(golden, "FPCTEST=1", "FPCTEST=0");
    // Only the text from the mask section onwards is switched from 1 to 0. Keys before it, such as
    // COL=1, must keep their value.
    const size_t maskAt = expected.find("[PAGE00_MASK]");
    expected = expected.substr(0, maskAt) + Replace(expected.substr(maskAt), "=1\r\n", "=0\r\n");
    EXPECT_EQ(ReadBytes(dir.File("fpc0.ini")), expected);
}

TEST(SetupFileSave, SaveThenLoadRestoresEverySettingWithTheThreeExceptions) {
    // The flag 7 shows that the number itself is stored, and that any value but 0 uses the same
    // mask coding as 1.
    for (const int32_t fpc : {1, 0, 7}) {
        TempDir dir;
        const std::vector<TestPage> saved = VariedPages(6, static_cast<uint32_t>(fpc + 11));
        ASSERT_EQ(SaveSetupFile(dir.File("s.ini"), fpc, 3, 2, saved.data()), SetupStatus::Ok);
        StationSetup loaded;
        ASSERT_EQ(LoadSetupFile(dir.File("s.ini"), loaded), SetupStatus::Ok);
        EXPECT_EQ(loaded.fpcTest, fpc);
        EXPECT_EQ(loaded.columns, 3);
        EXPECT_EQ(loaded.rows, 2);
        ASSERT_EQ(loaded.pages.size(), 6u);
        for (size_t p = 0; p < saved.size(); ++p) {
            TestPage want = saved[p];
            // The first exception: only zero or not zero is kept, so a type of 5 comes back as 1.
            want.offsetType = want.offsetType != 0 ? 1 : 0;
            // The second: the percentage returns with the digits that were printed.
            want.offsetPercent = ParseProfileFloat(FormatProfileFloat(want.offsetPercent));
            for (uint8_t& m : want.mask) {
                // The third: with the flag at 0 the file says only whether a channel is tested, so
                // MaskOffShown comes back as MaskOff.
                if (fpc == 0)
                    m = m == MaskOn ? MaskOn : MaskOff;
            }
            ExpectSettingsEqual(loaded.pages[p], want,
                                "fpc " + std::to_string(fpc) + " page " + std::to_string(p));
        }
    }
}

TEST(SetupFileSave, SmallerShapeLeavesTheLargerShapesPagesInTheFile) {
    TempDir dir;
    const std::string path = dir.File("s.ini");
    const std::vector<TestPage> four = VariedPages(4, 3);
    ASSERT_EQ(SaveSetupFile(path, 1, 2, 2, four.data()), SetupStatus::Ok);
    const std::vector<TestPage> one = VariedPages(1, 4);
    // Saves over the same path. The save updates the keys it writes and keeps the rest, so pages 1
    // to 3 of the first save stay in the file.
    ASSERT_EQ(SaveSetupFile(path, 1, 1, 1, one.data()), SetupStatus::Ok);

    EXPECT_EQ(GetPrivateProfileString("GLOBAL", "COL", path), "1");
    EXPECT_EQ(GetPrivateProfileString("GLOBAL", "ROW", path), "1");
    EXPECT_EQ(GetPrivateProfileString("PAGE03_REFDATA", "CH31", path),
              std::to_string(four[3].refData[31]));
    EXPECT_EQ(GetPrivateProfileString("PAGE00_REFDATA", "CH31", path),
              std::to_string(one[0].refData[31]));
    // Page 0 rewritten in place: its sections still come first, page 1 right after.
    const std::string bytes = ReadBytes(path);
    EXPECT_LT(bytes.find("[PAGE00_MASK]"), bytes.find("[PAGE01_OFFSET]"));

    StationSetup loaded;
    ASSERT_EQ(LoadSetupFile(path, loaded), SetupStatus::Ok);
    // The loader goes by COL x ROW, here one page, and ignores the sections left over from the
    // larger shape.
    ASSERT_EQ(loaded.pages.size(), 1u);
    EXPECT_EQ(loaded.pages[0].refData, one[0].refData);
}

TEST(SetupFileLoad, MaskCodingFollowsTheFilesFpcFlag) {
    struct Case {
        const char* fpc;
        const char* maskValue; // nullptr = the key is absent
        uint8_t expected;
    };
    // With the flag at 0 the key means "tested", so any number but 0 gives MaskOn, even 2 or -1.
    // With the flag at 1 the key is the mask value itself, cut to one byte: 258 - 256 = 2. A
    // missing key and the text "x" both read as 0, which means MaskOff under flag 0 and MaskOn
    // under flag 1.
    const Case cases[] = {
        {"0", "1", MaskOn},      {"1", "1", MaskOff},      {"0", "0", MaskOff}, {"1", "0", MaskOn},
        {"0", "2", MaskOn},      {"1", "2", MaskOffShown}, {"1", "258", 2},     {"0", "-1", MaskOn},
        {"0", nullptr, MaskOff}, {"1", nullptr, MaskOn},   {"0", "x", MaskOff},
    };
    for (const Case& c : cases) {
        ProfileFile file;
        file.WriteString("GLOBAL", "FPCTEST", c.fpc);
        file.WriteString("GLOBAL", "COL", "1");
        file.WriteString("GLOBAL", "ROW", "1");
        if (c.maskValue != nullptr) {
            for (int ch = 0; ch < kChannels; ++ch) {
                char key[32];
                std::snprintf(key, sizeof key, "CH%02d", ch);
                // The section name is in lower case on purpose: names must match whatever their
                // case.
                file.WriteString("page00_mask", key, c.maskValue);
            }
        }
        StationSetup setup;
        ASSERT_EQ(ReadSetup(file, setup), SetupStatus::Ok);
        std::array<uint8_t, kChannels> want;
        want.fill(c.expected);
        EXPECT_EQ(setup.pages[0].mask, want)
            << "FPCTEST=" << c.fpc << " mask " << (c.maskValue ? c.maskValue : "(absent)");
    }
}

TEST(SetupFileLoad, RangeEndsAreReadOnlyFromTheirOwnSections) {
    // The two range sections differ by one letter, and each also holds a false value for the other
    // end, 1 or 2. Taking either end from the wrong section would therefore show.
    const std::string text = "[GLOBAL]\r\nCOL=1\r\nROW=1\r\n"
                             "[PAGE00_DATARANG]\r\nMIN=1\r\nMAX=1500\r\n"
                             "[PAGE00_DATARANGE]\r\nMAX=2\r\nMIN=10\r\n"
                             "[page00_offset]\r\nPAGE00_OFFSETTYPE=5\r\npage00_percentage= 12.5\r\n"
                             "[PAGE00_REFDATA]\r\nCH00=65536\r\nch01=  -7abc\r\nCH1=99\r\n";
    StationSetup setup;
    ASSERT_EQ(ReadSetup(ProfileFile(text), setup), SetupStatus::Ok);
    const TestPage& p = setup.pages[0];
    EXPECT_EQ(p.rangeMax, 1500);
    EXPECT_EQ(p.rangeMin, 10);
    // Any type but 0 is loaded as 1, so 5 becomes 1.
    EXPECT_EQ(p.offsetType, 1);
    EXPECT_EQ(p.offsetPercent, 12.5f);
    EXPECT_EQ(p.offsetUpper, 0);
    EXPECT_EQ(p.refData[0], 65536);
    // Leading blanks are skipped and the number ends at the first letter, so "  -7abc" gives -7.
    // The key CH1 is not CH01, so its 99 goes nowhere.
    EXPECT_EQ(p.refData[1], -7);
    EXPECT_EQ(p.refData[2], 0);
    // The whole threshold section is absent, and missing values read as 0.
    EXPECT_EQ(p.thresholdHigh[0], 0);
}

TEST(SetupFileLoad, RefusesFilesThatAreNotSetUpsOrNameAnImpossibleShape) {
    struct Case {
        std::string text;
        SetupStatus status;
        int32_t columns, rows;
    };
    // Keys ahead of any section do not count as GLOBAL. COL=99999999999 is held at 2147483647 and
    // refused although ROW=0 makes the product 0, so each side is checked by itself. 5 x 5 passes
    // that check but needs 25 pages, while 10 x 2 with 20 is accepted. A bare [global] reads as 0
    // x 0, a valid set-up without pages.
    const Case cases[] = {
        {"", SetupStatus::NotASetupFile, 0, 0},
        {"[offset]\r\noffsetvalue1=10\r\n", SetupStatus::NotASetupFile, 0, 0},
        {"COL=1\r\nROW=1\r\n[PAGE00_MASK]\r\n", SetupStatus::NotASetupFile, 0, 0},
        {"[GLOBAL]\r\nCOL=11\r\nROW=1\r\n", SetupStatus::BadShape, 11, 1},
        {"[GLOBAL]\r\nCOL=1\r\nROW=-1\r\n", SetupStatus::BadShape, 1, -1},
        {"[GLOBAL]\r\nCOL=5\r\nROW=5\r\n", SetupStatus::BadShape, 5, 5},
        {"[GLOBAL]\r\nCOL=99999999999\r\nROW=0\r\n", SetupStatus::BadShape, 2147483647, 0},
        {"[GLOBAL]\r\nCOL=10\r\nROW=2\r\n", SetupStatus::Ok, 10, 2},
        {"[GLOBAL]\r\nCOL=0\r\nROW=10\r\n", SetupStatus::Ok, 0, 10},
        {"[global]\r\n", SetupStatus::Ok, 0, 0},
    };
    for (const Case& c : cases) {
        StationSetup setup;
        EXPECT_EQ(ReadSetup(ProfileFile(c.text), setup), c.status) << c.text;
        // A refused shape is still handed back, without pages, so that the message can name the
        // numbers found in the file.
        if (c.status == SetupStatus::BadShape) {
            EXPECT_EQ(setup.columns, c.columns) << c.text;
            EXPECT_EQ(setup.rows, c.rows) << c.text;
            EXPECT_TRUE(setup.pages.empty());
            const std::string message =
                DescribeSetupStatus(c.status, "x.ini", setup.columns, setup.rows);
            EXPECT_NE(message.find("COL=" + std::to_string(c.columns)), std::string::npos)
                << message;
            EXPECT_NE(message.find("ROW=" + std::to_string(c.rows)), std::string::npos) << message;
        } else if (c.status == SetupStatus::Ok) {
            EXPECT_EQ(setup.pages.size(), static_cast<size_t>(c.columns * c.rows));
        }
    }
    StationSetup setup;
    EXPECT_EQ(LoadSetupFile("/nonexistent/kp/setup.ini", setup), SetupStatus::CannotOpen);
}

TEST(SetupFileSave, FailedOrRefusedSavesLeaveTheFileAsItWas) {
    TempDir dir;
    // Passes as many pages as the table has, so the 2 x 2 save below has all the pages it needs
    // and is refused only for the read-only file.
    const std::vector<TestPage> pages = DefaultPages(kPageCount);
    const std::string old = ReadBytes(DataFile("setup_defaults_1x1.ini"));

    const std::string locked = dir.File("locked.ini");
    WriteBytes(locked, old);
    testsupport::MakeReadOnly(locked);
    EXPECT_EQ(SaveSetupFile(locked, 0, 2, 2, pages.data()), SetupStatus::ReadOnly);
    EXPECT_EQ(ReadBytes(locked), old);

    EXPECT_EQ(SaveSetupFile(dir.File("missing/s.ini"), 0, 1, 1, pages.data()),
              SetupStatus::CannotWrite);

    // More cells than pages: nothing is written, not even GLOBAL.
    const std::string big = dir.File("big.ini");
    EXPECT_EQ(SaveSetupFile(big, 0, 5, 5, pages.data()), SetupStatus::ShapeTooLarge);
    // Eleven cells would fit the table, but a row may have no more than ten columns.
    EXPECT_EQ(SaveSetupFile(big, 0, 11, 1, pages.data()), SetupStatus::ShapeTooLarge);
    // The refused saves have created neither big.ini nor the missing folder, and no temporary file
    // remains.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"locked.ini"});
}
