#include "grid/GridModel.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <thread>

using namespace kp;

namespace {

using Channels = std::array<int32_t, kGridChannels>;
using Masks = std::array<uint8_t, kGridChannels>;

Channels Filled(int32_t v) {
    Channels c;
    c.fill(v);
    return c;
}

Masks MaskFilled(uint8_t v) {
    Masks m;
    m.fill(v);
    return m;
}

// Feeds one cell with limits 500..1100, every channel at 800 and the given masks.
void FeedCell(GridModel& grid, int column, int row, const Masks& mask, int32_t live = 800) {
    // These arrays end with the function while the tests read the values later, so the model has
    // to keep its own copy.
    const Channels high = Filled(1100), low = Filled(500), value = Filled(live), ref = Filled(700);
    grid.SetCellThresholdHigh(column, row, high.data());
    grid.SetCellThresholdLow(column, row, low.data());
    grid.SetCellRefData(column, row, ref.data());
    grid.SetCellLiveValues(column, row, value.data());
    grid.SetCellMask(column, row, mask.data());
    grid.SetCellRange(column, row, 1500, 10);
}

void SetLive(GridModel& grid, int column, int row, int channel, int32_t v) {
    // The setter takes the whole channel array, so the current cell is read first and 31 channels
    // are written back unchanged. Reading and writing are two calls; another thread could feed the
    // cell in between.
    GridCell cell = grid.GetCell(column, row);
    cell.liveValue[static_cast<size_t>(channel)] = v;
    grid.SetCellLiveValues(column, row, cell.liveValue.data());
}

} // namespace

TEST(ChannelJudgement, LimitsAreInclusiveAndSigned) {
    struct Row {
        int32_t low, high, live;
        bool fails;
    };
    // Each limit is tried at its exact value, which passes, and one step outside, which fails:
    // 1100 and 1101, 500 and 499, -10 and -11.
    const Row rows[] = {
        {500, 1100, 1100, false}, {500, 1100, 1101, true}, {500, 1100, 500, false},
        {500, 1100, 499, true},   {-10, 10, -10, false},   {-10, 10, -11, true},
        // A negative value must compare below a positive limit, not as a huge unsigned one.
        {0, 1100, -1, true},      {-100, 65535, 65535, false},
    };
    for (const Row& r : rows) {
        GridCell cell;
        cell.thresholdLow[0] = r.low;
        cell.thresholdHigh[0] = r.high;
        cell.liveValue[0] = r.live;
        cell.mask[0] = 0;
        EXPECT_EQ(ChannelFails(cell, 0), r.fails) << r.low << ".." << r.high << " live " << r.live;
    }
}

TEST(ChannelJudgement, OnlyMaskZeroIsJudged) {
    // The value is out of band in each round, so the mask alone decides the outcome. A cell with
    // no judged channel is LOAD, not PASS, and 255 is the largest value the mask type holds.
    for (int maskValue : {0, 1, 2, 3, 7, 255}) {
        GridCell cell;
        cell.mask.fill(static_cast<uint8_t>(maskValue));
        cell.thresholdLow.fill(500);
        cell.thresholdHigh.fill(1100);
        cell.liveValue.fill(99999); // far outside the band
        EXPECT_EQ(ChannelFails(cell, 5), maskValue == 0) << maskValue;
        EXPECT_EQ(JudgeCell(cell), maskValue == 0 ? CellFail : CellLoad) << maskValue;
    }
}

TEST(CellResult, PassFailAndLoad) {
    GridCell cell;
    cell.thresholdLow.fill(500);
    cell.thresholdHigh.fill(1100);
    cell.liveValue.fill(800);
    cell.mask.fill(1);
    EXPECT_EQ(JudgeCell(cell), CellLoad);
    // One judged channel is enough to turn LOAD into PASS or FAIL. The other 31 stay masked, which
    // is why the 5000 on channel 4 further down changes nothing.
    cell.mask[3] = 0;
    EXPECT_EQ(JudgeCell(cell), CellPass);
    cell.liveValue[3] = 1200;
    EXPECT_EQ(JudgeCell(cell), CellFail);
    cell.liveValue[3] = 800;
    cell.liveValue[4] = 5000; // out of band, but switched off
    EXPECT_EQ(JudgeCell(cell), CellPass);
}

TEST(GridModel, ConstructorSampleCellsJudgeAsLoadAndReportZero) {
    GridModel grid;
    EXPECT_EQ(grid.GetColumnCount(), 2);
    EXPECT_EQ(grid.GetRowCount(), 2);
    const GridCell cell = grid.GetCell(1, 1);
    EXPECT_EQ(cell.thresholdHigh[0], 7400);
    EXPECT_EQ(cell.thresholdLow[31], 5982);
    EXPECT_EQ(cell.liveValue[22], 7950);
    EXPECT_EQ(cell.refData[22], 7950);
    EXPECT_DOUBLE_EQ(cell.rangeMax, 2000.0);
    EXPECT_DOUBLE_EQ(cell.rangeMin, 0.0);
    // The sample cells give LOAD, so none of their channels is judged, and LOAD does not add to
    // the overall result.
    grid.Evaluate();
    GridSnapshot snap;
    grid.Snapshot(snap);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) EXPECT_EQ(snap.Result(c, r), CellLoad);
    EXPECT_EQ(grid.GetOverallResult(), 0);
}

TEST(GridModel, OverallResultCountsFailingCellsAndLoadAsPassing) {
    GridModel grid;
    grid.SetColumnCount(2);
    grid.SetRowCount(2);
    FeedCell(grid, 0, 0, MaskFilled(0), 1200); // FAIL
    FeedCell(grid, 1, 0, MaskFilled(0), 400);  // FAIL
    FeedCell(grid, 0, 1, MaskFilled(1), 9999); // LOAD
    FeedCell(grid, 1, 1, MaskFilled(0), 800);  // PASS
    grid.Evaluate();
    // The result counts cells, not channels: in each of the two failing cells all 32 channels are
    // out of band, and the sum is still 2.
    EXPECT_EQ(grid.GetOverallResult(), 2);

    grid.SetColumnCount(0);
    grid.Evaluate();
    EXPECT_EQ(grid.GetOverallResult(), 0);
}

TEST(GridModel, HiddenStripFreezesTheCount) {
    GridModel grid;
    grid.SetColumnCount(1);
    grid.SetRowCount(1);
    FeedCell(grid, 0, 0, MaskFilled(0), 800);
    grid.Evaluate();
    EXPECT_EQ(grid.GetOverallResult(), 0);
    // While the strip is hidden, Evaluate leaves the overall result as it was. Channel 0 at 5000
    // is above its limit of 1100, yet the count stays 0 until the strip is shown and Evaluate runs
    // again.
    grid.SetResultStripShown(false);
    SetLive(grid, 0, 0, 0, 5000);
    grid.Evaluate();
    EXPECT_EQ(grid.GetOverallResult(), 0);
    grid.SetResultStripShown(true);
    grid.Evaluate();
    EXPECT_EQ(grid.GetOverallResult(), 1);
}

TEST(PassMarks, SetOnlyAboveTheUpperLimitOfJudgedChannels) {
    GridModel grid;
    grid.SetColumnCount(1);
    grid.SetRowCount(1);
    // Channels with mask 0 that never get a mark keep the automatic clear from running, so the
    // latched mark can be observed at the end.
    Masks mask = MaskFilled(0);
    mask[2] = 1;
    mask[3] = 2;
    FeedCell(grid, 0, 0, mask, 800);
    SetLive(grid, 0, 0, 0, 1100); // at the limit: no mark
    SetLive(grid, 0, 0, 1, 1101); // above: mark
    SetLive(grid, 0, 0, 2, 5000); // switched off: no mark
    SetLive(grid, 0, 0, 3, 5000); // off but shown: no mark
    SetLive(grid, 0, 0, 4, 100);  // below the lower limit: no mark
    grid.Evaluate();
    const GridCell cell = grid.GetCell(0, 0);
    EXPECT_EQ(cell.passMark[0], 0);
    EXPECT_EQ(cell.passMark[1], 1);
    EXPECT_EQ(cell.passMark[2], 0);
    EXPECT_EQ(cell.passMark[3], 0);
    EXPECT_EQ(cell.passMark[4], 0);

    // The mark stays latched once the value is back inside the band.
    SetLive(grid, 0, 0, 1, 800);
    grid.Evaluate();
    EXPECT_EQ(grid.GetCell(0, 0).passMark[1], 1);
}

TEST(PassMarks, ClearLeavesCellsOutsideTheShapeAlone) {
    GridModel grid;
    grid.SetColumnCount(2);
    grid.SetRowCount(1);
    Masks mask = MaskFilled(1);
    mask[0] = 0;
    mask[1] = 0; // one channel stays unmarked, so no automatic clear
    FeedCell(grid, 0, 0, mask, 800);
    FeedCell(grid, 1, 0, mask, 800);
    SetLive(grid, 0, 0, 0, 1200);
    SetLive(grid, 1, 0, 0, 1200);
    grid.Evaluate();
    // Both values return to the band before the clear, so a mark seen afterwards is the latched
    // one and not a new one.
    SetLive(grid, 0, 0, 0, 800);
    SetLive(grid, 1, 0, 0, 800);

    // Shrinking the shape hides column 1 without wiping its cells. ClearPassMarks walks the
    // current shape, so the mark at (1, 0) survives and is still there when the column returns.
    grid.SetColumnCount(1);
    grid.ClearPassMarks();
    EXPECT_EQ(grid.GetCell(0, 0).passMark[0], 0);
    EXPECT_EQ(grid.GetCell(1, 0).passMark[0], 1);
    grid.SetColumnCount(2);
    EXPECT_EQ(grid.GetCell(1, 0).passMark[0], 1);
}

// Evaluate clears the marks when the number of marked channels equals the number of judged ones
// and no cell fails. Here two channels are judged. After the first Evaluate one of two is marked;
// after the second both are, but channel 1 still fails; the third finds two of two and no failure,
// and clears.
TEST(PassMarks, AutomaticClearNeedsEveryJudgedChannelMarkedAndNoFailure) {
    GridModel grid;
    grid.SetColumnCount(2);
    grid.SetRowCount(1);
    Masks mask = MaskFilled(1);
    mask[0] = 0;
    mask[1] = 0;
    FeedCell(grid, 0, 0, mask, 800);
    FeedCell(grid, 1, 0, MaskFilled(1), 800); // LOAD cell: adds no judged channel

    SetLive(grid, 0, 0, 0, 1200);
    grid.Evaluate();
    ASSERT_EQ(grid.GetCell(0, 0).passMark[0], 1);
    SetLive(grid, 0, 0, 0, 800);
    SetLive(grid, 0, 0, 1, 1200); // every judged channel now marked, but channel 1 fails
    grid.Evaluate();
    EXPECT_EQ(grid.GetOverallResult(), 1);
    EXPECT_EQ(grid.GetCell(0, 0).passMark[0], 1);
    EXPECT_EQ(grid.GetCell(0, 0).passMark[1], 1);

    SetLive(grid, 0, 0, 1, 800); // nothing fails any more: all marks clear together
    grid.Evaluate();
    EXPECT_EQ(grid.GetOverallResult(), 0);
    EXPECT_EQ(grid.GetCell(0, 0).passMark[0], 0);
    EXPECT_EQ(grid.GetCell(0, 0).passMark[1], 0);
}

// A cell whose unit has not been read since its board came is shown but not judged: whatever
// values and limits it holds, it is LOAD in the evaluation and the paint's snapshot, adds to no
// count, sets no mark and holds back the automatic clear (it might fail), until live values
// come.
TEST(GridModel, ACellWithoutASampleHasNoVerdictUntilItsLiveValuesCome) {
    GridModel grid;
    grid.SetColumnCount(2);
    grid.SetRowCount(1);
    Masks one = MaskFilled(1);
    one[0] = 0;
    FeedCell(grid, 0, 0, one, 800);
    FeedCell(grid, 1, 0, MaskFilled(0), 1200); // every channel above its limit
    grid.SetCellWithoutSample(1, 0);
    SetLive(grid, 0, 0, 0, 1200); // marked, then back: cell 0 alone would clear its mark
    grid.Evaluate();
    SetLive(grid, 0, 0, 0, 800);

    const uint64_t changes = grid.ChangeCount();
    const GridEvaluation held = grid.Evaluate();
    EXPECT_EQ(held.failCount, 0);
    EXPECT_EQ(grid.GetOverallResult(), 0);
    EXPECT_EQ(held.Result(1, 0), CellLoad);
    EXPECT_TRUE(held.awaitingSample[1]);
    EXPECT_FALSE(held.awaitingSample[0]);
    EXPECT_EQ(held.FailingChannels(1, 0), 0u);
    EXPECT_FALSE(held.marksCleared) << "the cell not read yet may fail";
    EXPECT_EQ(grid.GetCell(0, 0).passMark[0], 1);
    EXPECT_EQ(grid.GetCell(1, 0).passMark, Channels{}) << "no marks from values never read";
    EXPECT_FALSE(ChannelFails(grid.GetCell(1, 0), 0));
    auto snapshot = std::make_unique<GridSnapshot>();
    grid.Snapshot(*snapshot);
    EXPECT_EQ(snapshot->Result(1, 0), CellLoad);
    EXPECT_EQ(grid.ChangeCount(), changes);

    SetLive(grid, 1, 0, 0, 1200); // its first sample: judged on it
    EXPECT_GT(grid.ChangeCount(), changes);
    const GridEvaluation judged = grid.Evaluate();
    EXPECT_FALSE(judged.awaitingSample[1]);
    EXPECT_EQ(judged.Result(1, 0), CellFail);
    EXPECT_EQ(judged.failCount, 1);
    grid.Snapshot(*snapshot);
    EXPECT_EQ(snapshot->Result(1, 0), CellFail);
}

TEST(PassMarks, NoAutomaticClearOnAnEmptyShape) {
    GridModel grid;
    grid.SetColumnCount(1);
    grid.SetRowCount(1);
    Masks mask = MaskFilled(1);
    mask[0] = 0;
    mask[1] = 0;
    FeedCell(grid, 0, 0, mask, 800);
    SetLive(grid, 0, 0, 0, 1200);
    grid.Evaluate();
    SetLive(grid, 0, 0, 0, 800);
    // With no rows the two counts are equal and nothing fails, so a plain comparison would call
    // for a clear. The mark on the cell now outside the shape has to stay.
    grid.SetRowCount(0); // onCount and markCount are both 0 now
    grid.Evaluate();
    EXPECT_EQ(grid.GetCell(0, 0).passMark[0], 1);
}

TEST(GridModel, CountsAreClampedAndBadIndicesIgnored) {
    GridModel grid;
    grid.SetColumnCount(11);
    grid.SetRowCount(-3);
    EXPECT_EQ(grid.GetColumnCount(), 10);
    EXPECT_EQ(grid.GetRowCount(), 0);

    const Channels values = Filled(123);
    const Masks masks = MaskFilled(2);
    const uint64_t before = grid.ChangeCount();
    // 10 is one past the last column or row, and 1000000 times 1000000 overflows a 32-bit int, so
    // each index needs its own check before any product is formed. A refused read returns 0, which
    // is also the mask value of a judged channel, so callers cannot tell the two apart.
    for (auto [c, r] : {std::pair{10, 0}, {0, 10}, {-1, 0}, {0, -1}, {1000000, 1000000}}) {
        grid.SetCellLiveValues(c, r, values.data());
        grid.SetCellMask(c, r, masks.data());
        grid.SetCellRange(c, r, 5, 1);
        grid.SetChannelMask(c, r, 0, 1);
        EXPECT_EQ(grid.GetChannelMask(c, r, 0), 0);
    }
    grid.SetChannelMask(0, 0, 32, 1);
    grid.SetChannelMask(0, 0, -1, 1);
    EXPECT_EQ(grid.GetChannelMask(0, 0, 32), 0);
    // Ignored calls must leave the change count alone too, or they would look like a change to
    // whoever compares it.
    EXPECT_EQ(grid.ChangeCount(), before);
}

TEST(Selection, HitTestWorkedExampleAndStaysInsideTheShape) {
    GridModel grid;
    grid.SetColumnCount(1);
    grid.SetRowCount(1);
    struct Row {
        int x;
        int expectedChannel; // -1: keeps the one before
    };
    // 300 x 200, one cell: x 5 is channel 0, 8..11 lie between boxes, 12 is channel 1.
    const Row rows[] = {{5, 0}, {8, -1}, {9, -1}, {10, -1}, {11, -1}, {12, 1}, {296, 31}};
    int previous = -1;
    for (const Row& r : rows) {
        grid.SetMousePosition(r.x, 50);
        grid.HitTest(300, 200);
        const int expected = r.expectedChannel < 0 ? previous : r.expectedChannel;
        EXPECT_EQ(grid.GetSelectedChannel(), expected) << "x " << r.x;
        EXPECT_EQ(grid.GetSelectedColumn(), 0);
        previous = grid.GetSelectedChannel();
    }
    // x 299 gives column 1, one past the shape: the selection is held to the last column.
    grid.SetMousePosition(299, 199);
    grid.HitTest(300, 200);
    EXPECT_EQ(grid.GetSelectedColumn(), 0);
    EXPECT_EQ(grid.GetSelectedRow(), 0);

    // A stale position after a shrink never hands out a cell outside the shape.
    grid.SetColumnCount(4);
    grid.SetRowCount(4);
    // In a 4 x 4 grid the point gives column 290 / 74.75 = 3.88 and row 190 / 49.75 = 3.82, both
    // cut to 3. After the shrink the same stored point is divided by the larger cells, 290 / 149.5
    // = 1.94, and gives 1.
    grid.SetMousePosition(290, 190);
    grid.HitTest(300, 200);
    EXPECT_EQ(grid.GetSelectedColumn(), 3);
    EXPECT_EQ(grid.GetSelectedRow(), 3);
    grid.SetColumnCount(2);
    grid.SetRowCount(2);
    grid.HitTest(300, 200);
    EXPECT_EQ(grid.GetSelectedColumn(), 1);
    EXPECT_EQ(grid.GetSelectedRow(), 1);
}

TEST(Selection, ShapeChangeKeepsTheSelectionInsideWithoutAHitTest) {
    struct Row {
        int columns, rows, column, row;
    };
    // From cell (1, 1) of a 2 x 2 grid; no paint runs in between.
    const Row rows[] = {{0, 0, 0, 0}, {1, 1, 0, 0}, {2, 1, 1, 0},
                        {1, 2, 0, 1}, {0, 2, 0, 1}, {3, 3, 1, 1}};
    for (const Row& r : rows) {
        // A new model for each row keeps a selection pulled in by one shape from leaking into the
        // next.
        GridModel grid;
        grid.SetColumnCount(2);
        grid.SetRowCount(2);
        grid.SetMousePosition(290, 190);
        grid.HitTest(300, 200);
        ASSERT_EQ(grid.GetSelectedColumn(), 1);
        ASSERT_EQ(grid.GetSelectedRow(), 1);
        grid.SetColumnCount(r.columns);
        grid.SetRowCount(r.rows);
        EXPECT_EQ(grid.GetSelectedColumn(), r.column) << r.columns << " x " << r.rows;
        EXPECT_EQ(grid.GetSelectedRow(), r.row) << r.columns << " x " << r.rows;
    }
}

TEST(Selection, DoubleClickCyclesZeroOneTwoAndLeavesOtherValues) {
    GridModel grid;
    grid.SetColumnCount(1);
    grid.SetRowCount(1);
    FeedCell(grid, 0, 0, MaskFilled(0));
    grid.SetMousePosition(12, 50); // channel 1
    grid.HitTest(300, 200);
    std::vector<int> seen;
    for (int i = 0; i < 3; ++i) {
        grid.CycleSelectedChannelMask();
        seen.push_back(grid.GetChannelMask(0, 0, 1));
    }
    // The mask starts at 0, so the three calls give 1, 2 and 0 again. A value outside this cycle,
    // such as 7 below, is left as it is, though the change count still rises.
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 0}));

    grid.SetChannelMask(0, 0, 1, 7);
    const uint64_t before = grid.ChangeCount();
    grid.CycleSelectedChannelMask();
    EXPECT_EQ(grid.GetChannelMask(0, 0, 1), 7);
    EXPECT_GT(grid.ChangeCount(), before); // still repainted
}

// Setters on one thread against evaluation and snapshots on another: a snapshot must never
// show a cell whose arrays come from two different feeds.
TEST(GridModelThreads, SettersAgainstEvaluateNeverTearACell) {
    GridModel grid;
    grid.SetColumnCount(2);
    grid.SetRowCount(2);
    const Channels start = Filled(0); // replace the sample cells, whose channels differ
    for (int c = 0; c < 2; ++c)
        for (int r = 0; r < 2; ++r) grid.SetCellLiveValues(c, r, start.data());
    std::atomic<bool> stop{false};
    std::thread feeder([&] {
        for (int32_t i = 1; i < 20000; ++i) {
            // All channels get the same number in one call, so two different numbers inside one
            // live array mean that a snapshot caught a half-written feed.
            const Channels v = Filled(i);
            for (int c = 0; c < 2; ++c)
                for (int r = 0; r < 2; ++r) {
                    grid.SetCellLiveValues(c, r, v.data());
                    grid.SetCellRefData(c, r, v.data());
                }
        }
        stop = true;
    });
    GridSnapshot snap;
    int torn = 0;
    int evaluations = 0;
    // The body runs at least once even if the feeder is already done, so the final check on
    // evaluations holds on a slow machine as well.
    do {
        grid.Evaluate();
        grid.Snapshot(snap);
        ++evaluations;
        for (int c = 0; c < 2; ++c)
            for (int r = 0; r < 2; ++r) {
                const GridCell& cell = snap.Cell(c, r);
                for (int k = 1; k < kGridChannels; ++k)
                    if (cell.liveValue[static_cast<size_t>(k)] != cell.liveValue[0]) ++torn;
            }
        (void)grid.GetOverallResult();
    } while (!stop);
    // The feeder uses grid and stop by reference, so it must end before they go out of scope. A
    // std::thread destroyed while still joinable ends the program.
    feeder.join();
    EXPECT_EQ(torn, 0);
    EXPECT_GT(evaluations, 0);
}
