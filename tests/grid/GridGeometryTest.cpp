/*
 * Checks the pixel layout of a grid whose cells hold 32 channels, and the helpers that merge
 * changed rectangles. A GridGeometry is built from the client size, the column and row counts and
 * the strip flag; its edges, boxes, fonts and lines are compared with figures worked out by hand,
 * often for one cell in 300 x 200. Channel() combines that layout with the values of a GridCell
 * into shapes to paint. The hit tests send mouse positions through a GridModel, whose selection
 * must agree with the painted boxes. CoalesceRects and BandRects work on plain rectangles and need
 * neither class.
 */
#include "grid/GridGeometry.h"
#include "grid/GridModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

using namespace kp;

namespace kp {
// gtest finds this by argument-dependent lookup, so it stands in namespace kp and not in the
// unnamed namespace below. Without it a failed comparison falls back to gtest's generic printing.
void PrintTo(const GridRect& r, std::ostream* out) {
    *out << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}
} // namespace kp

namespace {

// One cell in a client area of 300 x 200 on the axis 0..2000.
GridCell AxisCell(int32_t live = 1000) {
    // Limits of 500 and 1500 and a reference of 1000 cut the axis into quarters, which keeps the
    // edges of the zones well apart.
    GridCell c;
    c.rangeMax = 2000.0;
    c.rangeMin = 0.0;
    c.thresholdHigh.fill(1500);
    c.thresholdLow.fill(500);
    c.liveValue.fill(live);
    c.refData.fill(1000);
    return c;
}

TEST(GridGeometryWorkedExample, CellAndAxisFigures) {
    const GridGeometry g(300, 200, 1, 1, true);
    // The last grid line lies on the last pixel of the client area, so one pixel comes off before
    // dividing: 300 - 1 = 299, and a channel gets 299 / 32 = 9.34375.
    EXPECT_DOUBLE_EQ(g.W(), 299.0);
    EXPECT_DOUBLE_EQ(g.H(), 199.0);
    EXPECT_DOUBLE_EQ(g.ChanW(), 9.34375);
    EXPECT_NEAR(g.BarH(), 158.175, 1e-9);
    EXPECT_DOUBLE_EQ(g.Ext(), 24.875);
    // One unit of the axis is 158.175 / 2000 = 0.0790875 pixels. Offset counts down from the upper
    // end: (2000 - 1000) * 0.0790875 = 79.0875.
    EXPECT_NEAR(g.Scale(2000, 0), 0.0790875, 1e-12);
    EXPECT_FLOAT_EQ(g.Offset(1000, 2000, 0), 79.0875f);
    EXPECT_EQ(g.HorizontalLines(), (std::vector<int>{0, 199}));
    EXPECT_EQ(g.VerticalLines(), (std::vector<int>{0, 299}));

    // Edges are cut to whole pixels one by one, so widths differ: channel 0 is four pixels wide,
    // channel 31 five. The left edge of channel 31 is 3 + 31 * 9.34375 = 292.66, cut to 292.
    EXPECT_EQ(g.ChannelLeft(0, 0), 3);
    EXPECT_EQ(g.ChannelRight(0, 0), 7);
    EXPECT_EQ(g.ChannelLeft(0, 31), 292);
    EXPECT_EQ(g.ChannelRight(0, 31), 297);
    EXPECT_EQ(g.ChannelBox(0, 0, 0), (GridRect{2, 2, 8, 162}));
    EXPECT_EQ(g.ChannelBox(0, 0, 31), (GridRect{291, 2, 298, 162}));
    EXPECT_EQ(g.BarTop(0), 3);
    EXPECT_EQ(g.BarBottom(0), 161);
    EXPECT_EQ(g.BarFoot(0), 161);

    // The parts stack without overlap: the channel boxes end at 162, the strip takes 164 to 173
    // and the result box 174 to 198.
    EXPECT_EQ(g.StripBox(0, 0), (GridRect{2, 164, 298, 173}));
    EXPECT_EQ(g.Tile(0, 0, 0).top, 166);
    EXPECT_EQ(g.Tile(0, 0, 0).bottom, 171);
    EXPECT_EQ(g.Tile(0, 0, 31), (GridRect{292, 166, 297, 171}));
    EXPECT_EQ(g.ResultBox(0, 0), (GridRect{2, 174, 298, 198}));
    EXPECT_EQ(g.ResultFill(0, 0), (GridRect{4, 176, 296, 196}));
    EXPECT_EQ(g.ResultTextPosition(0, 0), (GridPoint{60, 175}));
}

TEST(GridGeometryWorkedExample, LiveBarTops) {
    const GridGeometry g(300, 200, 1, 1, true);
    struct Row {
        int32_t value;
        int top; // the bar is empty when top reaches the foot, 161
    };
    // Values past an end of the axis are held to that end. 1100 gives 3 + 900 * 0.0790875 = 74.18,
    // cut to 74. INT32_MIN is worth a row because 2000 - INT32_MIN does not fit in 32 bits.
    const Row rows[] = {{1000, 82},     {1100, 74}, {2000, 3}, {2001, 3},
                        {INT32_MAX, 3}, {0, 161},   {-1, 161}, {INT32_MIN, 161}};
    for (const Row& r : rows) {
        const GridRect bar = g.Channel(AxisCell(r.value), 0, 0, 0).liveBar;
        EXPECT_EQ(bar, (GridRect{2, r.top, 8, 161})) << r.value;
        EXPECT_EQ(bar.IsEmpty(), r.top == 161) << r.value;
    }
}

TEST(GridGeometryWorkedExample, Fonts) {
    const GridGeometry one(300, 200, 1, 1, true);
    EXPECT_EQ(one.ValueFont(), (GridFont{6, 8, TextDirection::Upward}));
    EXPECT_EQ(one.DifferenceFont(), (GridFont{6, 8, TextDirection::Downward}));
    EXPECT_EQ(one.ChannelNumberFont(0, 0), (GridFont{9, 2, TextDirection::Across}));
    EXPECT_EQ(one.ResultFont(0, 0), (GridFont{22, 30, TextDirection::Across}));

    // With two or more rows the value texts are narrower.
    for (const int rows : {2, 3, 10}) {
        // With two rows a cell is 1079 / 2 = 539.5 pixels high, far taller than the 199 above, yet
        // the width drops from 6 to 5. Room in the cell is not what narrows the text.
        const GridGeometry g(1920, 1080, 1, rows, true);
        EXPECT_EQ(g.ValueFont().width, 5) << rows;
        EXPECT_EQ(g.DifferenceFont().width, 5) << rows;
    }
}

TEST(GridGeometry, ZonesBandAndReferenceLine) {
    const GridGeometry g(300, 200, 1, 1, true);
    const ChannelShapes s = g.Channel(AxisCell(), 0, 0, 0);
    // 1500 lies 39.54 below the top of the axis, 500 at 118.63, the reference 1000 at 79.09.
    EXPECT_EQ(s.zoneAbove, (GridRect{3, 3, 7, 42}));
    // The zones share their edges, 3 + 39.54 cut to 42 and 3 + 118.63 cut to 121, so they fill the
    // column without a gap.
    EXPECT_EQ(s.passBand, (GridRect{3, 42, 7, 121}));
    EXPECT_EQ(s.zoneBelow, (GridRect{3, 121, 7, 161}));
    // The line is two pixels high and ends at the position of the reference, 3 + 79.09 cut to 82.
    EXPECT_EQ(s.referenceLine, (GridRect{3, 80, 7, 82}));
    EXPECT_EQ(s.column, (GridRect{3, 3, 7, 161}));
    EXPECT_EQ(s.valueText, (GridPoint{4, 160}));
    EXPECT_EQ(s.differenceText, (GridPoint{10, 4}));
    EXPECT_EQ(s.numberText, (GridPoint{4, 165}));

    struct Row {
        const char* what;
        int32_t high, low, ref;
        bool above, band, below, line;
    };
    // A limit of 9000 is held to the axis and acts like 2000. Crossed limits put the top of the
    // pass band at 121, below its bottom at 42, so it is empty while both outer zones remain. A
    // reference at 2000 falls on the bar top and leaves no room for a line above it.
    const Row rows[] = {
        {"upper limit at the top end", 2000, 500, 1000, false, true, true, true},
        {"upper limit beyond the axis", 9000, 500, 1000, false, true, true, true},
        // At the foot the zone below has no height while the strip is shown.
        {"lower limit at the bottom end", 1500, 0, 1000, true, true, false, true},
        {"limits crossed", 500, 1500, 1000, true, false, true, true},
        {"reference at the top", 1500, 500, 2000, true, true, true, false},
        {"reference at the foot", 1500, 500, 0, true, true, true, true},
    };
    for (const Row& r : rows) {
        GridCell c = AxisCell();
        c.thresholdHigh[5] = r.high;
        c.thresholdLow[5] = r.low;
        c.refData[5] = r.ref;
        const ChannelShapes t = g.Channel(c, 0, 0, 5);
        EXPECT_EQ(!t.zoneAbove.IsEmpty(), r.above) << r.what;
        EXPECT_EQ(!t.passBand.IsEmpty(), r.band) << r.what;
        EXPECT_EQ(!t.zoneBelow.IsEmpty(), r.below) << r.what;
        EXPECT_EQ(!t.referenceLine.IsEmpty(), r.line) << r.what;
    }
}

// Hiding the strip moves the foot to 161 + 24.875 = 185.875, cut to 185. BarBottom stays at 161,
// because the axis keeps its scale and ends there.
TEST(GridGeometry, StripHiddenMovesTheFootDownByExt) {
    const GridGeometry g(300, 200, 1, 1, false);
    EXPECT_EQ(g.BarBottom(0), 161);
    EXPECT_EQ(g.BarFoot(0), 185);
    // Each shifted edge is truncated before ext (24.875) is added: 162 -> 186, 164 -> 188,
    // 173 -> 197, 166 -> 190, 171 -> 195. Adding first would give 187, 189, 198, 191, 196.
    EXPECT_EQ(g.ChannelBox(0, 0, 0), (GridRect{2, 2, 8, 186}));
    EXPECT_EQ(g.ChannelBox(0, 0, 31), (GridRect{291, 2, 298, 186}));
    EXPECT_EQ(g.StripBox(0, 0), (GridRect{2, 188, 298, 197}));
    EXPECT_EQ(g.Tile(0, 0, 0), (GridRect{3, 190, 7, 195}));
    // The box outline lies on the row right under the bar foot: no seam between them.
    EXPECT_EQ(g.ChannelBox(0, 0, 0).bottom - 1, g.BarFoot(0));
    // The channel-number font is made from the strip as it lies with the strip shown.
    EXPECT_EQ(g.ChannelNumberFont(0, 0), (GridFont{9, 2, TextDirection::Across}));

    // A live value of 0 therefore still shows 185 - 161 = 24 pixels of bar, and the top for 1000
    // stays at 82 as with the strip shown.
    const ChannelShapes low = g.Channel(AxisCell(0), 0, 0, 0);
    EXPECT_EQ(low.liveBar, (GridRect{2, 161, 8, 185})); // ext tall at the bottom end
    EXPECT_EQ(low.zoneBelow, (GridRect{3, 121, 7, 185}));
    EXPECT_EQ(low.column, (GridRect{3, 3, 7, 185}));
    EXPECT_EQ(low.valueText, (GridPoint{4, 184}));
    EXPECT_EQ(g.Channel(AxisCell(1000), 0, 0, 0).liveBar, (GridRect{2, 82, 8, 185}));
}

// Equal ends would make the scale divide by zero, and reversed ends would turn it negative. In
// both cases the zones must be empty even with the strip hidden, and the live bar starts at
// BarBottom and ends no lower than 199.
TEST(GridGeometry, UnusableRangeDrawsEmptyBarsInsideTheCell) {
    for (const bool shown : {true, false}) {
        const GridGeometry g(300, 200, 1, 1, shown);
        for (const auto& [max, min] : {std::pair{1000, 1000}, std::pair{0, 2000}}) {
            GridCell c = AxisCell(1500);
            c.rangeMax = max;
            c.rangeMin = min;
            for (int k = 0; k < kGridChannels; ++k) {
                const ChannelShapes s = g.Channel(c, 0, 0, k);
                EXPECT_TRUE(s.zoneAbove.IsEmpty());
                EXPECT_TRUE(s.passBand.IsEmpty());
                EXPECT_EQ(s.zoneBelow.IsEmpty(), true);
                EXPECT_TRUE(s.referenceLine.IsEmpty());
                EXPECT_EQ(s.liveBar.top, g.BarBottom(0)) << max << " " << min;
                EXPECT_LE(s.liveBar.bottom, 199);
            }
        }
    }
}

TEST(GridGeometry, LinesForEmptyShapesAndCellOrigins) {
    const GridGeometry none(300, 200, 0, 0, true);
    EXPECT_FALSE(none.HasCells());
    EXPECT_EQ(none.HorizontalLines(), std::vector<int>{0});
    EXPECT_EQ(none.VerticalLines(), std::vector<int>{0});

    // The axes are independent: without rows the column lines remain, at 299 / 2 = 149.5, cut to
    // 149, and at 299. HasCells needs both counts.
    const GridGeometry columnsOnly(300, 200, 2, 0, true);
    EXPECT_FALSE(columnsOnly.HasCells());
    EXPECT_EQ(columnsOnly.HorizontalLines(), std::vector<int>{0});
    EXPECT_EQ(columnsOnly.VerticalLines(), (std::vector<int>{0, 149, 299}));

    // Three rows of 199 / 3: the last line is a multiple of the cell height, not a sum
    // that rounds down to 198.
    const GridGeometry three(300, 200, 1, 3, true);
    EXPECT_EQ(three.HorizontalLines(), (std::vector<int>{0, 66, 132, 199}));

    // A client one pixel high has no usable height: one line, no endless loop.
    const GridGeometry flat(300, 1, 3, 3, true);
    // The cell height is (1 - 1) / 3 = 0 here, so a loop stepping by it would never advance.
    EXPECT_EQ(flat.HorizontalLines(), std::vector<int>{0});
}

TEST(GridGeometry, HitTestBoxesAreTheChannelBoxes) {
    // The model's hit test and the painted boxes must agree on every cell of a 3 x 2 grid.
    GridModel model;
    model.SetColumnCount(3);
    model.SetRowCount(2);
    const GridGeometry g(640, 480, 3, 2, true);
    for (int column = 0; column < 3; ++column) {
        for (int k = 0; k < kGridChannels; ++k) {
            const GridRect box = g.ChannelBox(column, 1, k);
            // A hit lies strictly between left and right, so the loop starts one pixel in. The y
            // of 300 below falls in row 1, as a row is 479 / 2 = 239.5 pixels high.
            for (int x = box.left + 1; x < box.right; ++x) {
                model.SetMousePosition(x, 300);
                model.HitTest(640, 480);
                EXPECT_EQ(model.GetSelectedChannel(), k) << "x " << x;
                EXPECT_EQ(model.GetSelectedColumn(), column);
                EXPECT_EQ(model.GetSelectedRow(), 1);
            }
        }
    }
}

// The steps depend on their order. A position off the boxes keeps the channel of the step before,
// so 11 gives channel 0 after 5 but channel 1 after 12.
TEST(GridHitTestWorkedExample, OneCellOf300x200) {
    GridModel model;
    model.SetColumnCount(1);
    model.SetRowCount(1);
    struct Step {
        int x;
        int column, channel;
    };
    // 8..11 lie on the edges and in the gap between boxes 0 and 1: the last channel stays.
    const Step steps[] = {{5, 0, 0},  {8, 0, 0},  {9, 0, 0}, {10, 0, 0}, {11, 0, 0},
                          {12, 0, 1}, {11, 0, 1}, {8, 0, 1}, {5, 0, 0},  {299, 0, 0}};
    for (const Step& s : steps) {
        model.SetMousePosition(s.x, 100);
        model.HitTest(300, 200);
        EXPECT_EQ(model.GetSelectedChannel(), s.channel) << "x " << s.x;
        // x 299 divides to column 1, outside the shape; the selection is held to column 0.
        EXPECT_EQ(model.GetSelectedColumn(), s.column) << "x " << s.x;
    }
}

TEST(CoalesceRects, JoinsNeighboursOnlyWhereTheUnionCostsLittleMore) {
    struct Case {
        const char* what;
        std::vector<GridRect> rects;
        size_t from;
        int64_t joinCost;
        std::vector<GridRect> expected;
    };
    // The waste of a join is the area of the union less the areas joined, and a waste equal to
    // joinCost is still accepted. In the run, two squares waste 210 - 200 = 10 pixels, within 15;
    // a third would make it 320 - 300 = 20. An empty rectangle must not stretch the union:
    // reaching out to (9, 9) would waste 81 - 16 = 65 pixels, yet that pair joins at cost 0.
    const Case cases[] = {
        {"touching halves become one", {{0, 0, 10, 10}, {10, 0, 20, 10}}, 0, 0, {{0, 0, 20, 10}}},
        {"far apart stay apart",
         {{0, 0, 10, 10}, {500, 500, 510, 510}},
         0,
         1000,
         {{0, 0, 10, 10}, {500, 500, 510, 510}}},
        // The union covers 20 x 20 = 400 pixels, 200 more than the two.
        {"a diagonal pair at its price",
         {{0, 0, 10, 10}, {10, 10, 20, 20}},
         0,
         200,
         {{0, 0, 20, 20}}},
        {"a diagonal pair just above it",
         {{0, 0, 10, 10}, {10, 10, 20, 20}},
         0,
         199,
         {{0, 0, 10, 10}, {10, 10, 20, 20}}},
        // Each join wastes a 1 x 10 gap; the run may waste 15 pixels in all, so only one gap.
        {"a run wastes no more than the cost in all",
         {{0, 0, 10, 10}, {11, 0, 21, 10}, {22, 0, 32, 10}},
         0,
         15,
         {{0, 0, 21, 10}, {22, 0, 32, 10}}},
        {"a run joins into the growing rectangle",
         {{0, 0, 4, 4}, {4, 0, 8, 4}, {8, 0, 12, 4}, {100, 100, 104, 104}},
         0,
         0,
         {{0, 0, 12, 4}, {100, 100, 104, 104}}},
        {"rectangles before from are left alone",
         {{0, 0, 4, 4}, {4, 0, 8, 4}, {8, 0, 12, 4}},
         1,
         0,
         {{0, 0, 4, 4}, {4, 0, 12, 4}}},
        {"an empty one disappears into its neighbour",
         {{0, 0, 4, 4}, {9, 9, 9, 9}},
         0,
         0,
         {{0, 0, 4, 4}}},
        {"nothing from the end", {{0, 0, 4, 4}}, 1, 1000, {{0, 0, 4, 4}}},
    };
    for (const Case& c : cases) {
        std::vector<GridRect> rects = c.rects;
        CoalesceRects(rects, c.from, c.joinCost);
        EXPECT_EQ(rects, c.expected) << c.what;
    }
}

TEST(BandRects, CutsIntoWholeBandsFillsSmallGapsAndJoinsBandsAlike) {
    struct Case {
        const char* what;
        std::vector<GridRect> rects;
        int joinGap;
        std::vector<GridRect> expected; // bands of 16 lines
    };
    // Tops and bottoms move out to multiples of 16, so 10..40 becomes 0..48. A top of -3 must
    // become -16; integer division truncates toward zero and would lose the lines above the
    // origin. In the case of five rectangles, the first two bands hold the same columns and join,
    // while the third lacks 30..40 and stays apart.
    const Case cases[] = {
        {"nothing", {}, 4, {}},
        {"empty ones are nothing", {{5, 5, 5, 9}, {3, 7, 9, 7}}, 4, {}},
        {"one small change takes its whole band", {{5, 3, 20, 9}}, 4, {{5, 0, 20, 16}}},
        {"a tall change is one rectangle", {{0, 10, 8, 40}}, 4, {{0, 0, 8, 48}}},
        {"a gap at the limit is filled", {{0, 0, 10, 4}, {14, 2, 20, 6}}, 4, {{0, 0, 20, 16}}},
        {"a wider gap stays",
         {{0, 0, 10, 4}, {14, 2, 20, 6}},
         3,
         {{0, 0, 10, 16}, {14, 0, 20, 16}}},
        {"overlapping columns join", {{0, 0, 10, 4}, {5, 8, 12, 12}}, 0, {{0, 0, 12, 16}}},
        {"bands with other columns stay apart",
         {{0, 0, 10, 16}, {0, 16, 20, 32}},
         0,
         {{0, 0, 10, 16}, {0, 16, 20, 32}}},
        {"a band between joins only where alike",
         {{0, 0, 10, 8}, {30, 4, 40, 8}, {0, 20, 10, 24}, {30, 20, 40, 30}, {0, 40, 10, 41}},
         4,
         {{0, 0, 10, 32}, {30, 0, 40, 32}, {0, 32, 10, 48}}},
        {"left of and above the origin", {{-5, -3, 5, 3}}, 0, {{-5, -16, 5, 16}}},
        {"rows in any order come out sorted",
         {{50, 40, 60, 41}, {0, 0, 4, 1}, {20, 0, 24, 1}},
         0,
         {{0, 0, 4, 16}, {20, 0, 24, 16}, {50, 32, 60, 48}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BandRects(c.rects, 16, c.joinGap), c.expected) << c.what;
}

// What a toolkit region needs of its rectangles, and that every changed pixel is in one, for
// many random sets of changes.
TEST(BandRects, AlwaysCoversEveryChangeAsAValidBandedRegion) {
    // The fixed seed lets a reported round be repeated. Unsigned arithmetic wraps by definition,
    // and the low 8 bits are dropped because in such a generator they repeat within 256 steps.
    uint32_t seed = 99;
    const auto next = [&seed](int n) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<uint32_t>(n));
    };
    for (int round = 0; round < 200; ++round) {
        std::vector<GridRect> rects(static_cast<size_t>(1 + next(40)));
        for (GridRect& r : rects) {
            // Positions start at -20 so that some changes cross the origin. Width and height can
            // be 0, which mixes empty rectangles in.
            r.left = next(300) - 20;
            r.top = next(200) - 20;
            r.right = r.left + next(40);
            r.bottom = r.top + next(60);
        }
        const int band = 1 + next(24);
        const int gap = next(30);
        const std::vector<GridRect> out = BandRects(rects, band, gap);
        for (size_t i = 0; i < out.size(); ++i) {
            const GridRect& a = out[i];
            ASSERT_FALSE(a.IsEmpty()) << round;
            if (i == 0)
                continue;
            const GridRect& b = out[i - 1];
            // Sorted by top, then left; one height per top; no overlap; no touching in a row.
            ASSERT_TRUE(b.top < a.top || (b.top == a.top && b.right < a.left)) << round;
            if (a.top == b.top)
                ASSERT_EQ(a.bottom, b.bottom) << round;
            else
                ASSERT_LE(b.bottom, a.top) << round;
        }
        // Coverage is checked in one direction: the output may cover more than the changes, since
        // whole bands and filled gaps add pixels.
        for (const GridRect& r : rects)
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < r.right; ++x) {
                    const bool covered =
                        std::any_of(out.begin(), out.end(), [&](const GridRect& o) {
                            return x >= o.left && x < o.right && y >= o.top && y < o.bottom;
                        });
                    ASSERT_TRUE(covered) << round << ": (" << x << ", " << y << ")";
                }
    }
}

} // namespace
