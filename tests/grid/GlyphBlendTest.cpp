#include "grid/raster/GlyphBlend.h"
#include "GridTestSupport.h"
#include "grid/raster/GlyphCache.h"
#include "grid/raster/Surface.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

using namespace kp;
using kp::test::App;

namespace {

// Opaque pixels that differ in every channel from their neighbours, so that a blend that takes
// the wrong pixel, lane or weight shows.
QImage Pattern(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y,
                           qRgb((x * 37 + y * 11) & 0xff, (x * 5 + y * 23 + 90) & 0xff,
                                (x * 13 + y * 7 + 200) & 0xff));
    }
    return image;
}

const char* DirectionName(TextDirection d) {
    return d == TextDirection::Upward     ? "upward"
           : d == TextDirection::Downward ? "downward"
                                          : "across";
}

// Where the glyph lies against the area drawn: inside it (two pixels a step), inside it against
// its right edge (an odd width takes the inked-pixel walk there), in the last pixels of the
// image with the whole image drawn (nothing may be touched past its end), cut by an edge or a
// corner.
enum class Place {
    Inside,
    AgainstRight,
    ImageCorner,
    CutLeft,
    CutTop,
    CutRight,
    CutBottom,
    CutCorner
};

// The fast blend against the plain one: every glyph of the grid's texts in each place, pixel
// for pixel the same, and nothing written outside the area drawn. Each glyph goes into images
// of two widths in turn: the inked-pixel offsets kept with a glyph must follow the stride.
TEST(GlyphBlend, FastBlendEqualsThePlainReference) {
    App();
    struct Case {
        TextDirection direction;
        int height;
        int width; // the font's average character width, 0 for the face's own
        Place place;
        QRgb colour;
    };
    const Case cases[] = {
        {TextDirection::Upward, 14, 0, Place::Inside, qRgb(255, 50, 50)},
        {TextDirection::Upward, 23, 6, Place::AgainstRight, qRgb(255, 50, 50)},
        {TextDirection::Upward, 23, 6, Place::ImageCorner, qRgb(255, 50, 50)},
        {TextDirection::Upward, 11, 3, Place::CutLeft, qRgb(50, 155, 50)},
        {TextDirection::Upward, 17, 0, Place::CutTop, qRgb(255, 255, 50)},
        {TextDirection::Upward, 9, 0, Place::CutCorner, qRgb(0, 0, 0)},
        {TextDirection::Downward, 14, 0, Place::Inside, qRgb(50, 155, 50)},
        {TextDirection::Downward, 23, 6, Place::AgainstRight, qRgb(255, 255, 50)},
        {TextDirection::Downward, 11, 3, Place::ImageCorner, qRgb(50, 155, 50)},
        {TextDirection::Downward, 11, 3, Place::CutRight, qRgb(255, 50, 50)},
        {TextDirection::Downward, 17, 0, Place::CutBottom, qRgb(255, 255, 255)},
        {TextDirection::Downward, 9, 0, Place::CutCorner, qRgb(50, 50, 150)},
        {TextDirection::Across, 20, 0, Place::Inside, qRgb(250, 50, 50)},
        {TextDirection::Across, 13, 5, Place::AgainstRight, qRgb(50, 150, 50)},
        {TextDirection::Across, 20, 0, Place::CutLeft, qRgb(150, 150, 150)},
    };
    constexpr int kImageHeight = 80;
    constexpr int kImageWidths[] = {77, 80};
    GlyphCache glyphs;
    int odd[3] = {};
    int even[3] = {};
    for (const Case& c : cases) {
        GlyphFace* face = glyphs.Get({c.height, c.width, c.direction});
        ASSERT_NE(face, nullptr);
        int blended = 0;
        for (const char ch : std::string_view("0123456789-PASFILOD")) {
            for (const int imageWidth : kImageWidths) {
                const GlyphMask& g = face->Glyph(ch);
                if (g.width == 0)
                    continue;
                const auto d = static_cast<size_t>(c.direction);
                (g.width % 2 != 0 ? odd : even)[d]++;
                const QImage base = Pattern(imageWidth, kImageHeight);
                const GridRect clip = c.place == Place::ImageCorner
                                          ? GridRect{0, 0, imageWidth, kImageHeight}
                                          : GridRect{6, 5, 70, 74};
                int left = clip.left + 3;
                int top = clip.top + 2;
                switch (c.place) {
                case Place::Inside:
                    break;
                case Place::AgainstRight:
                    left = clip.right - g.width;
                    break;
                case Place::ImageCorner:
                    left = imageWidth - g.width;
                    top = kImageHeight - g.height;
                    break;
                case Place::CutLeft:
                    left = clip.left - g.width / 2;
                    break;
                case Place::CutTop:
                    top = clip.top - g.height / 2;
                    break;
                case Place::CutRight:
                    left = clip.right - g.width / 2;
                    break;
                case Place::CutBottom:
                    top = clip.bottom - g.height / 2;
                    break;
                case Place::CutCorner:
                    left = clip.left - g.width / 2;
                    top = clip.bottom - g.height / 2;
                    break;
                }
                const GridRect mask{left, top, left + g.width, top + g.height};
                const bool inside = mask.left >= clip.left && mask.top >= clip.top &&
                                    mask.right <= clip.right && mask.bottom <= clip.bottom;
                ASSERT_EQ(inside, c.place == Place::Inside || c.place == Place::AgainstRight ||
                                      c.place == Place::ImageCorner)
                    << "the case does not put glyph '" << ch << "' where it says";

                QImage fast = base.copy();
                QImage plain = base.copy();
                Surface s = SurfaceOf(fast);
                s.clip = clip;
                BlendGlyph(s, g, left, top, c.colour);
                Surface r = SurfaceOf(plain);
                r.clip = clip;
                BlendGlyphReference(r, g, left, top, c.colour);

                const std::string what = std::string(DirectionName(c.direction)) + " '" + ch +
                                         "' at height " + std::to_string(c.height) + " in " +
                                         std::to_string(imageWidth) + ", " +
                                         std::to_string(g.width) + " x " + std::to_string(g.height);
                int differing = 0;
                int outside = 0;
                int changed = 0;
                for (int y = 0; y < kImageHeight; ++y) {
                    for (int x = 0; x < imageWidth; ++x) {
                        differing += fast.pixel(x, y) != plain.pixel(x, y);
                        const bool in =
                            x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
                        changed += fast.pixel(x, y) != base.pixel(x, y);
                        outside += !in && fast.pixel(x, y) != base.pixel(x, y);
                    }
                }
                EXPECT_EQ(differing, 0) << what;
                EXPECT_EQ(outside, 0) << what << ": written outside the area drawn";
                // Fully inked pixels inside the area take the colour: the blend did happen.
                int solidInside = 0;
                for (const GlyphMask::Ink& p : g.ink) {
                    const int x = left + p.x;
                    const int y = top + p.y;
                    solidInside += p.weight == 256 && x >= clip.left && x < clip.right &&
                                   y >= clip.top && y < clip.bottom;
                }
                if (solidInside > 0) {
                    EXPECT_GT(changed, 0) << what << ": nothing blended";
                }
                blended += changed;
            }
        }
        EXPECT_GT(blended, 0) << DirectionName(c.direction) << " at height " << c.height;
    }
    for (const TextDirection d :
         {TextDirection::Upward, TextDirection::Downward, TextDirection::Across}) {
        EXPECT_GT(odd[static_cast<size_t>(d)], 0) << DirectionName(d) << ": no glyph of odd width";
        EXPECT_GT(even[static_cast<size_t>(d)], 0)
            << DirectionName(d) << ": no glyph of even width";
    }
}

} // namespace
