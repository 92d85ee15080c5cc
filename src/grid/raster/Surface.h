#pragma once

#include "grid/GridGeometry.h"

#include <QImage>
#include <QRgb>

#include <algorithm>
#include <array>
#include <cstdint>

namespace kp {

// The scan lines of the image being painted; every write is clipped to the area being
// drawn, the whole image or the part of it that changed.
struct Surface {
    QRgb* bits = nullptr;
    qsizetype stride = 0; // in pixels
    GridRect clip;

    QRgb* Line(int y) const { return bits + y * stride; }

    bool Clip(const GridRect& r, GridRect& out) const {
        out = {std::max(r.left, clip.left), std::max(r.top, clip.top),
               std::min(r.right, clip.right), std::min(r.bottom, clip.bottom)};
        return !out.IsEmpty();
    }
};

// The whole of a 32-bit image (Format_RGB32 or a premultiplied one) as a surface.
Surface SurfaceOf(QImage& image);

// One 8 x 8 period of a hatch, row by row, anchored at the image origin.
using HatchTile = std::array<uint32_t, 64>;

// One period of the toolkit's own diagonal cross in lines over white, taken from a brush
// anchored at (0, 0), so that a hatch fill looks exactly like a QPainter one.
HatchTile DiagonalCrossTile(QRgb lines);

void Fill(const Surface& s, const GridRect& rect, QRgb colour);
void Hatch(const Surface& s, const HatchTile& tile, const GridRect& rect);

// The top and bottom lines of the 1-pixel outline of r in pen; sides gets the part of r
// between them inside the clip, where its left and right edges go. False when there is none.
bool OutlineEnds(const Surface& s, const GridRect& r, QRgb pen, GridRect& sides);
// The 1-pixel outline on the outermost pixels of the area.
void Outline(const Surface& s, const GridRect& r, QRgb pen);
void FilledRectangle(const Surface& s, const GridRect& r, QRgb colour, QRgb pen);

} // namespace kp
