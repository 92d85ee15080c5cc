#pragma once

#include "grid/GridGeometry.h"

#include <QFont>
#include <QtGlobal>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

namespace kp {

// Two pixels' channels as 16-bit lanes: blending them is a handful of vector operations
// (a GCC and Clang extension, as both compilers of the project build it).
using Lanes = uint16_t __attribute__((vector_size(16)));
using PixelPair = uint8_t __attribute__((vector_size(8)));

// A rendered glyph: its coverage mask and where the text's reference point (top-left of the
// unrotated text cell, at this glyph's pen position) lies inside it.
struct GlyphMask {
    int width = 0;
    int height = 0;
    int originX = 0;
    int originY = 0;
    double advance = 0.0; // along the reading direction, scale applied
    // The inked pixels alone, row by row: small glyphs are mostly empty, so a blend that walks
    // the whole mask spends its time on rows and pixels that change nothing.
    struct Ink {
        int32_t offset; // from the top-left pixel, in the image last drawn into
        uint16_t x;
        uint16_t y;
        uint16_t weight; // coverage 0..255 taken as 0..256, so that the divide becomes a shift
    };
    // Kept with the offsets of the image stride they were worked out for: every image a
    // painter draws into has the same stride, so a frame blends without a multiply per pixel.
    mutable std::vector<Ink> ink;
    mutable qsizetype inkStride = -1;
    // The same coverage as whole rows of pixel pairs, each weight in the four lanes of its
    // pixel (0 where nothing is inked): a glyph inside the area drawn blends two pixels per
    // step. pairs is the count per row, the last one reaching a pixel past an odd width.
    std::vector<Lanes> rows;
    int pairs = 0;
};

// Proportions of the face, in em, measured once at a large size so hinting does not blur
// them. The average width is the classic lowercase-frequency average (904 / 2048 em for
// Arial), which is what a font asked for by average width is scaled to.
struct FaceProportions {
    double emPerCellHeight = 2048.0 / 2288.0;
    double averageWidth = 904.0 / 2048.0;
};

// The glyphs of one font of the grid (height, width, direction), rendered with QPainter the
// first time they are asked for.
class GlyphFace {
public:
    GlyphFace(const GridFont& spec, const FaceProportions& proportions);

    const GlyphMask& Glyph(char c) {
        const auto index = static_cast<unsigned char>(c) & 0x7f;
        if (!m_rendered[index]) {
            Render(static_cast<char>(index), m_glyphs[index]);
            m_rendered[index] = true;
        }
        return m_glyphs[index];
    }

    TextDirection Direction() const { return m_spec.direction; }

    // Where the ink of any text of up to `chars` characters from `set` can lie, relative
    // to its reference point: tighter than Reach(), which bounds every direction at once.
    GridRect InkSpan(std::string_view set, int chars);

    // How far one glyph's ink or advance reaches from its pen position, in any direction.
    int Reach() {
        if (m_reach < 0)
            m_reach = MeasureReach();
        return m_reach;
    }

    // The pixels a text covers with its reference point at p, laid out as DrawText lays it
    // out: glyph after glyph, each at the rounded sum of the advances before it.
    GridRect TextBounds(GridPoint p, std::string_view text);

private:
    int MeasureReach();
    void Render(char c, GlyphMask& out) const;

    GridFont m_spec;
    QFont m_font;
    double m_ascent = 0.0;
    double m_scaleX = 1.0;
    std::array<GlyphMask, 128> m_glyphs{};
    std::array<bool, 128> m_rendered{};
    int m_reach = -1;
};

// The faces of the sizes the frames ask for. Needs the toolkit's fonts: a QGuiApplication.
class GlyphCache {
public:
    GlyphCache();
    ~GlyphCache();
    GlyphCache(const GlyphCache&) = delete;
    GlyphCache& operator=(const GlyphCache&) = delete;

    // Null for a height below 1 pixel: such a text is not drawn.
    GlyphFace* Get(const GridFont& spec);

    // Sizes follow the window; forget the faces of sizes long gone. Only between frames: a
    // frame holds on to the faces it asked for.
    void Trim();

private:
    static constexpr size_t kMaxFaces = 64;
    std::optional<FaceProportions> m_proportions; // measured when the first text is drawn
    std::map<std::tuple<int, int, int>, std::unique_ptr<GlyphFace>> m_faces;
};

} // namespace kp
