#pragma once

#include "grid/GridFrame.h"
#include "grid/GridGeometry.h"
#include "grid/GridModel.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kp {

// What must be redrawn to bring a picture of one snapshot up to another.
struct GridDamage {
    // The whole picture (rects then holds its one rectangle): another shape, strip or FPC
    // mode, a channel switched on or off among many changes, or more changes than replaying
    // them would be worth.
    bool whole = false;
    // Inside the picture, not empty, possibly overlapping; none when nothing drawn changed.
    std::vector<GridRect> rects;
};

// The change tracking of the grid's pictures, for any backend that draws them. It compares two
// snapshots channel by channel and gathers the rectangles whose drawn state changed: bars and
// zones between their old and new ends, texts by the ink of their glyphs as they were and as
// they are, tiles and result labels whose colour or text changed; neighbours are joined where
// one redraw costs less than several. When that would cost more than a whole frame it gives
// the bands of the channel boxes of each row of cells instead, with the tiles and labels that
// changed below them, or the whole picture.
class GridChanges {
public:
    // after must be the snapshot frame was prepared from (its shape and size); before is what
    // the picture holds, drawn at the same size. The result lasts until the next call.
    const GridDamage& Track(const GridSnapshot& before, const GridSnapshot& after,
                            const GridFrame& frame);

private:
    // False when replaying the changes would cost more than a whole frame (m_damage then
    // holds only part of them).
    bool Collect(const GridSnapshot& before, const GridSnapshot& after, const GridFrame& f);
    // The rows of each row of cells that a channel's data can change (zones, bars, reference
    // lines, value and difference texts), across the whole picture.
    void ChannelBands(const GridSnapshot& before, const GridSnapshot& after, const GridFrame& f);
    void AddChanged(const GridRect& before, const GridRect& after);
    void Whole(const GridFrame& f);

    GridDamage m_damage;
};

// Which part of the picture a redraw of one area must draw: the ops of every cell and channel
// whose ink can reach area. Texts are the only ink that leaves its channel column or cell: a
// channel's by at most channelReach pixels sideways and channelRise up or down, a cell's
// result label by cellReach and cellRise. Up and down, a row's channels ink no more than the
// rows [channelTop, channelBottom) of that row: a redraw of the channel boxes' band of one row
// of cells leaves the channels of the rows beside it alone.
struct ReplayScope {
    // The reach of every op of frame; area left empty.
    static ReplayScope Of(const GridFrame& frame);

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

} // namespace kp
