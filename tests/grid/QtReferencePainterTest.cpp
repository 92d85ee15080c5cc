// The paint benchmark's plain-QPainter reference against the grid's own painter: the same
// snapshot must give the same pixels wherever no text lies, and nearly the same where one
// does, or the benchmark would compare unlike frames.
#include "reference/QtGridPainter.h"

#include "GridTestSupport.h"
#include "grid/GridGeometry.h"
#include "grid/GridPainter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace kp;
using kp::reference::QtGridPainter;
using kp::test::App;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// The two painters blend antialiased glyph edges with different rounding; a missing,
// misplaced or miscoloured text differs by far more than this.
constexpr int kTextTolerance = 3;

constexpr double kDigit = 1.3;
constexpr double kCapital = 1.8;

// Live-looking cells: values scattered around the reference, a few above the upper limit,
// pass marks on those, FPC mode on so that marked bars turn green.
void FillCells(GridSnapshot& snap, int columns, int rows) {
    snap.columns = columns;
    snap.rows = rows;
    snap.fpcTest = 1;
    snap.showResult = true;
    uint32_t seed = 12345;
    for (int i = 0; i < columns * rows; ++i) {
        GridCell& c = snap.cells[static_cast<size_t>(i)];
        c.rangeMax = 2000;
        c.rangeMin = 0;
        for (size_t k = 0; k < kGridChannels; ++k) {
            seed = seed * 1664525u + 1013904223u;
            c.thresholdHigh[k] = 1500;
            c.thresholdLow[k] = 500;
            c.refData[k] = 900 + static_cast<int32_t>(seed >> 25);
            c.liveValue[k] = 300 + static_cast<int32_t>(seed >> 22); // 300..1323
            c.mask[k] = 0;
            c.passMark[k] = 0;
        }
    }
}

void Judge(GridSnapshot& snap) {
    for (int i = 0; i < snap.columns * snap.rows; ++i)
        snap.results[static_cast<size_t>(i)] = JudgeCell(snap.cells[static_cast<size_t>(i)]);
}

// Where a text's ink can lie around its reference point: the font's height across the
// reading direction, and along it the advances of its characters. A font asked for by average
// width w advances a digit by 1.26 w in this face and a capital of the labels by at most
// 1.77 w; without a width, by at most 0.8 of the height. A pixel's more on every side for
// the antialiased edges and the rounding of the pen.
GridRect TextBox(const GridFont& font, GridPoint p, int chars, double widest) {
    if (font.height <= 0)
        return {};
    const int across = font.height + 1;
    const double advance = font.width > 0 ? widest * font.width : 0.8 * font.height;
    const int along = static_cast<int>(std::ceil(chars * advance)) + 2;
    switch (font.direction) {
    case TextDirection::Upward:
        return {p.x - 1, p.y - along, p.x + across, p.y + 2};
    case TextDirection::Downward:
        return {p.x - across, p.y - 2, p.x + 1, p.y + along};
    case TextDirection::Across:
        break;
    }
    return {p.x - 2, p.y - 1, p.x + along, p.y + across};
}

// One flag per pixel: true where some text of the snapshot may have ink.
std::vector<bool> TextAreas(const GridSnapshot& snap, int width, int height) {
    std::vector<bool> text(static_cast<size_t>(width) * height, false);
    const auto mark = [&](const GridRect& r) {
        for (int y = std::max(r.top, 0); y < std::min(r.bottom, height); ++y) {
            for (int x = std::max(r.left, 0); x < std::min(r.right, width); ++x)
                text[static_cast<size_t>(y) * width + x] = true;
        }
    };
    const GridGeometry g(width, height, snap.columns, snap.rows, snap.showResult);
    for (int row = 0; row < g.Rows(); ++row) {
        for (int column = 0; column < g.Columns(); ++column) {
            const GridCell& cell = snap.Cell(column, row);
            for (int k = 0; k < kGridChannels; ++k) {
                const ChannelShapes s = g.Channel(cell, column, row, k);
                const auto i = static_cast<size_t>(k);
                if (cell.mask[i] == 0) {
                    const std::string value = std::to_string(cell.liveValue[i]);
                    const std::string difference =
                        std::to_string(int64_t{cell.liveValue[i]} - cell.refData[i]);
                    mark(TextBox(g.ValueFont(), s.valueText, static_cast<int>(value.size()),
                                 kDigit));
                    mark(TextBox(g.DifferenceFont(), s.differenceText,
                                 static_cast<int>(difference.size()), kDigit));
                }
                mark(TextBox(g.ChannelNumberFont(column, row), s.numberText, 2, kDigit));
            }
            if (snap.showResult)
                mark(TextBox(g.ResultFont(column, row), g.ResultTextPosition(column, row), 4,
                             kCapital));
        }
    }
    return text;
}

int Difference(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
}

std::string Describe(const char* what, int x, int y, QRgb a, QRgb b) {
    char text[128];
    std::snprintf(text, sizeof text, "%s at %d,%d: grid %06x, reference %06x", what, x, y,
                  a & 0xffffffu, b & 0xffffffu);
    return text;
}

// Exactly equal pixels outside the text areas, within kTextTolerance inside them.
void ExpectAlike(const QImage& grid, const QImage& reference, const std::vector<bool>& text) {
    ASSERT_EQ(grid.size(), reference.size());
    ASSERT_EQ(reference.format(), QImage::Format_RGB32);
    int64_t solidPixels = 0;
    int64_t solidMismatches = 0;
    int64_t textMismatches = 0;
    int worstText = 0;
    std::string first;
    for (int y = 0; y < grid.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(grid.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(reference.constScanLine(y));
        for (int x = 0; x < grid.width(); ++x) {
            const int d = Difference(a[x], b[x]);
            if (text[static_cast<size_t>(y) * grid.width() + x]) {
                worstText = std::max(worstText, d);
                if (d > kTextTolerance && textMismatches++ == 0 && first.empty())
                    first = Describe("text", x, y, a[x], b[x]);
            } else {
                ++solidPixels;
                if (d != 0 && solidMismatches++ == 0 && first.empty())
                    first = Describe("solid", x, y, a[x], b[x]);
            }
        }
    }
    EXPECT_EQ(solidMismatches, 0) << first;
    EXPECT_EQ(textMismatches, 0) << first << " (largest difference in texts " << worstText << ")";
    // A too generous text mask would hide faults in the fills: the exact comparison must cover
    // a good part of the frame even at 10 x 10, where texts lie over most of the 6-pixel
    // channel columns.
    EXPECT_GT(solidPixels * 3, int64_t{grid.width()} * grid.height());
}

struct Case {
    const char* name;
    int columns;
    int rows;
    void (*edit)(GridSnapshot&);
};

const Case kCases[] = {
    {"2x2", 2, 2, [](GridSnapshot&) {}},
    {"10x10", 10, 10, [](GridSnapshot&) {}},
    {"fail_cell", 2, 2,
     [](GridSnapshot& s) {
         // Channels of cell (1, 0) above and below their limits, marked: FAIL, both zones'
         // colours in its tiles and texts, green bars.
         GridCell& c = s.cells[1];
         for (size_t k = 0; k < 8; ++k) {
             c.liveValue[k] = k % 2 == 0 ? 1800 : 200;
             c.passMark[k] = k % 2 == 0 ? 1 : 0;
         }
     }},
    {"masked_channels", 2, 2,
     [](GridSnapshot& s) {
         // Off (hatched column and tile), off but shown (dark bar), odd and even above 2, and
         // a cell with every channel off (LOAD, hatched label).
         GridCell& c = s.cells[0];
         c.mask[3] = 1;
         c.mask[4] = 2;
         c.mask[5] = 3;
         c.mask[6] = 4;
         c.mask[31] = 1;
         s.cells[3].mask.fill(1);
     }},
    {"strip_hidden", 2, 2,
     [](GridSnapshot& s) {
         s.showResult = false;
         s.cells[2].mask[9] = 1;
     }},
    {"strip_shown_10x10_fail", 10, 10,
     [](GridSnapshot& s) {
         s.cells[57].liveValue[0] = 1900;
         s.cells[99].mask.fill(1);
         s.cells[42].mask[17] = 2;
     }},
};

class QtReferencePainterTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        App();
        snap = std::make_unique<GridSnapshot>();
        FillCells(*snap, GetParam().columns, GetParam().rows);
        GetParam().edit(*snap);
        Judge(*snap);
    }

    std::unique_ptr<GridSnapshot> snap;
};

TEST_P(QtReferencePainterTest, FullFramesMatchTheGridPainter) {
    GridPainter grid;
    QtGridPainter reference;
    QImage expected;
    QImage actual;
    grid.Paint(*snap, kWidth, kHeight, expected);
    reference.Paint(*snap, kWidth, kHeight, actual);
    ExpectAlike(expected, actual, TextAreas(*snap, kWidth, kHeight));
}

// An incremental frame redraws exactly the rectangles the grid's change tracking chooses: the
// same ones GridPainter redraws, giving the reference's own full frame pixel for pixel, and a
// frame like the grid's. A few channels moving are replayed one by one; a quarter of them
// moving at 10 x 10 makes the tracking redraw the channel bands instead.
TEST_P(QtReferencePainterTest, IncrementalFramesRedrawTheTrackedRectangles) {
    struct Change {
        const char* name;
        uint32_t movedOneIn; // channels whose live value moves
        bool switchChannel;  // and channel 2 of cell 0 switched on or off
    };
    const Change changes[] = {{"a few channels", 64, true},
                              {"a quarter of the channels", 4, false}};
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        auto before = std::make_unique<GridSnapshot>(*snap);
        uint32_t seed = 7;
        for (int i = 0; i < before->columns * before->rows; ++i) {
            GridCell& c = before->cells[static_cast<size_t>(i)];
            for (size_t k = 0; k < kGridChannels; ++k) {
                seed = seed * 1664525u + 1013904223u;
                if ((seed >> 8) % change.movedOneIn == 0)
                    c.liveValue[k] += static_cast<int32_t>(seed >> 20 & 255u) - 128;
            }
        }
        if (change.switchChannel)
            before->cells[0].mask[2] = before->cells[0].mask[2] == 0 ? 1 : 0;
        Judge(*before);

        GridPainter grid;
        QImage gridImage;
        grid.PaintChanges(*before, kWidth, kHeight, gridImage);
        QtGridPainter reference;
        QImage referenceImage;
        const std::vector<GridRect> first =
            reference.PaintChanges(*before, kWidth, kHeight, referenceImage);
        EXPECT_EQ(first, (std::vector<GridRect>{{0, 0, kWidth, kHeight}})) << "first frame whole";

        const std::vector<GridRect> expected = grid.PaintChanges(*snap, kWidth, kHeight, gridImage);
        const std::vector<GridRect> redrawn =
            reference.PaintChanges(*snap, kWidth, kHeight, referenceImage);
        ASSERT_FALSE(redrawn.empty());
        EXPECT_NE(redrawn.front(), (GridRect{0, 0, kWidth, kHeight})) << "not an incremental frame";
        EXPECT_EQ(redrawn, expected);

        QImage whole;
        QtGridPainter().Paint(*snap, kWidth, kHeight, whole);
        EXPECT_TRUE(referenceImage == whole) << "incremental frame differs from a full one";
        ExpectAlike(gridImage, referenceImage, TextAreas(*snap, kWidth, kHeight));
        EXPECT_TRUE(reference.PaintChanges(*snap, kWidth, kHeight, referenceImage).empty())
            << "nothing changed";
    }
}

INSTANTIATE_TEST_SUITE_P(Snapshots, QtReferencePainterTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
