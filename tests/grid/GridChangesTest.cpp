/*
 * Checks the damage that change tracking reports between two snapshots, using full repaints as the
 * reference. The first test mutates a snapshot at random frame by frame, judges it, asks for the
 * changed rectangles, then paints both states whole and looks for a differing pixel that no
 * rectangle holds. The second pins the two extremes, no damage at all and one rectangle over the
 * picture. In both, judging has to follow edits to the cells, since tracking and painting receive
 * the stored results along with the values.
 */
#include "grid/GridChanges.h"
#include "GridTestSupport.h"
#include "grid/GridPainter.h"
#include "grid/raster/GlyphCache.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

using namespace kp;
using kp::test::App;

namespace {

// Refreshes the stored results of the first columns * rows cells only; entries beyond the current
// shape keep what they had.
void Judge(GridSnapshot& s) {
    for (int i = 0; i < s.columns * s.rows; ++i)
        s.results[static_cast<size_t>(i)] = JudgeCell(s.cells[static_cast<size_t>(i)]);
}

// Right and bottom edges are exclusive: a rectangle from 0 to 640 covers x 639 but not 640. An
// empty list covers nothing.
bool Covered(const std::vector<GridRect>& rects, int x, int y) {
    for (const GridRect& r : rects) {
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            return true;
    }
    return false;
}

// What a backend of its own relies on: every pixel that differs between whole pictures of two
// snapshots lies in a rectangle the tracking gives, and every rectangle lies in the picture.
// Few changes, many, channels switched on and off, the strip and FPC mode toggled.
TEST(GridChanges, EveryChangedPixelIsInARectangle) {
    App();
    struct Case {
        int columns, rows, width, height, frames;
        int changing; // % of the channels touched each frame
        // Holds back mask changes during the frames only; the starting masks, references,
        // thresholds, strip and FPC mode still vary.
        bool valuesOnly;
    };
    const Case cases[] = {{1, 1, 300, 200, 30, 30, false},   {2, 2, 640, 400, 30, 5, false},
                          {2, 2, 800, 500, 20, 100, false},  {10, 10, 1000, 700, 10, 3, false},
                          {10, 10, 1000, 700, 8, 100, true}, {4, 3, 1280, 720, 15, 40, true}};
    // The fixed seed makes a failure repeatable. All cases draw from this one sequence, so adding
    // a draw or a case shifts everything after it.
    std::mt19937 random(20261215);
    // Gives 0 to n - 1, so n must be positive.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    GlyphCache glyphs;
    // One tracker serves every case, so nothing it keeps from one grid shape or picture size may
    // spoil the next.
    GridChanges changes;
    GridPainter painter;
    int replays = 0;
    int wholes = 0;
    for (const Case& c : cases) {
        auto after = std::make_unique<GridSnapshot>();
        after->columns = c.columns;
        after->rows = c.rows;
        after->fpcTest = 1;
        after->showResult = true;
        for (int i = 0; i < c.columns * c.rows; ++i) {
            GridCell& cell = after->cells[static_cast<size_t>(i)];
            cell = test::CellData::Uniform().ToCell();
            for (size_t k = 0; k < kGridChannels; ++k) {
                cell.liveValue[k] = 400 + pick(1300);
                // One channel in ten draws a mask of 0, 1 or 2, so about one in fifteen starts
                // with a nonzero one.
                cell.mask[k] = static_cast<uint8_t>(pick(10) == 0 ? pick(3) : 0);
            }
        }
        Judge(*after);
        auto before = std::make_unique<GridSnapshot>();
        QImage was;
        QImage is;
        for (int frame = 0; frame < c.frames; ++frame) {
            *before = *after;
            for (int i = 0; i < c.columns * c.rows; ++i) {
                GridCell& cell = after->cells[static_cast<size_t>(i)];
                for (size_t k = 0; k < kGridChannels; ++k) {
                    if (pick(100) >= c.changing)
                        continue;
                    // Of 100 outcomes, 0 to 59 nudge the value by -20 to 20, 60 to 69 throw it
                    // anywhere from -100 to 2099, and 70 to 72 touch mask, reference or threshold.
                    // From 73 on nothing is altered, as with 70 when valuesOnly is set.
                    const int what = pick(100);
                    if (what < 60)
                        cell.liveValue[k] += pick(41) - 20;
                    else if (what < 70)
                        cell.liveValue[k] = pick(2200) - 100;
                    else if (what == 70 && !c.valuesOnly)
                        cell.mask[k] = static_cast<uint8_t>(pick(4));
                    else if (what == 71)
                        cell.refData[k] = 500 + pick(1000);
                    else if (what == 72)
                        cell.thresholdHigh[k] = 1000 + pick(900);
                    // The mark is only ever set here: a channel that reached 1500 over a threshold
                    // of 1400 keeps it after falling back to 1390.
                    if (cell.mask[k] == 0 && cell.liveValue[k] > cell.thresholdHigh[k])
                        cell.passMark[k] = 1;
                }
                if (pick(80) == 0)
                    cell.rangeMax = 1800 + pick(400);
            }
            if (pick(30) == 0)
                after->showResult = !after->showResult;
            if (pick(30) == 0)
                after->fpcTest = after->fpcTest == 0 ? 1 : 0;
            // Must come before tracking and painting, or the new values would be compared and
            // drawn with the previous frame's results.
            Judge(*after);

            // Laid out from the later snapshot, whose strip setting may differ from the earlier
            // one's.
            const GridFrame f(
                GridGeometry(c.width, c.height, after->columns, after->rows, after->showResult),
                glyphs);
            const GridDamage& damage = changes.Track(*before, *after, f);
            (damage.whole ? wholes : replays)++;
            for (const GridRect& r : damage.rects) {
                ASSERT_FALSE(r.IsEmpty());
                ASSERT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= c.width && r.bottom <= c.height)
                    << r.left << "," << r.top << " - " << r.right << "," << r.bottom;
            }
            painter.Paint(*before, c.width, c.height, was);
            painter.Paint(*after, c.width, c.height, is);
            int missed = 0;
            for (int y = 0; y < c.height; ++y) {
                // Reading a line as QRgb needs 32 bits per pixel in both images.
                const auto* a = reinterpret_cast<const QRgb*>(was.constScanLine(y));
                const auto* b = reinterpret_cast<const QRgb*>(is.constScanLine(y));
                // The rectangle search runs only for pixels that differ, which keeps the large
                // pictures affordable.
                for (int x = 0; x < c.width; ++x)
                    missed += a[x] != b[x] && !Covered(damage.rects, x, y);
            }
            ASSERT_EQ(missed, 0) << c.columns << " x " << c.rows << " at " << c.width << " x "
                                 << c.height << ", frame " << frame
                                 << (damage.whole ? " (whole)" : "");
        }
    }
    // Both answers were checked, not only the whole picture, which covers everything anyway.
    EXPECT_GT(replays, 40);
    EXPECT_GT(wholes, 0);
}

// Nothing drawn changed: nothing to redraw. Another shape, strip or FPC mode: all of it.
TEST(GridChanges, NothingOrTheWholePicture) {
    App();
    GlyphCache glyphs;
    GridChanges changes;
    auto a = std::make_unique<GridSnapshot>();
    a->columns = 2;
    a->rows = 2;
    for (int i = 0; i < 4; ++i)
        a->cells[static_cast<size_t>(i)] = test::CellData::Uniform().ToCell();
    Judge(*a);
    const auto frameOf = [&](const GridSnapshot& s) {
        return GridFrame(GridGeometry(640, 400, s.columns, s.rows, s.showResult), glyphs);
    };
    {
        const GridFrame f = frameOf(*a);
        const GridDamage& same = changes.Track(*a, *a, f);
        EXPECT_FALSE(same.whole);
        EXPECT_TRUE(same.rects.empty());
    }
    struct Case {
        const char* what;
        void (*change)(GridSnapshot&);
    };
    const Case cases[] = {
        {"columns", [](GridSnapshot& s) { s.columns = 3; }},
        {"rows", [](GridSnapshot& s) { s.rows = 1; }},
        {"strip", [](GridSnapshot& s) { s.showResult = !s.showResult; }},
        {"FPC mode", [](GridSnapshot& s) { s.fpcTest = s.fpcTest == 0 ? 1 : 0; }}};
    for (const Case& c : cases) {
        // Only the shape or a mode differs from the judged original, so the copied results are
        // left as they are.
        auto b = std::make_unique<GridSnapshot>(*a);
        c.change(*b);
        const GridFrame f = frameOf(*b);
        const GridDamage& damage = changes.Track(*a, *b, f);
        EXPECT_TRUE(damage.whole) << c.what;
        ASSERT_EQ(damage.rects.size(), 1u) << c.what;
        EXPECT_EQ(damage.rects.front(), (GridRect{0, 0, 640, 400})) << c.what;
    }
}

} // namespace
