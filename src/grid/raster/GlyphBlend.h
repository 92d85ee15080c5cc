#pragma once

#include "grid/GridGeometry.h"
#include "grid/raster/GlyphCache.h"
#include "grid/raster/Surface.h"

#include <string_view>

namespace kp {

// Blends colour through the glyph's coverage into the surface, the mask's top-left pixel at
// (left, top), clipped to s.clip. The surface must be opaque. Whole glyphs go two pixels a
// step in 16-bit vector lanes, cut ones visit their inked pixels alone.
void BlendGlyph(const Surface& s, const GlyphMask& g, int left, int top, QRgb colour);

// The same blend written plainly, one channel of one pixel at a time: the reference the fast
// one is checked against, pixel for pixel.
void BlendGlyphReference(const Surface& s, const GlyphMask& g, int left, int top, QRgb colour);

// Transparent text with its reference point (top-left of the unrotated text) at p, glyph after
// glyph along the face's direction. A null face draws nothing.
void DrawText(const Surface& s, GlyphFace* face, GridPoint p, std::string_view text, QRgb colour);

} // namespace kp
