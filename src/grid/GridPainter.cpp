/*
 * Draws a grid snapshot into an RGB32 image, either whole or only in the rectangles that differ
 * from the snapshot drawn before. Both ways build a frame of positions and faces for the size and
 * shape, then run the same passes from back to front. A replay narrows the clip to one rectangle
 * at a time and uses a reach test to skip ops whose ink cannot get there. The painter keeps the
 * last snapshot and the address of the pixels it went to, and a replay is allowed only while both
 * still match the image handed in.
 */
#include "grid/GridPainter.h"

#include "grid/GridChanges.h"
#include "grid/GridFrame.h"
#include "grid/GridLook.h"
#include "grid/raster/GlyphBlend.h"
#include "grid/raster/GlyphCache.h"
#include "grid/raster/Surface.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>

namespace kp {

using namespace look;

namespace {

// Right and bottom are exclusive, so rectangles that only touch do not meet: one ending at x = 10
// and one starting at x = 10 share no pixel.
bool Meets(const GridRect& a, const GridRect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Which ops of a frame the passes draw: all of them, or those whose ink can reach a replay's
// area.
struct Reachable {
    // Per cell column: whether its cell-wide ops can reach the area, and the channels
    // [first, last) whose ink can.
    std::array<bool, GridModel::kMaxColumns> cellNear{};
    // An empty run has first equal to last. Without a scope, first keeps its 0 and the run is all
    // the channels.
    std::array<size_t, GridModel::kMaxColumns> first{};
    std::array<size_t, GridModel::kMaxColumns> last{};
    // Per row: whether its channels' ink, and its cells' result labels, can reach the area.
    std::array<bool, GridModel::kMaxRows> rowNear{};
    // Kept apart from rowNear because cell-wide ink and channel ink rise by different amounts, so
    // a row may be near for one and not for the other.
    std::array<bool, GridModel::kMaxRows> rowCellNear{};
};

// A null scope makes everything reachable. The test may keep an op that turns out to draw nothing,
// since the clip still cuts it, but dropping one that has ink in the area would leave a hole after
// the background is repainted.
Reachable Within(const GridFrame& f, const ReplayScope* scope) {
    const GridGeometry& g = f.g;
    Reachable near;
    for (int row = 0; row < g.Rows(); ++row) {
        const double y0 = g.Y0(row);
        const double y1 = y0 + g.CellH() + g.Ext() + 1;
        const auto r = static_cast<size_t>(row);
        // Both tests must hold: the row with its general rise has to come near the area, and this
        // row's own channel extent has to overlap it.
        near.rowNear[r] = scope == nullptr || (scope->NearRows(y0 - 1, y1, scope->channelRise) &&
                                               scope->channelTop[r] < scope->area.bottom &&
                                               scope->channelBottom[r] > scope->area.top);
        near.rowCellNear[r] = scope == nullptr || scope->NearRows(y0 - 1, y1, scope->cellRise);
    }
    for (int column = 0; column < g.Columns(); ++column) {
        const auto c = static_cast<size_t>(column);
        const double x0 = g.X0(column);
        near.cellNear[c] =
            scope == nullptr || scope->Near(x0 - 1, x0 + g.CellW() + 1, scope->cellReach);
        // Set before the null-scope exit, so that a full paint gets the run 0 to 32.
        near.last[c] = kGridChannels;
        if (scope == nullptr)
            continue;
        const auto& across = f.across[c];
        size_t& first = near.first[c];
        size_t& last = near.last[c];
        // Channel edges grow with k: the near ones are one run.
        while (first < kGridChannels &&
               across[first].right + 1 + scope->channelReach <= scope->area.left)
            ++first;
        // Starting from first keeps last from falling below it. If channels 5 to 8 are near, the
        // run is [5, 9); if none is, both stay equal and the loops over the run do nothing.
        last = first;
        while (last < kGridChannels &&
               across[last].left - 1 - scope->channelReach < scope->area.right)
            ++last;
    }
    return near;
}

using BoxSideList = std::array<int, 2 * kGridChannels * GridModel::kMaxColumns>;
using RowFlags = std::array<bool, GridModel::kMaxRows>;

// The x of the channel boxes' left and right sides in a row of cells, those inside the clip.
size_t BoxSides(const Surface& s, const GridFrame& f, const Reachable& near, int row,
                BoxSideList& sides) {
    // The sides found here are used twice: to build the background's ready-made line, and to draw
    // the sides of rows that the background left out.
    const ChannelDown& down = f.down[static_cast<size_t>(row)];
    size_t count = 0;
    for (int column = 0; column < f.g.Columns(); ++column) {
        const auto c = static_cast<size_t>(column);
        for (size_t k = near.first[c]; k < near.last[c]; ++k) {
            const ChannelAcross& across = f.across[c][k];
            // The first and last lines of the box are left out of the test, as they belong to its
            // top and bottom edges.
            GridRect inner;
            if (across.boxLeft >= across.boxRight || down.boxTop >= down.boxBottom ||
                !s.Clip({across.boxLeft, down.boxTop + 1, across.boxRight, down.boxBottom - 1},
                        inner))
                continue;
            // A side counts only if clipping did not move it. One cut off by the clip would give
            // an index outside the made line, or a pixel outside the area being replayed.
            if (inner.left == across.boxLeft)
                sides[count++] = across.boxLeft;
            // The right edge is exclusive: a box from 10 to 14 has its sides at 10 and 13. A box
            // one pixel wide gives the same x twice, which only writes that pixel again.
            if (inner.right == across.boxRight)
                sides[count++] = across.boxRight - 1;
        }
    }
    return count;
}

// The background. The boxes of a row of cells share their top and bottom, so each line
// between them is the background with the same few frame pixels in it: those lines are
// written whole from one made line (line), not the background and then the sides. Every
// frame-pen op comes before any other colour, so which of them writes a pixel first does not
// matter. sidesDrawn gets the rows whose sides are in.
void PaintBackground(const Surface& s, const GridFrame& f, const Reachable& near,
                     std::vector<QRgb>& line, RowFlags& sidesDrawn) {
    // A shape with columns but no rows, or the reverse, is still white; grey needs both counts to
    // be zero.
    const QRgb background = f.g.Columns() != 0 || f.g.Rows() != 0 ? kWhite : kEmptyGrey;
    BoxSideList sides;
    // Everything in the clip above this line is already written. Rows are taken from the top down,
    // and it only moves down.
    int filledTo = s.clip.top;
    for (int row = 0; row < f.g.Rows(); ++row) {
        if (!near.rowNear[static_cast<size_t>(row)])
            continue;
        const ChannelDown& down = f.down[static_cast<size_t>(row)];
        const int top = std::max(down.boxTop + 1, s.clip.top);
        const int bottom = std::min(down.boxBottom - 1, s.clip.bottom);
        // A row with no inner lines in the clip, or one that starts above what is already filled,
        // is passed over. Its flag stays false, its lines get the plain background, and PaintFrame
        // adds the sides afterwards.
        if (top >= bottom || top < filledTo)
            continue;
        const size_t count = BoxSides(s, f, near, row, sides);
        const int width = s.clip.right - s.clip.left;
        line.assign(static_cast<size_t>(width), background);
        // The made line starts at the clip's left edge, while the sides are in surface
        // coordinates: with a clip from 100, a side at 130 is element 30.
        for (size_t i = 0; i < count; ++i)
            line[static_cast<size_t>(sides[i] - s.clip.left)] = kFrame;
        // The gap between the previous row's lines and this row's first one, including the line of
        // the boxes' top edges, which PaintFrame draws later.
        Fill(s, {s.clip.left, filledTo, s.clip.right, top}, background);
        for (int y = top; y < bottom; ++y)
            std::memcpy(s.Line(y) + s.clip.left, line.data(), line.size() * sizeof(QRgb));
        filledTo = bottom;
        sidesDrawn[static_cast<size_t>(row)] = true;
    }
    // The rest below the last row taken, or the whole clip if none was.
    Fill(s, {s.clip.left, filledTo, s.clip.right, s.clip.bottom}, background);
}

// The frame: lines, strip and result boxes, channel boxes (their sides where the background
// left them out).
void PaintFrame(const Surface& s, const GridSnapshot& snap, const GridFrame& f,
                const Reachable& near, const RowFlags& sidesDrawn) {
    const int columns = f.g.Columns();
    const int rows = f.g.Rows();
    // The lines run across the whole clip and take no reach test.
    for (const int y : f.horizontalLines)
        Fill(s, {s.clip.left, y, s.clip.right, y + 1}, kFrame);
    for (const int x : f.verticalLines)
        Fill(s, {x, s.clip.top, x + 1, s.clip.bottom}, kFrame);
    // The boxes are white inside and lie apart from each other and from the lines, on a
    // background that is white whenever there are cells: their outlines are all that shows.
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            if (!near.cellNear[static_cast<size_t>(column)] ||
                !near.rowCellNear[static_cast<size_t>(row)])
                continue;
            const auto i = static_cast<size_t>(row * columns + column);
            // The strip boxes are drawn either way; only the result boxes depend on the strip
            // being shown.
            if (snap.showResult)
                Outline(s, f.resultBox[i], kFrame);
            Outline(s, f.stripBox[i], kFrame);
        }
    }
    BoxSideList sides;
    for (int row = 0; row < rows; ++row) {
        if (!near.rowNear[static_cast<size_t>(row)])
            continue;
        const ChannelDown& down = f.down[static_cast<size_t>(row)];
        for (int column = 0; column < columns; ++column) {
            const auto c = static_cast<size_t>(column);
            for (size_t k = near.first[c]; k < near.last[c]; ++k) {
                const ChannelAcross& across = f.across[c][k];
                GridRect inner;
                // Only the top and bottom edges are drawn here. The sides are in the background
                // already or follow below.
                OutlineEnds(s, {across.boxLeft, down.boxTop, across.boxRight, down.boxBottom},
                            kFrame, inner);
            }
        }
        // Drawing the sides again would give the same pixels; the flag only saves the work.
        if (sidesDrawn[static_cast<size_t>(row)])
            continue;
        const size_t count = BoxSides(s, f, near, row, sides);
        // The same bounds as in PaintBackground, so a row's sides cover the same lines whichever
        // function draws them.
        const int top = std::max(down.boxTop + 1, s.clip.top);
        const int bottom = std::min(down.boxBottom - 1, s.clip.bottom);
        for (int y = top; y < bottom && count > 0; ++y) {
            QRgb* line = s.Line(y);
            for (size_t i = 0; i < count; ++i)
                line[sides[i]] = kFrame;
        }
    }
}

// The channels of every cell, op by op across the channels of a cell: zones, bars, reference
// lines, switched-off columns, value and difference texts, tiles with their numbers.
void PaintChannels(const Surface& s, const GridSnapshot& snap, const GridFrame& f,
                   const Reachable& near, const HatchTile& hatch) {
    const GridGeometry& g = f.g;
    const int columns = g.Columns();
    GlyphFace* valueFace = f.valueFace;
    GlyphFace* diffFace = f.diffFace;
    // Indexed by channel number and not reset between cells: only the entries listed in drawn
    // belong to the current cell, the others may be left from an earlier one.
    std::array<ChannelShapes, kGridChannels> shapes;
    std::array<size_t, kGridChannels> drawn{}; // the channels this pass draws, in order
    char text[24];

    for (int row = 0; row < g.Rows(); ++row) {
        for (int column = 0; column < columns; ++column) {
            const auto c = static_cast<size_t>(column);
            if (near.first[c] >= near.last[c] || !near.rowNear[static_cast<size_t>(row)])
                continue;
            const GridCell& cell = snap.Cell(column, row);
            size_t count = 0;
            for (size_t k = near.first[c]; k < near.last[c]; ++k) {
                // Channel numbers packed from the front: for the run [5, 9), drawn holds 5, 6, 7,
                // 8 and count is 4.
                drawn[count++] = k;
                shapes[k] = g.Channel(cell, f.across[c][k], f.down[static_cast<size_t>(row)],
                                      static_cast<int>(k));
            }
            const auto channels = std::span(drawn.data(), count);

            // Each kind of op goes over all the channels before the next kind starts. Finishing
            // one channel at a time would let a neighbour's zones cover a text that reaches into
            // its column.
            for (const size_t k : channels)
                Fill(s, shapes[k].zoneAbove, kAbove);
            for (const size_t k : channels)
                Fill(s, shapes[k].zoneBelow, kBelow);
            for (const size_t k : channels)
                Fill(s, shapes[k].passBand, kWithin);
            for (const size_t k : channels) {
                // Mask 0 gets a live bar and mask 2 a solid block in the frame colour. Mask 1 gets
                // nothing here, since its column is hatched further down.
                if (cell.mask[k] == 0) {
                    // The marked colour needs both the channel's pass mark and the FPC test
                    // switched on; a mark alone leaves the bar in its usual colour.
                    Fill(s, shapes[k].liveBar,
                         cell.passMark[k] != 0 && snap.fpcTest != 0 ? kMarkedBar : kLiveBar);
                } else if (cell.mask[k] == 2) {
                    FilledRectangle(s, shapes[k].liveBar, kFrame, kFrame);
                }
            }
            for (const size_t k : channels)
                Fill(s, shapes[k].referenceLine, kReference);
            for (const size_t k : channels) {
                // Tests the lowest bit, not the value 1, so a mask of 3 is hatched as well while 2
                // is not.
                if ((cell.mask[k] & 1) != 0) {
                    Hatch(s, hatch, shapes[k].column);
                    Outline(s, shapes[k].column, kFrame);
                }
            }
            for (const size_t k : channels) {
                // Only judged channels carry numbers. Testing the text's span against the clip
                // first saves formatting and drawing a text that would not show.
                if (cell.mask[k] != 0 || !Meets(At(shapes[k].valueText, f.valueSpan), s.clip))
                    continue;
                const int length = Format(text, cell.liveValue[k]);
                DrawText(s, valueFace, shapes[k].valueText, {text, static_cast<size_t>(length)},
                         kValueText);
            }
            for (const size_t k : channels) {
                if (cell.mask[k] != 0 || !Meets(At(shapes[k].differenceText, f.diffSpan), s.clip))
                    continue;
                const int length = FormatDifference(text, cell, k);
                DrawText(s, diffFace, shapes[k].differenceText, {text, static_cast<size_t>(length)},
                         DifferenceColour(cell, k));
            }
            // The face is chosen per cell, with the same row-major index as the snapshot's cells.
            GlyphFace* numberFace = f.numberFace[static_cast<size_t>(row * columns + column)];
            for (const size_t k : channels) {
                const GridRect& tile = shapes[k].tile;
                // Here any mask other than 0 gets the hatched tile, so a channel with mask 2 has a
                // solid bar but a hatched tile.
                if (cell.mask[k] == 0) {
                    Fill(s, tile, TileFill(cell, k));
                } else {
                    Hatch(s, hatch, tile);
                    Outline(s, tile, kFrame);
                }
                // Numbers count from 0 and always take two digits: channel 7 reads 07 and the last
                // one 31.
                text[0] = static_cast<char>('0' + k / 10);
                text[1] = static_cast<char>('0' + k % 10);
                DrawText(s, numberFace, shapes[k].numberText, {text, 2}, kNumberText);
            }
        }
    }
}

// The result strip's fills and labels, when it is shown.
void PaintResults(const Surface& s, const GridSnapshot& snap, const GridFrame& f,
                  const Reachable& near, const HatchTile& hatch) {
    if (!snap.showResult)
        return;
    const int columns = f.g.Columns();
    for (int row = 0; row < f.g.Rows(); ++row) {
        for (int column = 0; column < columns; ++column) {
            if (!near.cellNear[static_cast<size_t>(column)] ||
                !near.rowCellNear[static_cast<size_t>(row)])
                continue;
            const auto i = static_cast<size_t>(row * columns + column);
            const CellResult result = snap.Result(column, row);
            const GridRect& fill = f.resultFill[i];
            // PASS is the starting case. LOAD shares its fill, then gets the hatch over it and its
            // own text colour, so the hatch has to follow the fill and the label has to come last.
            QRgb colour = kPassText;
            if (result == CellFail) {
                colour = kFailText;
                Fill(s, fill, kAbove);
            } else {
                Fill(s, fill, kWithin);
            }
            if (result == CellLoad) {
                colour = kLoadText;
                Hatch(s, hatch, fill);
            }
            DrawText(s, f.resultFace[i], f.resultText[i], ResultLabel(result), colour);
        }
    }
}

} // namespace

// No last snapshot is made here, so the first PaintChanges finds none and paints whole.
GridPainter::GridPainter()
    : m_glyphs(std::make_unique<GlyphCache>()), m_changes(std::make_unique<GridChanges>()),
      m_hatch(DiagonalCrossTile(kHatch)) {}

// Defined where GlyphCache and GridChanges are complete types, which unique_ptr needs to delete
// them.
GridPainter::~GridPainter() = default;

// Does nothing for a null image or one in another format, as the surface's pixels are written as
// 32-bit QRgb values.
void GridPainter::FillHatch(QImage& image, const GridRect& rect) const {
    if (image.isNull() || image.format() != QImage::Format_RGB32)
        return;
    Hatch(SurfaceOf(image), m_hatch, rect);
}

// In passes from the back to the front: background, frame, channels, result strip.
void GridPainter::Render(const Surface& s, const GridSnapshot& snap, const GridFrame& f,
                         const ReplayScope* scope) {
    // Worked out once and shared by the passes, so they agree on what is drawn. sidesDrawn carries
    // the background's result to the frame pass, which therefore has to come second.
    const Reachable near = Within(f, scope);
    RowFlags sidesDrawn{};
    // m_line is a member so that its storage is reused from one rectangle and one paint to the
    // next.
    PaintBackground(s, f, near, m_line, sidesDrawn);
    PaintFrame(s, snap, f, near, sidesDrawn);
    PaintChannels(s, snap, f, near, m_hatch);
    PaintResults(s, snap, f, near, m_hatch);
}

// Does not record the snapshot itself. After a direct call m_lastBits stays null and the next
// PaintChanges paints whole; when PaintChanges is the caller, Finish sets it again.
void GridPainter::Paint(const GridSnapshot& snap, int width, int height, QImage& image) {
    m_lastBits = nullptr; // whatever this image held before, the next change paints it whole
    if (width <= 0 || height <= 0) {
        image = QImage();
        return;
    }
    // An image of the right size and format is reused. A new QImage starts with undefined pixels,
    // which is no matter because the background pass writes the whole clip first.
    if (image.width() != width || image.height() != height ||
        image.format() != QImage::Format_RGB32) {
        image = QImage(width, height, QImage::Format_RGB32);
    }
    const GridFrame f(GridGeometry(width, height, snap.columns, snap.rows, snap.showResult),
                      *m_glyphs);
    Render(SurfaceOf(image), snap, f, nullptr);
}

// Returns the redrawn rectangles by reference to storage the painter keeps, so the caller should
// use them before the next call, which may rewrite them.
const std::vector<GridRect>& GridPainter::PaintChanges(const GridSnapshot& snap, int width,
                                                       int height, QImage& image) {
    // A replay leaves the pixels outside the damage as they are, so they must be the ones drawn
    // last time. Another buffer or size, or a Paint in between, means a whole paint.
    if (m_last == nullptr || m_lastBits == nullptr || m_lastBits != image.constBits() ||
        image.width() != width || image.height() != height) {
        Paint(snap, width, height, image);
        m_whole.clear();
        if (!image.isNull())
            m_whole.push_back({0, 0, width, height});
        return Finish(snap, image, m_whole);
    }
    const GridFrame f(GridGeometry(width, height, snap.columns, snap.rows, snap.showResult),
                      *m_glyphs);
    // Has to run before Finish, which overwrites the old snapshot it compares with.
    const GridDamage& damage = m_changes->Track(*m_last, snap, f);
    Surface s = SurfaceOf(image);
    if (damage.whole) {
        Render(s, snap, f, nullptr);
    } else if (!damage.rects.empty()) {
        // The reaches depend only on the frame, so one scope serves all the rectangles and only
        // its area changes.
        ReplayScope scope = ReplayScope::Of(f);
        for (const GridRect& r : damage.rects) {
            scope.area = r;
            // Clip and area must be the same rectangle. The background wipes the whole clip, and
            // ops are chosen by the area: with a smaller area, something wiped would not be drawn
            // again.
            s.clip = r;
            Render(s, snap, f, &scope);
        }
    }
    return Finish(snap, image, damage.rects);
}

const std::vector<GridRect>& GridPainter::Finish(const GridSnapshot& snap, const QImage& image,
                                                 const std::vector<GridRect>& redrawn) {
    // Allocated once and then copied over. With room for 100 cells of 688 bytes a snapshot takes
    // about 69 kB.
    if (!m_last)
        m_last = std::make_unique<GridSnapshot>();
    *m_last = snap;
    // Read after drawing, because a QImage that shares its pixels moves to a buffer of its own
    // when written to. A null image leaves null here, so the next call paints whole.
    m_lastBits = image.isNull() ? nullptr : image.constBits();
    return redrawn;
}

} // namespace kp
