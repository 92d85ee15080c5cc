#pragma once

#include "grid/GridGeometry.h"
#include "grid/GridModel.h"

#include <QImage>

#include <memory>
#include <vector>

class QPainter;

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

    // Redraws only rects (clipped to the image) of image, which holds an earlier frame of the
    // same size and shape, from snapshot: the incremental frame, given the damage someone
    // else worked out.
    void PaintRects(const GridSnapshot& snapshot, const std::vector<GridRect>& rects,
                    QImage& image);

private:
    struct Frame;
    void Prepare(Frame& frame, const GridSnapshot& snapshot);
    void Render(QPainter& painter, const GridSnapshot& snapshot, const Frame& frame,
                const GridRect& area);

    std::unique_ptr<GlyphImages> m_glyphs;
};

} // namespace kp::reference
