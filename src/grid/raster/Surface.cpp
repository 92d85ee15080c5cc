/*
 * Writes solid fills, hatches and one-pixel outlines straight into the scan lines of a 32-bit
 * image. Shapes are cut to the surface's clip before anything is stored, so the inner loops run
 * without bounds checks. Rectangles exclude their right and bottom edges. Fill and Hatch share a
 * block copier that works in runs of 8 pixels, the hatch's period.
 */
#include "grid/raster/Surface.h"

#include <QBrush>
#include <QColor>
#include <QPainter>

#include <cstddef>
#include <cstring>

namespace kp {

namespace {

// Writes [left, right) of a line from an 8-pixel block whose pixel i belongs at x with
// x % 8 == i (already rotated to start at left); runs of 8 go out as one 32-byte store.
void CopyBlocks(QRgb* line, int left, int right, const QRgb (&block)[8]) {
    QRgb* p = line + left;
    int n = right - left;
    for (; n >= 8; n -= 8, p += 8)
        std::memcpy(p, block, sizeof block);
    // Whole blocks keep the phase, so the rest starts again at block[0]: 19 pixels are two blocks
    // and 3 single ones.
    for (int i = 0; i < n; ++i)
        p[i] = block[i];
}

template <int N> void FillNarrow(QRgb* p, qsizetype stride, int rows, QRgb colour) {
    for (int y = 0; y < rows; ++y, p += stride) {
        for (int i = 0; i < N; ++i)
            p[i] = colour;
    }
}

// Entry i fills i + 1 columns, hence the width - 1 in Fill.
constexpr std::array kNarrowFills = {&FillNarrow<1>, &FillNarrow<2>, &FillNarrow<3>, &FillNarrow<4>,
                                     &FillNarrow<5>, &FillNarrow<6>, &FillNarrow<7>};

} // namespace

Surface SurfaceOf(QImage& image) {
    Surface s;
    // bits() detaches a shared QImage, so writes don't reach its copies. The pointer holds only
    // while the image keeps this buffer.
    s.bits = reinterpret_cast<QRgb*>(image.bits());
    s.stride = image.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
    s.clip = {0, 0, image.width(), image.height()};
    return s;
}

HatchTile DiagonalCrossTile(QRgb lines) {
    QImage tile(8, 8, QImage::Format_RGB32);
    tile.fill(QColor(255, 255, 255));
    {
        QPainter painter(&tile);
        painter.fillRect(QRect(0, 0, 8, 8), QBrush(QColor(lines), Qt::DiagCrossPattern));
    }
    HatchTile period{};
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x)
            period[static_cast<size_t>(y * 8 + x)] = tile.pixel(x, y) | 0xff000000u;
    }
    return period;
}

void Fill(const Surface& s, const GridRect& rect, QRgb colour) {
    GridRect r;
    if (!s.Clip(rect, r))
        return;
    const int width = r.right - r.left;
    // A successful Clip leaves a width of at least 1, so the table index is 0 to 6.
    if (width < 8) {
        // Narrow columns (many cells): a few stores a line, their count known to the loop.
        kNarrowFills[static_cast<size_t>(width - 1)](s.Line(r.top) + r.left, s.stride,
                                                     r.bottom - r.top, colour);
        return;
    }
    const QRgb block[8] = {colour, colour, colour, colour, colour, colour, colour, colour};
    for (int y = r.top; y < r.bottom; ++y)
        CopyBlocks(s.Line(y), r.left, r.right, block);
}

void Hatch(const Surface& s, const HatchTile& tile, const GridRect& rect) {
    GridRect r;
    if (!s.Clip(rect, r))
        return;
    for (int y = r.top; y < r.bottom; ++y) {
        const uint32_t* period = tile.data() + (y & 7) * 8;
        QRgb block[8];
        // Rotates the row to start at r.left: for left = 3 the block holds columns 3 to 7, then 0
        // to 2. Neighbouring or partly redrawn areas therefore join without a seam.
        for (int i = 0; i < 8; ++i)
            block[i] = period[(r.left + i) & 7];
        CopyBlocks(s.Line(y), r.left, r.right, block);
    }
}

bool OutlineEnds(const Surface& s, const GridRect& r, QRgb pen, GridRect& sides) {
    if (r.IsEmpty())
        return false;
    Fill(s, {r.left, r.top, r.right, r.top + 1}, pen);
    Fill(s, {r.left, r.bottom - 1, r.right, r.bottom}, pen);
    return s.Clip({r.left, r.top + 1, r.right, r.bottom - 1}, sides);
}

void Outline(const Surface& s, const GridRect& r, QRgb pen) {
    GridRect sides;
    if (!OutlineEnds(s, r, pen, sides))
        return;
    // If the clip cut an edge off, sides starts or ends elsewhere, and that edge must not be
    // drawn.
    const bool left = sides.left == r.left;
    const bool right = sides.right == r.right;
    for (int y = sides.top; y < sides.bottom; ++y) {
        QRgb* line = s.Line(y);
        if (left)
            line[r.left] = pen;
        if (right)
            line[r.right - 1] = pen;
    }
}

void FilledRectangle(const Surface& s, const GridRect& r, QRgb colour, QRgb pen) {
    Fill(s, r, colour);
    Outline(s, r, pen);
}

} // namespace kp
