/*
 * Turns characters into coverage masks and keeps them per font height, width and direction.
 * GlyphCache::Get measures the face's proportions once and hands them to each new GlyphFace, which
 * derives its pixel size and horizontal scale from them; a mask is then rendered when Glyph first
 * asks for it. Rotation and scaling are already in the mask, so the layout code only adds
 * whole-pixel steps. InkSpan, MeasureReach and TextBounds answer from the same masks how far text
 * extends, and therefore may render glyphs themselves.
 */
#include "grid/raster/GlyphCache.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kp {

namespace {

// The letter weights and the space's 166 add up to 1000, hence the division by 1000 for the
// average and by kSize to get em. If the font reports no height or no advances, the defaults of
// FaceProportions stay.
FaceProportions MeasureFace() {
    constexpr int kSize = 2048;
    constexpr int kWeights[26] = {64, 14, 27, 35, 100, 20, 14, 42, 63, 3,  6, 35, 20,
                                  56, 56, 17, 4,  49,  56, 71, 31, 10, 18, 3, 18, 2};
    constexpr int kSpaceWeight = 166;
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(kSize);
    const QFontMetricsF metrics(font);
    FaceProportions p;
    double sum = kSpaceWeight * metrics.horizontalAdvance(QChar(u' '));
    for (int i = 0; i < 26; ++i)
        sum += kWeights[i] * metrics.horizontalAdvance(QChar(u'a' + i));
    if (metrics.ascent() + metrics.descent() > 0.0)
        p.emPerCellHeight = kSize / (metrics.ascent() + metrics.descent());
    if (sum > 0.0)
        p.averageWidth = sum / 1000.0 / kSize;
    return p;
}

// Where a step along the unrotated text (u across, v down) lands on the screen.
QPointF Map(TextDirection direction, double u, double v) {
    switch (direction) {
    case TextDirection::Upward:
        return {v, -u};
    case TextDirection::Downward:
        return {-v, u};
    case TextDirection::Across:
        break;
    }
    return {u, v};
}

} // namespace

GlyphFace::GlyphFace(const GridFont& spec, const FaceProportions& proportions)
    : m_spec(spec), m_font(QStringLiteral("Arial")) {
    // With the default proportions a height of 20 gives 20 * 2048 / 2288 = 17.9, so 18 pixels. A
    // width of 6 then gives a scale of 6 / (0.4414 * 18), about 0.755. The lower bound of 1 keeps
    // the pixel size valid and the division away from zero.
    const int em =
        std::max(1, static_cast<int>(std::lround(spec.height * proportions.emPerCellHeight)));
    m_font.setPixelSize(em);
    m_ascent = QFontMetricsF(m_font).ascent();
    if (spec.width > 0)
        m_scaleX = spec.width / (proportions.averageWidth * em);
}

// Joins the ink boxes of all glyphs in the set as seen from the pen, then stretches the result
// along the reading direction by the furthest the last pen position can be. Any character may
// stand last, so the widest advance counts for every step.
GridRect GlyphFace::InkSpan(std::string_view set, int chars) {
    GridRect ink{};
    double advance = 0.0;
    bool any = false;
    for (const char c : set) {
        const GlyphMask& g = Glyph(c);
        advance = std::max(advance, g.advance);
        if (g.width <= 0 || g.height <= 0)
            continue;
        const GridRect r{-g.originX, -g.originY, g.width - g.originX, g.height - g.originY};
        ink = any ? GridRect{std::min(ink.left, r.left), std::min(ink.top, r.top),
                             std::max(ink.right, r.right), std::max(ink.bottom, r.bottom)}
                  : r;
        any = true;
    }
    // The pen lands on rounded sums of the advances: at most this far for the last glyph.
    const int along = static_cast<int>(std::ceil((chars - 1) * advance)) + 1;
    switch (m_spec.direction) {
    case TextDirection::Across:
        ink.right += along;
        break;
    case TextDirection::Upward:
        ink.top -= along;
        break;
    case TextDirection::Downward:
        ink.bottom += along;
        break;
    }
    return ink;
}

// Takes the largest distance from the pen to any side of these glyphs' masks, or their largest
// advance, and adds a pixel for pen rounding. The result is at least 1, so Reach can use a
// negative value for "not measured yet".
int GlyphFace::MeasureReach() {
    int reach = 0;
    for (const char c : std::string_view("0123456789-PASFILOD")) {
        const GlyphMask& g = Glyph(c);
        reach = std::max({reach, std::abs(g.originX), std::abs(g.width - g.originX),
                          std::abs(g.originY), std::abs(g.height - g.originY),
                          static_cast<int>(std::ceil(g.advance))});
    }
    return reach + 1;
}

GridRect GlyphFace::TextBounds(GridPoint p, std::string_view text) {
    GridRect bounds{};
    double pen = 0.0;
    for (const char c : text) {
        const GlyphMask& g = Glyph(c);
        const auto step = static_cast<int>(pen + 0.5);
        const int dx = m_spec.direction == TextDirection::Across ? step : 0;
        const int dy = m_spec.direction == TextDirection::Upward     ? -step
                       : m_spec.direction == TextDirection::Downward ? step
                                                                     : 0;
        const int left = p.x + dx - g.originX;
        const int top = p.y + dy - g.originY;
        const GridRect r{left, top, left + g.width, top + g.height};
        // A blank glyph such as a space adds no pixels but still moves the pen below.
        if (!r.IsEmpty())
            bounds =
                bounds.IsEmpty()
                    ? r
                    : GridRect{std::min(bounds.left, r.left), std::min(bounds.top, r.top),
                               std::max(bounds.right, r.right), std::max(bounds.bottom, r.bottom)};
        pen += g.advance;
    }
    return bounds;
}

// Works in three steps: estimate a box for the rotated glyph, draw it there in white on
// transparent so that alpha is the coverage, then crop to the ink and store it both as a pixel
// list and as vector rows.
void GlyphFace::Render(char c, GlyphMask& out) const {
    const QString text(QChar::fromLatin1(c));
    const QFontMetricsF metrics(m_font);
    out.advance = metrics.horizontalAdvance(text) * m_scaleX;
    const QRectF box = metrics.boundingRect(text);
    const double pad = 2.0;
    const double u0 = box.left() * m_scaleX - pad;
    const double u1 = box.right() * m_scaleX + pad;
    // The font's box is relative to the baseline; adding the ascent makes v = 0 the top of the
    // text cell, where the reference point lies.
    const double v0 = m_ascent + box.top() - pad;
    const double v1 = m_ascent + box.bottom() + pad;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool first = true;
    const TextDirection direction = m_spec.direction;
    // Rotation changes which corner is the leftmost or topmost, so all four are compared.
    for (const QPointF corner : {Map(direction, u0, v0), Map(direction, u1, v0),
                                 Map(direction, u0, v1), Map(direction, u1, v1)}) {
        minX = first ? corner.x() : std::min(minX, corner.x());
        minY = first ? corner.y() : std::min(minY, corner.y());
        maxX = first ? corner.x() : std::max(maxX, corner.x());
        maxY = first ? corner.y() : std::max(maxY, corner.y());
        first = false;
    }
    // Rounding up keeps the box's negative side inside the image: minX = -2.3 gives origin 3, and
    // maxX = 9.1 then a width of 3 + 10 + 1 = 14.
    out.originX = static_cast<int>(std::ceil(-minX));
    out.originY = static_cast<int>(std::ceil(-minY));
    out.width = std::max(1, out.originX + static_cast<int>(std::ceil(maxX)) + 1);
    out.height = std::max(1, out.originY + static_cast<int>(std::ceil(maxY)) + 1);

    QImage image(out.width, out.height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing);
        // Qt applies the last call first: the glyph is scaled along its own baseline, then
        // rotated, then moved to the origin. Scaling after the rotation would stretch rotated text
        // across its reading direction.
        QTransform transform;
        transform.translate(out.originX, out.originY);
        if (direction == TextDirection::Upward)
            transform.rotate(-90);
        if (direction == TextDirection::Downward)
            transform.rotate(90);
        transform.scale(m_scaleX, 1.0);
        painter.setTransform(transform);
        painter.setFont(m_font);
        painter.setPen(Qt::white);
        painter.drawText(QPointF(0.0, m_ascent), text);
    }
    // Keep only the inked part: a frame blends thousands of these.
    int left = out.width, top = out.height, right = 0, bottom = 0;
    for (int y = 0; y < out.height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < out.width; ++x) {
            if (qAlpha(line[x]) == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x + 1);
            top = std::min(top, y);
            bottom = std::max(bottom, y + 1);
        }
    }
    // No ink, as for a space: the mask is empty, but the advance set above remains so the pen
    // still moves.
    if (right <= left || bottom <= top) {
        out.width = out.height = 0;
        out.ink.clear();
        out.rows.clear();
        out.pairs = 0;
        return;
    }
    // Cropping moves the mask's corner, so the origin moves with it: origin 3 with 2 empty columns
    // becomes 1.
    out.originX -= left;
    out.originY -= top;
    out.width = right - left;
    out.height = bottom - top;
    out.ink.clear();
    for (int y = 0; y < out.height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(top + y)) + left;
        for (int x = 0; x < out.width; ++x) {
            const auto a = static_cast<uint8_t>(qAlpha(line[x]));
            // Adding the top bit maps 255 to 256 and 128 to 129 and leaves 127 and below alone, so
            // full coverage replaces the pixel exactly. The offset stays 0 until BlendGlyph sees
            // an image stride.
            if (a != 0)
                out.ink.push_back({0, static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                                   static_cast<uint16_t>(a + (a >> 7u))});
        }
    }
    out.pairs = (out.width + 1) / 2;
    out.rows.assign(static_cast<size_t>(out.pairs * out.height), Lanes{});
    for (const GlyphMask::Ink& p : out.ink) {
        Lanes& pair = out.rows[static_cast<size_t>(p.y * out.pairs + p.x / 2)];
        // Pixel x = 3 belongs to pair 1, lanes 4 to 7; its weight is repeated for all four
        // channels.
        for (int lane = 0; lane < 4; ++lane)
            pair[(p.x % 2) * 4 + lane] = p.weight;
    }
}

GlyphCache::GlyphCache() = default;
GlyphCache::~GlyphCache() = default;

// The returned face belongs to the cache and stays valid until Trim empties it. Proportions are
// measured here rather than in the constructor, so fonts are not touched before a face is needed.
GlyphFace* GlyphCache::Get(const GridFont& spec) {
    if (spec.height <= 0)
        return nullptr; // a text taller than nothing is not drawn
    const auto key = std::make_tuple(spec.height, spec.width, static_cast<int>(spec.direction));
    auto it = m_faces.find(key);
    if (it == m_faces.end()) {
        if (!m_proportions)
            m_proportions = MeasureFace();
        it = m_faces.try_emplace(key, std::make_unique<GlyphFace>(spec, *m_proportions)).first;
    }
    return it->second.get();
}

// Drops every face at once when 64 or more are held, which invalidates all pointers Get has
// returned. The measured proportions are kept.
void GlyphCache::Trim() {
    if (m_faces.size() >= kMaxFaces)
        m_faces.clear();
}

} // namespace kp
