#include "grid/GridPainter.h"
#include "GridTestSupport.h"
#include "grid/GridGeometry.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <random>
#include <string>

using namespace kp;
using kp::test::App;
using kp::test::CellData;

namespace {

constexpr QRgb kWhite = qRgb(255, 255, 255);
constexpr QRgb kFrame = qRgb(100, 100, 100);
constexpr QRgb kAbove = qRgb(255, 200, 200);
constexpr QRgb kBelow = qRgb(255, 255, 200);
constexpr QRgb kWithin = qRgb(200, 255, 200);
constexpr QRgb kBar = qRgb(150, 150, 255);
constexpr QRgb kGreenBar = qRgb(100, 255, 100);
constexpr QRgb kRed = qRgb(255, 0, 0);
constexpr QRgb kHatchGrey = qRgb(155, 155, 155);

std::string Hex(QRgb c) {
    char text[16];
    std::snprintf(text, sizeof text, "%06x", c & 0xffffffu);
    return text;
}

// The toolkit's own cross-hatch over white, painted the ordinary way for comparison.
QImage ReferenceHatch(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(255, 255, 255));
    QPainter painter(&image);
    painter.fillRect(image.rect(), QBrush(QColor(155, 155, 155), Qt::DiagCrossPattern));
    return image;
}

// Renders shapes of cells into images of the client size; 1 x 1 of 300 x 200 by default,
// where the worked-example figures hold: axis y 3..160, channel 0 bar x 2..7.
class GridPainterTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        snap = std::make_unique<GridSnapshot>();
        Shape(1, 1);
    }

    void Shape(int columns, int rows, const CellData& data = CellData::Uniform()) {
        snap->columns = columns;
        snap->rows = rows;
        for (int i = 0; i < columns * rows; ++i)
            snap->cells[static_cast<size_t>(i)] = data.ToCell();
    }

    // The full repaint, after checking that the incremental path, coming from another frame
    // of the same shape, gives exactly the same pixels: every pixel test covers both.
    QImage Render(int width = 300, int height = 200) {
        Judge(*snap);
        QImage image;
        painter.Paint(*snap, width, height, image);

        auto before = std::make_unique<GridSnapshot>(*snap);
        for (int i = 0; i < before->columns * before->rows; ++i) {
            GridCell& c = before->cells[static_cast<size_t>(i)];
            for (size_t k = 0; k < kGridChannels; ++k) {
                c.liveValue[k] += static_cast<int32_t>(k * 37 % 300) - 150;
                c.refData[k] += static_cast<int32_t>(k % 5) * 40;
                c.passMark[k] = c.passMark[k] == 0 ? static_cast<int32_t>(k % 2) : 0;
                if (k % 7 == 3)
                    c.mask[k] = static_cast<uint8_t>((c.mask[k] + 1) % 3);
            }
        }
        Judge(*before);
        GridPainter incremental;
        QImage changed;
        incremental.PaintChanges(*before, width, height, changed);
        incremental.PaintChanges(*snap, width, height, changed);
        EXPECT_TRUE(changed == image)
            << "incremental frame differs at " << width << " x " << height;
        return image;
    }

    static void Judge(GridSnapshot& s) {
        for (int i = 0; i < s.columns * s.rows; ++i)
            s.results[static_cast<size_t>(i)] = JudgeCell(s.cells[static_cast<size_t>(i)]);
    }

    GridCell& Cell(int column = 0, int row = 0) {
        return snap->cells[static_cast<size_t>(row * snap->columns + column)];
    }

    static QRgb At(const QImage& image, int x, int y) { return image.pixel(x, y) | 0xff000000u; }

    // Pixels of the area that are neither white nor hatch grey, and whether both occur.
    static void ExpectHatched(const QImage& image, const GridRect& r, const char* what) {
        const QImage reference = ReferenceHatch(image.width(), image.height());
        int mismatches = 0;
        for (int y = r.top; y < r.bottom; ++y) {
            for (int x = r.left; x < r.right; ++x)
                mismatches += At(image, x, y) != At(reference, x, y);
        }
        EXPECT_EQ(mismatches, 0) << what;
    }

    // Tiles carry their channel number at the left: look at their right third only.
    static GridRect RightOfNumber(const GridRect& t) {
        return {t.left + 2 * t.Width() / 3, t.top + 1, t.right - 1, t.bottom - 1};
    }

    GridPainter painter;
    std::unique_ptr<GridSnapshot> snap;
};

TEST_F(GridPainterTest, HatchIsTheToolkitsDiagonalCross) {
    QImage image(53, 37, QImage::Format_RGB32);
    image.fill(QColor(1, 2, 3));
    painter.FillHatch(image, {5, 7, 48, 30});
    const QImage reference = ReferenceHatch(53, 37);
    int grey = 0;
    for (int y = 0; y < 37; ++y) {
        for (int x = 0; x < 53; ++x) {
            const bool inside = x >= 5 && x < 48 && y >= 7 && y < 30;
            EXPECT_EQ(At(image, x, y), inside ? At(reference, x, y) : qRgb(1, 2, 3))
                << x << "," << y;
            grey += inside && At(image, x, y) == kHatchGrey;
        }
    }
    // Lines both ways: some grey, mostly white.
    EXPECT_GT(grey, 43 * 23 / 8);
    EXPECT_LT(grey, 43 * 23 / 2);
}

TEST_F(GridPainterTest, ZonesBandAndReferenceLine) {
    // Channel 5 shown but not judged, value at the bottom end: its zones stay uncovered.
    Cell().mask[5] = 2;
    Cell().liveValue[5] = 0;
    const QImage image = Render();
    const int x = 49; // channel 5 spans x 49..52
    struct Row {
        int y;
        QRgb colour;
    };
    const Row rows[] = {{3, kAbove},   {41, kAbove},  {42, kWithin}, {79, kWithin},
                        {80, kRed},    {81, kRed},    {82, kWithin}, {120, kWithin},
                        {121, kBelow}, {160, kBelow}, {161, kFrame}};
    for (const Row& r : rows)
        EXPECT_EQ(Hex(At(image, x, r.y)), Hex(r.colour)) << "y " << r.y;
    // Frame of channel box 5 (48, 2, 55, 162) and the white gap next to it.
    EXPECT_EQ(Hex(At(image, 48, 100)), Hex(kFrame));
    EXPECT_EQ(Hex(At(image, 54, 100)), Hex(kFrame));
    EXPECT_EQ(Hex(At(image, 56, 100)), Hex(kWhite));
    EXPECT_EQ(Hex(At(image, 0, 100)), Hex(kFrame));
    EXPECT_EQ(Hex(At(image, 299, 100)), Hex(kFrame));
    EXPECT_EQ(Hex(At(image, 100, 199)), Hex(kFrame));
}

TEST_F(GridPainterTest, LiveBarTopFollowsTheValue) {
    struct Row {
        int32_t value;
        int top; // 161: no bar
    };
    const Row rows[] = {{1000, 82}, {1100, 74}, {2000, 3}, {INT32_MAX, 3}, {0, 161}, {-50, 161}};
    for (const Row& r : rows) {
        Cell().liveValue[0] = r.value;
        const QImage image = Render();
        // x 2 is the bar's own left column, left of the zones and the value text.
        for (int y = 3; y < 161; ++y) {
            EXPECT_EQ(At(image, 2, y) == kBar, y >= r.top) << "value " << r.value << " y " << y;
        }
    }
}

TEST_F(GridPainterTest, MarkedBarTurnsGreenOnlyInFpcTestMode) {
    struct Row {
        int32_t fpc, mark;
        QRgb bar;
    };
    const Row rows[] = {{1, 1, kGreenBar}, {0, 1, kBar}, {1, 0, kBar}, {7, 1, kGreenBar}};
    for (const Row& r : rows) {
        snap->fpcTest = r.fpc;
        Cell().passMark[0] = r.mark;
        const QImage image = Render();
        EXPECT_EQ(Hex(At(image, 5, 100)), Hex(r.bar)) << r.fpc << " " << r.mark;
        EXPECT_EQ(Hex(At(image, 2, 100)), Hex(r.bar));
    }
}

TEST_F(GridPainterTest, ChannelModes) {
    Cell().mask[5] = 1; // off: column and tile hatched, no bar, no texts
    Cell().mask[6] = 2; // off but shown: dark grey bar, zones visible, hatched tile
    Cell().mask[7] = 3; // odd: like 1
    Cell().mask[8] = 4; // even above 2: like 2 without a bar
    const QImage image = Render(1280, 800);
    const GridGeometry g(1280, 800, 1, 1, true);
    auto inner = [](GridRect r) {
        return GridRect{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    };

    for (const int k : {5, 7}) {
        const ChannelShapes c = g.Channel(Cell(), 0, 0, k);
        ExpectHatched(image, inner(c.column), "column");
        EXPECT_EQ(Hex(At(image, c.column.left, 300)), Hex(kFrame)); // outlined
        ExpectHatched(image, RightOfNumber(c.tile), "tile");
    }
    const ChannelShapes grey = g.Channel(Cell(), 0, 0, 6);
    ASSERT_FALSE(grey.liveBar.IsEmpty());
    for (int y = grey.liveBar.top; y < grey.liveBar.bottom; ++y) {
        for (int x = grey.liveBar.left; x < grey.liveBar.right; ++x) {
            ASSERT_EQ(Hex(At(image, x, y)), Hex(kFrame)) << x << "," << y;
        }
    }
    EXPECT_EQ(Hex(At(image, grey.column.left + 1, grey.zoneAbove.top + 1)),
              Hex(kAbove)); // no hatch
    ExpectHatched(image, RightOfNumber(grey.tile), "tile of mask 2");

    const ChannelShapes even = g.Channel(Cell(), 0, 0, 8);
    EXPECT_EQ(Hex(At(image, even.column.left + 1, even.passBand.top + 1)), Hex(kWithin));
    EXPECT_EQ(Hex(At(image, even.column.left + 1, even.zoneBelow.bottom - 1)), Hex(kBelow));
    ExpectHatched(image, RightOfNumber(even.tile), "tile of mask 4");
}

TEST_F(GridPainterTest, TilesShowTheJudgementOfEachChannel) {
    Cell().liveValue[0] = 1501;
    Cell().liveValue[1] = 499;
    Cell().liveValue[2] = 1500;
    Cell().liveValue[3] = 500;
    const QImage image = Render(1280, 800);
    const GridGeometry g(1280, 800, 1, 1, true);
    const QRgb expected[] = {kAbove, kBelow, kWithin, kWithin};
    for (int k = 0; k < 4; ++k) {
        const GridRect t = g.Tile(0, 0, k);
        EXPECT_EQ(Hex(At(image, t.right - 1, t.bottom - 1)), Hex(expected[k])) << k;
        EXPECT_EQ(Hex(At(image, t.right - 1, t.bottom)), Hex(kWhite)) << k;
        EXPECT_EQ(Hex(At(image, t.right - 1, t.bottom + 1)), Hex(kFrame)) << k; // strip box S
    }
}

TEST_F(GridPainterTest, ResultStrip) {
    const QImage pass = Render();
    // L = (2, 174, 298, 198) outlined, a white ring, then the fill from (4, 176) to (296, 196).
    EXPECT_EQ(Hex(At(pass, 2, 185)), Hex(kFrame));
    EXPECT_EQ(Hex(At(pass, 3, 185)), Hex(kWhite));
    EXPECT_EQ(Hex(At(pass, 4, 185)), Hex(kWithin));
    EXPECT_EQ(Hex(At(pass, 295, 195)), Hex(kWithin));
    EXPECT_EQ(Hex(At(pass, 296, 185)), Hex(kWhite));

    Cell().liveValue[31] = 1501;
    const QImage fail = Render();
    EXPECT_EQ(Hex(At(fail, 4, 185)), Hex(kAbove));
    EXPECT_EQ(Hex(At(fail, 295, 195)), Hex(kAbove));

    Cell().mask.fill(1); // nothing judged: LOAD, the PASS fill hatched over
    const QImage load = Render();
    ExpectHatched(load, {4, 176, 50, 196}, "LOAD strip");
    ExpectHatched(load, {250, 176, 296, 196}, "LOAD strip");
    EXPECT_EQ(Hex(At(load, 3, 185)), Hex(kWhite));
}

TEST_F(GridPainterTest, ResultTextsAreDrawnInTheirColours) {
    auto count = [](const QImage& image, QRgb colour) {
        int n = 0;
        for (int y = 174; y < 198; ++y) {
            for (int x = 0; x < 300; ++x)
                n += At(image, x, y) == colour;
        }
        return n;
    };
    const QRgb pass = qRgb(50, 150, 50), fail = qRgb(250, 50, 50), load = qRgb(150, 150, 150);
    const QImage passed = Render();
    EXPECT_GT(count(passed, pass), 20);
    EXPECT_EQ(count(passed, fail), 0);
    Cell().liveValue[0] = -1;
    const QImage failed = Render();
    EXPECT_GT(count(failed, fail), 20);
    EXPECT_EQ(count(failed, pass), 0);
    Cell().mask.fill(2);
    EXPECT_GT(count(Render(), load), 20);

    // With the strip hidden there is no result text anywhere.
    snap->showResult = false;
    Cell().mask.fill(0);
    Cell().liveValue.fill(1000);
    const QImage hidden = Render();
    EXPECT_EQ(count(hidden, pass), 0);
}

TEST_F(GridPainterTest, ValueTextsReadUpwardAndDifferencesDownward) {
    // Channel 0 below the axis 20000..40000 (bar empty): value 12345 in red from the foot
    // upward over the zone below, difference 10000 in yellow (below the lower limit) from the
    // top downward over the zone above. The reference line lies at the foot in pure red.
    for (GridCell& c : snap->cells) {
        c.rangeMax = 40000;
        c.rangeMin = 20000;
        c.thresholdHigh.fill(30000);
        c.thresholdLow.fill(25000);
        c.liveValue.fill(30000);
        c.refData.fill(30000);
    }
    Cell().liveValue[0] = 12345;
    Cell().refData[0] = 2345;
    const QImage image = Render();
    GridRect value{1000, 1000, -1, -1}, diff{1000, 1000, -1, -1};
    auto grow = [](GridRect& r, int x, int y) {
        r = {std::min(r.left, x), std::min(r.top, y), std::max(r.right, x + 1),
             std::max(r.bottom, y + 1)};
    };
    for (int y = 3; y < 161; ++y) {
        for (int x = 2; x < 12; ++x) {
            const QRgb c = At(image, x, y);
            const bool red = qRed(c) > 230 && qGreen(c) < 150 && qBlue(c) < 150 && qGreen(c) > 30;
            if (red)
                grow(value, x, y);
            if (y < 80 && qRed(c) > 230 && qGreen(c) > 230 && qBlue(c) < 120)
                grow(diff, x, y);
        }
    }
    ASSERT_FALSE(value.IsEmpty());
    ASSERT_FALSE(diff.IsEmpty());
    EXPECT_GE(value.bottom, 155);
    EXPECT_GT(value.Height(), 3 * value.Width());
    EXPECT_LE(diff.top, 12); // starts at y 4, behind the side bearing of the "1"
    EXPECT_GT(diff.Height(), 3 * diff.Width());
    // Five characters of average width 8 each way, digits a little wider than average.
    EXPECT_GT(value.Height(), 35);
    EXPECT_LT(value.Height(), 70);

    // A switched-off channel has no texts: its column is only hatch.
    Cell().mask[0] = 1;
    const QImage off = Render();
    ExpectHatched(off, {4, 4, 6, 160}, "column without texts");
}

TEST_F(GridPainterTest, ChannelNumbersInEveryTile) {
    Shape(2, 2);
    const QImage image = Render(640, 480);
    const GridGeometry g(640, 480, 2, 2, true);
    for (int cell = 0; cell < 4; ++cell) {
        for (int k = 0; k < kGridChannels; ++k) {
            const GridRect t = g.Tile(cell % 2, cell / 2, k);
            int ink = 0;
            for (int y = t.top; y < t.bottom; ++y) {
                for (int x = t.left; x < t.right; ++x)
                    ink += qBlue(At(image, x, y)) > qGreen(At(image, x, y));
            }
            EXPECT_GT(ink, 0) << "cell " << cell << " channel " << k;
        }
    }
}

TEST_F(GridPainterTest, EmptyShapes) {
    Shape(0, 0);
    const QImage none = Render();
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 300; ++x) {
            const QRgb expected = x == 0 || y == 0 ? kFrame : qRgb(200, 200, 200);
            ASSERT_EQ(Hex(At(none, x, y)), Hex(expected)) << x << "," << y;
        }
    }
    Shape(2, 0);
    const QImage columns = Render();
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 300; ++x) {
            const bool line = y == 0 || x == 0 || x == 149 || x == 299;
            ASSERT_EQ(Hex(At(columns, x, y)), Hex(line ? kFrame : kWhite)) << x << "," << y;
        }
    }
}

TEST_F(GridPainterTest, StripHiddenGivesTheBarsTheStripsRoom) {
    snap->showResult = false;
    Cell().liveValue[0] = 0;
    Cell().mask[1] = 4; // zones without a bar over them
    const QImage image = Render();
    // The bar of a value at the bottom end is ext tall: y 161..184.
    EXPECT_EQ(Hex(At(image, 2, 160)), Hex(kFrame)); // box outline, no bar above the foot
    EXPECT_EQ(Hex(At(image, 2, 161)), Hex(kBar));
    EXPECT_EQ(Hex(At(image, 2, 184)), Hex(kBar));
    EXPECT_EQ(Hex(At(image, 2, 185)), Hex(kFrame));
    // The box (2, 2, 8, 186) closes right under the foot, with no white seam between.
    EXPECT_EQ(Hex(At(image, 5, 184)), Hex(kBar));
    EXPECT_EQ(Hex(At(image, 5, 185)), Hex(kFrame));
    EXPECT_EQ(Hex(At(image, 5, 186)), Hex(kWhite));
    // Channel 1's zone below reaches the foot; its box (11, 2, 17, 186) closes below it.
    EXPECT_EQ(Hex(At(image, 15, 184)), Hex(kBelow));
    EXPECT_EQ(Hex(At(image, 15, 185)), Hex(kFrame));
    // The strip box S = (2, 188, 298, 197) and its tiles from 190 to 195.
    EXPECT_EQ(Hex(At(image, 100, 187)), Hex(kWhite));
    EXPECT_EQ(Hex(At(image, 100, 188)), Hex(kFrame));
    // The bottom edge where no channel number's ink can reach it: the rasterisers of the
    // platforms differ in how far a glyph's edge bleeds.
    EXPECT_EQ(Hex(At(image, 297, 196)), Hex(kFrame));
    EXPECT_EQ(Hex(At(image, 297, 197)), Hex(kWhite));
    // Tile 0 spans x 3 to 6; its number covers part of it, so some column shows the edges.
    bool tileEdges = false;
    for (int x = 3; x <= 6; ++x)
        tileEdges = tileEdges || (At(image, x, 189) == kWhite && At(image, x, 190) != kWhite &&
                                  At(image, x, 194) != kWhite && At(image, x, 195) == kWhite);
    EXPECT_TRUE(tileEdges);

    const QImage large = Render(1280, 800);
    const GridGeometry g(1280, 800, 1, 1, false);
    const GridRect tile = g.Tile(0, 0, 31);
    EXPECT_GT(tile.top, GridGeometry(1280, 800, 1, 1, true).ResultBox(0, 0).top);
    EXPECT_EQ(Hex(At(large, tile.right - 1, tile.bottom - 1)), Hex(kWithin));
}

TEST_F(GridPainterTest, UnusableRangesAndTinyClientsStayInside) {
    CellData flat = CellData::Uniform(1500);
    flat.rangeMax = flat.rangeMin = 1000;
    CellData reversed = CellData::Uniform(1500);
    reversed.rangeMax = 0;
    reversed.rangeMin = 2000;
    for (const CellData& data : {flat, reversed}) {
        Shape(1, 1, data);
        const QImage image = Render();
        int bar = 0;
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 300; ++x)
                bar += At(image, x, y) == kBar;
        }
        EXPECT_EQ(bar, 0);
    }
    // Every size down to a single pixel renders without touching memory outside the image.
    Shape(10, 10, CellData::Uniform(1600));
    for (const auto& [w, h] : {std::pair{1, 1}, {2, 3}, {7, 5}, {33, 20}, {320, 9}}) {
        const QImage image = Render(w, h);
        EXPECT_EQ(image.size(), QSize(w, h));
    }
    EXPECT_TRUE(Render(0, 100).isNull());
}

TEST_F(GridPainterTest, WritesA2x2Screenshot) {
    Shape(2, 2);
    Cell(1, 0).liveValue[3] = 1700; // FAIL
    Cell(1, 0).passMark[3] = 1;
    snap->fpcTest = 1;
    Cell(0, 1).mask.fill(1); // LOAD
    for (int k = 0; k < kGridChannels; ++k) {
        Cell(0, 0).liveValue[static_cast<size_t>(k)] = 600 + 25 * k;
        Cell(1, 1).mask[static_cast<size_t>(k)] = static_cast<uint8_t>(k % 3);
    }
    const QImage image = Render(1280, 800);
    const QString path = QStringLiteral(KP_TEST_OUTPUT_DIR "/grid_2x2.png");
    ASSERT_TRUE(image.save(path));
    EXPECT_EQ(QImage(path).convertToFormat(QImage::Format_RGB32), image);
}

// Random changes, frame after frame, as a station and an operator make them: every frame the
// incremental path leaves must be pixel for pixel what a full repaint of the same data draws.
TEST_F(GridPainterTest, IncrementalFramesEqualFullRepaints) {
    struct Case {
        int columns, rows, width, height, frames;
        int changing; // % of the channels touched each frame; few keep frames incremental
        bool valuesOnly = false; // no channel switched on or off: busy frames redraw bands
    };
    const Case cases[] = {
        {1, 1, 640, 400, 80, 100},
        {2, 2, 800, 500, 80, 100},
        {10, 10, 1000, 700, 20, 100},
        {2, 2, 1920, 1080, 6, 100},
        {1, 1, 1920, 1080, 6, 100},
        {3, 2, 180, 90, 60, 100},
        {10, 10, 1920, 1080, 12, 3},
        {10, 10, 400, 300, 40, 5},
        {4, 5, 1280, 720, 20, 8},
        {2, 2, 1920, 1080, 12, 15},
        {1, 1, 300, 200, 60, 30},
        {10, 10, 7000, 4000, 3, 2},
        // Many changes at once, around where replays give way to whole frames.
        {4, 4, 1920, 1080, 20, 40},
        {10, 10, 1920, 1080, 10, 25},
        // Busy frames without a channel switched on or off, the strip shown and hidden.
        {10, 10, 1920, 1080, 16, 100, true},
        {10, 10, 1000, 700, 30, 100, true},
        {6, 3, 1280, 720, 30, 100, true},
        {2, 2, 640, 400, 30, 100, true}};
    std::mt19937 random(20261214);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (const Case& c : cases) {
        Shape(c.columns, c.rows);
        snap->fpcTest = 1;
        for (int i = 0; i < c.columns * c.rows; ++i) {
            GridCell& cell = snap->cells[static_cast<size_t>(i)];
            for (size_t k = 0; k < kGridChannels; ++k) {
                cell.liveValue[k] = 400 + pick(1300);
                cell.mask[k] = static_cast<uint8_t>(pick(10) == 0 ? pick(3) : 0);
            }
        }
        GridPainter incremental;
        QImage shown;
        QImage full;
        for (int frame = 0; frame < c.frames; ++frame) {
            for (int i = 0; i < c.columns * c.rows; ++i) {
                GridCell& cell = snap->cells[static_cast<size_t>(i)];
                for (size_t k = 0; k < kGridChannels; ++k) {
                    if (pick(100) >= c.changing)
                        continue;
                    // Most values wander a little; some jump, some stay.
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
                    else if (what == 73)
                        cell.thresholdLow[k] = 100 + pick(900);
                    if (cell.mask[k] == 0 && cell.liveValue[k] > cell.thresholdHigh[k])
                        cell.passMark[k] = 1;
                }
                if (pick(50) == 0)
                    cell.passMark.fill(0);
                if (pick(80) == 0)
                    cell.rangeMax = 1800 + pick(400);
            }
            if (pick(40) == 0)
                snap->fpcTest = snap->fpcTest == 0 ? 1 : 0;
            if (pick(60) == 0)
                snap->showResult = !snap->showResult;
            Judge(*snap);
            incremental.PaintChanges(*snap, c.width, c.height, shown);
            painter.Paint(*snap, c.width, c.height, full);
            ASSERT_TRUE(shown == full) << c.columns << " x " << c.rows << " at " << c.width << " x "
                                       << c.height << ", frame " << frame;
        }
    }
}

// A window resized again and again asks for a font of every size on the way; the painter
// forgets old ones, never those of the frame it is drawing.
TEST_F(GridPainterTest, ResizingThroughManySizesKeepsEveryFrameWhole) {
    Shape(10, 10);
    QImage image;
    for (int i = 0; i < 48; ++i) {
        const int width = 400 + 37 * i;
        const int height = 300 + 19 * i;
        Judge(*snap);
        painter.Paint(*snap, width, height, image);
        GridPainter fresh;
        QImage expected;
        fresh.Paint(*snap, width, height, expected);
        ASSERT_TRUE(image == expected) << width << " x " << height;
    }
}

TEST_F(GridPainterTest, ManyChangesRedrawTheChannelBandsOrTheWholeFrame) {
    Shape(10, 10);
    for (int i = 0; i < 100; ++i) {
        GridCell& cell = snap->cells[static_cast<size_t>(i)];
        for (size_t k = 0; k < kGridChannels; ++k)
            cell.liveValue[k] =
                400 + static_cast<int32_t>((k * 53 + static_cast<size_t>(i)) % 1300);
    }
    Judge(*snap);
    GridPainter incremental;
    QImage shown;
    QImage full;
    incremental.PaintChanges(*snap, 1920, 1080, shown);
    const auto moveAll = [&](int by) {
        for (int i = 0; i < 100; ++i) {
            GridCell& cell = snap->cells[static_cast<size_t>(i)];
            for (size_t k = 0; k < kGridChannels; ++k)
                cell.liveValue[k] += static_cast<int32_t>(k % 7) * 9 - by;
        }
        Judge(*snap);
    };

    // Every live value of every cell moves: far too many rectangles to replay one by one. The
    // bands of the channel boxes are redrawn across the image, and the strips below them kept.
    moveAll(25);
    const std::vector<GridRect> bands = incremental.PaintChanges(*snap, 1920, 1080, shown);
    painter.Paint(*snap, 1920, 1080, full);
    EXPECT_TRUE(shown == full) << "after the bands";
    const GridGeometry g(1920, 1080, 10, 10, true);
    int64_t area = 0;
    for (const GridRect& r : bands)
        area += int64_t{r.Width()} * r.Height();
    EXPECT_LT(area, int64_t{1920} * 1080 * 9 / 10);
    for (int row = 0; row < 10; ++row) {
        const int top = g.BarTop(row);
        const int foot = g.BarFoot(row);
        const GridRect strip = g.StripBox(0, row);
        bool boxes = false;
        for (const GridRect& r : bands) {
            boxes |= r.left == 0 && r.right == 1920 && r.top <= top && r.bottom >= foot;
            EXPECT_FALSE(r.Width() == 1920 && r.top < strip.bottom && r.bottom > strip.top)
                << "row " << row << ": the strip is redrawn whole";
        }
        EXPECT_TRUE(boxes) << "row " << row;
    }

    // A channel switched off among them draws its tile another way: the whole frame.
    moveAll(-20);
    Cell(3, 3).mask[9] = 1;
    Judge(*snap);
    const std::vector<GridRect> all = incremental.PaintChanges(*snap, 1920, 1080, shown);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all.front(), (GridRect{0, 0, 1920, 1080}));
    painter.Paint(*snap, 1920, 1080, full);
    EXPECT_TRUE(shown == full) << "after the whole repaint";

    // The frame after that is incremental again, from what the whole repaint left.
    Cell(4, 7).liveValue[12] += 40;
    Judge(*snap);
    const std::vector<GridRect> few = incremental.PaintChanges(*snap, 1920, 1080, shown);
    EXPECT_FALSE(few.empty());
    EXPECT_LT(few.size(), 10u);
    painter.Paint(*snap, 1920, 1080, full);
    EXPECT_TRUE(shown == full) << "after the next, incremental frame";
}

TEST_F(GridPainterTest, IncrementalFramesRedrawOnlyWhatChanged) {
    Shape(2, 2);
    GridPainter incremental;
    QImage image;
    Judge(*snap);
    ASSERT_EQ(incremental.PaintChanges(*snap, 1920, 1080, image).size(), 1u); // the whole frame
    EXPECT_TRUE(incremental.PaintChanges(*snap, 1920, 1080, image).empty());

    // One value moves a little: a few small rectangles inside that channel's column.
    Cell(1, 0).liveValue[5] += 30;
    Judge(*snap);
    const GridGeometry g(1920, 1080, 2, 2, true);
    const GridRect box = g.ChannelBox(1, 0, 5);
    int area = 0;
    for (const GridRect& r : incremental.PaintChanges(*snap, 1920, 1080, image)) {
        EXPECT_GE(r.left, box.left - box.Width()) << "left of channel 5";
        EXPECT_LE(r.right, box.right + box.Width()) << "right of channel 5";
        area += r.Width() * r.Height();
    }
    EXPECT_GT(area, 0);
    EXPECT_LT(area, box.Width() * box.Height() / 2);
}

} // namespace
