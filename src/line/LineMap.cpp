#include "line/LineMap.h"

#include <algorithm>
#include <cstring>

namespace kp {

namespace {

// Every register of a page's block has its meaning: nothing is left over to clear.
static_assert(kLinePageLiveValues + kChannels == kLinePageUnitOutcome);
static_assert(kLinePageUnitState + 1 == kLinePageStride);

// High word first: 0x00012345 is stored as 0x0001, then 0x2345.
void Put32(uint16_t* at, uint32_t value) {
    at[0] = static_cast<uint16_t>(value >> 16);
    at[1] = static_cast<uint16_t>(value & 0xFFFFu);
}

uint16_t ToLineVerdict(CellResult result) {
    switch (result) {
    case CellPass:
        return kLinePass;
    case CellFail:
        return kLineFail;
    case CellLoad:
        return kLineLoad;
    }
    // Reached for a value that is none of the three results.
    return kLineNotShown;
}

} // namespace

uint16_t LineValue(int32_t value) {
    return static_cast<uint16_t>(std::clamp<int32_t>(value, 0, 0xFFFF));
}

int LineExtent(int columns, int rows) {
    // Each side is held to its limits before multiplying, so negative sizes count as zero. A shape
    // of 4 by 3 needs 100 + 12 * 40 = 580 registers.
    const int cells =
        std::clamp(columns, 0, GridModel::kMaxColumns) * std::clamp(rows, 0, GridModel::kMaxRows);
    return LinePageAddress(std::min(cells, kLinePages));
}

void FillLineImage(LineImage& image, int extent, const GridEvaluation& verdict,
                   const TestPageTable& pages, const LineFigures& figures) {
    extent = std::clamp(extent, kLinePageBase, kLineRegisterCount);
    uint16_t* r = image.data();
    std::memset(r, 0, kLinePageBase * sizeof(uint16_t));
    r[kLineVersion] = kLineMapVersion;
    r[kLineHeartbeat] = static_cast<uint16_t>(figures.steps & 0xFFFFu);
    r[kLineBoards] = figures.boards;
    r[kLineColumns] = static_cast<uint16_t>(std::clamp(verdict.columns, 0, GridModel::kMaxColumns));
    r[kLineRows] = static_cast<uint16_t>(std::clamp(verdict.rows, 0, GridModel::kMaxRows));
    r[kLineFailingCells] = static_cast<uint16_t>(std::clamp(verdict.failCount, 0, kLinePages));
    r[kLineFpcTest] = verdict.fpcTest != 0 ? 1 : 0;
    Put32(r + kLineFpcCycles, figures.fpcCycles);
    r[kLineStepsPerSecond] = LineValue(figures.stepsPerSecond);
    const LineUnits* units = figures.units;
    r[kLineBatches] = units != nullptr ? units->batches : 0;

    const int shown = (LineExtent(verdict.columns, verdict.rows) - kLinePageBase) / kLinePageStride;
    for (int page = 0; page < shown; ++page) {
        uint16_t* p = r + LinePageAddress(page);
        const auto i = static_cast<size_t>(page);
        // A page not read since its board came is shown but not judged: LOAD, and nothing
        // of it that a PLC could take for a measurement.
        const bool awaiting = verdict.awaitingSample[i];
        p[kLinePageVerdict] = awaiting ? uint16_t{kLineLoad} : ToLineVerdict(verdict.results[i]);
        Put32(p + kLinePageFailMask, awaiting ? 0u : verdict.failingChannels[i]);
        Put32(p + kLinePagePassMarks, awaiting ? 0u : verdict.passMarks[i]);
        uint16_t* values = p + kLinePageLiveValues;
        if (TestPageTable::IsValidPage(page) && !awaiting) {
            const auto& live = pages[page].liveValue;
            for (int ch = 0; ch < kChannels; ++ch)
                values[ch] = LineValue(live[static_cast<size_t>(ch)]);
        } else {
            std::memset(values, 0, kChannels * sizeof(uint16_t));
        }
        // The handler waits for the count to change and then reads the outcome: both come
        // from this one image, so it never pairs a new count with the previous outcome.
        p[kLinePageUnitOutcome] = units != nullptr ? units->outcome[i] : 0;
        p[kLinePageUnitsCompleted] = units != nullptr ? units->completed[i] : 0;
        p[kLinePageUnitState] = units != nullptr ? units->state[i] : 0;
    }
    const int usedEnd = LinePageAddress(shown);
    if (extent > usedEnd)
        std::memset(r + usedEnd, 0, static_cast<size_t>(extent - usedEnd) * sizeof(uint16_t));
}

} // namespace kp
