#pragma once

#include "common/Limits.h"
#include "grid/GridModel.h"
#include "pages/TestPage.h"

#include <array>
#include <cstdint>

namespace kp {

// The station's live state as Modbus registers, the map a plant programs against. Version 2
// adds the unit registers; every address of version 1 keeps its meaning.
// Addresses are 0-based; a 32-bit value takes two registers, high word first.
constexpr uint16_t kLineMapVersion = 2;
constexpr int kLinePages = kGridCells;
constexpr int kLinePageBase = 100;
constexpr int kLinePageStride = 40;
constexpr int kLineRegisterCount = kLinePageBase + kLinePages * kLinePageStride; // 4100

enum LineRegister : int {
    kLineVersion = 0,
    kLineHeartbeat = 1,
    kLineBoards = 2,
    kLineColumns = 3,
    kLineRows = 4,
    kLineFailingCells = 5,
    kLineFpcTest = 6,
    kLineFpcCycles = 7, // and 8
    kLineStepsPerSecond = 9,
    kLineBatches = 10, // completed batches of unit records, modulo 65536
};

// Offsets inside a page's block of kLinePageStride registers.
enum LinePageRegister : int {
    kLinePageVerdict = 0,
    kLinePageFailMask = 1,        // and 2
    kLinePagePassMarks = 3,       // and 4
    kLinePageLiveValues = 5,      // 32 registers
    kLinePageUnitOutcome = 37,    // the page's last record: LineUnitOutcome
    kLinePageUnitsCompleted = 38, // records completed on the page, modulo 65536
    kLinePageUnitState = 39,      // LineUnitState
};

enum LineUnitOutcome : uint16_t {
    kLineUnitNone = 0,
    kLineUnitPass = 1,
    kLineUnitFail = 2,
    kLineUnitError = 3,
    kLineUnitAborted = 4,
};
enum LineUnitState : uint16_t { kLineUnitNoSerial = 0, kLineUnitTesting = 1, kLineUnitHeld = 2 };

enum LineVerdict : uint16_t { kLineNotShown = 0, kLinePass = 1, kLineFail = 2, kLineLoad = 3 };

constexpr uint16_t kLineSingleBoardBit = 1;
constexpr uint16_t kLineQuadBoardBit = 2;
constexpr uint16_t LineBoards(bool single, bool quad) {
    return static_cast<uint16_t>((single ? kLineSingleBoardBit : 0) |
                                 (quad ? kLineQuadBoardBit : 0));
}

constexpr int LinePageAddress(int page) {
    return kLinePageBase + page * kLinePageStride;
}

using LineImage = std::array<uint16_t, kLineRegisterCount>;

// The unit records as the line's handler reads them, per page in the registers' own values
// (LineUnitOutcome, counts already modulo 65536, LineUnitState).
struct LineUnits {
    std::array<uint16_t, kLinePages> outcome{}, completed{}, state{};
    uint16_t batches = 0;
};

// What a step adds to the grid's evaluation.
struct LineFigures {
    uint64_t steps = 0;
    uint16_t boards = 0;
    uint32_t fpcCycles = 0;
    int32_t stepsPerSecond = 0;
    const LineUnits* units = nullptr; // nullptr: not unit mode, registers 0
};

// Registers [0, extent) of image from one judged step: the figures, then every page of the
// evaluated shape with its verdict, masks and live values (pages outside the table read 0),
// and zeros for the pages after it. The unit registers of a shown page are the record's, not
// the measurement's: they read through a page awaiting its sample. extent is at least
// kLinePageBase and covers the shape.
void FillLineImage(LineImage& image, int extent, const GridEvaluation& verdict,
                   const TestPageTable& pages, const LineFigures& figures);
// The registers a shape of columns x rows uses.
int LineExtent(int columns, int rows);
// A live value as a register: boards send 16-bit values; anything outside is held to the range.
uint16_t LineValue(int32_t value);

} // namespace kp
