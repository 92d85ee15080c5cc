#pragma once

#include "grid/GridGeometry.h"
#include "grid/GridModel.h"

#include <QImage>

#include <array>
#include <memory>
#include <vector>

namespace kp {

class GlyphCache;
class GridChanges;
struct GridFrame;
struct ReplayScope;
struct Surface;

// Draws a GridSnapshot into an off-screen image of the client size: background, frame,
// cells, result strip. It only reads the snapshot; judgement and marks are the model's.
//
// Fonts: the grid asks for "Arial" by cell height and average character width. The cell
// height h maps to a pixel (em) size of h * em / (ascent + descent), 2048 / 2288 for Arial,
// and the width w to a horizontal scale of w / (average character width at that size),
// applied as a transform when the glyph is rendered; the average is the classic weighted
// lowercase average, 904 / 2048 em for Arial. Width 0 keeps the face's own proportions.
// Rotated glyphs are rendered once per font and direction and kept as coverage
// masks, so a frame only blends small masks; solid fills and the hatch are written straight
// into the image's scan lines (the pixel work is in raster/). What changed between two frames
// is GridChanges' to find; this class draws it.
class GridPainter {
public:
    GridPainter();
    ~GridPainter();
    GridPainter(const GridPainter&) = delete;
    GridPainter& operator=(const GridPainter&) = delete;

    // Renders the snapshot into image, which is (re)made width x height in Format_RGB32.
    // A size of 0 in either direction leaves a null image.
    void Paint(const GridSnapshot& snapshot, int width, int height, QImage& image);

    // Brings image, which holds the last frame this painter drew into it, up to snapshot by
    // redrawing only the parts whose drawn state changed (everything when the size, shape,
    // strip, FPC mode or the image itself changed, or when the changes are so many or so large
    // that redrawing them one by one would cost more). The pixels are exactly Paint()'s.
    // Returns the rectangles redrawn, inside the image; empty when nothing changed.
    const std::vector<GridRect>& PaintChanges(const GridSnapshot& snapshot, int width, int height,
                                              QImage& image);

    // The grid's cross-hatch, (155, 155, 155) lines over white, for the area rect of image
    // (clipped). The pattern is anchored at the image origin like a brush at (0, 0).
    void FillHatch(QImage& image, const GridRect& rect) const;

private:
    // Draws the whole frame clipped to s, or only the ops whose ink can reach scope's area.
    void Render(const Surface& s, const GridSnapshot& snapshot, const GridFrame& frame,
                const ReplayScope* scope);
    const std::vector<GridRect>& Finish(const GridSnapshot& snapshot, const QImage& image,
                                        const std::vector<GridRect>& redrawn);

    std::unique_ptr<GlyphCache> m_glyphs;
    std::unique_ptr<GridChanges> m_changes;
    std::unique_ptr<GridSnapshot> m_last; // what the image holds, for PaintChanges
    const uchar* m_lastBits = nullptr;    // and which image that is
    std::vector<GridRect> m_whole;        // the one rectangle of a frame painted whole
    std::vector<QRgb> m_line; // a line of the background with the channel boxes' sides in it
    std::array<uint32_t, 64> m_hatch{}; // one 8 x 8 period of the toolkit's diagonal cross
};

} // namespace kp
