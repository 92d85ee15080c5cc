/*
 * Checks the texts and the picture choice behind an about box, and the commands sent to gather its
 * contents. The format tests pass plain values to the formatting functions, including zeros,
 * extremes and near misses. The read tests run against two boards with known contents and compare
 * the whole list of command codes each one logged, so adding, dropping or moving a query fails
 * them.
 */
#include "station/AboutInfo.h"

#include "support/AboutTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace kp;
using namespace kp::abouttest;

namespace {

TEST(AboutFormatTest, VersionsAndDates) {
    struct Row {
        uint16_t version;
        const char* hex;
        const char* digits;
    };
    // The hex form drops leading zeros, while the digit form shows all four hex digits: 0x0103
    // becomes 0x103 and 0.1.0.3. Letters are lower case in both.
    for (const Row& row : {Row{0x0103, "0x103", "0.1.0.3"}, Row{0x0000, "0x0", "0.0.0.0"},
                           Row{0xABCD, "0xabcd", "a.b.c.d"}, Row{0xF00F, "0xf00f", "f.0.0.f"}}) {
        EXPECT_EQ(FormatHexVersion(row.version), row.hex);
        EXPECT_EQ(FormatDigitVersion(row.version), row.digits);
    }
    EXPECT_EQ(FormatFirmwareDate(2012, 7, 15), "2012年07月15日");
    EXPECT_EQ(FormatFirmwareDate(0, 0, 0), "0000年00月00日");
    // Whatever a board stores is shown in full, never cut.
    EXPECT_EQ(FormatFirmwareDate(65535, 255, 255), "65535年255月255日");
}

TEST(AboutFormatTest, VariantTexts) {
    // Indexed by the variant number, so the order matters.
    const char* const expected[] = {"一拖一基础版本V1", "一拖一升级版本V2", "一拖一之[一号机]",
                                    "一拖一之[二号机]", "一拖一之[三号机]", "一拖一之[四号机]",
                                    "一拖一之[五号机]"};
    for (int v = 0; v <= 6; ++v)
        EXPECT_EQ(VariantText(static_cast<uint8_t>(v)), expected[v]) << v;
    // The first value past the table and others up to the largest byte give empty text and must
    // not read beyond it.
    for (int v : {7, 8, 128, 255})
        EXPECT_EQ(VariantText(static_cast<uint8_t>(v)), "") << v;
}

TEST(AboutFormatTest, LogoTableMatchesWholeKeysWithCase) {
    struct Row {
        // A std::string and not a char pointer, so that a key can hold a zero byte. The last row
        // does: its seventh character is zero, which a C string comparison would overlook.
        std::string key;
        int picture;
    };
    const Row rows[] = {
        {"", 140},          {"BRISCA", 141},        {"PELMARK", 142},
        {"VORNHALDE", 143}, {DomainLogoKey(), 144}, {"ODM", 140},
        {"pelmark", 140},   {"Brisca", 140},        {"PELMARK ", 140},
        {"PELMAR", 140},    {"VORNHALDE2", 140},    {std::string("BRISCA\0", 7), 140},
    };
    for (const Row& row : rows)
        EXPECT_EQ(SelectLogoPicture(row.key), row.picture) << "key \"" << row.key << "\"";
}

class AboutReadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Fatal, so no test goes on to read from a board that did not open.
        ASSERT_TRUE(boards.singleOpen);
        ASSERT_TRUE(boards.quadOpen);
        boards.SetKnownInfo(4);
    }

    AboutBoards boards;
};

TEST_F(AboutReadTest, SingleBoardIsReadInTheBoxOrder) {
    const SingleAboutInfo info = ReadSingleAboutInfo(boards.singleBoard, "");
    // 0x50 is sent twice at the start, and both count in the comparison.
    EXPECT_EQ(boards.singleLog->Codes(), (std::vector<uint8_t>{0x50, 0x50, 0xA0, 0x60, 0x90, 0x80,
                                                               0x70, 0xD0, 0xD6, 0xDC, 0xE0}));
    EXPECT_EQ(info.serialNumber, "SN0123456789ABCD");
    EXPECT_EQ(info.deviceId, "SOLO-7");
    EXPECT_EQ(info.author, "LIN");
    EXPECT_EQ(info.firmwareVersion, "0x103");
    EXPECT_EQ(info.firmwareDate, "2012年07月15日");
    // These bytes are not valid UTF-8, so the logo text has to be handled as raw bytes.
    EXPECT_EQ(info.lcdLogo, "\xB2\xE2\xCA\xD4");
    EXPECT_EQ(info.offlineDisplay, 1);
    EXPECT_TRUE(info.offlineEnabled);
    EXPECT_EQ(info.variantText, "一拖一之[三号机]");
    EXPECT_EQ(info.pictureKey, "PELMARK");
}

TEST_F(AboutReadTest, StationLogoKeySparesTheBoardQuestion) {
    const SingleAboutInfo info = ReadSingleAboutInfo(boards.singleBoard, "ODM");
    const std::vector<uint8_t> codes = boards.singleLog->Codes();
    // One code fewer than the eleven of the test above: 0xE0 is the one left out, and the key
    // passed in is returned as it is.
    EXPECT_EQ(codes.size(), 10u);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), uint8_t{0xE0}), 0);
    EXPECT_EQ(info.pictureKey, "ODM");
}

TEST_F(AboutReadTest, QuadBoardIsReadInTheBoxOrder) {
    const QuadAboutInfo info = ReadQuadAboutInfo(boards.quadBoard);
    EXPECT_EQ(boards.quadLog->Codes(), (std::vector<uint8_t>{0x40, 0x50, 0x60, 0x90, 0x80, 0x70}));
    EXPECT_EQ(info.pictureKey, "VORNHALDE");
    EXPECT_EQ(info.deviceId, "QUAD-2");
    // The quad board shows its version in digit form, where the single board uses hex.
    EXPECT_EQ(info.firmwareVersion, "0.1.0.3");
    EXPECT_EQ(info.firmwareDate, "2012年07月09日");
    // Nothing went to the other board.
    EXPECT_TRUE(boards.singleLog->Codes().empty());
}

} // namespace
