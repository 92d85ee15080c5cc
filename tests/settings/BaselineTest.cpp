/*
 * Exercises the limit, averaging and text-parsing helpers behind the baseline settings, then the
 * round trip between a page and its working copies. Values flow from a TestPage into BaselineWork
 * and BaselineFields through TakeFrom, the rules derive new high and low limits from workRef, and
 * WriteBackToPage stores the outcome. Filled gives all channels one value, so comparing whole
 * arrays covers every channel.
 */
#include "settings/Baseline.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace kp;

namespace {

ChannelValues Filled(int32_t v) {
    ChannelValues c;
    c.fill(v);
    return c;
}

struct PercentCase {
    int32_t ref;
    float percent;
    int32_t high;
    int32_t low;
};

} // namespace

TEST(BaselineLimits, PercentRuleTruncatesTheFloat32Band) {
    // The delta is ref * percent / 100 cut toward zero, then high = ref + delta and low = ref -
    // delta. For 65535 at 200 % the delta is 131070, which gives 196605 and -65535. A negative ref
    // gives a negative delta, so high can end up below low, as -1098 and -900 show.
    const PercentCase cases[] = {
        {700, 10.0f, 770, 630},
        {1001, 7.5f, 1076, 926},    // 75.075 -> 75
        {-1, 10.0f, -1, -1},        // a failed average below 100 % gives d = 0
        {-999, 10.0f, -1098, -900}, // d = -99
        {333, 0.1f, 333, 333},      // 0.333 -> 0
        {65535, 200.0f, 196605, -65535},
    };
    for (const PercentCase& c : cases) {
        ChannelValues high{}, low{};
        DeriveByPercent(Filled(c.ref), c.percent, high, low);
        EXPECT_EQ(high, Filled(c.high)) << c.ref << " at " << c.percent;
        EXPECT_EQ(low, Filled(c.low)) << c.ref << " at " << c.percent;
    }
}

TEST(BaselineLimits, PercentUsesTheFloat32PercentageNotItsDecimalText) {
    // 0.7f is 0.699999988..., so 100000 * 0.7f / 100 is 699.99998... and truncates to 699.
    EXPECT_EQ(PercentDelta(100000, 0.7f), 699);
    EXPECT_EQ(PercentDelta(-1001, 7.5f), -75);
}

TEST(BaselineLimits, ExtremeInputsSaturateInsteadOfOverflowing) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    EXPECT_EQ(PercentDelta(kMax, 3.0e38f), kMax);
    ChannelValues high{}, low{};
    // 100 % of kMax is kMax again: the sum would be twice the maximum and stays at kMax, the
    // difference is exactly 0.
    DeriveByPercent(Filled(kMax), 100.0f, high, low);
    EXPECT_EQ(high[0], kMax);
    EXPECT_EQ(low[0], 0);
    // kMin + kMax = -1 still fits, while kMin - kMax does not and stays at kMin.
    DeriveByValue(Filled(kMin), kMax, kMax, high, low);
    EXPECT_EQ(high[5], -1);
    EXPECT_EQ(low[5], kMin);
}

TEST(BaselineLimits, ValueRuleAddsUpperAndSubtractsLower) {
    ChannelValues high{}, low{};
    DeriveByValue(Filled(700), 100, 50, high, low);
    EXPECT_EQ(high, Filled(800));
    EXPECT_EQ(low, Filled(650));
}

TEST(BaselineLimits, RulesFollowTheTickedFieldsAndTheValueRuleComesLast) {
    BaselineWork work;
    work.workRef = Filled(700);
    work.workHigh = Filled(1);
    work.workLow = Filled(2);
    BaselineFields fields;
    fields.percent = 10.0f;
    fields.upperOffset = 100;
    fields.lowerOffset = 50;

    ApplyLimitRules(fields, work); // neither ticked: untouched
    EXPECT_EQ(work.workHigh, Filled(1));
    EXPECT_EQ(work.workLow, Filled(2));

    fields.byPercent = 1;
    ApplyLimitRules(fields, work);
    EXPECT_EQ(work.workHigh, Filled(770));
    EXPECT_EQ(work.workLow, Filled(630));

    // byPercent is still 1, so both rules are ticked. 800 and 650 come from workRef 700 plus 100
    // and minus 50, not from the 770 and 630 the percent rule gives.
    fields.byValue = 1;
    ApplyLimitRules(fields, work);
    EXPECT_EQ(work.workHigh, Filled(800));
    EXPECT_EQ(work.workLow, Filled(650));
}

TEST(BaselineAverage, UntickedRowsStayOutAndTheResultTruncates) {
    const std::vector<ShownValue> column = {{"701", true}, {"5000", false}, {"704", true}};
    EXPECT_EQ(AverageTicked(column), 702); // (701 + 704) / 2 = 702.5
    const std::vector<ShownValue> negative = {{"-3", true}, {"-4", true}};
    EXPECT_EQ(AverageTicked(negative), -3); // toward zero, not down
}

TEST(BaselineAverage, NoTickedRowGivesNoAverage) {
    EXPECT_EQ(AverageTicked({}), std::nullopt);
    // Rows that exist but are all unticked count the same as an empty column: no division by zero,
    // and no 0 that could pass for an average.
    const std::vector<ShownValue> column = {{"1", false}, {"2", false}};
    EXPECT_EQ(AverageTicked(column), std::nullopt);
}

TEST(BaselineAverage, UsesTheShownTextAsADecimalPrefix) {
    const std::vector<ShownValue> column = {{"  12abc", true}, {"", true}, {"+6", true}};
    EXPECT_EQ(AverageTicked(column), 6); // 12 + 0 + 6
    const std::string longText = std::string(254, '0') + "9";
    const std::vector<ShownValue> clipped = {{longText, true}};
    EXPECT_EQ(AverageTicked(clipped), 0); // only 254 characters are read
}

TEST(BaselineAverage, LargeLoadedValuesDoNotOverflowTheSum) {
    const std::vector<ShownValue> column = {{"2147483647", true}, {"2147483645", true}};
    // The sum is 4294967292, about twice what int32 holds, so it needs a wider type; half of it
    // fits again.
    EXPECT_EQ(AverageTicked(column), 2147483646);
}

TEST(BaselineParse, LeadingIntegerLikeTheOperatorTypesIt) {
    const std::pair<const char*, int32_t> cases[] = {
        {"42", 42},
        {"  -17x", -17},
        {"+8", 8},
        {"", 0},
        {"abc", 0},
        {"-", 0},
        {"\t 3 4", 3},
        {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1},
        {"000123", 123},
    };
    // This parser has no failure result: text without a leading number gives 0 and too large a
    // number stays at the int32 limit.
    for (const auto& [text, value] : cases)
        EXPECT_EQ(ParseLeadingInt(text), value) << text;
}

TEST(BaselineParse, IntegerFieldsAcceptOnlyWholeNumbers) {
    EXPECT_EQ(ParseIntField(" 65535 "), 65535);
    EXPECT_EQ(ParseIntField("-5"), -5);
    EXPECT_EQ(ParseIntField("+5"), 5);
    // Unlike ParseLeadingInt, trailing text and overflow are refused here: 12a is not 12, and
    // 2147483648 is not clamped to 2147483647.
    for (const char* bad : {"", "  ", "12a", "1.5", "abc", "++1", "+-1", "2147483648"})
        EXPECT_EQ(ParseIntField(bad), std::nullopt) << bad;
}

TEST(BaselineParse, FloatFieldsRejectWhatCannotBeAFloat32) {
    EXPECT_EQ(ParseFloatField("7.5"), 7.5f);
    EXPECT_EQ(ParseFloatField(" +10 "), 10.0f);
    EXPECT_EQ(ParseFloatField("-2e1"), -20.0f);
    for (const char* bad : {"", "x", "7.5%", "nan", "inf", "-inf", "1e39", "1,5"})
        EXPECT_EQ(ParseFloatField(bad), std::nullopt) << bad;
}

TEST(BaselineParse, FloatFieldShowsSixSignificantDigits) {
    EXPECT_EQ(FormatFloatField(10.0f), "10");
    EXPECT_EQ(FormatFloatField(7.5f), "7.5");
    EXPECT_EQ(FormatFloatField(0.1f), "0.1");
    EXPECT_EQ(FormatFloatField(123456789.0f), "1.23457e+08");
}

TEST(BaselinePage, WorkingCopiesComeFromAndGoBackToThePage) {
    TestPage page;
    page.SetDefaults();
    page.mask[3] = MaskOffShown;
    page.liveValue.fill(42);
    BaselineWork work;
    work.TakeFrom(7, page);
    EXPECT_EQ(work.baselinePage, 7);
    EXPECT_EQ(work.workMask[3], 2);
    EXPECT_EQ(work.workMask[0], 1);
    EXPECT_EQ(work.workRef, Filled(700));

    BaselineFields fields;
    fields.TakeFrom(page);
    EXPECT_EQ(fields.rangeMax, 1500);
    EXPECT_EQ(fields.rangeMin, 10);
    EXPECT_EQ(fields.byPercent, 1);
    EXPECT_EQ(fields.byValue, 0);
    EXPECT_EQ(fields.percent, 10.0f);

    work.workMask.fill(0x102); // only the low 8 bits reach the page
    work.workHigh = Filled(900);
    work.workLow = Filled(300);
    work.workRef = Filled(600);
    // byPercent is still 1 from the page, so both are ticked; the stored offset type is 0, the
    // value rule, matching its last place in ApplyLimitRules.
    fields.byValue = 1;
    fields.rangeMax = 2000;
    fields.rangeMin = 5;
    fields.percent = 7.5f;
    fields.upperOffset = 11;
    fields.lowerOffset = 12;
    WriteBackToPage(work, fields, page);
    EXPECT_EQ(page.mask[0], 2);
    EXPECT_EQ(page.thresholdHigh, Filled(900));
    EXPECT_EQ(page.thresholdLow, Filled(300));
    EXPECT_EQ(page.refData, Filled(600));
    EXPECT_EQ(page.liveValue, Filled(42));
    EXPECT_EQ(page.rangeMax, 2000);
    EXPECT_EQ(page.rangeMin, 5);
    EXPECT_EQ(page.offsetType, 0);
    EXPECT_EQ(page.offsetPercent, 7.5f);
    EXPECT_EQ(page.offsetUpper, 11);
    EXPECT_EQ(page.offsetLower, 12);

    fields.TakeFrom(page); // offset type 0 now: the value rule is the ticked one
    EXPECT_EQ(fields.byPercent, 0);
    EXPECT_EQ(fields.byValue, 1);
}

TEST(BaselinePage, PageIsAlwaysOneOfTheTableAndTheShape) {
    // The page is held between 0 and the smaller of 19 and cells - 1: page 25 of 100 cells gives
    // 19, page 4 of 4 gives 3. With 0 cells the lower bound wins and the page is 0.
    const std::tuple<int32_t, int32_t, int32_t> cases[] = {
        // page, shape cells, expected
        {0, 1, 0},     {2, 4, 2},    {4, 4, 3}, {-3, 4, 0},
        {25, 100, 19}, {19, 20, 19}, {7, 0, 0}, {5, 1, 0},
    };
    for (const auto& [page, cells, expected] : cases)
        EXPECT_EQ(ClampBaselinePage(page, cells), expected) << page << " in " << cells;
}
