/*
 * Checks that sending a page to a simulated board delivers the right page, cut to the low 16 bits
 * of each value. The quad board test names the page directly, while the single board tests choose
 * it through the grid's selected cell. After each command the settings held by the firmware model
 * are compared with the page, and a page past the table must make the command return false.
 */
#include "settings/SettingsCommands.h"

#include "SetupStation.h"
#include "SetupTestSupport.h"

#include <gtest/gtest.h>

using namespace kp;
using namespace kp::testing;

namespace {

// Moves the grid's selection onto a cell by a click position in a 640 x 480 client area.
void SelectCell(GridModel& grid, int column, int row) {
    const int width = 640, height = 480;
    // With 2 columns a cell is 639 / 2 = 319.5 wide, and column 1 is clicked at 1.5 * 319.5, so x
    // = 479. Aiming at the middle keeps rounding from moving the click into a neighbouring cell.
    const double cellW = (width - 1.0) / grid.GetColumnCount();
    const double cellH = (height - 1.0) / grid.GetRowCount();
    grid.SetMousePosition(static_cast<int>((column + 0.5) * cellW),
                          static_cast<int>((row + 0.5) * cellH));
    grid.HitTest(width, height);
}

} // namespace

TEST(TransferToQuadBoard, SendsThePageToItsBoardPageAsLow16Bits) {
    SetupStation station(SetupStation::Quad);
    ASSERT_TRUE(station.quadOpen);
    TestPage& page = station.pages[3];
    page = VariedPages(1, 5)[0];
    // 65536 is 0x10000, so its low 16 bits are 0; -1 turns into 0xFFFF and 70000 into 4464.
    page.thresholdHigh[0] = 65536;
    page.thresholdLow[1] = -1;
    page.refData[2] = 70000;
    page.mask[3] = MaskOffShown;
    page.rangeMax = 65536 + 1500;
    // Table page 3 belongs on board page 5, so a page number that is one too low would change this
    // one.
    const BoardSettings untouched = station.quadFirmware->Settings(4);

    EXPECT_TRUE(WriteSettingsToQuadBoard(station.target, 3));
    const BoardSettings sent = station.quadFirmware->Settings(5);
    EXPECT_EQ(sent, ExpectedOnBoard(page));
    EXPECT_EQ(sent.thresholdHigh[0], 0);
    EXPECT_EQ(sent.thresholdLow[1], 0xFFFF);
    EXPECT_EQ(sent.refData[2], 70000 - 65536);
    EXPECT_EQ(sent.mask[3], MaskOffShown);
    EXPECT_EQ(sent.rangeMax, 1500);
    EXPECT_EQ(station.quadFirmware->Settings(4), untouched);
    EXPECT_EQ(station.quadFirmware->MalformedCount(), 0);

    // A page beyond the table is never read.
    EXPECT_FALSE(WriteSettingsToQuadBoard(station.target, kPageCount));
    EXPECT_EQ(station.quadFirmware->Settings(kPageCount + 2), BoardSettings{});
}

TEST(TransferToSingleBoard, SendsThePageOfTheSelectedCell) {
    SetupStation station(SetupStation::Single);
    ASSERT_TRUE(station.singleOpen);
    const std::vector<TestPage> varied = VariedPages(4, 9);
    for (int p = 0; p < 4; ++p)
        station.pages[p] = varied[static_cast<size_t>(p)];
    station.grid.SetColumnCount(2);
    station.grid.SetRowCount(2);

    struct Case {
        int column, row, page;
    };
    // The page is row * columns + column: with 2 columns, cell (0, 1) is page 2 and cell (1, 0) is
    // page 1. These two cases would fail if row and column were swapped.
    for (const Case c : {Case{1, 1, 3}, Case{0, 1, 2}, Case{1, 0, 1}, Case{0, 0, 0}}) {
        SelectCell(station.grid, c.column, c.row);
        ASSERT_EQ(station.grid.GetSelectedColumn(), c.column);
        ASSERT_EQ(station.grid.GetSelectedRow(), c.row);
        EXPECT_TRUE(WriteSettingsToSingleBoard(station.target));
        EXPECT_EQ(station.singleFirmware->Settings(), ExpectedOnBoard(station.pages[c.page]))
            << "cell " << c.column << "," << c.row;
    }
    EXPECT_EQ(station.singleFirmware->MalformedCount(), 0);
}

TEST(TransferToSingleBoard, ASelectedCellBeyondTheTableSendsNothing) {
    int reports = 0;
    // The watcher is in place before the board is opened, so the zero expected below covers
    // opening as well as the refused write.
    SetupStation station(SetupStation::Single, [&reports](const Report&) { ++reports; });
    const BoardSettings before = station.singleFirmware->Settings();
    station.grid.SetColumnCount(10);
    station.grid.SetRowCount(10);
    SelectCell(station.grid, 9, 9); // page 99 of 20
    ASSERT_EQ(station.grid.GetSelectedRow() * 10 + station.grid.GetSelectedColumn(), 99);

    EXPECT_FALSE(WriteSettingsToSingleBoard(station.target));
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(station.singleFirmware->Settings(), before);

    SelectCell(station.grid, 9, 1); // page 19, the last of the table
    EXPECT_TRUE(WriteSettingsToSingleBoard(station.target));
    EXPECT_EQ(station.singleFirmware->Settings(), ExpectedOnBoard(station.pages[19]));
}
