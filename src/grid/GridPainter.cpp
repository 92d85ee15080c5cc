#include "grid/GridPainter.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

namespace kp {

namespace {

constexpr QRgb kWhite = qRgb(255, 255, 255);
constexpr QRgb kEmptyGrey = qRgb(200, 200, 200);
constexpr QRgb kFrame = qRgb(100, 100, 100);
constexpr QRgb kAbove = qRgb(255, 200, 200);
constexpr QRgb kBelow = qRgb(255, 255, 200);
constexpr QRgb kWithin = qRgb(200, 255, 200);
constexpr QRgb kLiveBar = qRgb(150, 150, 255);
constexpr QRgb kMarkedBar = qRgb(100, 255, 100);
constexpr QRgb kReference = qRgb(255, 0, 0);
constexpr QRgb kHatch = qRgb(155, 155, 155);
constexpr QRgb kValueText = qRgb(255, 50, 50);
constexpr QRgb kDiffAbove = qRgb(255, 50, 50);
constexpr QRgb kDiffBelow = qRgb(255, 255, 50);
constexpr QRgb kDiffWithin = qRgb(50, 155, 50);
constexpr QRgb kNumberText = qRgb(50, 50, 150);
constexpr QRgb kFailText = qRgb(250, 50, 50);
constexpr QRgb kPassText = qRgb(50, 150, 50);
constexpr QRgb kLoadText = qRgb(150, 150, 150);

// Proportions of the face, in em, measured once at a large size so hinting does not blur
// them. The average width is the classic lowercase-frequency average (904 / 2048 em for
// Arial), which is what a font asked for by average width is scaled to.
struct FaceProportions {
    double emPerCellHeight = 2048.0 / 2288.0;
    double averageWidth = 904.0 / 2048.0;
};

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

// The scan lines of the image being painted; every write is clipped to it.
struct Surface {
    QRgb* bits = nullptr;
    qsizetype stride = 0; // in pixels
    int width = 0;
    int height = 0;

    QRgb* Line(int y) const { return bits + y * stride; }

    bool Clip(const GridRect& r, GridRect& out) const {
        out = {std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, width),
               std::min(r.bottom, height)};
        return !out.IsEmpty();
    }
};

Surface SurfaceOf(QImage& image) {
    Surface s;
    s.bits = reinterpret_cast<QRgb*>(image.bits());
    s.stride = image.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
    s.width = image.width();
    s.height = image.height();
    return s;
}

// Writes [left, right) of a line from an 8-pixel block whose pixel i belongs at x with
// x % 8 == i (already rotated to start at left); runs of 8 go out as one 32-byte store.
void CopyBlocks(QRgb* line, int left, int right, const QRgb (&block)[8]) {
    QRgb* p = line + left;
    int n = right - left;
    for (; n >= 8; n -= 8, p += 8)
        std::memcpy(p, block, sizeof block);
    for (int i = 0; i < n; ++i)
        p[i] = block[i];
}

void Fill(const Surface& s, const GridRect& rect, QRgb colour) {
    GridRect r;
    if (!s.Clip(rect, r))
        return;
    const int width = r.right - r.left;
    if (width < 8) {
        // Narrow columns (many cells): the plain loop beats any setup.
        for (int y = r.top; y < r.bottom; ++y) {
            QRgb* p = s.Line(y) + r.left;
            for (int i = 0; i < width; ++i)
                p[i] = colour;
        }
        return;
    }
    const QRgb block[8] = {colour, colour, colour, colour, colour, colour, colour, colour};
    for (int y = r.top; y < r.bottom; ++y)
        CopyBlocks(s.Line(y), r.left, r.right, block);
}

void Hatch(const Surface& s, const std::array<uint32_t, 64>& tile, const GridRect& rect) {
    GridRect r;
    if (!s.Clip(rect, r))
        return;
    for (int y = r.top; y < r.bottom; ++y) {
        const uint32_t* period = tile.data() + (y & 7) * 8;
        QRgb block[8];
        for (int i = 0; i < 8; ++i)
            block[i] = period[(r.left + i) & 7];
        CopyBlocks(s.Line(y), r.left, r.right, block);
    }
}

// The 1-pixel frame-pen outline on the outermost pixels of the area.
void Outline(const Surface& s, const GridRect& r) {
    if (r.IsEmpty())
        return;
    Fill(s, {r.left, r.top, r.right, r.top + 1}, kFrame);
    Fill(s, {r.left, r.bottom - 1, r.right, r.bottom}, kFrame);
    GridRect sides;
    if (!s.Clip({r.left, r.top + 1, r.right, r.bottom - 1}, sides))
        return;
    const bool left = sides.left == r.left;
    const bool right = sides.right == r.right;
    for (int y = sides.top; y < sides.bottom; ++y) {
        QRgb* line = s.Line(y);
        if (left)
            line[r.left] = kFrame;
        if (right)
            line[r.right - 1] = kFrame;
    }
}

void FilledRectangle(const Surface& s, const GridRect& r, QRgb colour) {
    Fill(s, r, colour);
    Outline(s, r);
}

} // namespace

// A rendered glyph: its coverage mask and where the text's reference point (top-left of the
// unrotated text cell, at this glyph's pen position) lies inside it.
struct GlyphMask {
    int width = 0;
    int height = 0;
    int originX = 0;
    int originY = 0;
    double advance = 0.0; // along the reading direction, scale applied
    std::vector<uint8_t> alpha;
};

class GlyphCache {
public:
    class Face {
    public:
        Face(const GridFont& spec, const FaceProportions& proportions)
            : m_spec(spec), m_font(QStringLiteral("Arial")) {
            const int em = std::max(
                1, static_cast<int>(std::lround(spec.height * proportions.emPerCellHeight)));
            m_font.setPixelSize(em);
            m_ascent = QFontMetricsF(m_font).ascent();
            if (spec.width > 0)
                m_scaleX = spec.width / (proportions.averageWidth * em);
        }

        const GlyphMask& Glyph(char c) {
            const auto index = static_cast<unsigned char>(c) & 0x7f;
            if (!m_rendered[index]) {
                Render(static_cast<char>(index), m_glyphs[index]);
                m_rendered[index] = true;
            }
            return m_glyphs[index];
        }

        TextDirection Direction() const { return m_spec.direction; }

    private:
        // Where a step along the unrotated text (u across, v down) lands on the screen.
        QPointF Map(double u, double v) const {
            switch (m_spec.direction) {
            case TextDirection::Upward:
                return {v, -u};
            case TextDirection::Downward:
                return {-v, u};
            case TextDirection::Across:
                break;
            }
            return {u, v};
        }

        void Render(char c, GlyphMask& out) const {
            const QString text(QChar::fromLatin1(c));
            const QFontMetricsF metrics(m_font);
            out.advance = metrics.horizontalAdvance(text) * m_scaleX;
            const QRectF box = metrics.boundingRect(text);
            const double pad = 2.0;
            const double u0 = box.left() * m_scaleX - pad;
            const double u1 = box.right() * m_scaleX + pad;
            const double v0 = m_ascent + box.top() - pad;
            const double v1 = m_ascent + box.bottom() + pad;
            double minX = 0, minY = 0, maxX = 0, maxY = 0;
            bool first = true;
            for (const QPointF corner : {Map(u0, v0), Map(u1, v0), Map(u0, v1), Map(u1, v1)}) {
                minX = first ? corner.x() : std::min(minX, corner.x());
                minY = first ? corner.y() : std::min(minY, corner.y());
                maxX = first ? corner.x() : std::max(maxX, corner.x());
                maxY = first ? corner.y() : std::max(maxY, corner.y());
                first = false;
            }
            out.originX = static_cast<int>(std::ceil(-minX));
            out.originY = static_cast<int>(std::ceil(-minY));
            out.width = std::max(1, out.originX + static_cast<int>(std::ceil(maxX)) + 1);
            out.height = std::max(1, out.originY + static_cast<int>(std::ceil(maxY)) + 1);

            QImage image(out.width, out.height, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            {
                QPainter painter(&image);
                painter.setRenderHint(QPainter::TextAntialiasing);
                QTransform transform;
                transform.translate(out.originX, out.originY);
                if (m_spec.direction == TextDirection::Upward)
                    transform.rotate(-90);
                if (m_spec.direction == TextDirection::Downward)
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
            if (right <= left || bottom <= top) {
                out.width = out.height = 0;
                out.alpha.clear();
                return;
            }
            out.originX -= left;
            out.originY -= top;
            out.width = right - left;
            out.height = bottom - top;
            out.alpha.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
            for (int y = 0; y < out.height; ++y) {
                const auto* line =
                    reinterpret_cast<const QRgb*>(image.constScanLine(top + y)) + left;
                for (int x = 0; x < out.width; ++x) {
                    out.alpha[static_cast<size_t>(y * out.width + x)] =
                        static_cast<uint8_t>(qAlpha(line[x]));
                }
            }
        }

        GridFont m_spec;
        QFont m_font;
        double m_ascent = 0.0;
        double m_scaleX = 1.0;
        std::array<GlyphMask, 128> m_glyphs{};
        std::array<bool, 128> m_rendered{};
    };

    Face* Get(const GridFont& spec) {
        if (spec.height <= 0)
            return nullptr; // a text taller than nothing is not drawn
        const auto key = std::make_tuple(spec.height, spec.width, static_cast<int>(spec.direction));
        auto it = m_faces.find(key);
        if (it == m_faces.end()) {
            // Sizes follow the window; forget the faces of sizes long gone.
            if (m_faces.size() >= kMaxFaces)
                m_faces.clear();
            if (!m_proportions)
                m_proportions = MeasureFace();
            it = m_faces.try_emplace(key, std::make_unique<Face>(spec, *m_proportions)).first;
        }
        return it->second.get();
    }

private:
    static constexpr size_t kMaxFaces = 64;
    std::optional<FaceProportions> m_proportions; // measured when the first text is drawn
    std::map<std::tuple<int, int, int>, std::unique_ptr<Face>> m_faces;
};

namespace {

void Blend(const Surface& s, const GlyphMask& g, int left, int top, QRgb colour) {
    // Red and blue blend together in one word, green in another; coverage 0..255 is taken
    // as 0..256 so that the divide becomes a shift.
    const uint32_t srcRb = colour & 0xff00ffu;
    const uint32_t srcG = colour & 0x00ff00u;
    const int y0 = std::max(0, -top), y1 = std::min(g.height, s.height - top);
    const int x0 = std::max(0, -left), x1 = std::min(g.width, s.width - left);
    for (int y = y0; y < y1; ++y) {
        const uint8_t* mask =
            g.alpha.data() + static_cast<size_t>(y) * static_cast<size_t>(g.width);
        QRgb* line = s.Line(top + y) + left;
        for (int x = x0; x < x1; ++x) {
            const uint32_t a = mask[x] + (mask[x] >> 7u);
            if (a == 0)
                continue;
            const uint32_t d = line[x];
            const uint32_t rb = ((srcRb * a + (d & 0xff00ffu) * (256u - a)) >> 8u) & 0xff00ffu;
            const uint32_t gr = ((srcG * a + (d & 0x00ff00u) * (256u - a)) >> 8u) & 0x00ff00u;
            line[x] = 0xff000000u | rb | gr;
        }
    }
}

// "%d" of v, without the cost of a formatted print for thousands of labels a frame.
void Format(char (&text)[24], int64_t v) {
    const auto end = std::to_chars(text, text + sizeof text - 1, v).ptr;
    *end = '\0';
}

// Transparent text with its reference point (top-left of the unrotated text) at p.
void DrawText(const Surface& s, GlyphCache::Face* face, GridPoint p, const char* text,
              QRgb colour) {
    if (face == nullptr)
        return;
    double pen = 0.0;
    for (const char* c = text; *c != '\0'; ++c) {
        const GlyphMask& g = face->Glyph(*c);
        int dx = 0, dy = 0;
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
        Blend(s, g, p.x + dx - g.originX, p.y + dy - g.originY, colour);
        pen += g.advance;
    }
}

} // namespace

GridPainter::GridPainter() : m_glyphs(std::make_unique<GlyphCache>()) {
    // One period of the toolkit's own diagonal cross, taken from a brush anchored at 0, 0.
    QImage tile(8, 8, QImage::Format_RGB32);
    tile.fill(QColor(255, 255, 255));
    {
        QPainter painter(&tile);
        painter.fillRect(QRect(0, 0, 8, 8), QBrush(QColor(kHatch), Qt::DiagCrossPattern));
    }
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x)
            m_hatch[static_cast<size_t>(y * 8 + x)] = tile.pixel(x, y) | 0xff000000u;
    }
}

GridPainter::~GridPainter() = default;

void GridPainter::FillHatch(QImage& image, const GridRect& rect) const {
    if (image.isNull() || image.format() != QImage::Format_RGB32)
        return;
    Hatch(SurfaceOf(image), m_hatch, rect);
}

void GridPainter::Paint(const GridSnapshot& snap, int width, int height, QImage& image) {
    if (width <= 0 || height <= 0) {
        image = QImage();
        return;
    }
    if (image.width() != width || image.height() != height ||
        image.format() != QImage::Format_RGB32) {
        image = QImage(width, height, QImage::Format_RGB32);
    }
    const Surface s = SurfaceOf(image);
    const GridGeometry g(width, height, snap.columns, snap.rows, snap.showResult);
    const int columns = g.Columns();
    const int rows = g.Rows();

    image.fill(columns != 0 || rows != 0 ? kWhite : kEmptyGrey);

    // Frame: lines, strip boxes, channel boxes.
    for (const int y : g.HorizontalLines())
        Fill(s, {0, y, width, y + 1}, kFrame);
    for (const int x : g.VerticalLines())
        Fill(s, {x, 0, x + 1, height}, kFrame);
    // The boxes are white inside and lie apart from each other and from the lines, on a
    // background that is white whenever there are cells: their outlines are all that shows.
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            if (snap.showResult)
                Outline(s, g.ResultBox(column, row));
            Outline(s, g.StripBox(column, row));
        }
    }
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            for (int k = 0; k < kGridChannels; ++k)
                Outline(s, g.ChannelBox(column, row, k));
        }
    }

    GlyphCache::Face* valueFace = m_glyphs->Get(g.ValueFont());
    GlyphCache::Face* diffFace = m_glyphs->Get(g.DifferenceFont());
    std::array<ChannelShapes, kGridChannels> shapes;
    char text[24];

    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const GridCell& cell = snap.Cell(column, row);
            for (int k = 0; k < kGridChannels; ++k)
                shapes[static_cast<size_t>(k)] = g.Channel(cell, column, row, k);

            for (const ChannelShapes& c : shapes)
                Fill(s, c.zoneAbove, kAbove);
            for (const ChannelShapes& c : shapes)
                Fill(s, c.zoneBelow, kBelow);
            for (const ChannelShapes& c : shapes)
                Fill(s, c.passBand, kWithin);
            for (size_t k = 0; k < shapes.size(); ++k) {
                if (cell.mask[k] == 0) {
                    Fill(s, shapes[k].liveBar,
                         cell.passMark[k] != 0 && snap.fpcTest != 0 ? kMarkedBar : kLiveBar);
                } else if (cell.mask[k] == 2) {
                    FilledRectangle(s, shapes[k].liveBar, kFrame);
                }
            }
            for (const ChannelShapes& c : shapes)
                Fill(s, c.referenceLine, kReference);
            for (size_t k = 0; k < shapes.size(); ++k) {
                if ((cell.mask[k] & 1) != 0) {
                    Hatch(s, m_hatch, shapes[k].column);
                    Outline(s, shapes[k].column);
                }
            }
            for (size_t k = 0; k < shapes.size(); ++k) {
                if (cell.mask[k] != 0)
                    continue;
                Format(text, cell.liveValue[k]);
                DrawText(s, valueFace, shapes[k].valueText, text, kValueText);
            }
            for (size_t k = 0; k < shapes.size(); ++k) {
                if (cell.mask[k] != 0)
                    continue;
                // Widened so that values at the ends of the int32 range cannot overflow.
                const int64_t diff = int64_t{cell.liveValue[k]} - int64_t{cell.refData[k]};
                Format(text, diff);
                const QRgb colour = cell.liveValue[k] > cell.thresholdHigh[k]  ? kDiffAbove
                                    : cell.liveValue[k] < cell.thresholdLow[k] ? kDiffBelow
                                                                               : kDiffWithin;
                DrawText(s, diffFace, shapes[k].differenceText, text, colour);
            }
            GlyphCache::Face* numberFace = m_glyphs->Get(g.ChannelNumberFont(column, row));
            for (size_t k = 0; k < shapes.size(); ++k) {
                const GridRect& tile = shapes[k].tile;
                if (cell.mask[k] == 0) {
                    const QRgb fill = cell.liveValue[k] > cell.thresholdHigh[k]  ? kAbove
                                      : cell.liveValue[k] < cell.thresholdLow[k] ? kBelow
                                                                                 : kWithin;
                    Fill(s, tile, fill);
                } else {
                    Hatch(s, m_hatch, tile);
                    Outline(s, tile);
                }
                text[0] = static_cast<char>('0' + k / 10);
                text[1] = static_cast<char>('0' + k % 10);
                text[2] = '\0';
                DrawText(s, numberFace, shapes[k].numberText, text, kNumberText);
            }
        }
    }

    if (!snap.showResult)
        return;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const CellResult result = snap.Result(column, row);
            const GridRect fill = g.ResultFill(column, row);
            const char* label = "PASS";
            QRgb colour = kPassText;
            if (result == CellFail) {
                label = "FAIL";
                colour = kFailText;
                Fill(s, fill, kAbove);
            } else {
                Fill(s, fill, kWithin);
            }
            if (result == CellLoad) {
                label = "LOAD";
                colour = kLoadText;
                Hatch(s, m_hatch, fill);
            }
            DrawText(s, m_glyphs->Get(g.ResultFont(column, row)), g.ResultTextPosition(column, row),
                     label, colour);
        }
    }
}

} // namespace kp
