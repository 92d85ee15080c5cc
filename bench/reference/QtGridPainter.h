#pragma once

#include "grid/GridGeometry.h"
#include "grid/GridModel.h"

#include <QImage>

#include <memory>
#include <vector>

class QPainter;

namespace kp {
class GlyphCache;
class GridChanges;
} // namespace kp

namespace kp::reference {

class GlyphImages;

// The grid's frames drawn the ordinary way: every shape of GridGeometry through QPainter
// (fillRect for fills and outlines, a Qt::DiagCrossPattern brush for the hatch, texts as
// cached glyph images placed with drawImage). It is kept beside the paint benchmark so that
// GridPainter's hand-written raster path is measured against the toolkit's own painter on
// the same frames; it is not part of the program.
//
// The pixels are GridPainter's in every solid area; the antialiased edges of texts may differ
// by the rounding of the blend.
class QtGridPainter {
public:
    QtGridPainter();
    ~QtGridPainter();
    QtGridPainter(const QtGridPainter&) = delete;
    QtGridPainter& operator=(const QtGridPainter&) = delete;

    // Renders the snapshot into image, (re)made width x height in Format_RGB32; a size of 0
    // in either direction leaves a null image.
    void Paint(const GridSnapshot& snapshot, int width, int height, QImage& image);

    // Brings image, which holds the last frame this painter drew into it, up to snapshot: the
    // grid's own change tracking (GridChanges) chooses the rectangles, exactly as for
    // GridPainter::PaintChanges, and this painter redraws them. The first frame, another size
    // or another image is drawn whole. Returns the rectangles redrawn; empty when nothing
    // changed.
    const std::vector<GridRect>& PaintChanges(const GridSnapshot& snapshot, int width, int height,
                                              QImage& image);

private:
    struct Frame;
    void Prepare(Frame& frame, const GridSnapshot& snapshot);
    void Render(QPainter& painter, const GridSnapshot& snapshot, const Frame& frame,
                const GridRect& area);
    // Redraws each of rects (clipped to the image) from snapshot.
    void PaintRects(const GridSnapshot& snapshot, const std::vector<GridRect>& rects,
                    QImage& image);
    const std::vector<GridRect>& Finish(const GridSnapshot& snapshot, const QImage& image,
                                        const std::vector<GridRect>& redrawn);

    std::unique_ptr<GlyphImages> m_glyphs;
    // The tracking measures the ink of texts with the grid's own glyph masks.
    std::unique_ptr<GlyphCache> m_inkGlyphs;
    std::unique_ptr<GridChanges> m_changes;
    std::unique_ptr<GridSnapshot> m_last; // what the image holds, for PaintChanges
    const uchar* m_lastBits = nullptr;    // and which image that is
    std::vector<GridRect> m_whole;
};

} // namespace kp::reference
