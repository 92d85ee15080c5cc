/*
 * Pins down how a page table starts, what defaults it takes, how its station counter wraps, and
 * the conversions between 16-bit board values, wider integers and page numbers. The table reads as
 * zero until SetDefaults gives each page the same values, so the first test looks at page 7 before
 * that call and at the whole table after it.
 */
#include "pages/TestPage.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kp;

TEST(TestPageTable, StartsZeroAndDefaultsEveryPageAlike) {
    TestPageTable table;
    EXPECT_EQ(table[7].thresholdHigh[3], 0);
    EXPECT_EQ(table[7].mask[3], 0);
    table.SetDefaults();
    for (int p = 0; p < TestPageTable::size(); ++p) {
        const TestPage& page = table[p];
        for (int ch = 0; ch < kChannels; ++ch) {
            ASSERT_EQ(page.thresholdHigh[ch], 1100) << p << "/" << ch;
            ASSERT_EQ(page.thresholdLow[ch], 500);
            ASSERT_EQ(page.mask[ch], MaskOff);
            ASSERT_EQ(page.liveValue[ch], 0);
            ASSERT_EQ(page.refData[ch], 700);
        }
        EXPECT_EQ(page.rangeMax, 1500);
        EXPECT_EQ(page.rangeMin, 10);
        EXPECT_EQ(page.offsetType, 1);
        EXPECT_FLOAT_EQ(page.offsetPercent, 10.0f);
        EXPECT_EQ(page.offsetUpper, 100);
        EXPECT_EQ(page.offsetLower, 100);
    }
}

TEST(TestPageTable, StationCounterCyclesThroughFivePages) {
    TestPageTable table;
    std::vector<int> seen;
    // Seven steps go two past the cycle, so the wrap from 4 to 0 is seen.
    for (int i = 0; i < 7; ++i) {
        seen.push_back(table.nextStationPage);
        table.AdvanceStationPage();
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 0, 1}));
}

TEST(TestPage, SixteenBitBoardValuesAreZeroExtended) {
    EXPECT_EQ(ZeroExtend16(0xFFFF), 65535);
    EXPECT_EQ(ZeroExtend16(0x8000), 32768);
    EXPECT_EQ(Low16(65536), 0);
    EXPECT_EQ(Low16(65535), 0xFFFF);
    EXPECT_EQ(Low16(-1), 0xFFFF);
    EXPECT_EQ(Low16(70000), 70000 - 65536);
}

TEST(TestPage, PageIndexIsRowMajorOverTheColumnCount) {
    EXPECT_EQ(PageIndex(1, 0, 2), 2); // 2 x 2: row 1, column 0
    EXPECT_EQ(PageIndex(1, 1, 2), 3);
    EXPECT_EQ(PageIndex(0, 0, 1), 0);
    // Row times columns plus column: 3 * 5 + 2 = 17.
    EXPECT_EQ(PageIndex(3, 2, 5), 17);
}
