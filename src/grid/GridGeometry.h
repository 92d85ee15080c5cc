#pragma once

#include "grid/GridModel.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kp {

// Half-open rectangle: covers x in [left, right) and y in [top, bottom); one whose right or
// bottom edge does not lie beyond its left or top edge covers nothing.
struct GridRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool operator==(const GridRect&) const = default;
};

struct GridPoint {
    int x = 0;
    int y = 0;
    bool operator==(const GridPoint&) const = default;
};

// A font as the grid asks for it: cell height (ascent + descent) and average character
// width in pixels, and the direction the text reads in.
enum class TextDirection { Across, Upward, Downward };

struct GridFont {
    int height = 0;
    int width = 0; // 0 = the face's own proportions
    TextDirection direction = TextDirection::Across;
    bool operator==(const GridFont&) const = default;
};

// Joins neighbours among rects[from..] in order: one rectangle replaces a run of them where it
// covers at most joinCost pixels more than they do. Each rectangle handed on (replayed, copied
// to the screen) has a cost of its own, so a few larger ones can be cheaper than many.
void CoalesceRects(std::vector<GridRect>& rects, size_t from, int64_t joinCost);

// The rows rects touch, cut into bands bandHeight lines high (band k covers
// [k * bandHeight, (k + 1) * bandHeight)); within a band the columns any rectangle covers,
// with gaps of at most joinGap columns filled in; runs of bands alike joined into one. The
// result covers every pixel of rects and is y-x banded (sorted by top then left, one height
// per top, no overlaps, no touching neighbours in a row), as a toolkit region stores it.
// A region made of arbitrary rectangles is split at every top and bottom edge of all of them,
// which turns a few hundred small changes into thousands of copy requests.
std::vector<GridRect> BandRects(const std::vector<GridRect>& rects, int bandHeight, int joinGap);

// Everything the paint draws for one channel of one cell. Empty rectangles are not drawn.
struct ChannelShapes {
    GridRect zoneAbove; // above the upper limit
    GridRect zoneBelow; // below the lower limit
    GridRect passBand;
    GridRect liveBar;
    GridRect referenceLine;
    GridRect column; // the area hatched when the channel is switched off
    GridRect tile;   // channel-number tile
    GridPoint valueText;
    GridPoint differenceText;
    GridPoint numberText;
};

// The parts of a channel's shapes that depend only on the geometry, not on the cell's data:
// worked out once per frame (per column and channel, and per row), they leave a channel's
// shapes a handful of offsets to find.
struct ChannelAcross {
    int left = 0; // zones, reference line, hatching, tile
    int right = 0;
    int barLeft = 0;
    int barRight = 0;
    int valueX = 0;
    int differenceX = 0;
    int boxLeft = 0;
    int boxRight = 0;
};

struct ChannelDown {
    int barTop = 0;
    int foot = 0;
    int tileTop = 0;
    int tileBottom = 0;
    int boxTop = 0;
    int boxBottom = 0;
};

// The geometry of one paint, worked out from the client size, the grid shape and whether the
// result strip is shown. Pure functions, so that every figure can be checked without a display.
// Counts outside 0..10 are held to that range.
class GridGeometry {
public:
    GridGeometry(int clientWidth, int clientHeight, int columns, int rows, bool showResult);

    int ClientWidth() const { return m_clientWidth; }
    int ClientHeight() const { return m_clientHeight; }
    int Columns() const { return m_columns; }
    int Rows() const { return m_rows; }
    bool ShowResult() const { return m_showResult; }
    bool HasCells() const { return m_columns > 0 && m_rows > 0; }

    double W() const { return m_w; }
    double H() const { return m_h; }
    double CellW() const { return m_cellW; }
    double CellH() const { return m_cellH; }
    double ChanW() const { return m_chanW; }
    double BarH() const { return m_barH; }
    double Ext() const { return m_ext; }

    // Frame lines: y of each horizontal line, x of each vertical line (only 0 for a count of 0).
    std::vector<int> HorizontalLines() const;
    std::vector<int> VerticalLines() const;

    double X0(int column) const { return column * m_cellW; }
    double Y0(int row) const { return row * m_cellH; }

    // Channel column k: zones, reference line and hatching span [left_k, right_k).
    int ChannelLeft(int column, int k) const;
    int ChannelRight(int column, int k) const;
    int BarTop(int row) const;
    // Foot of the value axis; with the strip hidden the bars reach ext further down.
    int BarBottom(int row) const;
    int BarFoot(int row) const;

    GridRect ChannelBox(int column, int row, int k) const;
    GridRect StripBox(int column, int row) const;  // S, moved down by ext while the strip is hidden
    GridRect ResultBox(int column, int row) const; // L
    GridRect ResultFill(int column, int row) const; // L shrunk by 2 on every side
    GridRect Tile(int column, int row, int k) const;
    GridRect LiveBar(int column, int row, int k, float offset) const;
    GridPoint ResultTextPosition(int column, int row) const;

    // Distance of value v below the top of the axis of a cell, clamped to [0, barH]. A cell
    // without a usable range (rangeMax <= rangeMin) puts every value at the foot: bars empty.
    float Offset(double v, double rangeMax, double rangeMin) const;
    double Scale(double rangeMax, double rangeMin) const { return m_barH / (rangeMax - rangeMin); }
    static bool RangeUsable(double rangeMax, double rangeMin);

    ChannelShapes Channel(const GridCell& cell, int column, int row, int k) const;
    ChannelAcross Across(int column, int k) const;
    ChannelDown Down(int row) const;
    // The same shapes as Channel(cell, column, row, k), from the column's and row's parts.
    ChannelShapes Channel(const GridCell& cell, const ChannelAcross& across,
                          const ChannelDown& down, int k) const;

    GridFont ValueFont() const;
    GridFont DifferenceFont() const;
    GridFont ChannelNumberFont(int column, int row) const;
    GridFont ResultFont(int column, int row) const;

private:
    int Extend(double edge) const; // trunc(edge), + ext while the strip is hidden
    // Offset() of a cell whose range is usable and whose scale is already worked out.
    float ScaledOffset(double v, double scale, double rangeMin) const;

    int m_clientWidth;
    int m_clientHeight;
    int m_columns;
    int m_rows;
    bool m_showResult;
    double m_w;
    double m_h;
    double m_cellW = 0.0;
    double m_cellH = 0.0;
    double m_chanW = 0.0;
    double m_barH = 0.0;
    double m_ext = 0.0;
};

} // namespace kp
