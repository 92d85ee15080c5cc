/*
 * Lays text into an opaque 32-bit image, one glyph mask after another. DrawText asks the face for
 * each character's mask and moves a fractional pen along the reading direction; BlendGlyph clips
 * the mask and picks one of three loops that give the same pixels at different cost. Mask weights
 * run from 0 to 256, so dividing by the full weight is a shift by 8. BlendGlyphReference computes
 * the same sum channel by channel, so a change to the rounding has to be made in both.
 */
#include "grid/raster/GlyphBlend.h"

#include <algorithm>
#include <cstring>

namespace kp {

namespace {

inline QRgb BlendPixel(QRgb d, uint32_t a, uint32_t srcRb, uint32_t srcG) {
    // Red and blue can share a word because the weights add up to 256: blue reaches at most 255 *
    // 256 = 65280, which stays below bit 16 and never carries into red. White at weight 128 over
    // black gives 255 * 128 >> 8 = 127.
    const uint32_t rb = ((srcRb * a + (d & 0xff00ffu) * (256u - a)) >> 8u) & 0xff00ffu;
    const uint32_t gr = ((srcG * a + (d & 0x00ff00u) * (256u - a)) >> 8u) & 0x00ff00u;
    return 0xff000000u | rb | gr;
}

} // namespace

// Red and blue blend together in one word, green in another; full coverage gives the colour.
void BlendGlyph(const Surface& s, const GlyphMask& g, int left, int top, QRgb colour) {
    // Empty coverage gives back the pixel (the image is opaque): only inked pixels are walked.
    const uint32_t srcRb = colour & 0xff00ffu;
    const uint32_t srcG = colour & 0x00ff00u;
    const QRgb solid = colour | 0xff000000u;
    const int y0 = std::max(0, s.clip.top - top), y1 = std::min(g.height, s.clip.bottom - top);
    const int x0 = std::max(0, s.clip.left - left), x1 = std::min(g.width, s.clip.right - left);
    if (y0 >= y1 || x0 >= x1)
        return;
    // Vector rows write two pixels per pair, so the padding pixel of an odd width must be inside
    // the clip too: a width of 5 has 3 pairs and writes 6 pixels.
    if (y0 == 0 && x0 == 0 && y1 == g.height && left + 2 * g.pairs <= s.clip.right) {
        // An uninked pixel blends with weight 0 to itself, so whole rows can be written.
        const QRgb pair[2] = {solid, solid};
        PixelPair bytes;
        std::memcpy(&bytes, pair, sizeof bytes);
        const Lanes source = __builtin_convertvector(bytes, Lanes);
        const Lanes* weights = g.rows.data();
        const int height = g.height;
        const int pairs = g.pairs;
        for (int y = 0; y < height; ++y) {
            QRgb* line = s.Line(top + y) + left;
            for (int i = 0; i < pairs; ++i, ++weights) {
                std::memcpy(&bytes, line + 2 * i, sizeof bytes);
                const Lanes under = __builtin_convertvector(bytes, Lanes);
                // A 16-bit lane holds the sum without overflow, at most 255 * 256 = 65280. The
                // alpha lane mixes 255 with 255 and stays 255, provided the surface is opaque.
                const Lanes blended = (source * *weights + under * (256 - *weights)) >> 8;
                bytes = __builtin_convertvector(blended, PixelPair);
                std::memcpy(line + 2 * i, &bytes, sizeof bytes);
            }
        }
        return;
    }
    // Reached by a whole glyph of odd width whose padding pixel would fall past the clip's right
    // edge.
    if (y0 == 0 && x0 == 0 && y1 == g.height && x1 == g.width) {
        // Offsets depend on the stride alone, not on the position: y 2, x 3 at stride 100 is 203
        // wherever the glyph goes. They are rewritten in the shared mask, although g is const,
        // when the stride differs.
        if (g.inkStride != s.stride) {
            for (GlyphMask::Ink& p : g.ink)
                p.offset = static_cast<int32_t>(p.y * s.stride + p.x);
            g.inkStride = s.stride;
        }
        QRgb* origin = s.Line(top) + left;
        for (const GlyphMask::Ink& p : g.ink) {
            QRgb& d = origin[p.offset];
            d = p.weight == 256 ? solid : BlendPixel(d, p.weight, srcRb, srcG);
        }
        return;
    }
    for (const GlyphMask::Ink& p : g.ink) {
        if (p.y < y0 || p.y >= y1 || p.x < x0 || p.x >= x1)
            continue;
        QRgb& d = s.Line(top + p.y)[left + p.x];
        d = p.weight == 256 ? solid : BlendPixel(d, p.weight, srcRb, srcG);
    }
}

void BlendGlyphReference(const Surface& s, const GlyphMask& g, int left, int top, QRgb colour) {
    const QRgb source = colour | 0xff000000u;
    for (int y = 0; y < g.height; ++y) {
        const int sy = top + y;
        if (sy < s.clip.top || sy >= s.clip.bottom)
            continue;
        for (int x = 0; x < g.width; ++x) {
            const int sx = left + x;
            if (sx < s.clip.left || sx >= s.clip.right)
                continue;
            // Coverage as the mask's rows hold it: the first lane of the pixel's half of a pair.
            const uint32_t a = g.rows[static_cast<size_t>(y * g.pairs + x / 2)][(x % 2) * 4];
            QRgb& d = s.Line(sy)[sx];
            QRgb out = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const uint32_t over = (source >> shift) & 0xffu;
                const uint32_t under = (d >> shift) & 0xffu;
                out |= ((over * a + under * (256u - a)) >> 8u) << shift;
            }
            d = out;
        }
    }
}

void DrawText(const Surface& s, GlyphFace* face, GridPoint p, std::string_view text, QRgb colour) {
    if (face == nullptr)
        return;
    // Far from the area being drawn (most texts of a small repaint): nothing to blend.
    const int r = face->Reach();
    // The extra character is margin: with r = 10, three characters reach 40 pixels along the text.
    const auto length = static_cast<int>(text.size()) + 1;
    GridRect reach{p.x - r, p.y - r, p.x + r, p.y + r};
    switch (face->Direction()) {
    case TextDirection::Across:
        reach.right = p.x + length * r;
        break;
    case TextDirection::Upward:
        reach.top = p.y - length * r;
        break;
    case TextDirection::Downward:
        reach.bottom = p.y + length * r;
        break;
    }
    GridRect visible;
    if (!s.Clip(reach, visible))
        return;
    double pen = 0.0;
    for (const char c : text) {
        const GlyphMask& g = face->Glyph(c);
        int dx = 0, dy = 0;
        // Only the drawn step is rounded; the pen keeps its fraction so errors don't add up.
        // Advances of 6.4 give steps 0, 6, 13, 19. GlyphFace::TextBounds repeats this rounding and
        // must change with it.
        const auto step = static_cast<int>(pen + 0.5); // pen >= 0
        switch (face->Direction()) {
        case TextDirection::Across:
            dx = step;
            break;
        case TextDirection::Upward:
            dy = -step;
            break;
        case TextDirection::Downward:
            dy = step;
            break;
        }
        BlendGlyph(s, g, p.x + dx - g.originX, p.y + dy - g.originY, colour);
        pen += g.advance;
    }
}

} // namespace kp
