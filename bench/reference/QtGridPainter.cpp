/*
 * Draws grid frames through QPainter, whole or only where two snapshots differ. A paint call
 * builds a geometry, Prepare turns it into a Frame of positions, faces and ink extents, and Render
 * draws one rectangle from that Frame in fixed layers. PaintChanges keeps the last snapshot and
 * the address of the image's pixels; when both still fit, it redraws just the rectangles the
 * change tracking returns, otherwise it falls back to Paint. Glyph images are rendered on first
 * use and cached by font and colour across frames. Finish must run after the drawing, since it
 * replaces the snapshot that the tracking compares against.
 */
#include "reference/QtGridPainter.h"

#include "grid/GridChanges.h"
#include "grid/GridFrame.h"
#include "grid/GridLook.h"
#include "grid/raster/GlyphCache.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>

namespace kp::reference {

namespace {

// The colours, labels and number texts are the grid's own: only the drawing differs.
using namespace kp::look;

constexpr std::string_view kDigits = "0123456789-";
// Prepare measures result labels as up to four characters from these letters. A label with another
// letter, or a longer one, could reach past its labelInk and be left undrawn in a small rectangle.
constexpr std::string_view kLabels = "PASFILOD";
// The extreme difference, -4294967295, has a sign and ten digits, which makes 11.
constexpr int kLongestNumber = 11; // "%d" of the difference of two int32s

// The face's proportions as the grid asks for its fonts: pixel (em) size per cell height, and
// the classic lowercase-weighted average width in em that a font asked for by width scales to.
struct Proportions {
    // These defaults stay in force when the measured metrics come out as zero.
    double emPerCellHeight = 2048.0 / 2288.0;
    double averageWidth = 904.0 / 2048.0;
};

// Measures at a large pixel size, so that the ratios carry little rounding and can be scaled to
// any cell height.
Proportions MeasureFace() {
    constexpr int kSize = 2048;
    constexpr int kWeights[26] = {64, 14, 27, 35, 100, 20, 14, 42, 63, 3,  6, 35, 20,
                                  56, 56, 17, 4,  49,  56, 71, 31, 10, 18, 3, 18, 2};
    // The 26 letter weights add up to 834, and with the space's 166 to 1000, which is why the sum
    // is divided by 1000 below. Changing one weight means changing that divisor or another weight.
    constexpr int kSpaceWeight = 166;
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(kSize);
    const QFontMetricsF metrics(font);
    Proportions p;
    double sum = kSpaceWeight * metrics.horizontalAdvance(QChar(u' '));
    for (int i = 0; i < 26; ++i)
        sum += kWeights[i] * metrics.horizontalAdvance(QChar(u'a' + i));
    if (metrics.ascent() + metrics.descent() > 0.0)
        p.emPerCellHeight = kSize / (metrics.ascent() + metrics.descent());
    if (sum > 0.0)
        p.averageWidth = sum / 1000.0 / kSize;
    return p;
}

// An empty rectangle adds nothing to the union. Without the two tests, a default rectangle at 0,0
// would stretch each union to the image's corner: {} with {5,5,9,9} must give {5,5,9,9}.
GridRect Unite(const GridRect& a, const GridRect& b) {
    if (a.IsEmpty())
        return b;
    if (b.IsEmpty())
        return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

// Right and bottom are exclusive, so rectangles that only share an edge do not meet: {0,0,10,10}
// and {10,0,20,10} fail on 10 < 10. An empty rectangle inside another can still pass, so callers
// that may hold one test IsEmpty first.
bool Meets(const GridRect& a, const GridRect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

QRect ToQRect(const GridRect& r) {
    return {r.left, r.top, r.Width(), r.Height()};
}

// A glyph in one colour, premultiplied and cut to its ink, and where the text's reference
// point (top-left of the unrotated text cell, at this glyph's pen position) lies in it.
struct Glyph {
    // Null for a character without ink, such as a space; its advance still counts.
    QImage image;
    int originX = 0;
    int originY = 0;
    double advance = 0.0; // along the reading direction, scale applied
};

} // namespace

// Glyph images per font (height, width, direction) and colour, rendered on first use.
class GlyphImages {
public:
    class Face {
    public:
        // The cell height is turned into an em size of at least 1, as Qt wants a positive pixel
        // size. With the default proportions a height of 20 gives 17.9, so 18. A requested width
        // of 8 then divides by 0.4414 * 18 = 7.95 and stretches the text by about 1.007; a width
        // of 0 keeps the natural scale of 1.
        Face(const GridFont& spec, const Proportions& proportions)
            : m_direction(spec.direction), m_font(QStringLiteral("Arial")) {
            const int em = std::max(
                1, static_cast<int>(std::lround(spec.height * proportions.emPerCellHeight)));
            m_font.setPixelSize(em);
            m_ascent = QFontMetricsF(m_font).ascent();
            if (spec.width > 0)
                m_scaleX = spec.width / (proportions.averageWidth * em);
        }

        TextDirection Direction() const { return m_direction; }

        // Looks the colour up by a linear search, then the character by its low seven bits, so a
        // byte above 127 shares the slot and the picture of its low seven bits: 0xE9 is drawn as
        // 0x69. Each Set sits on the heap, so a returned reference survives m_sets growing when
        // another colour is added.
        const Glyph& Get(char c, QRgb colour) {
            const auto index = static_cast<size_t>(static_cast<unsigned char>(c) & 0x7fu);
            Set* set = nullptr;
            for (auto& [rgb, glyphs] : m_sets) {
                if (rgb == colour)
                    set = glyphs.get();
            }
            if (set == nullptr)
                set = m_sets.emplace_back(colour, std::make_unique<Set>()).second.get();
            auto& slot = (*set)[index];
            if (!slot)
                slot = Render(static_cast<char>(index), colour);
            return *slot;
        }

        // Where the ink of any text of up to `chars` characters from `set` can lie around its
        // reference point: texts that cannot reach the area drawn are not even formatted.
        GridRect Span(std::string_view set, int chars, QRgb colour) {
            // Measuring renders the glyphs of the set in this colour, so the cache is filled for
            // the later drawing too.
            GridRect ink{};
            double advance = 0.0;
            for (const char c : set) {
                const Glyph& g = Get(c, colour);
                advance = std::max(advance, g.advance);
                if (!g.image.isNull())
                    ink = Unite(ink, {-g.originX, -g.originY, g.image.width() - g.originX,
                                      g.image.height() - g.originY});
            }
            // The last character starts after chars - 1 advances, taken at the widest glyph's
            // advance. The extra pixel covers the rounding of pen positions in Ops::Text. For 11
            // characters of 7.25 that is 72.5, rounded up to 73, plus 1 = 74.
            const int along = static_cast<int>(std::ceil((chars - 1) * advance)) + 1;
            // The ink grows only on the side the text runs towards; the other sides keep the
            // extent of the single glyphs.
            switch (m_direction) {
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
            return {ink.left - 1, ink.top - 1, ink.right + 1, ink.bottom + 1};
        }

    private:
        using Set = std::array<std::optional<Glyph>, 128>;

        // Where a step along the unrotated text (u across, v down) lands on the screen.
        QPointF Map(double u, double v) const {
            // Must agree with the rotations in Render: for upward text, 10 along the reading
            // direction becomes 10 up the screen, as rotate(-90) does. If the two differed, the
            // image would be sized for one direction and drawn in another.
            switch (m_direction) {
            case TextDirection::Upward:
                return {v, -u};
            case TextDirection::Downward:
                return {-v, u};
            case TextDirection::Across:
                break;
            }
            return {u, v};
        }

        // Draws the character on a transparent image with room to spare, then trims it to the
        // pixels that were touched, moving the origin along with the cut.
        Glyph Render(char c, QRgb colour) const {
            Glyph out;
            const QString text(QChar::fromLatin1(c));
            const QFontMetricsF metrics(m_font);
            out.advance = metrics.horizontalAdvance(text) * m_scaleX;
            // The box is relative to the baseline, while v counts from the top of the text cell,
            // hence the ascent added below. The padding leaves room for antialiasing outside the
            // box.
            const QRectF box = metrics.boundingRect(text);
            const double pad = 2.0;
            const double u0 = box.left() * m_scaleX - pad;
            const double u1 = box.right() * m_scaleX + pad;
            const double v0 = m_ascent + box.top() - pad;
            const double v1 = m_ascent + box.bottom() + pad;
            const QPointF corners[] = {Map(u0, v0), Map(u1, v0), Map(u0, v1), Map(u1, v1)};
            double minX = corners[0].x(), maxX = minX, minY = corners[0].y(), maxY = minY;
            for (const QPointF& corner : corners) {
                minX = std::min(minX, corner.x());
                maxX = std::max(maxX, corner.x());
                minY = std::min(minY, corner.y());
                maxY = std::max(maxY, corner.y());
            }
            // The origin is shifted so that the smallest corner is not negative: minX = -3.4 gives
            // an origin of 4 and puts that corner at 0.6. With maxX = 9.2 the width is then 4 + 10
            // + 1 = 15.
            out.originX = static_cast<int>(std::ceil(-minX));
            out.originY = static_cast<int>(std::ceil(-minY));
            const int width = std::max(1, out.originX + static_cast<int>(std::ceil(maxX)) + 1);
            const int height = std::max(1, out.originY + static_cast<int>(std::ceil(maxY)) + 1);

            QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            {
                // The painter has its own scope so that it has finished before the pixels are read
                // below.
                QPainter painter(&image);
                painter.setRenderHint(QPainter::TextAntialiasing);
                // Qt applies the step added last first: the text is scaled along its own reading
                // direction, then rotated, then moved. Scaling after the rotation would stretch
                // the height of vertical text instead of its length.
                QTransform transform;
                transform.translate(out.originX, out.originY);
                if (m_direction == TextDirection::Upward)
                    transform.rotate(-90);
                if (m_direction == TextDirection::Downward)
                    transform.rotate(90);
                transform.scale(m_scaleX, 1.0);
                painter.setTransform(transform);
                painter.setFont(m_font);
                painter.setPen(QColor(colour));
                // drawText takes the baseline, so a y of m_ascent puts the top of the text cell on
                // the origin.
                painter.drawText(QPointF(0.0, m_ascent), text);
            }
            // Cut to the ink: the painter then blends no transparent pixels.
            QRect ink;
            for (int y = 0; y < height; ++y) {
                const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
                for (int x = 0; x < width; ++x) {
                    if (qAlpha(line[x]) != 0)
                        ink |= QRect(x, y, 1, 1);
                }
            }
            // No ink: the advance is kept and the image stays null, which Ops::Text and Span take
            // as nothing to draw.
            if (ink.isEmpty())
                return out;
            out.image = image.copy(ink);
            // Cutting three columns from the left moves the reference point three to the left
            // within the image: 5 becomes 2. It can turn negative when the ink starts beyond the
            // reference point.
            out.originX -= ink.left();
            out.originY -= ink.top();
            return out;
        }

        TextDirection m_direction;
        QFont m_font;
        double m_ascent = 0.0;
        double m_scaleX = 1.0;
        std::vector<std::pair<QRgb, std::unique_ptr<Set>>> m_sets; // a handful of colours
    };

    Face* Get(const GridFont& spec) {
        if (spec.height <= 0)
            return nullptr; // no text below a pixel's height
        const auto key = std::make_tuple(spec.height, spec.width, static_cast<int>(spec.direction));
        auto it = m_faces.find(key);
        if (it == m_faces.end()) {
            if (m_faces.size() >= kMaxFaces)
                m_faces.clear(); // sizes follow the window: forget those long gone
            // The proportions hold for all sizes of the face, so they are measured once, when the
            // first font is asked for.
            if (!m_proportions)
                m_proportions = MeasureFace();
            it = m_faces.try_emplace(key, std::make_unique<Face>(spec, *m_proportions)).first;
        }
        return it->second.get();
    }

private:
    static constexpr size_t kMaxFaces = 64;
    std::optional<Proportions> m_proportions;
    std::map<std::tuple<int, int, int>, std::unique_ptr<Face>> m_faces;
};

using Face = GlyphImages::Face;

namespace {

// The view points into the caller's buffer, so the text must be drawn before the next number is
// formatted into it, as Render does.
std::string_view Formatted(char (&text)[24], int length) {
    return {text, static_cast<size_t>(length)};
}

// Draws only the ops that can reach area (the painter clips to it as well).
class Ops {
public:
    Ops(QPainter& painter, const GridRect& area) : m_painter(painter), m_area(area) {}

    void Fill(const GridRect& r, QRgb colour) const {
        if (!r.IsEmpty() && Meets(r, m_area))
            m_painter.fillRect(ToQRect(r), QColor(colour));
    }

    // The 1-pixel frame-pen outline on the outermost pixels of r.
    void Outline(const GridRect& r) const {
        if (r.IsEmpty() || !Meets(r, m_area))
            return;
        // The side strips leave out the top and bottom rows, so corners are filled once. For
        // {0,0,10,5} these are rows 0 and 4, then columns 0 and 9 over rows 1 to 3. In a rectangle
        // one pixel high the sides are empty and Fill drops them.
        Fill({r.left, r.top, r.right, r.top + 1}, kFrame);
        Fill({r.left, r.bottom - 1, r.right, r.bottom}, kFrame);
        Fill({r.left, r.top + 1, r.left + 1, r.bottom - 1}, kFrame);
        Fill({r.right - 1, r.top + 1, r.right, r.bottom - 1}, kFrame);
    }

    // The cross-hatch over white, anchored at the image origin (the brush origin).
    void Hatch(const GridRect& r) const {
        if (r.IsEmpty() || !Meets(r, m_area))
            return;
        const QRect q = ToQRect(r);
        // The pattern brush paints only its lines, so the white has to go first or the old pixels
        // would show between them.
        m_painter.fillRect(q, QColor(kWhite));
        m_painter.fillRect(q, m_hatch);
    }

    void Text(Face* face, GridPoint p, std::string_view text, QRgb colour) const {
        if (face == nullptr)
            return;
        // The pen keeps its fraction and only the placed position is rounded, so errors do not add
        // up. With an advance of 7.4 the glyphs start at 0, 7, 15 and 22; rounding each advance
        // would put the fourth at 21.
        double pen = 0.0;
        for (const char c : text) {
            const Glyph& g = face->Get(c, colour);
            const auto step = static_cast<int>(pen + 0.5); // pen >= 0
            // Moved on before the test for ink, so that a space still takes its room.
            pen += g.advance;
            if (g.image.isNull())
                continue;
            int left = p.x - g.originX;
            int top = p.y - g.originY;
            switch (face->Direction()) {
            case TextDirection::Across:
                left += step;
                break;
            case TextDirection::Upward:
                top -= step;
                break;
            case TextDirection::Downward:
                top += step;
                break;
            }
            if (Meets({left, top, left + g.image.width(), top + g.image.height()}, m_area))
                m_painter.drawImage(QPoint(left, top), g.image);
        }
    }

private:
    QPainter& m_painter;
    GridRect m_area;
    QBrush m_hatch{QColor(kHatch), Qt::DiagCrossPattern};
};

} // namespace

// What every rectangle of one frame shares: the geometry's column and row parts, the faces,
// and how far each channel's and each cell's ink reaches, so that a small rectangle visits
// only the cells and channels that can reach it.
struct QtGridPainter::Frame {
    // Keeps a reference, so the geometry must outlive the Frame; both users declare it just
    // before.
    explicit Frame(const GridGeometry& geometry) : g(geometry) {}
    const GridGeometry& g;
    std::vector<int> horizontalLines;
    std::vector<int> verticalLines;
    std::array<std::array<ChannelAcross, kGridChannels>, GridModel::kMaxColumns> across{};
    std::array<ChannelDown, GridModel::kMaxRows> down{};
    Face* valueFace = nullptr;
    Face* diffFace = nullptr;
    // Indexed by row * columns + column with the current column count, not the maximum. A null
    // face means that the text is left out.
    std::array<Face*, GridSnapshot::kMaxCells> numberFace{};
    std::array<Face*, GridSnapshot::kMaxCells> resultFace{};
    // Ink of a channel across (per column and channel) and down (per row), of every cell.
    std::array<std::array<GridRect, kGridChannels>, GridModel::kMaxColumns> channelInk{};
    std::array<GridRect, GridModel::kMaxRows> rowInk{};
    std::array<GridRect, GridSnapshot::kMaxCells> labelInk{};
};

QtGridPainter::QtGridPainter()
    : m_glyphs(std::make_unique<GlyphImages>()), m_inkGlyphs(std::make_unique<GlyphCache>()),
      m_changes(std::make_unique<GridChanges>()) {}

// Defined here because the header only declares GlyphImages, GlyphCache and GridChanges, and
// deleting them needs their full types.
QtGridPainter::~QtGridPainter() = default;

// Gathers what does not depend on the rectangle being drawn, so that many small rectangles share
// the cost. The extents must never be too small, as Render skips whatever they say cannot reach
// its area; too large only costs time.
void QtGridPainter::Prepare(Frame& f, const GridSnapshot& snap) {
    const GridGeometry& g = f.g;
    f.horizontalLines = g.HorizontalLines();
    f.verticalLines = g.VerticalLines();
    f.valueFace = m_glyphs->Get(g.ValueFont());
    f.diffFace = m_glyphs->Get(g.DifferenceFont());
    const GridRect valueSpan =
        f.valueFace ? f.valueFace->Span(kDigits, kLongestNumber, kValueText) : GridRect{};
    GridRect diffSpan{};
    if (f.diffFace) {
        for (const QRgb colour : {kDiffAbove, kDiffBelow, kDiffWithin})
            diffSpan = Unite(diffSpan, f.diffFace->Span(kDigits, kLongestNumber, colour));
    }
    // United over all rows, since the number font depends on the row as well while channelInk is
    // kept per column only.
    std::array<GridRect, GridModel::kMaxColumns> numberSpan{};
    for (int row = 0; row < g.Rows(); ++row) {
        for (int column = 0; column < g.Columns(); ++column) {
            const auto i = static_cast<size_t>(row * g.Columns() + column);
            f.numberFace[i] = m_glyphs->Get(g.ChannelNumberFont(column, row));
            f.resultFace[i] = m_glyphs->Get(g.ResultFont(column, row));
            if (f.numberFace[i] != nullptr)
                numberSpan[static_cast<size_t>(column)] =
                    Unite(numberSpan[static_cast<size_t>(column)],
                          f.numberFace[i]->Span(kDigits, 2, kNumberText));
            GridRect label{};
            if (f.resultFace[i] != nullptr && snap.showResult) {
                for (const QRgb colour : {kFailText, kPassText, kLoadText})
                    label = Unite(label, f.resultFace[i]->Span(kLabels, 4, colour));
            }
            f.labelInk[i] =
                Unite(At(g.ResultTextPosition(column, row), label), g.ResultBox(column, row));
        }
    }
    // A default cell is enough because only the tile and the text points are read from its shapes.
    // Should one of these come to depend on the cell's values, the ink extents would have to be
    // taken from the real cell.
    static const GridCell kAnyCell{};
    for (int row = 0; row < g.Rows(); ++row)
        f.down[static_cast<size_t>(row)] = g.Down(row);
    for (int column = 0; column < g.Columns(); ++column) {
        const auto c = static_cast<size_t>(column);
        for (int k = 0; k < kGridChannels; ++k)
            f.across[c][static_cast<size_t>(k)] = g.Across(column, k);
    }
    // Bars, zones and lines lie between the box and the foot; the texts around their points.
    for (int row = 0; row < g.Rows(); ++row) {
        const ChannelDown& down = f.down[static_cast<size_t>(row)];
        GridRect& rowInk = f.rowInk[static_cast<size_t>(row)];
        rowInk = {};
        for (int column = 0; column < g.Columns(); ++column) {
            const auto c = static_cast<size_t>(column);
            for (int k = 0; k < kGridChannels; ++k) {
                const ChannelAcross& across = f.across[c][static_cast<size_t>(k)];
                const ChannelShapes s = g.Channel(kAnyCell, across, down, k);
                GridRect ink =
                    Unite(GridRect{across.boxLeft, down.boxTop, across.boxRight, down.boxBottom},
                          GridRect{std::min(across.left, across.barLeft), down.barTop - 2,
                                   std::max(across.right, across.barRight), down.foot});
                ink = Unite(ink, s.tile);
                ink = Unite(ink, At(s.valueText, valueSpan));
                ink = Unite(ink, At(s.differenceText, diffSpan));
                ink = Unite(ink, At(s.numberText, numberSpan[c]));
                rowInk = Unite(rowInk, ink);
                // Render reads only the left and right of channelInk, and only the top and bottom
                // of rowInk, so the first row serves for the whole column.
                if (row == 0)
                    f.channelInk[c][static_cast<size_t>(k)] = ink;
            }
        }
    }
}

// Paints in layers, later ones covering earlier ones: background, grid lines, outlines, channels,
// results. Ops only skips shapes that miss the area; those that straddle its edge are cut by the
// clip PaintRects sets.
void QtGridPainter::Render(QPainter& painter, const GridSnapshot& snap, const Frame& f,
                           const GridRect& area) {
    const GridGeometry& g = f.g;
    const int columns = g.Columns();
    const int rows = g.Rows();
    const Ops ops(painter, area);

    ops.Fill(area, columns != 0 || rows != 0 ? kWhite : kEmptyGrey);
    for (const int y : f.horizontalLines)
        ops.Fill({area.left, y, area.right, y + 1}, kFrame);
    for (const int x : f.verticalLines)
        ops.Fill({x, area.top, x + 1, area.bottom}, kFrame);

    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            if (snap.showResult)
                ops.Outline(g.ResultBox(column, row));
            ops.Outline(g.StripBox(column, row));
        }
    }

    // The channels of each cell whose ink can reach the area, worked out once for both passes.
    std::array<std::array<uint32_t, GridModel::kMaxColumns>, GridModel::kMaxRows> nearBits{};
    for (int row = 0; row < rows; ++row) {
        const GridRect& rowInk = f.rowInk[static_cast<size_t>(row)];
        if (rowInk.top >= area.bottom || rowInk.bottom <= area.top)
            continue;
        for (int column = 0; column < columns; ++column) {
            const auto& ink = f.channelInk[static_cast<size_t>(column)];
            // A quick way out that relies on the channels running from left to right, with the
            // first reaching furthest left and the last furthest right.
            if (ink[0].left >= area.right || ink[kGridChannels - 1].right <= area.left)
                continue;
            // Bit k stands for channel k, so channels 2 and 3 give 12. The word has room for 32
            // channels.
            uint32_t bits = 0;
            for (size_t k = 0; k < kGridChannels; ++k) {
                if (ink[k].left < area.right && ink[k].right > area.left)
                    bits |= 1u << k;
            }
            nearBits[static_cast<size_t>(row)][static_cast<size_t>(column)] = bits;
        }
    }

    // Every frame-pen op comes before any other colour, as in the grid's own painter.
    for (int row = 0; row < rows; ++row) {
        const ChannelDown& down = f.down[static_cast<size_t>(row)];
        for (int column = 0; column < columns; ++column) {
            const uint32_t bits = nearBits[static_cast<size_t>(row)][static_cast<size_t>(column)];
            for (size_t k = 0; k < kGridChannels; ++k) {
                if ((bits >> k & 1u) == 0)
                    continue;
                const ChannelAcross& across = f.across[static_cast<size_t>(column)][k];
                ops.Outline({across.boxLeft, down.boxTop, across.boxRight, down.boxBottom});
            }
        }
    }

    // Only the entries listed in near are filled for the current cell; the others still hold an
    // earlier cell's shapes, so the loops below must go through channels and not through all k.
    std::array<ChannelShapes, kGridChannels> shapes;
    std::array<size_t, kGridChannels> near{};
    char text[24];
    for (int row = 0; row < rows; ++row) {
        const ChannelDown& down = f.down[static_cast<size_t>(row)];
        for (int column = 0; column < columns; ++column) {
            const uint32_t bits = nearBits[static_cast<size_t>(row)][static_cast<size_t>(column)];
            if (bits == 0)
                continue;
            const auto c = static_cast<size_t>(column);
            const GridCell& cell = snap.Cell(column, row);
            size_t count = 0;
            for (size_t k = 0; k < kGridChannels; ++k) {
                if ((bits >> k & 1u) == 0)
                    continue;
                near[count++] = k;
                shapes[k] = g.Channel(cell, f.across[c][k], down, static_cast<int>(k));
            }
            const auto channels = std::span(near.data(), count);

            // Each layer is finished for all near channels before the next begins, because a text
            // can be wider than its column: drawn channel by channel, the next channel's zones and
            // bar would cover it.
            for (const size_t k : channels)
                ops.Fill(shapes[k].zoneAbove, kAbove);
            for (const size_t k : channels)
                ops.Fill(shapes[k].zoneBelow, kBelow);
            for (const size_t k : channels)
                ops.Fill(shapes[k].passBand, kWithin);
            // Mask 0 draws the live bar, in the marked colour only if the channel has a pass mark
            // and fpcTest is set; mask 2 draws it in the frame colour. Values with the low bit set
            // get no bar, as the hatch below covers their column.
            for (const size_t k : channels) {
                if (cell.mask[k] == 0)
                    ops.Fill(shapes[k].liveBar,
                             cell.passMark[k] != 0 && snap.fpcTest != 0 ? kMarkedBar : kLiveBar);
                else if (cell.mask[k] == 2)
                    ops.Fill(shapes[k].liveBar, kFrame);
            }
            for (const size_t k : channels)
                ops.Fill(shapes[k].referenceLine, kReference);
            for (const size_t k : channels) {
                if ((cell.mask[k] & 1) != 0) {
                    ops.Hatch(shapes[k].column);
                    ops.Outline(shapes[k].column);
                }
            }
            for (const size_t k : channels) {
                if (cell.mask[k] == 0)
                    ops.Text(f.valueFace, shapes[k].valueText,
                             Formatted(text, Format(text, cell.liveValue[k])), kValueText);
            }
            for (const size_t k : channels) {
                if (cell.mask[k] == 0)
                    ops.Text(f.diffFace, shapes[k].differenceText,
                             Formatted(text, FormatDifference(text, cell, k)),
                             DifferenceColour(cell, k));
            }
            Face* numberFace = f.numberFace[static_cast<size_t>(row * columns + column)];
            for (const size_t k : channels) {
                const GridRect& tile = shapes[k].tile;
                // Here any mask other than 0 hatches the tile, so a channel with mask 2 has a
                // hatched tile but no hatched column.
                if (cell.mask[k] == 0) {
                    ops.Fill(tile, TileFill(cell, k));
                } else {
                    ops.Hatch(tile);
                    ops.Outline(tile);
                }
                // Two digits with a leading zero: channel 7 gives 07. The array has no terminator,
                // so its length is passed along.
                const char number[2] = {static_cast<char>('0' + k / 10),
                                        static_cast<char>('0' + k % 10)};
                ops.Text(numberFace, shapes[k].numberText, {number, 2}, kNumberText);
            }
        }
    }

    if (!snap.showResult)
        return;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const auto i = static_cast<size_t>(row * columns + column);
            if (!Meets(f.labelInk[i], area))
                continue;
            const CellResult result = snap.Result(column, row);
            const GridRect fill = g.ResultFill(column, row);
            ops.Fill(fill, result == CellFail ? kAbove : kWithin);
            // Hatch starts with white and so replaces the fill just drawn.
            if (result == CellLoad)
                ops.Hatch(fill);
            const QRgb colour = result == CellFail   ? kFailText
                                : result == CellLoad ? kLoadText
                                                     : kPassText;
            ops.Text(f.resultFace[i], g.ResultTextPosition(column, row), ResultLabel(result),
                     colour);
        }
    }
}

void QtGridPainter::Paint(const GridSnapshot& snap, int width, int height, QImage& image) {
    m_lastBits = nullptr; // whatever this image held before, the next change paints it whole
    if (width <= 0 || height <= 0) {
        image = QImage();
        return;
    }
    // A fitting image keeps its buffer; its old pixels need no clearing, since Render fills the
    // whole area first.
    if (image.width() != width || image.height() != height ||
        image.format() != QImage::Format_RGB32)
        image = QImage(width, height, QImage::Format_RGB32);
    const GridGeometry g(width, height, snap.columns, snap.rows, snap.showResult);
    Frame f(g);
    Prepare(f, snap);
    QPainter painter(&image);
    Render(painter, snap, f, {0, 0, width, height});
}

const std::vector<GridRect>& QtGridPainter::PaintChanges(const GridSnapshot& snap, int width,
                                                         int height, QImage& image) {
    // Redrawing parts is right only if this image still holds the last frame. A first call, a null
    // image before, a direct call of Paint, another pixel buffer or another size leads to a whole
    // paint.
    if (m_last == nullptr || m_lastBits == nullptr || m_lastBits != image.constBits() ||
        image.width() != width || image.height() != height) {
        Paint(snap, width, height, image);
        m_whole.clear();
        if (!image.isNull())
            m_whole.push_back({0, 0, width, height});
        return Finish(snap, image, m_whole);
    }
    const GridFrame tracked(GridGeometry(width, height, snap.columns, snap.rows, snap.showResult),
                            *m_inkGlyphs);
    // Compares with the snapshot of the last frame, so it has to come before Finish overwrites
    // *m_last.
    const GridDamage& damage = m_changes->Track(*m_last, snap, tracked);
    PaintRects(snap, damage.rects, image);
    return Finish(snap, image, damage.rects);
}

void QtGridPainter::PaintRects(const GridSnapshot& snap, const std::vector<GridRect>& rects,
                               QImage& image) {
    if (image.isNull() || rects.empty())
        return;
    const GridRect bounds{0, 0, image.width(), image.height()};
    const GridGeometry g(image.width(), image.height(), snap.columns, snap.rows, snap.showResult);
    Frame f(g);
    Prepare(f, snap);
    QPainter painter(&image);
    for (const GridRect& r : rects) {
        // Cut to the image: in one 100 wide, {90,0,120,10} becomes {90,0,100,10}, and a rectangle
        // wholly outside becomes empty and is skipped.
        const GridRect area{std::max(r.left, bounds.left), std::max(r.top, bounds.top),
                            std::min(r.right, bounds.right), std::min(r.bottom, bounds.bottom)};
        if (area.IsEmpty())
            continue;
        // The clip of the previous rectangle is still set on the painter, so it is replaced or
        // switched off each time. Without a clip, glyphs crossing the area's edge would be blended
        // a second time over pixels that were not refilled, thickening their soft edges.
        if (area == bounds) {
            painter.setClipping(false);
        } else {
            painter.setClipRect(ToQRect(area));
        }
        Render(painter, snap, f, area);
    }
}

// Records what the image now shows and passes the list of rectangles through. A null image leaves
// m_lastBits null, so the next PaintChanges paints everything.
const std::vector<GridRect>& QtGridPainter::Finish(const GridSnapshot& snap, const QImage& image,
                                                   const std::vector<GridRect>& redrawn) {
    if (!m_last)
        m_last = std::make_unique<GridSnapshot>();
    *m_last = snap;
    // Read after painting, because a painter on an image that shares its pixels with a copy first
    // gives it a buffer of its own, at another address.
    m_lastBits = image.isNull() ? nullptr : image.constBits();
    return redrawn;
}

} // namespace kp::reference
