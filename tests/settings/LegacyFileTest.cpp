/*
 * Checks how an old single-unit settings file is read into a TestPage. LoadLegacyFile takes a path
 * and ReadLegacySettings a ProfileFile already in memory; both fill limits, masks, range and
 * offset rule. Accepted text overwrites these fields even where a key is absent, while refused
 * text leaves the page as it was, so the tests start from SetDefaults to tell the two apart.
 */
#include "settings/LegacyImport.h"
#include "settings/PrivateProfile.h"

#include "SetupTestSupport.h"

#include <gtest/gtest.h>

using namespace kp;
using namespace kp::testing;

TEST(LegacyFile, ReadsTheOldSingleUnitLayout) {
    TestPage page;
    page.SetDefaults();
    // 321 is neither a default nor in the ranges below, so it shows that the import leaves live
    // readings alone.
    page.liveValue.fill(321);
    ASSERT_EQ(LoadLegacyFile(DataFile("legacy_unit.ini"), page), SetupStatus::Ok);

    EXPECT_EQ(page.offsetType, 0) << "the second flag alone decides";
    EXPECT_EQ(page.offsetPercent, 12.5f);
    EXPECT_EQ(page.offsetUpper, 150);
    EXPECT_EQ(page.offsetLower, 80);
    EXPECT_EQ(page.rangeMax, 70000);
    EXPECT_EQ(page.rangeMin, -5);
    for (int ch = 0; ch < kChannels; ++ch) {
        const auto i = static_cast<size_t>(ch);
        // Channel 5 of the baseline is only spelled "ch05", which is not its key.
        EXPECT_EQ(page.refData[i], ch == 5 ? 0 : 600 + ch) << ch;
        EXPECT_EQ(page.thresholdHigh[i], 1200 + ch) << ch;
        EXPECT_EQ(page.thresholdLow[i], 400 + ch) << ch;
        // Enabled every third channel, except 6 which is only spelled "ch_en06".
        const bool enabled = ch % 3 == 0 && ch != 6;
        EXPECT_EQ(page.mask[i], enabled ? MaskOn : MaskOff) << ch;
        EXPECT_EQ(page.liveValue[i], 321);
    }
}

TEST(LegacyFile, ChannelEnableAndRuleFlags) {
    struct Case {
        const char* text;
        uint8_t mask5;
        uint8_t offsetType;
    };
    // The key must be spelled without a leading zero, case does not matter, and a non-zero number
    // switches a flag on: -3 enables the channel and 7 selects type 1.
    const Case cases[] = {
        {"[channelenable]\r\nch_en5=1\r\n", MaskOn, 0},
        {"[channelenable]\r\nch_en5=0\r\n", MaskOff, 0},
        {"[CHANNELENABLE]\r\nCH_EN5=-3\r\n", MaskOn, 0},
        {"[channelenable]\r\nch_en05=1\r\n", MaskOff, 0},
        {"[offset]\r\noffsetfunction1=0\r\noffsetfunction2=1\r\n", MaskOff, 1},
        {"[offset]\r\noffsetfunction1=1\r\noffsetfunction2=0\r\n", MaskOff, 0},
        {"[offset]\r\noffsetfunction1=1\r\n", MaskOff, 0},
        {"[offset]\r\noffsetfunction2=7\r\n", MaskOff, 1},
    };
    for (const Case& c : cases) {
        TestPage page;
        page.SetDefaults();
        ASSERT_EQ(ReadLegacySettings(ProfileFile(c.text), page), SetupStatus::Ok) << c.text;
        EXPECT_EQ(page.mask[5], c.mask5) << c.text;
        EXPECT_EQ(page.offsetType, c.offsetType) << c.text;
        // Whatever the file leaves out reads as 0.
        EXPECT_EQ(page.rangeMax, 0) << c.text;
        EXPECT_EQ(page.refData[0], 0) << c.text;
    }
}

TEST(LegacyFile, RefusesAFileWithoutAnyLegacySection) {
    const char* const texts[] = {
        "",
        "[GLOBAL]\r\nFPCTEST=1\r\nCOL=1\r\nROW=1\r\n",
        "offset=1\r\nbaseline=2\r\n",
        "; [offset]\r\n[offsets]\r\nch0=1\r\n",
    };
    // Keys without a section, a header behind a semicolon and the longer name offsets do not count
    // as legacy sections. The defaults 700, MaskOff and 1500 must survive the refusal.
    for (const char* text : texts) {
        TestPage page;
        page.SetDefaults();
        EXPECT_EQ(ReadLegacySettings(ProfileFile(text), page), SetupStatus::NotALegacyFile) << text;
        EXPECT_EQ(page.refData[0], 700) << text;
        EXPECT_EQ(page.mask[0], MaskOff) << text;
        EXPECT_EQ(page.rangeMax, 1500) << text;
    }
    TestPage page;
    EXPECT_EQ(LoadLegacyFile("/nonexistent/kp/old.ini", page), SetupStatus::CannotOpen);
}
