/*
 * Turns a client size and a grid shape into pixel positions for cells, channels, bars, strips and
 * texts. The constructor derives cell and channel sizes as doubles; the methods add offsets to a
 * cell's origin and truncate late, so rounding does not add up from cell to cell. Edges that
 * depend on the result strip go through Extend. Across and Down split a channel's figures into
 * column and row parts, which Channel combines with the cell's data. Two free functions reduce
 * lists of changed rectangles to fewer ones.
 */
#include "grid/GridGeometry.h"

#include <algorithm>
#include <cmath>
#include <compare>

namespace kp {

namespace {

// Converting a double outside int's range is undefined, hence the two limits. The first test is
// written negated so that NaN, which fails every comparison, also ends there. Otherwise 3.7 gives
// 3 and -3.7 gives -3.
int Trunc(double v) {
    // Positions far outside any screen are held in int range; trunc toward zero otherwise.
    if (!(v > -1e9))
        return -1000000000;
    if (!(v < 1e9))
        return 1000000000;
    return static_cast<int>(v);
}

} // namespace

// The cells divide the client size less one pixel, so a width of 801 is shared out as 800. A count
// of zero leaves its cell size at zero instead of dividing by it. With a cell height of 100,
// m_barH is 95 - 12.5 - 6 = 76.5 and m_ext is 12.5; in very low cells m_barH turns negative, which
// Offset and Channel allow for.
GridGeometry::GridGeometry(int clientWidth, int clientHeight, int columns, int rows,
                           bool showResult)
    : m_clientWidth(clientWidth), m_clientHeight(clientHeight),
      m_columns(std::clamp(columns, 0, GridModel::kMaxColumns)),
      m_rows(std::clamp(rows, 0, GridModel::kMaxRows)), m_showResult(showResult),
      m_w(std::abs(1.0 - clientWidth)), m_h(std::abs(1.0 - clientHeight)) {
    if (m_columns > 0)
        m_cellW = m_w / m_columns;
    if (m_rows > 0)
        m_cellH = m_h / m_rows;
    m_chanW = m_cellW / kGridChannels;
    m_barH = 0.95 * m_cellH - (1 - 0.875) * m_cellH - 6;
    m_ext = std::trunc(m_cellH) * 0.125;
}

std::vector<int> GridGeometry::HorizontalLines() const {
    std::vector<int> lines{0};
    // Multiples of the cell height, so the lines meet the cells' own origins.
    if (m_rows > 0 && m_cellH > 0.0) {
        // A client height of 201 with 2 rows gives lines at 0, 100 and 200, the last on the bottom
        // pixel row. The test for a positive cell height above is what lets this loop end.
        for (int i = 1; i * m_cellH < m_clientHeight; ++i)
            lines.push_back(Trunc(i * m_cellH));
    }
    return lines;
}

std::vector<int> GridGeometry::VerticalLines() const {
    std::vector<int> lines{0};
    if (m_columns > 0 && m_cellW > 0.0) {
        for (int i = 1; i * m_cellW < m_clientWidth; ++i)
            lines.push_back(Trunc(i * m_cellW));
    }
    return lines;
}

// The edge is truncated first and the shift added after, so every edge that moves with the
// hidden strip lands on the same row as the bar foot.
int GridGeometry::Extend(double edge) const {
    // With an edge at 80.9 and an ext of 12.5 the result is 80 + 12.5, cut to 92; adding before
    // truncating would give 93.
    const int truncated = Trunc(edge);
    return m_showResult ? truncated : Trunc(truncated + m_ext);
}

// Together with ChannelRight this leaves a margin on both sides: for channels 10 pixels wide,
// channel 0 of column 0 spans [3, 8) and channel 1 spans [13, 18).
int GridGeometry::ChannelLeft(int column, int k) const {
    return Trunc(k * m_chanW + X0(column) + 3);
}

int GridGeometry::ChannelRight(int column, int k) const {
    return Trunc((k + 1) * m_chanW + X0(column) - 2);
}

int GridGeometry::BarTop(int row) const {
    return Trunc(Y0(row) + 3);
}

int GridGeometry::BarBottom(int row) const {
    // Starts from the truncated top, not from Y0, so the fraction in a row's origin does not
    // change the height of its axis. In row 0 a cell height of 100 gives 3 + 76.5, cut to 79.
    return Trunc(BarTop(row) + m_barH);
}

int GridGeometry::BarFoot(int row) const {
    return Extend(BarBottom(row));
}

// Lies one pixel outside the channel's column on each side: with channels 10 wide and cells 100
// high, the first box is [2, 9) by [2, 80) around a column of [3, 8) by [3, 79). Only the bottom
// edge follows the hidden strip.
GridRect GridGeometry::ChannelBox(int column, int row, int k) const {
    const double x0 = X0(column);
    const double y0 = Y0(row);
    return {Trunc(k * m_chanW + x0 + 2), Trunc(y0 + 2), Trunc((k + 1) * m_chanW + x0 - 1),
            Extend(0.95 * m_cellH + y0 - 0.125 * m_cellH - 2)};
}

// At a cell height of 100 the strip covers rows [82, 86) of row 0, just above the result box at
// [87, 99). With the result hidden both edges move by 12.5 to [94, 98), into the space the result
// box leaves free.
GridRect GridGeometry::StripBox(int column, int row) const {
    const double x0 = X0(column);
    const double y0 = Y0(row);
    return {Trunc(x0 + 2), Extend(std::trunc(0.95 * m_cellH) + y0 - 0.125 * m_cellH),
            Trunc(x0 + m_cellW - 1), Extend(y0 + m_cellH - 1 - 0.125 * m_cellH)};
}

GridRect GridGeometry::ResultBox(int column, int row) const {
    const double x0 = X0(column);
    const double y0 = Y0(row);
    return {Trunc(x0 + 2), Trunc(std::trunc(0.875 * m_cellH) + y0), Trunc(x0 + m_cellW - 1),
            Trunc(y0 + m_cellH - 1)};
}

// A box less than five pixels wide or high leaves an empty rectangle here, as IsEmpty also counts
// crossed edges.
GridRect GridGeometry::ResultFill(int column, int row) const {
    const GridRect l = ResultBox(column, row);
    return {l.left + 2, l.top + 2, l.right - 2, l.bottom - 2};
}

// Takes its columns from the channel and its rows from the strip, two pixels in at top and bottom.
// In row 0 a cell height of 200 gives rows [167, 172); at 100 both edges come to 84 and the tile
// is empty.
GridRect GridGeometry::Tile(int column, int row, int k) const {
    const double y0 = Y0(row);
    return {ChannelLeft(column, k), Extend(std::trunc(0.95 * m_cellH) + y0 - 0.125 * m_cellH + 2),
            ChannelRight(column, k), Extend(y0 + m_cellH - 1 - 0.125 * m_cellH - 2)};
}

// Fills the middle half of the channel and one pixel more, which keeps even a very narrow
// channel's bar at least one column wide. A channel 20 wide at x 0 gives [5, 16).
GridRect GridGeometry::LiveBar(int column, int row, int k, float offset) const {
    const double x0 = X0(column);
    return {Trunc(k * m_chanW + x0 + m_chanW / 4), Trunc(BarTop(row) + static_cast<double>(offset)),
            Trunc((k + 1) * m_chanW + x0 - m_chanW / 4 + 1), BarFoot(row)};
}

GridPoint GridGeometry::ResultTextPosition(int column, int row) const {
    const GridRect l = ResultBox(column, row);
    // The text starts a fixed 90 pixels left of the middle: a box 300 wide at left 2 puts it at
    // 62. In boxes narrower than 180 it starts left of the box.
    return {l.left + l.Width() / 2 - 90, l.top + 1};
}

// Must hold before Scale is called, which divides by the difference of the two. NaN and infinite
// limits are refused as well.
bool GridGeometry::RangeUsable(double rangeMax, double rangeMin) {
    return std::isfinite(rangeMax) && std::isfinite(rangeMin) && rangeMax > rangeMin;
}

float GridGeometry::Offset(double v, double rangeMax, double rangeMin) const {
    const auto barH = static_cast<float>(m_barH);
    if (!RangeUsable(rangeMax, rangeMin) || !(m_barH > 0.0))
        return std::max(barH, 0.0f);
    return ScaledOffset(v, Scale(rangeMax, rangeMin), rangeMin);
}

// Larger values lie higher, so the offset shrinks as v grows. With an axis 80 high and a range of
// 0 to 2000 the scale is 0.04: 500 gives 60, 2500 would give -20 and is held at 0, and -100 would
// give 84 and is held at 80.
float GridGeometry::ScaledOffset(double v, double scale, double rangeMin) const {
    auto off = static_cast<float>(m_barH - v * scale + rangeMin * scale);
    if (off <= 0.0f)
        off = 0.0f;
    if (off > m_barH)
        off = static_cast<float>(m_barH);
    return off;
}

ChannelAcross GridGeometry::Across(int column, int k) const {
    ChannelAcross a;
    a.left = ChannelLeft(column, k);
    a.right = ChannelRight(column, k);
    // Only the horizontal edges are used, and these depend on neither the row nor the offset, so
    // row 0 and offset 0 serve for all rows.
    const GridRect bar = LiveBar(column, 0, k, 0.0f);
    a.barLeft = bar.left;
    a.barRight = bar.right;
    a.valueX = Trunc(a.left + m_chanW / 8);
    // Two thirds of the channel is the height of the value font, whose text runs upward, so the
    // difference starts to the right of it. A channel 24 wide with its left at 3 gives 6 for the
    // value and 22 for the difference.
    a.differenceX = Trunc(a.left + 2 * m_chanW / 3 + m_chanW / 8);
    const GridRect box = ChannelBox(column, 0, k);
    a.boxLeft = box.left;
    a.boxRight = box.right;
    return a;
}

ChannelDown GridGeometry::Down(int row) const {
    ChannelDown d;
    d.barTop = BarTop(row);
    d.foot = BarFoot(row);
    // Column 0 and channel 0 stand for all of them, since only the vertical edges are taken.
    const GridRect tile = Tile(0, row, 0);
    d.tileTop = tile.top;
    d.tileBottom = tile.bottom;
    const GridRect box = ChannelBox(0, row, 0);
    d.boxTop = box.top;
    d.boxBottom = box.bottom;
    return d;
}

ChannelShapes GridGeometry::Channel(const GridCell& cell, int column, int row, int k) const {
    return Channel(cell, Across(column, k), Down(row), k);
}

// The parts must belong to the same column, row and k, as k itself only selects the cell's data.
ChannelShapes GridGeometry::Channel(const GridCell& cell, const ChannelAcross& across,
                                    const ChannelDown& down, int k) const {
    const auto i = static_cast<size_t>(std::clamp(k, 0, kGridChannels - 1));
    const int left = across.left;
    const int right = across.right;
    const int barTop = down.barTop;
    const int foot = down.foot;
    const bool usable = RangeUsable(cell.rangeMax, cell.rangeMin);
    // Offset() for this cell, its scale divided out once instead of once per value.
    const auto barH = static_cast<float>(m_barH);
    const bool scaled = usable && m_barH > 0.0;
    const double scale = scaled ? Scale(cell.rangeMax, cell.rangeMin) : 0.0;
    const double rangeMin = cell.rangeMin;
    const auto offset = [&](double v) {
        return scaled ? ScaledOffset(v, scale, rangeMin) : std::max(barH, 0.0f);
    };

    ChannelShapes s;
    // With the axis from 3 to 83, a range of 0 to 2000 and limits of 1500 and 500, the offsets are
    // 20 and 60: the zone above covers [3, 23), the pass band [23, 63) and the zone below [63,
    // 83). A limit at or beyond the top of the range has offset 0 and gets no zone.
    if (usable) {
        const float oH = offset(cell.thresholdHigh[i]);
        const float oL = offset(cell.thresholdLow[i]);
        if (oH > 0.0f)
            s.zoneAbove = {left, barTop, right, Trunc(barTop + static_cast<double>(oH))};
        if (oL > 0.0f)
            s.zoneBelow = {left, Trunc(barTop + static_cast<double>(oL)), right, foot};
        if (oH > 0.0f || oL > 0.0f) {
            const int top = Trunc(barTop + static_cast<double>(oH));
            s.passBand = {left, top, right,
                          Trunc(top + static_cast<double>(oL) - static_cast<double>(oH))};
        }
        const float oR = offset(cell.refData[i]);
        if (oR > 0.0f) {
            // The line is two rows high and ends at the value's offset; offset 40 below a top of 3
            // gives rows [41, 43).
            const int top = Trunc(barTop + static_cast<double>(oR) - 2);
            s.referenceLine = {left, top, right, top + 2};
        }
    }
    // Without a usable range every value sits at the foot of the axis: the bar is empty.
    const float oV = offset(cell.liveValue[i]);
    // The value moves only the top edge; the foot already includes ext while the strip is hidden.
    s.liveBar = {across.barLeft, Trunc(barTop + static_cast<double>(oV)), across.barRight, foot};
    s.column = {left, barTop, right, foot};
    s.tile = {left, down.tileTop, right, down.tileBottom};
    s.valueText = {across.valueX, foot - 1};
    s.differenceText = {across.differenceX, barTop + 1};
    s.numberText = {s.tile.left + 1, s.tile.top - 1};
    return s;
}

GridFont GridGeometry::ValueFont() const {
    // The text is turned, so the font's height lies across the channel and its character width
    // runs along the bar. Several rows make the bars shorter, hence the smaller width.
    return {Trunc(2 * m_chanW / 3), m_rows > 1 ? 5 : 8, TextDirection::Upward};
}

GridFont GridGeometry::DifferenceFont() const {
    return {Trunc(2 * m_chanW / 3), m_rows > 1 ? 5 : 8, TextDirection::Downward};
}

GridFont GridGeometry::ChannelNumberFont(int column, int row) const {
    // Made from the strip box as it lies with the strip shown, whatever the strip does.
    const double x0 = X0(column);
    const double y0 = Y0(row);
    const GridRect s{Trunc(x0 + 2), Trunc(std::trunc(0.95 * m_cellH) + y0 - 0.125 * m_cellH),
                     Trunc(x0 + m_cellW - 1), Trunc(y0 + m_cellH - 1 - 0.125 * m_cellH)};
    // The division is in whole pixels: a strip narrower than 128 gives width 0, the face's own
    // proportions.
    return {s.Height(), s.Width() / 128, TextDirection::Across};
}

GridFont GridGeometry::ResultFont(int column, int row) const {
    return {ResultBox(column, row).Height() - 2, 30, TextDirection::Across};
}

// Works in place with a single pass; rectangles before from are left alone, and only neighbours in
// the list are tried, so the order of the input decides what joins.
void CoalesceRects(std::vector<GridRect>& rects, size_t from, int64_t joinCost) {
    const auto area = [](const GridRect& r) {
        return r.IsEmpty() ? int64_t{0} : int64_t{r.Width()} * r.Height();
    };
    if (from >= rects.size())
        return;
    size_t kept = from;
    // The pixels the rectangles joined into rects[kept] cover themselves: what a join wastes is
    // counted against that, so a run of joins never wastes more than joinCost in all.
    int64_t covered = area(rects[kept]);
    for (size_t i = from + 1; i < rects.size(); ++i) {
        const GridRect& a = rects[kept];
        const GridRect b = rects[i];
        const GridRect both =
            a.IsEmpty()   ? b
            : b.IsEmpty() ? a
                          : GridRect{std::min(a.left, b.left), std::min(a.top, b.top),
                                     std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
        // With a joinCost of 10, rows 0 and 2 of a 10-wide column join: 30 pixels against 20
        // covered. Row 4 does not join them, as 50 exceeds 20 + 10 + 10.
        if (area(both) <= covered + area(b) + joinCost) {
            rects[kept] = both;
            covered += area(b);
        } else {
            rects[++kept] = b;
            covered = area(b);
        }
    }
    rects.resize(kept + 1);
}

std::vector<GridRect> BandRects(const std::vector<GridRect>& rects, int bandHeight, int joinGap) {
    struct Span {
        int band;
        int left;
        int right;
        auto operator<=>(const Span&) const = default;
    };
    // A band height of at least 1 keeps the divisions below defined.
    bandHeight = std::max(bandHeight, 1);
    joinGap = std::max(joinGap, 0);
    // Floor division: rectangles may lie partly above or left of the origin.
    const auto bandOf = [bandHeight](int y) {
        // With bands of 8, y = -1 belongs to band -1, where plain division would give 0.
        return y >= 0 ? y / bandHeight : -((-y + bandHeight - 1) / bandHeight);
    };
    std::vector<Span> spans;
    for (const GridRect& r : rects) {
        if (r.IsEmpty())
            continue;
        // The bottom is exclusive, so a rectangle over rows [0, 8) touches band 0 but not band 1.
        for (int band = bandOf(r.top), last = bandOf(r.bottom - 1); band <= last; ++band)
            spans.push_back({band, r.left, r.right});
    }
    // Orders by band, then left, then right, in the order of the members. The joining below
    // compares with the last row only and relies on this.
    std::sort(spans.begin(), spans.end());

    // Each band's columns, joined across the small gaps.
    std::vector<Span> rows;
    for (const Span& s : spans) {
        // With a joinGap of 2, [0, 5) joins [7, 9) but not [8, 9). The larger right edge is kept
        // because a later span may end inside an earlier one.
        if (!rows.empty() && rows.back().band == s.band && s.left <= rows.back().right + joinGap)
            rows.back().right = std::max(rows.back().right, s.right);
        else
            rows.push_back(s);
    }

    std::vector<GridRect> out;
    out.reserve(rows.size());
    size_t previous = 0; // first rectangle of the last band written out
    size_t i = 0;
    while (i < rows.size()) {
        size_t end = i;
        while (end < rows.size() && rows[end].band == rows[i].band)
            ++end;
        const int top = rows[i].band * bandHeight;
        const size_t count = end - i;
        // A band directly below one with the same columns lengthens that one.
        bool joined =
            previous < out.size() && out[previous].bottom == top && out.size() - previous == count;
        for (size_t k = 0; joined && k < count; ++k)
            joined = out[previous + k].left == rows[i + k].left &&
                     out[previous + k].right == rows[i + k].right;
        // On a join previous stays where it is, so a third band alike lengthens the same
        // rectangles again: three bands of 8 become one 24 high.
        if (joined) {
            for (size_t k = previous; k < out.size(); ++k)
                out[k].bottom += bandHeight;
        } else {
            previous = out.size();
            for (size_t k = i; k < end; ++k)
                out.push_back({rows[k].left, top, rows[k].right, top + bandHeight});
        }
        i = end;
    }
    return out;
}

} // namespace kp
