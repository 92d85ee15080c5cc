#include "grid/GridChanges.h"

#include "grid/GridLook.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

namespace kp {

using look::DifferenceColour;
using look::Format;
using look::FormatDifference;
using look::ResultLabel;
using look::TileFill;

namespace {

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

// Where a cell's result label and its fill change from one result to another.
GridRect ResultChange(const GridFrame& f, int column, int row, CellResult before,
                      CellResult after) {
    const auto i = static_cast<size_t>(row * f.g.Columns() + column);
    GlyphFace* face = f.resultFace[i];
    const GridPoint at = f.resultText[i];
    return Union(f.resultFill[i], Union(TextInk(face, at, ResultLabel(before)),
                                        TextInk(face, at, ResultLabel(after))));
}

} // namespace

const GridDamage& GridChanges::Track(const GridSnapshot& before, const GridSnapshot& after,
                                     const GridFrame& f) {
    m_damage.whole = false;
    m_damage.rects.clear();
    if (before.columns != after.columns || before.rows != after.rows ||
        before.showResult != after.showResult || before.fpcTest != after.fpcTest) {
        Whole(f);
        return m_damage;
    }
    const int width = f.g.ClientWidth();
    const int height = f.g.ClientHeight();
    const ChangeSurvey survey = Survey(before, after);
    // Live values moving in most channels: replaying them one by one would cost more than
    // redrawing, which a look at how many moved tells before collecting their rectangles.
    const bool crowded = survey.channels * 2 * kReplayPixels > int64_t{width} * height;
    if (crowded || !Collect(before, after, f)) {
        if (!survey.masksSame) {
            Whole(f);
            return m_damage;
        }
        // What the channels show moved: the bands of the channel boxes are redrawn, and of
        // the tiles and labels below them only those whose colour or text changed.
        ChannelBands(before, after, f);
    }
    std::vector<GridRect>& rects = m_damage.rects;
    size_t kept = 0;
    for (const GridRect& r : rects) {
        const GridRect inside{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, width),
                              std::min(r.bottom, height)};
        if (!inside.IsEmpty())
            rects[kept++] = inside;
    }
    rects.resize(kept);
    return m_damage;
}

void GridChanges::Whole(const GridFrame& f) {
    m_damage.whole = true;
    m_damage.rects.clear();
    const GridRect all{0, 0, f.g.ClientWidth(), f.g.ClientHeight()};
    if (!all.IsEmpty())
        m_damage.rects.push_back(all);
}

void GridChanges::ChannelBands(const GridSnapshot& before, const GridSnapshot& after,
                               const GridFrame& f) {
    std::vector<GridRect>& rects = m_damage.rects;
    rects.clear();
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
            rects.push_back(band);
    }
    for (int row = 0; row < g.Rows(); ++row) {
        const ChannelDown& down = f.down[static_cast<size_t>(row)];
        for (int column = 0; column < g.Columns(); ++column) {
            const GridCell& o = before.Cell(column, row);
            const GridCell& n = after.Cell(column, row);
            const size_t firstOfCell = rects.size();
            for (size_t k = 0; k < kGridChannels; ++k) {
                if (n.mask[k] != 0 || TileFill(o, k) == TileFill(n, k))
                    continue;
                const ChannelAcross& across = f.across[static_cast<size_t>(column)][k];
                rects.push_back({across.left, down.tileTop, across.right, down.tileBottom});
            }
            CoalesceRects(rects, firstOfCell, kReplayPixels);
            if (after.showResult && before.Result(column, row) != after.Result(column, row))
                rects.push_back(ResultChange(f, column, row, before.Result(column, row),
                                             after.Result(column, row)));
        }
    }
}

void GridChanges::AddChanged(const GridRect& before, const GridRect& after) {
    if (before == after)
        return;
    std::vector<GridRect>& rects = m_damage.rects;
    // A bar or zone that only grew or shrank at one end changed between its two ends.
    if (!before.IsEmpty() && !after.IsEmpty() && before.left == after.left &&
        before.right == after.right) {
        if (before.bottom == after.bottom) {
            rects.push_back({before.left, std::min(before.top, after.top), before.right,
                             std::max(before.top, after.top)});
            return;
        }
        if (before.top == after.top) {
            rects.push_back({before.left, std::min(before.bottom, after.bottom), before.right,
                             std::max(before.bottom, after.bottom)});
            return;
        }
    }
    if (!before.IsEmpty())
        rects.push_back(before);
    if (!after.IsEmpty())
        rects.push_back(after);
}

bool GridChanges::Collect(const GridSnapshot& before, const GridSnapshot& after,
                          const GridFrame& f) {
    std::vector<GridRect>& rects = m_damage.rects;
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
            const size_t firstOfCell = rects.size();
            for (size_t k = 0; k < kGridChannels; ++k) {
                if (rangeSame && ChannelSame(o, n, k))
                    continue;
                const size_t firstOfChannel = rects.size();
                const int channel = static_cast<int>(k);
                const ChannelAcross& across = f.across[static_cast<size_t>(column)][k];
                const ChannelDown& down = f.down[static_cast<size_t>(row)];
                const ChannelShapes a = g.Channel(o, across, down, channel);
                const ChannelShapes b = g.Channel(n, across, down, channel);
                if (o.mask[k] != n.mask[k]) {
                    // Another way of drawing the whole channel: its column, bar, tile, texts.
                    rects.push_back(Union(a.column, Union(a.liveBar, b.liveBar)));
                    rects.push_back(b.tile);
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
                        rects.push_back(Union(a.liveBar, b.liveBar)); // outlined, or recoloured
                    }
                    if (n.mask[k] == 0 && TileFill(o, k) != TileFill(n, k))
                        rects.push_back(b.tile);
                }
                // Texts of a switched-on channel, as they were and as they are.
                if (o.mask[k] == 0 || n.mask[k] == 0) {
                    Format(was, o.liveValue[k]);
                    Format(is, n.liveValue[k]);
                    if (o.mask[k] != n.mask[k] || std::strcmp(was, is) != 0)
                        rects.push_back(Union(TextInk(valueFace, a.valueText, was),
                                              TextInk(valueFace, b.valueText, is)));
                    FormatDifference(was, o, k);
                    FormatDifference(is, n, k);
                    if (o.mask[k] != n.mask[k] || std::strcmp(was, is) != 0 ||
                        DifferenceColour(o, k) != DifferenceColour(n, k))
                        rects.push_back(Union(TextInk(diffFace, a.differenceText, was),
                                              TextInk(diffFace, b.differenceText, is)));
                }
                // A channel's few rectangles, then adjacent channels' of the cell, become one
                // where that costs less than replaying them apart.
                CoalesceRects(rects, firstOfChannel, kReplayPixels);
            }
            CoalesceRects(rects, firstOfCell, kReplayPixels);
            if (after.showResult && before.Result(column, row) != after.Result(column, row))
                rects.push_back(ResultChange(f, column, row, before.Result(column, row),
                                             after.Result(column, row)));
            // Past the cost of a whole frame, or well on the way there, the rest need not be
            // looked at: collecting costs time of its own.
            cost += ReplayCost(std::span(rects).subspan(firstOfCell), g.ClientWidth(),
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

ReplayScope ReplayScope::Of(const GridFrame& f) {
    ReplayScope scope;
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
    return scope;
}

} // namespace kp
