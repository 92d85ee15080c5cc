#pragma once

#include "grid/GridModel.h"

#include <QApplication>

#include <array>
#include <cstdint>

namespace kp::test {

// One QApplication for the whole test program; fonts and widgets need it. It is never
// destroyed: at exit Qt's own globals may already be gone.
inline QApplication& App() {
    static int argc = 1;
    static char name[] = "grid_tests";
    static char* argv[] = {name, nullptr};
    static auto* app = new QApplication(argc, argv);
    return *app;
}

// Channel data of one cell, every channel alike unless a test changes it.
struct CellData {
    std::array<int32_t, kGridChannels> high{};
    std::array<int32_t, kGridChannels> low{};
    std::array<int32_t, kGridChannels> live{};
    std::array<int32_t, kGridChannels> ref{};
    std::array<uint8_t, kGridChannels> mask{};
    int32_t rangeMax = 2000;
    int32_t rangeMin = 0;

    // Limits 500..1500 on the axis 0..2000, value and reference at 1000, all channels on.
    static CellData Uniform(int32_t live = 1000, uint8_t mask = 0) {
        CellData d;
        d.high.fill(1500);
        d.low.fill(500);
        d.live.fill(live);
        d.ref.fill(1000);
        d.mask.fill(mask);
        return d;
    }

    void FeedInto(GridModel& grid, int column, int row) const {
        grid.SetCellRange(column, row, rangeMax, rangeMin);
        grid.SetCellThresholdHigh(column, row, high.data());
        grid.SetCellThresholdLow(column, row, low.data());
        grid.SetCellRefData(column, row, ref.data());
        grid.SetCellMask(column, row, mask.data());
        grid.SetCellLiveValues(column, row, live.data());
    }

    GridCell ToCell() const {
        GridCell c;
        c.thresholdHigh = high;
        c.thresholdLow = low;
        c.liveValue = live;
        c.refData = ref;
        c.mask = mask;
        c.rangeMax = rangeMax;
        c.rangeMin = rangeMin;
        return c;
    }
};

} // namespace kp::test
