#pragma once

#include "grid/GridGeometry.h"
#include "grid/GridModel.h"

#include <array>
#include <vector>

namespace kp {

class GlyphCache;
class GlyphFace;

// What every drawing and every change survey of one frame shares, worked out once per frame:
// the geometry's parts per column and per row, the boxes of the result strip, the faces of
// the texts and where each text's ink can lie around its reference point.
struct GridFrame {
    // Trims glyphs (faces of sizes long gone are forgotten), then asks it for this frame's
    // faces: keep glyphs alive and untrimmed while the frame is in use.
    GridFrame(const GridGeometry& geometry, GlyphCache& glyphs);

    const GridGeometry g;
    std::vector<int> horizontalLines;
    std::vector<int> verticalLines;
    std::array<std::array<ChannelAcross, kGridChannels>, GridModel::kMaxColumns> across{};
    std::array<ChannelDown, GridModel::kMaxRows> down{};
    GlyphFace* valueFace = nullptr; // null where the text is too small to draw
    GlyphFace* diffFace = nullptr;
    std::array<GlyphFace*, GridSnapshot::kMaxCells> numberFace{};
    std::array<GlyphFace*, GridSnapshot::kMaxCells> resultFace{};
    // Per cell, row × columns + column: its boxes and label position.
    std::array<GridRect, GridSnapshot::kMaxCells> resultBox{};
    std::array<GridRect, GridSnapshot::kMaxCells> stripBox{};
    std::array<GridRect, GridSnapshot::kMaxCells> resultFill{};
    std::array<GridPoint, GridSnapshot::kMaxCells> resultText{};
    // Where a text's ink can lie around its reference point: a replay skips the texts that
    // cannot reach its area before formatting them.
    GridRect valueSpan;
    GridRect diffSpan;
    std::array<GridRect, GridSnapshot::kMaxCells> numberSpan{};
    std::array<GridRect, GridSnapshot::kMaxCells> resultSpan{};
};

// The ink of text at p in face, as the painter lays it out; empty for a null face.
GridRect TextInk(GlyphFace* face, GridPoint p, const char* text);

// span (relative to a text's reference point) placed at p.
inline GridRect At(GridPoint p, const GridRect& span) {
    return {p.x + span.left, p.y + span.top, p.x + span.right, p.y + span.bottom};
}

} // namespace kp
