#include "grid/GridPainter.h"

#include "grid/raster/GlyphBlend.h"
#include "grid/raster/GlyphCache.h"
#include "grid/raster/Surface.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <span>
#include <string_view>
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

// "%d" of v, without the cost of a formatted print for thousands of labels a frame.
int Format(char (&text)[24], int64_t v) {
    const auto end = std::to_chars(text, text + sizeof text - 1, v).ptr;
    *end = '\0';
    return static_cast<int>(end - text);
}

} // namespace

GridPainter::GridPainter()
    : m_glyphs(std::make_unique<GlyphCache>()), m_hatch(DiagonalCrossTile(kHatch)) {}

GridPainter::~GridPainter() = default;

void GridPainter::FillHatch(QImage& image, const GridRect& rect) const {
    if (image.isNull() || image.format() != QImage::Format_RGB32)
        return;
    Hatch(SurfaceOf(image), m_hatch, rect);
}

namespace {

const char* ResultLabel(CellResult result) {
    return result == CellFail ? "FAIL" : result == CellLoad ? "LOAD" : "PASS";
}

QRgb TileFill(const GridCell& cell, size_t k) {
    return cell.liveValue[k] > cell.thresholdHigh[k]  ? kAbove
           : cell.liveValue[k] < cell.thresholdLow[k] ? kBelow
                                                      : kWithin;
}

QRgb DifferenceColour(const GridCell& cell, size_t k) {
    return cell.liveValue[k] > cell.thresholdHigh[k]  ? kDiffAbove
           : cell.liveValue[k] < cell.thresholdLow[k] ? kDiffBelow
                                                      : kDiffWithin;
}

int FormatDifference(char (&text)[24], const GridCell& cell, size_t k) {
    // Widened so that values at the ends of the int32 range cannot overflow.
    return Format(text, int64_t{cell.liveValue[k]} - int64_t{cell.refData[k]});
}

// The pixels a text covers, laid out as DrawText lays it out.
GridRect TextBounds(GlyphFace* face, GridPoint p, const char* text) {
    return face == nullptr ? GridRect{} : face->TextBounds(p, text);
}

GridRect Union(const GridRect& a, const GridRect& b) {
    if (a.IsEmpty())
        return b;
    if (b.IsEmpty())
        return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

int64_t Area(const GridRect& r) {
    return r.IsEmpty() ? 0 : int64_t{r.Width()} * r.Height();
}

// What one replay costs beyond the pixels it redraws (walking the cells, the channels near its
// area, the texts), counted in pixels redrawn in the same time.
constexpr int64_t kReplayPixels = 2048;

// What replaying rects one by one costs, in pixels of a whole frame (which redraws every
// pixel once). A replayed pixel costs a quarter more than one of a whole frame (measured at
// 10 x 10): a replay clips every op it draws.
int64_t ReplayCost(std::span<const GridRect> rects, int width, int height) {
    int64_t cost = 0;
    for (const GridRect& r : rects) {
        const GridRect c{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, width),
                         std::min(r.bottom, height)};
        cost += Area(c) * 5 / 4 + kReplayPixels;
    }
    return cost;
}

} // namespace

namespace {

// How many channels changed between two frames of the same shape, and whether any was switched
// on or off (which redraws its tile, column and texts in another way).
struct ChangeSurvey {
    int64_t channels = 0;
    bool masksSame = true;
};

// Whether channel k draws the same in both cells, their ranges being the same.
bool ChannelSame(const GridCell& o, const GridCell& n, size_t k) {
    return o.liveValue[k] == n.liveValue[k] && o.refData[k] == n.refData[k] &&
           o.thresholdHigh[k] == n.thresholdHigh[k] && o.thresholdLow[k] == n.thresholdLow[k] &&
           o.mask[k] == n.mask[k] && o.passMark[k] == n.passMark[k];
}

ChangeSurvey Survey(const GridSnapshot& before, const GridSnapshot& after) {
    ChangeSurvey survey;
    const int cells = after.columns * after.rows;
    for (int i = 0; i < cells; ++i) {
        const auto c = static_cast<size_t>(i);
        const GridCell& o = before.cells[c];
        const GridCell& n = after.cells[c];
        const bool rangeSame = o.rangeMax == n.rangeMax && o.rangeMin == n.rangeMin;
        for (size_t k = 0; k < kGridChannels; ++k) {
            if (rangeSame && ChannelSame(o, n, k))
                continue;
            ++survey.channels;
            if (o.mask[k] != n.mask[k])
                survey.masksSame = false;
        }
    }
    return survey;
}

constexpr std::string_view kDigits = "0123456789-";
// "%d" of an int32, and of the difference of two ("-4294967295").
constexpr int kLongestNumber = 11;

GridRect Span(GlyphFace* face, std::string_view set, int chars) {
    return face == nullptr ? GridRect{} : face->InkSpan(set, chars);
}

GridRect At(GridPoint p, const GridRect& span) {
    return {p.x + span.left, p.y + span.top, p.x + span.right, p.y + span.bottom};
}

bool Meets(const GridRect& a, const GridRect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

} // namespace

// Which part of the picture a replay redraws: the ops of every cell and channel whose ink can
// reach area. Texts are the only ink that leaves its channel column or cell: a channel's by
// at most channelReach pixels sideways and channelRise up or down, a cell's result label by
// cellReach and cellRise. Up and down, a row's channels ink no more than the rows
// [channelTop, channelBottom) of that row: a replay of the channel boxes' band of one row of
// cells leaves the channels of the rows beside it alone.
struct GridPainter::Scope {
    GridRect area;
    int channelReach = 0;
    int channelRise = 0;
    int cellReach = 0;
    int cellRise = 0;
    std::array<int, GridModel::kMaxRows> channelTop{};
    std::array<int, GridModel::kMaxRows> channelBottom{};

    bool Near(double left, double right, int reach) const {
        return left - reach < area.right && right + reach > area.left;
    }
    bool NearRows(double top, double bottom, int rise) const {
        return top - rise < area.bottom && bottom + rise > area.top;
    }
};

// What every replay of one frame shares, worked out once per frame.
struct GridPainter::Frame {
    explicit Frame(const GridGeometry& geometry) : g(geometry) {}
    const GridGeometry& g;
    std::vector<int> horizontalLines;
    std::vector<int> verticalLines;
    std::array<std::array<ChannelAcross, kGridChannels>, GridModel::kMaxColumns> across{};
    std::array<ChannelDown, GridModel::kMaxRows> down{};
    GlyphFace* valueFace = nullptr;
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

void GridPainter::Prepare(Frame& f) {
    m_glyphs->Trim();
    const GridGeometry& g = f.g;
    f.horizontalLines = g.HorizontalLines();
    f.verticalLines = g.VerticalLines();
    for (int column = 0; column < g.Columns(); ++column) {
        for (int k = 0; k < kGridChannels; ++k)
            f.across[static_cast<size_t>(column)][static_cast<size_t>(k)] = g.Across(column, k);
    }
    for (int row = 0; row < g.Rows(); ++row)
        f.down[static_cast<size_t>(row)] = g.Down(row);
    f.valueFace = m_glyphs->Get(g.ValueFont());
    f.diffFace = m_glyphs->Get(g.DifferenceFont());
    f.valueSpan = Span(f.valueFace, kDigits, kLongestNumber);
    f.diffSpan = Span(f.diffFace, kDigits, kLongestNumber);
    for (int row = 0; row < g.Rows(); ++row) {
        for (int column = 0; column < g.Columns(); ++column) {
            const auto i = static_cast<size_t>(row * g.Columns() + column);
            f.numberFace[i] = m_glyphs->Get(g.ChannelNumberFont(column, row));
            f.resultFace[i] = m_glyphs->Get(g.ResultFont(column, row));
            f.resultBox[i] = g.ResultBox(column, row);
            f.stripBox[i] = g.StripBox(column, row);
            f.resultFill[i] = g.ResultFill(column, row);
            f.resultText[i] = g.ResultTextPosition(column, row);
            f.numberSpan[i] = Span(f.numberFace[i], kDigits, 2);
            f.resultSpan[i] = Span(f.resultFace[i], "PASFILOD", 4);
        }
    }
}

void GridPainter::Render(const Surface& s, const GridSnapshot& snap, const Frame& f,
                         const Scope* scope) {
    const GridGeometry& g = f.g;
    const int columns = g.Columns();
    const int rows = g.Rows();
    // Per cell column: whether its cell-wide ops can reach the area, and the channels
    // [first, last) whose ink can.
    std::array<bool, GridModel::kMaxColumns> cellNear{};
    std::array<size_t, GridModel::kMaxColumns> first{};
    std::array<size_t, GridModel::kMaxColumns> last{};
    // Per row: whether its channels' ink, and its cells' result labels, can reach the area.
    std::array<bool, GridModel::kMaxRows> rowNear{};
    std::array<bool, GridModel::kMaxRows> rowCellNear{};
    for (int row = 0; row < rows; ++row) {
        const double y0 = g.Y0(row);
        const double y1 = y0 + g.CellH() + g.Ext() + 1;
        const auto r = static_cast<size_t>(row);
        rowNear[r] = scope == nullptr || (scope->NearRows(y0 - 1, y1, scope->channelRise) &&
                                          scope->channelTop[r] < scope->area.bottom &&
                                          scope->channelBottom[r] > scope->area.top);
        rowCellNear[static_cast<size_t>(row)] =
            scope == nullptr || scope->NearRows(y0 - 1, y1, scope->cellRise);
    }
    for (int column = 0; column < columns; ++column) {
        const auto c = static_cast<size_t>(column);
        const double x0 = g.X0(column);
        cellNear[c] = scope == nullptr || scope->Near(x0 - 1, x0 + g.CellW() + 1, scope->cellReach);
        last[c] = kGridChannels;
        if (scope == nullptr)
            continue;
        const auto& across = f.across[c];
        // Channel edges grow with k: the near ones are one run.
        while (first[c] < kGridChannels &&
               across[first[c]].right + 1 + scope->channelReach <= scope->area.left)
            ++first[c];
        last[c] = first[c];
        while (last[c] < kGridChannels &&
               across[last[c]].left - 1 - scope->channelReach < scope->area.right)
            ++last[c];
    }

    // The channel boxes' sides, per row of cells: the boxes of a row share their top and bottom,
    // so each line between them is the background with the same few frame pixels in it. Those
    // lines are written whole from one made line, not the background and then the sides.
    // Every frame-pen op comes before any other colour, so which of them writes a pixel first
    // does not matter.
    const QRgb background = columns != 0 || rows != 0 ? kWhite : kEmptyGrey;
    std::array<int, 2 * kGridChannels * GridModel::kMaxColumns> sides;
    const auto boxSides = [&](int row) {
        const ChannelDown& down = f.down[static_cast<size_t>(row)];
        size_t count = 0;
        for (int column = 0; column < columns; ++column) {
            const auto c = static_cast<size_t>(column);
            for (size_t k = first[c]; k < last[c]; ++k) {
                const ChannelAcross& across = f.across[c][k];
                GridRect inner;
                if (across.boxLeft >= across.boxRight || down.boxTop >= down.boxBottom ||
                    !s.Clip({across.boxLeft, down.boxTop + 1, across.boxRight, down.boxBottom - 1},
                            inner))
                    continue;
                if (inner.left == across.boxLeft)
                    sides[count++] = across.boxLeft;
                if (inner.right == across.boxRight)
                    sides[count++] = across.boxRight - 1;
            }
        }
        return count;
    };
    std::array<bool, GridModel::kMaxRows> sidesDrawn{};
    int filledTo = s.clip.top;
    for (int row = 0; row < rows; ++row) {
        if (!rowNear[static_cast<size_t>(row)])
            continue;
        const ChannelDown& down = f.down[static_cast<size_t>(row)];
        const int top = std::max(down.boxTop + 1, s.clip.top);
        const int bottom = std::min(down.boxBottom - 1, s.clip.bottom);
        if (top >= bottom || top < filledTo)
            continue;
        const size_t count = boxSides(row);
        const int width = s.clip.right - s.clip.left;
        m_line.assign(static_cast<size_t>(width), background);
        for (size_t i = 0; i < count; ++i)
            m_line[static_cast<size_t>(sides[i] - s.clip.left)] = kFrame;
        Fill(s, {s.clip.left, filledTo, s.clip.right, top}, background);
        for (int y = top; y < bottom; ++y)
            std::memcpy(s.Line(y) + s.clip.left, m_line.data(), m_line.size() * sizeof(QRgb));
        filledTo = bottom;
        sidesDrawn[static_cast<size_t>(row)] = true;
    }
    Fill(s, {s.clip.left, filledTo, s.clip.right, s.clip.bottom}, background);

    // Frame: lines, strip boxes, channel boxes.
    for (const int y : f.horizontalLines)
        Fill(s, {s.clip.left, y, s.clip.right, y + 1}, kFrame);
    for (const int x : f.verticalLines)
        Fill(s, {x, s.clip.top, x + 1, s.clip.bottom}, kFrame);
    // The boxes are white inside and lie apart from each other and from the lines, on a
    // background that is white whenever there are cells: their outlines are all that shows.
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            if (!cellNear[static_cast<size_t>(column)] || !rowCellNear[static_cast<size_t>(row)])
                continue;
            const auto i = static_cast<size_t>(row * columns + column);
            if (snap.showResult)
                Outline(s, f.resultBox[i], kFrame);
            Outline(s, f.stripBox[i], kFrame);
        }
    }
    for (int row = 0; row < rows; ++row) {
        if (!rowNear[static_cast<size_t>(row)])
            continue;
        const ChannelDown& down = f.down[static_cast<size_t>(row)];
        for (int column = 0; column < columns; ++column) {
            const auto c = static_cast<size_t>(column);
            for (size_t k = first[c]; k < last[c]; ++k) {
                const ChannelAcross& across = f.across[c][k];
                GridRect inner;
                OutlineEnds(s, {across.boxLeft, down.boxTop, across.boxRight, down.boxBottom},
                            kFrame, inner);
            }
        }
        if (sidesDrawn[static_cast<size_t>(row)])
            continue;
        const size_t count = boxSides(row);
        const int top = std::max(down.boxTop + 1, s.clip.top);
        const int bottom = std::min(down.boxBottom - 1, s.clip.bottom);
        for (int y = top; y < bottom && count > 0; ++y) {
            QRgb* line = s.Line(y);
            for (size_t i = 0; i < count; ++i)
                line[sides[i]] = kFrame;
        }
    }

    GlyphFace* valueFace = f.valueFace;
    GlyphFace* diffFace = f.diffFace;
    std::array<ChannelShapes, kGridChannels> shapes;
    std::array<size_t, kGridChannels> drawn{}; // the channels this pass draws, in order
    char text[24];

    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const auto c = static_cast<size_t>(column);
            if (first[c] >= last[c] || !rowNear[static_cast<size_t>(row)])
                continue;
            const GridCell& cell = snap.Cell(column, row);
            size_t count = 0;
            for (size_t k = first[c]; k < last[c]; ++k) {
                drawn[count++] = k;
                shapes[k] = g.Channel(cell, f.across[c][k], f.down[static_cast<size_t>(row)],
                                      static_cast<int>(k));
            }
            const auto channels = std::span(drawn.data(), count);

            for (const size_t k : channels)
                Fill(s, shapes[k].zoneAbove, kAbove);
            for (const size_t k : channels)
                Fill(s, shapes[k].zoneBelow, kBelow);
            for (const size_t k : channels)
                Fill(s, shapes[k].passBand, kWithin);
            for (const size_t k : channels) {
                if (cell.mask[k] == 0) {
                    Fill(s, shapes[k].liveBar,
                         cell.passMark[k] != 0 && snap.fpcTest != 0 ? kMarkedBar : kLiveBar);
                } else if (cell.mask[k] == 2) {
                    FilledRectangle(s, shapes[k].liveBar, kFrame, kFrame);
                }
            }
            for (const size_t k : channels)
                Fill(s, shapes[k].referenceLine, kReference);
            for (const size_t k : channels) {
                if ((cell.mask[k] & 1) != 0) {
                    Hatch(s, m_hatch, shapes[k].column);
                    Outline(s, shapes[k].column, kFrame);
                }
            }
            for (const size_t k : channels) {
                if (cell.mask[k] != 0 || !Meets(At(shapes[k].valueText, f.valueSpan), s.clip))
                    continue;
                const int length = Format(text, cell.liveValue[k]);
                DrawText(s, valueFace, shapes[k].valueText, {text, static_cast<size_t>(length)},
                         kValueText);
            }
            for (const size_t k : channels) {
                if (cell.mask[k] != 0 || !Meets(At(shapes[k].differenceText, f.diffSpan), s.clip))
                    continue;
                const int length = FormatDifference(text, cell, k);
                DrawText(s, diffFace, shapes[k].differenceText, {text, static_cast<size_t>(length)},
                         DifferenceColour(cell, k));
            }
            GlyphFace* numberFace = f.numberFace[static_cast<size_t>(row * columns + column)];
            for (const size_t k : channels) {
                const GridRect& tile = shapes[k].tile;
                if (cell.mask[k] == 0) {
                    Fill(s, tile, TileFill(cell, k));
                } else {
                    Hatch(s, m_hatch, tile);
                    Outline(s, tile, kFrame);
                }
                text[0] = static_cast<char>('0' + k / 10);
                text[1] = static_cast<char>('0' + k % 10);
                DrawText(s, numberFace, shapes[k].numberText, {text, 2}, kNumberText);
            }
        }
    }

    if (!snap.showResult)
        return;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            if (!cellNear[static_cast<size_t>(column)] || !rowCellNear[static_cast<size_t>(row)])
                continue;
            const auto i = static_cast<size_t>(row * columns + column);
            const CellResult result = snap.Result(column, row);
            const GridRect& fill = f.resultFill[i];
            QRgb colour = kPassText;
            if (result == CellFail) {
                colour = kFailText;
                Fill(s, fill, kAbove);
            } else {
                Fill(s, fill, kWithin);
            }
            if (result == CellLoad) {
                colour = kLoadText;
                Hatch(s, m_hatch, fill);
            }
            DrawText(s, f.resultFace[i], f.resultText[i], ResultLabel(result), colour);
        }
    }
}

void GridPainter::Paint(const GridSnapshot& snap, int width, int height, QImage& image) {
    m_lastBits = nullptr; // whatever this image held before, the next change paints it whole
    if (width <= 0 || height <= 0) {
        image = QImage();
        return;
    }
    if (image.width() != width || image.height() != height ||
        image.format() != QImage::Format_RGB32) {
        image = QImage(width, height, QImage::Format_RGB32);
    }
    const GridGeometry g(width, height, snap.columns, snap.rows, snap.showResult);
    Frame f(g);
    Prepare(f);
    Render(SurfaceOf(image), snap, f, nullptr);
}

const std::vector<GridRect>& GridPainter::PaintChanges(const GridSnapshot& snap, int width,
                                                       int height, QImage& image) {
    m_dirty.clear();
    const bool whole = m_last == nullptr || m_lastBits == nullptr ||
                       m_lastBits != image.constBits() || image.width() != width ||
                       image.height() != height || m_last->columns != snap.columns ||
                       m_last->rows != snap.rows || m_last->showResult != snap.showResult ||
                       m_last->fpcTest != snap.fpcTest;
    if (!m_last)
        m_last = std::make_unique<GridSnapshot>();
    if (whole) {
        Paint(snap, width, height, image);
        if (!image.isNull())
            m_dirty.push_back({0, 0, width, height});
    } else {
        const GridGeometry g(width, height, snap.columns, snap.rows, snap.showResult);
        Frame f(g);
        Prepare(f);
        const ChangeSurvey survey = Survey(*m_last, snap);
        // Live values moving in most channels: replaying them one by one would cost more than
        // redrawing, which a look at how many moved tells before collecting their rectangles.
        const bool crowded = survey.channels * 2 * kReplayPixels > int64_t{width} * height;
        const bool replay = !crowded && CollectChanges(*m_last, snap, f);
        if (replay) {
            if (m_dirty.empty())
                return FinishChanges(snap, image);
        } else if (survey.masksSame) {
            // What the channels show moved: the bands of the channel boxes are redrawn, and of
            // the tiles and labels below them only those whose colour or text changed.
            ChannelBands(*m_last, snap, f);
        } else {
            Render(SurfaceOf(image), snap, f, nullptr);
            m_dirty.assign(1, GridRect{0, 0, width, height});
            return FinishChanges(snap, image);
        }
        Replay(snap, f, image);
    }
    return FinishChanges(snap, image);
}

// Where a cell's result label and its fill change from one result to another.
GridRect GridPainter::ResultChange(const Frame& f, int column, int row, CellResult before,
                                   CellResult after) {
    const auto i = static_cast<size_t>(row * f.g.Columns() + column);
    GlyphFace* face = f.resultFace[i];
    const GridPoint at = f.resultText[i];
    return Union(f.resultFill[i], Union(TextBounds(face, at, ResultLabel(before)),
                                        TextBounds(face, at, ResultLabel(after))));
}

void GridPainter::Replay(const GridSnapshot& snap, const Frame& f, QImage& image) {
    Scope scope;
    Reach(f, scope);
    Surface s = SurfaceOf(image);
    const GridRect bounds = s.clip;
    size_t kept = 0;
    for (const GridRect& r : m_dirty) {
        if (!s.Clip(r, scope.area))
            continue;
        m_dirty[kept++] = scope.area;
        s.clip = scope.area;
        Render(s, snap, f, &scope);
        s.clip = bounds;
    }
    m_dirty.resize(kept);
}

void GridPainter::ChannelBands(const GridSnapshot& before, const GridSnapshot& after,
                               const Frame& f) {
    m_dirty.clear();
    const GridGeometry& g = f.g;
    const int width = g.ClientWidth();
    const int height = g.ClientHeight();
    static const GridCell kAnyCell{};
    for (int row = 0; row < g.Rows(); ++row) {
        const ChannelDown& down = f.down[static_cast<size_t>(row)];
        const ChannelShapes shapes = g.Channel(kAnyCell, f.across[0][0], down, 0);
        // Zones and bars lie between the top and the foot of the axis; a reference line at the
        // top of the axis reaches two rows above it.
        GridRect band{0, shapes.column.top - 2, width, shapes.column.bottom};
        for (const GridRect& text :
             {At(shapes.valueText, f.valueSpan), At(shapes.differenceText, f.diffSpan)}) {
            if (text.IsEmpty())
                continue;
            band.top = std::min(band.top, text.top);
            band.bottom = std::max(band.bottom, text.bottom);
        }
        band.top = std::max(band.top, 0);
        band.bottom = std::min(band.bottom, height);
        if (!band.IsEmpty())
            m_dirty.push_back(band);
    }
    for (int row = 0; row < g.Rows(); ++row) {
        const ChannelDown& down = f.down[static_cast<size_t>(row)];
        for (int column = 0; column < g.Columns(); ++column) {
            const GridCell& o = before.Cell(column, row);
            const GridCell& n = after.Cell(column, row);
            const size_t firstOfCell = m_dirty.size();
            for (size_t k = 0; k < kGridChannels; ++k) {
                if (n.mask[k] != 0 || TileFill(o, k) == TileFill(n, k))
                    continue;
                const ChannelAcross& across = f.across[static_cast<size_t>(column)][k];
                m_dirty.push_back({across.left, down.tileTop, across.right, down.tileBottom});
            }
            CoalesceRects(m_dirty, firstOfCell, kReplayPixels);
            if (after.showResult && before.Result(column, row) != after.Result(column, row))
                m_dirty.push_back(ResultChange(f, column, row, before.Result(column, row),
                                               after.Result(column, row)));
        }
    }
}

const std::vector<GridRect>& GridPainter::FinishChanges(const GridSnapshot& snap,
                                                        const QImage& image) {
    *m_last = snap;
    m_lastBits = image.isNull() ? nullptr : image.constBits();
    return m_dirty;
}

void GridPainter::Reach(const Frame& f, Scope& scope) const {
    const GridGeometry& g = f.g;
    const auto cells = static_cast<size_t>(g.Columns() * g.Rows());
    const auto unite = [](const GridRect& a, const GridRect& b) {
        return GridRect{std::min(a.left, b.left), std::min(a.top, b.top),
                        std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
    };
    GridRect numbers{};
    for (size_t i = 0; i < cells; ++i)
        numbers = i == 0 ? f.numberSpan[i] : unite(numbers, f.numberSpan[i]);
    static const GridCell kAnyCell{};
    // Sideways: how far a channel's ink (box, bar, texts) lies outside [left - 1, right + 1).
    for (int column = 0; column < g.Columns(); ++column) {
        const auto c = static_cast<size_t>(column);
        for (int k = 0; k < kGridChannels; ++k) {
            const ChannelAcross& across = f.across[c][static_cast<size_t>(k)];
            const ChannelDown& down = f.down[0];
            const ChannelShapes shapes = g.Channel(kAnyCell, across, down, k);
            const GridRect box{across.boxLeft, down.boxTop, across.boxRight, down.boxBottom};
            const GridRect bar{across.barLeft, down.barTop, across.barRight, down.foot};
            const GridRect ink =
                unite(unite(box, bar), unite(unite(At(shapes.valueText, f.valueSpan),
                                                   At(shapes.differenceText, f.diffSpan)),
                                             At(shapes.numberText, numbers)));
            scope.channelReach = std::max(
                {scope.channelReach, across.left - 1 - ink.left, ink.right - (across.right + 1)});
        }
    }
    // Up and down: how far a channel's texts, and a cell's label, run out of the cell's rows;
    // sideways, how far the label runs out of its cell.
    for (int row = 0; row < g.Rows(); ++row) {
        const int top = static_cast<int>(std::floor(g.Y0(row) - 1));
        const int bottom = static_cast<int>(std::ceil(g.Y0(row) + g.CellH() + g.Ext() + 1));
        for (int column = 0; column < g.Columns(); ++column) {
            const auto i = static_cast<size_t>(row * g.Columns() + column);
            const ChannelDown& down = f.down[static_cast<size_t>(row)];
            const ChannelShapes shapes =
                g.Channel(kAnyCell, f.across[static_cast<size_t>(column)][0], down, 0);
            const GridRect ink = unite(
                unite(At(shapes.valueText, f.valueSpan), At(shapes.differenceText, f.diffSpan)),
                At(shapes.numberText, f.numberSpan[i]));
            scope.channelRise = std::max({scope.channelRise, top - ink.top, ink.bottom - bottom});
            // Boxes, tiles, texts; zones and bars lie on the axis, a reference line at its top
            // up to two rows above it. A row more each way for the rounding of the edges.
            const GridRect rows =
                unite(ink, GridRect{0, std::min({down.boxTop, down.tileTop, down.barTop - 2}), 1,
                                    std::max({down.boxBottom, down.tileBottom, down.foot})});
            auto& channelTop = scope.channelTop[static_cast<size_t>(row)];
            auto& channelBottom = scope.channelBottom[static_cast<size_t>(row)];
            channelTop = column == 0 ? rows.top - 1 : std::min(channelTop, rows.top - 1);
            channelBottom =
                column == 0 ? rows.bottom + 1 : std::max(channelBottom, rows.bottom + 1);
            const GridRect label = At(f.resultText[i], f.resultSpan[i]);
            const int left = static_cast<int>(std::floor(g.X0(column) - 1));
            const int right = static_cast<int>(std::ceil(g.X0(column) + g.CellW() + 1));
            scope.cellReach = std::max({scope.cellReach, left - label.left, label.right - right});
            scope.cellRise = std::max({scope.cellRise, top - label.top, label.bottom - bottom});
        }
    }
    scope.channelReach += 1;
    scope.channelRise += 1;
    scope.cellReach = std::max(scope.cellReach + 1, scope.channelReach);
    scope.cellRise = std::max(scope.cellRise + 1, scope.channelRise);
}

void GridPainter::AddChanged(const GridRect& before, const GridRect& after) {
    if (before == after)
        return;
    // A bar or zone that only grew or shrank at one end changed between its two ends.
    if (!before.IsEmpty() && !after.IsEmpty() && before.left == after.left &&
        before.right == after.right) {
        if (before.bottom == after.bottom) {
            m_dirty.push_back({before.left, std::min(before.top, after.top), before.right,
                               std::max(before.top, after.top)});
            return;
        }
        if (before.top == after.top) {
            m_dirty.push_back({before.left, std::min(before.bottom, after.bottom), before.right,
                               std::max(before.bottom, after.bottom)});
            return;
        }
    }
    if (!before.IsEmpty())
        m_dirty.push_back(before);
    if (!after.IsEmpty())
        m_dirty.push_back(after);
}

bool GridPainter::CollectChanges(const GridSnapshot& before, const GridSnapshot& after,
                                 const Frame& f) {
    const GridGeometry& g = f.g;
    const int64_t whole = int64_t{g.ClientWidth()} * g.ClientHeight();
    const int64_t cells = int64_t{g.Columns()} * g.Rows();
    int64_t cost = 0;
    int64_t looked = 0;
    GlyphFace* valueFace = f.valueFace;
    GlyphFace* diffFace = f.diffFace;
    char was[24];
    char is[24];
    for (int row = 0; row < g.Rows(); ++row) {
        for (int column = 0; column < g.Columns(); ++column) {
            const GridCell& o = before.Cell(column, row);
            const GridCell& n = after.Cell(column, row);
            const bool rangeSame = o.rangeMax == n.rangeMax && o.rangeMin == n.rangeMin;
            const size_t firstOfCell = m_dirty.size();
            for (size_t k = 0; k < kGridChannels; ++k) {
                if (rangeSame && ChannelSame(o, n, k))
                    continue;
                const size_t firstOfChannel = m_dirty.size();
                const int channel = static_cast<int>(k);
                const ChannelAcross& across = f.across[static_cast<size_t>(column)][k];
                const ChannelDown& down = f.down[static_cast<size_t>(row)];
                const ChannelShapes a = g.Channel(o, across, down, channel);
                const ChannelShapes b = g.Channel(n, across, down, channel);
                if (o.mask[k] != n.mask[k]) {
                    // Another way of drawing the whole channel: its column, bar, tile, texts.
                    m_dirty.push_back(Union(a.column, Union(a.liveBar, b.liveBar)));
                    m_dirty.push_back(b.tile);
                } else {
                    AddChanged(a.zoneAbove, b.zoneAbove);
                    AddChanged(a.zoneBelow, b.zoneBelow);
                    AddChanged(a.passBand, b.passBand);
                    AddChanged(a.referenceLine, b.referenceLine);
                    const bool barColourSame =
                        (o.passMark[k] != 0) == (n.passMark[k] != 0) || after.fpcTest == 0;
                    if (n.mask[k] == 0 && barColourSame) {
                        AddChanged(a.liveBar, b.liveBar);
                    } else if (a.liveBar != b.liveBar || !barColourSame) {
                        m_dirty.push_back(Union(a.liveBar, b.liveBar)); // outlined, or recoloured
                    }
                    if (n.mask[k] == 0 && TileFill(o, k) != TileFill(n, k))
                        m_dirty.push_back(b.tile);
                }
                // Texts of a switched-on channel, as they were and as they are.
                if (o.mask[k] == 0 || n.mask[k] == 0) {
                    Format(was, o.liveValue[k]);
                    Format(is, n.liveValue[k]);
                    if (o.mask[k] != n.mask[k] || std::strcmp(was, is) != 0)
                        m_dirty.push_back(Union(TextBounds(valueFace, a.valueText, was),
                                                TextBounds(valueFace, b.valueText, is)));
                    FormatDifference(was, o, k);
                    FormatDifference(is, n, k);
                    if (o.mask[k] != n.mask[k] || std::strcmp(was, is) != 0 ||
                        DifferenceColour(o, k) != DifferenceColour(n, k))
                        m_dirty.push_back(Union(TextBounds(diffFace, a.differenceText, was),
                                                TextBounds(diffFace, b.differenceText, is)));
                }
                // A channel's few rectangles, then adjacent channels' of the cell, become one
                // where that costs less than replaying them apart.
                CoalesceRects(m_dirty, firstOfChannel, kReplayPixels);
            }
            CoalesceRects(m_dirty, firstOfCell, kReplayPixels);
            if (after.showResult && before.Result(column, row) != after.Result(column, row))
                m_dirty.push_back(ResultChange(f, column, row, before.Result(column, row),
                                               after.Result(column, row)));
            // Past the cost of a whole frame, or well on the way there, the rest need not be
            // looked at: collecting costs time of its own.
            cost += ReplayCost(std::span(m_dirty).subspan(firstOfCell), g.ClientWidth(),
                               g.ClientHeight());
            // Once a quarter of the cells is in, their pace alone decides: live values moving
            // everywhere change most of the picture, and the rest of the cells would only
            // confirm it.
            ++looked;
            if (cost > whole || cost * cells > 2 * whole * looked ||
                (looked * 4 >= cells && cost * cells > whole * looked))
                return false;
        }
    }
    return true;
}

} // namespace kp
