#include "line/LineMap.h"
#include "line/LineRegisters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace kp;

namespace {

// A 32-bit value takes two registers, high word at the lower address: 0x00012345 is stored as
// 0x0001, then 0x2345.
uint32_t Read32(const LineImage& image, int address) {
    return (static_cast<uint32_t>(image[static_cast<size_t>(address)]) << 16) |
           image[static_cast<size_t>(address + 1)];
}

uint16_t At(const LineImage& image, int address) {
    return image[static_cast<size_t>(address)];
}

// A 3 x 2 shape whose pages differ in every register the map gives them.
struct Fixture {
    GridEvaluation verdict;
    TestPageTable pages;
    LineFigures figures;

    Fixture() {
        verdict.columns = 3;
        verdict.rows = 2;
        verdict.failCount = 2;
        verdict.fpcTest = 1;
        for (int p = 0; p < 6; ++p) {
            const auto i = static_cast<size_t>(p);
            // Pages 1 and 4 fail, page 5 is under load and the rest pass, so each of the three
            // verdict codes occurs in the 3 x 2 shape.
            verdict.results[i] = p == 1 || p == 4 ? CellFail : p == 5 ? CellLoad : CellPass;
            // 0x80000001 has one bit in each half and 0x00010000 only one in the high word, so
            // swapped or lost words show up in the comparison.
            verdict.failingChannels[i] = p == 1 ? 0x80000001u : p == 4 ? 0x00010000u : 0;
            // The pattern moves right by one bit per page; on page 5 it is 0x00078000 and lies
            // across both registers.
            verdict.passMarks[i] = 0x00F00000u >> p;
            // Page 2, channel 3 holds 2003: a value read from the wrong page or channel cannot
            // match by chance.
            for (int ch = 0; ch < kChannels; ++ch)
                pages[p].liveValue[static_cast<size_t>(ch)] = 1000 * p + ch;
        }
        figures.steps = 65536 + 7; // the heartbeat wraps
        figures.boards = kLineQuadBoardBit;
        figures.fpcCycles = 0x00012345u;
        figures.stepsPerSecond = 412;
    }
};

} // namespace

TEST(LineMap, OneStepFillsTheFiguresAndEveryShownPage) {
    Fixture f;
    auto image = std::make_unique<LineImage>();
    image->fill(0xBEEF); // whatever was there before must not show through
    FillLineImage(*image, kLineRegisterCount, f.verdict, f.pages, f.figures);

    const struct {
        int address;
        uint16_t value;
    } figures[] = {{kLineVersion, 2},
                   {kLineHeartbeat, 7},
                   {kLineBoards, 2},
                   {kLineColumns, 3},
                   {kLineRows, 2},
                   {kLineFailingCells, 2},
                   {kLineFpcTest, 1},
                   {kLineFpcCycles, 0x0001},
                   {kLineFpcCycles + 1, 0x2345},
                   {kLineStepsPerSecond, 412},
                   {kLineBatches, 0},
                   {11, 0},
                   {99, 0}};
    for (const auto& c : figures)
        EXPECT_EQ(At(*image, c.address), c.value) << "register " << c.address;

    const uint16_t verdicts[] = {kLinePass, kLineFail, kLinePass, kLinePass, kLineFail, kLineLoad};
    for (int p = 0; p < 6; ++p) {
        const int base = LinePageAddress(p);
        EXPECT_EQ(At(*image, base + kLinePageVerdict), verdicts[p]) << p;
        EXPECT_EQ(Read32(*image, base + kLinePageFailMask),
                  f.verdict.failingChannels[static_cast<size_t>(p)])
            << p;
        EXPECT_EQ(Read32(*image, base + kLinePagePassMarks), 0x00F00000u >> p) << p;
        for (int ch = 0; ch < kChannels; ++ch)
            EXPECT_EQ(At(*image, base + kLinePageLiveValues + ch), 1000 * p + ch) << p << "/" << ch;
        // Not unit mode: the unit registers read 0.
        for (int r = kLinePageUnitOutcome; r <= kLinePageUnitState; ++r)
            EXPECT_EQ(At(*image, base + r), 0) << "unit register " << r << " of page " << p;
    }
    // Page 6 on is not shown: all zero up to the end of the map.
    for (int a = LinePageAddress(6); a < kLineRegisterCount; ++a)
        ASSERT_EQ(At(*image, a), 0) << a;
    EXPECT_EQ(LinePageAddress(99) + kLinePageStride, kLineRegisterCount);
}

TEST(LineMap, ValuesOutsideARegisterAreHeldToItAndPagesWithoutATablePageReadZero) {
    // Out-of-range values stop at the nearest limit instead of wrapping; 70000 cut to 16 bits
    // would read 4464.
    EXPECT_EQ(LineValue(-5), 0);
    EXPECT_EQ(LineValue(65535), 65535);
    EXPECT_EQ(LineValue(70000), 65535);

    // A 10 x 10 shape shows cells beyond the table's pages: their live values are 0, their
    // verdicts still the grid's.
    Fixture f;
    f.verdict.columns = 10;
    f.verdict.rows = 10;
    f.verdict.results.fill(CellLoad);
    // Marks the last page the table has, so that an error of one page at the boundary is noticed:
    // this page must show 77, the next one 0.
    for (int ch = 0; ch < kChannels; ++ch)
        f.pages[kPageCount - 1].liveValue[static_cast<size_t>(ch)] = 77;
    auto image = std::make_unique<LineImage>();
    image->fill(0xBEEF);
    FillLineImage(*image, kLineRegisterCount, f.verdict, f.pages, f.figures);
    EXPECT_EQ(At(*image, LinePageAddress(kPageCount - 1) + kLinePageLiveValues), 77);
    EXPECT_EQ(At(*image, LinePageAddress(kPageCount) + kLinePageLiveValues), 0);
    EXPECT_EQ(At(*image, LinePageAddress(99) + kLinePageVerdict), kLineLoad);
    EXPECT_EQ(At(*image, LinePageAddress(99) + kLinePageLiveValues + 31), 0);
}

// A page not read since its board came has no verdict: whatever the evaluation and the page
// hold, a PLC reads LOAD and no failing channel, mark or live value for it.
TEST(LineMap, APageAwaitingItsFirstSampleReadsLoadAndNothingElse) {
    Fixture f;
    for (const int p : {1, 2}) // a FAIL and a PASS as the cells' stale judgement would say
        f.verdict.awaitingSample[static_cast<size_t>(p)] = true;
    auto image = std::make_unique<LineImage>();
    image->fill(0xBEEF);
    FillLineImage(*image, kLineRegisterCount, f.verdict, f.pages, f.figures);
    for (int p = 0; p < 6; ++p) {
        const int base = LinePageAddress(p);
        const bool awaiting = p == 1 || p == 2;
        if (awaiting) {
            EXPECT_EQ(At(*image, base + kLinePageVerdict), kLineLoad) << p;
            EXPECT_EQ(Read32(*image, base + kLinePageFailMask), 0u) << p;
            EXPECT_EQ(Read32(*image, base + kLinePagePassMarks), 0u) << p;
            for (int ch = 0; ch < kChannels; ++ch)
                EXPECT_EQ(At(*image, base + kLinePageLiveValues + ch), 0) << p << "/" << ch;
        } else {
            EXPECT_NE(At(*image, base + kLinePageVerdict), kLineNotShown) << p;
            EXPECT_EQ(At(*image, base + kLinePageLiveValues + 3), 1000 * p + 3) << p;
        }
    }
}

// Unit mode: each shown page's last outcome, completed count and state at 137..139 + 40 p,
// the batches at 10; what the shape does not show reads 0 whatever the records hold.
TEST(LineMap, TheUnitRegistersCarryEachShownPagesRecordsAndTheBatches) {
    Fixture f; // 3 x 2: pages 0..5 shown
    LineUnits units;
    const struct {
        int page;
        uint16_t outcome, completed, state;
        uint16_t readOutcome, readCompleted, readState; // what the registers say
    } cases[] = {
        {0, kLineUnitNone, 0, kLineUnitNoSerial, 0, 0, 0},
        {1, kLineUnitPass, 1, kLineUnitTesting, 1, 1, 1},
        {2, kLineUnitFail, 65535, kLineUnitHeld, 2, 65535, 2},
        {3, kLineUnitError, 3, kLineUnitHeld, 3, 3, 2},
        {4, kLineUnitAborted, 0, kLineUnitNoSerial, 4, 0, 0}, // 65536 records: the count wrapped
        {5, kLineUnitPass, 12, kLineUnitHeld, 1, 12, 2},      // a LOAD page keeps its record
        {6, kLineUnitFail, 9, kLineUnitHeld, 0, 0, 0},        // not shown
        {99, kLineUnitPass, 9, kLineUnitTesting, 0, 0, 0},    // not shown
    };
    for (const auto& c : cases) {
        const auto i = static_cast<size_t>(c.page);
        units.outcome[i] = c.outcome;
        units.completed[i] = c.completed;
        units.state[i] = c.state;
    }
    units.batches = 40001;
    f.figures.units = &units;
    f.verdict.awaitingSample[3] = true; // a board that came back: no sample yet, the record stays
    auto image = std::make_unique<LineImage>();
    image->fill(0xBEEF);
    FillLineImage(*image, kLineRegisterCount, f.verdict, f.pages, f.figures);

    EXPECT_EQ(At(*image, kLineBatches), 40001);
    EXPECT_EQ(At(*image, kLineVersion), 2);
    for (const auto& c : cases) {
        const int base = LinePageAddress(c.page);
        EXPECT_EQ(At(*image, 137 + 40 * c.page), c.readOutcome) << c.page;
        EXPECT_EQ(At(*image, base + kLinePageUnitOutcome), c.readOutcome) << c.page;
        EXPECT_EQ(At(*image, 138 + 40 * c.page), c.readCompleted) << c.page;
        EXPECT_EQ(At(*image, 139 + 40 * c.page), c.readState) << c.page;
    }
    // The unit registers take no room of the live values: channel 31 is still its own.
    EXPECT_EQ(At(*image, LinePageAddress(1) + kLinePageLiveValues + 31), 1000 + 31);
    EXPECT_EQ(At(*image, LinePageAddress(3) + kLinePageVerdict), kLineLoad);

    // Out of unit mode again: every unit register reads 0.
    f.figures.units = nullptr;
    FillLineImage(*image, kLineRegisterCount, f.verdict, f.pages, f.figures);
    EXPECT_EQ(At(*image, kLineBatches), 0);
    for (int p = 0; p < kLinePages; ++p)
        for (int r = 137; r <= 139; ++r)
            ASSERT_EQ(At(*image, r + 40 * p), 0) << p << "/" << r;
}

TEST(LineRegisters, APageNoLongerShownReadsZeroInEveryImageThatFollows) {
    Fixture f;
    LineRegisters registers;
    EXPECT_EQ(registers.Latest()[kLineVersion], 2); // before any step
    registers.Publish(f.verdict, f.pages, f.figures);
    EXPECT_EQ(registers.Latest()[LinePageAddress(5) + kLinePageVerdict], kLineLoad);

    f.verdict.columns = 1;
    f.verdict.rows = 1;
    // Three images take turns: each of them must have lost the pages of the larger shape.
    for (int i = 0; i < 4; ++i) {
        f.figures.steps = static_cast<uint64_t>(100 + i);
        registers.Publish(f.verdict, f.pages, f.figures);
        const LineImage& image = registers.Latest();
        EXPECT_EQ(image[kLineHeartbeat], 100 + i);
        EXPECT_EQ(image[kLineColumns], 1);
        EXPECT_EQ(image[LinePageAddress(0) + kLinePageLiveValues], 0);
        for (int p = 1; p < 6; ++p)
            EXPECT_EQ(image[static_cast<size_t>(LinePageAddress(p) + kLinePageVerdict)], 0)
                << i << "/" << p;
    }

    registers.PublishBoards(kLineSingleBoardBit | kLineQuadBoardBit);
    EXPECT_EQ(registers.Latest()[kLineBoards], 3);
    EXPECT_EQ(registers.Latest()[kLineHeartbeat], 103); // the rest is the last step's
}

// Real threads: the station publishes as fast as it can while the server reads; every image
// the reader gets must be one step's, never two steps mixed.
TEST(LineRegisters, AReaderNeverSeesTwoStepsMixedWhileTheStationPublishes) {
    LineRegisters registers;
    std::atomic<bool> done{false};
    // Every step completes a record on every page, its outcome a function of its count: a
    // handler that reads count and outcome together must always find them paired.
    auto outcomeOf = [](uint16_t count) { return static_cast<uint16_t>(1 + count % 4); };
    std::thread station([&] {
        auto f = std::make_unique<Fixture>();
        auto units = std::make_unique<LineUnits>();
        f->verdict.columns = 10;
        f->verdict.rows = 2; // 20 pages: every one with a table page behind it
        f->figures.units = units.get();
        for (uint64_t step = 1; step <= 20000; ++step) {
            f->figures.steps = step;
            for (int p = 0; p < 20; ++p) {
                f->pages[p].liveValue.fill(static_cast<int32_t>(step & 0xFFFF));
                const auto i = static_cast<size_t>(p);
                units->completed[i] = static_cast<uint16_t>(step);
                units->outcome[i] = outcomeOf(units->completed[i]);
            }
            registers.Publish(f->verdict, f->pages, f->figures);
        }
        done = true;
    });
    int reads = 0;
    uint16_t last = 0;
    int torn = 0;
    int backwards = 0;
    while (!done.load() || reads == 0) {
        const LineImage& image = registers.Latest();
        const uint16_t step = image[kLineHeartbeat];
        for (int p = 0; p < 20; ++p) {
            for (int ch = 0; ch < kChannels; ++ch)
                torn += image[static_cast<size_t>(LinePageAddress(p) + kLinePageLiveValues + ch)] !=
                                step
                            ? 1
                            : 0;
            const uint16_t count = image[static_cast<size_t>(LinePageAddress(p) + 38)];
            const uint16_t outcome = image[static_cast<size_t>(LinePageAddress(p) + 37)];
            torn += count != step || (step != 0 && outcome != outcomeOf(count)) ? 1 : 0;
        }
        backwards += step < last ? 1 : 0;
        last = step;
        ++reads;
    }
    station.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(backwards, 0);
    EXPECT_EQ(registers.Latest()[kLineHeartbeat], 20000);
}
