#pragma once

#include "common/CriticalSection.h"
#include "common/Limits.h"

#include <array>
#include <cstdint>
#include <functional>

namespace kp {

constexpr int kGridChannels = kChannels;

// One cell's copy of a test page as the grid shows and judges it.
struct GridCell {
    std::array<int32_t, kGridChannels> thresholdHigh{};
    std::array<int32_t, kGridChannels> thresholdLow{};
    std::array<uint8_t, kGridChannels> mask{};
    std::array<int32_t, kGridChannels> liveValue{};
    std::array<int32_t, kGridChannels> refData{};
    double rangeMax = 0.0;
    double rangeMin = 0.0;
    std::array<int32_t, kGridChannels> passMark{};
    // false while the cell's unit has had no answered reading since its board came: it is
    // shown but not judged (LOAD, no failing channel, no new pass marks, not counted).
    bool sampled = true;
};

enum CellResult : int32_t { CellPass = 0, CellFail = 1, CellLoad = 2 };

// A channel is judged only with mask 0; both limits belong to the passing band.
bool ChannelIsJudged(const GridCell& cell, int channel);
// A cell without a sample has no failing channel.
bool ChannelFails(const GridCell& cell, int channel);
// FAIL when a judged channel fails, LOAD (whatever else) when no channel is judged or the
// cell has no sample yet.
CellResult JudgeCell(const GridCell& cell);

// A consistent copy of everything the paint needs, taken under the grid's lock so that
// drawing never holds it. Cells are stored row-major over the shape in use.
struct GridSnapshot {
    static constexpr int kMaxCells = kGridCells;
    int32_t columns = 0;
    int32_t rows = 0;
    bool showResult = true;
    int32_t fpcTest = 0;
    int32_t failCount = 0;
    std::array<GridCell, kMaxCells> cells{};
    std::array<CellResult, kMaxCells> results{};

    const GridCell& Cell(int column, int row) const { return cells[static_cast<size_t>(row * columns + column)]; }
    CellResult Result(int column, int row) const { return results[static_cast<size_t>(row * columns + column)]; }
};

// What one evaluation found, cheap to copy: everything an observer of each judged sample needs.
// Cells are row-major over the shape judged, which is also the page order.
struct GridEvaluation {
    static constexpr int kMaxCells = kGridCells;
    int32_t columns = 0;
    int32_t rows = 0;
    // Whether the failing count was renewed (the strip is shown); otherwise it is the last one.
    bool judged = false;
    int32_t failCount = 0;
    // The automatic clear of the pass marks ran in this evaluation.
    bool marksCleared = false;
    std::array<CellResult, kMaxCells> results{};
    // Bit k set: channel k of the cell is judged and outside its limits.
    std::array<uint32_t, kMaxCells> failingChannels{};
    // Bit k set: channel k of the cell carries its pass mark after this evaluation.
    std::array<uint32_t, kMaxCells> passMarks{};
    // The cell had no sample: its LOAD is no verdict, and nothing may be told about it.
    std::array<bool, kMaxCells> awaitingSample{};
    int32_t fpcTest = 0;

    CellResult Result(int column, int row) const {
        return results[static_cast<size_t>(row * columns + column)];
    }
    uint32_t FailingChannels(int column, int row) const {
        return failingChannels[static_cast<size_t>(row * columns + column)];
    }
};

// The result grid without its window: up to 10 x 10 cells of 32 channels, the
// judgement, the failing-cell count, the pass marks and the selection under the mouse.
// Every operation takes the grid's own lock, so the acquisition thread's setters and
// evaluation and the paint's snapshot on the user-interface thread never see a half-written
// cell. Counts are held to 0..10 and operations on cells or channels outside the storage do
// nothing. Operator actions that change the judgement (shape, strip, clearing marks, a mask
// cycled by hand) evaluate at once; fed data is judged when its owner calls Evaluate.
class GridModel {
public:
    static constexpr int kMaxColumns = 10;
    static constexpr int kMaxRows = 10;

    GridModel();
    virtual ~GridModel() = default;
    GridModel(const GridModel&) = delete;
    GridModel& operator=(const GridModel&) = delete;

    void SetColumnCount(int32_t n);
    void SetRowCount(int32_t n);
    int32_t GetColumnCount() const;
    int32_t GetRowCount() const;

    // Live values are a sample: the cell is judged on them from the next evaluation on.
    void SetCellLiveValues(int column, int row, const int32_t values[kGridChannels]);
    // The cell's unit has not been read since its board came: not judged until the next
    // SetCellLiveValues. The live values it holds stay as they are.
    void SetCellWithoutSample(int column, int row);
    void SetCellRefData(int column, int row, const int32_t values[kGridChannels]);
    void SetCellThresholdHigh(int column, int row, const int32_t values[kGridChannels]);
    void SetCellThresholdLow(int column, int row, const int32_t values[kGridChannels]);
    void SetCellMask(int column, int row, const uint8_t mask[kGridChannels]);
    void GetCellMask(int column, int row, uint8_t out[kGridChannels]) const;
    uint8_t GetChannelMask(int column, int row, int channel) const;
    void SetChannelMask(int column, int row, int channel, uint8_t value);
    void SetCellRange(int column, int row, int32_t rangeMax, int32_t rangeMin);

    void SetResultStripShown(bool show);
    bool IsResultStripShown() const;

    // true when a mark went away: a channel still above its limit is marked again at once,
    // and a clear that leaves every mark as it was cleared nothing.
    bool ClearPassMarks();
    void SetFpcTest(int32_t on);
    int32_t GetFpcTest() const;
    // Failing cells at the last evaluation with the strip shown; 0 = none failed.
    int32_t GetOverallResult() const;

    // One evaluation: set pass marks, judge the cells and count the failing ones (while the
    // strip is shown), then the automatic clear of the marks. Its owner runs it once for
    // every batch of fed data, so every sample is judged whether or not anything is painted.
    GridEvaluation Evaluate();
    void Snapshot(GridSnapshot& out) const;

    // Mouse and selection. The hit test works on the client size of the last paint and
    // the last stored mouse position. The selection handed out is always a cell of the
    // current shape (0, 0 while the shape is empty): the hit test and every shape change
    // keep it there.
    void SetMousePosition(int x, int y);
    void HitTest(int clientWidth, int clientHeight);
    int32_t GetSelectedColumn() const;
    int32_t GetSelectedRow() const;
    int32_t GetSelectedChannel() const;
    // A double-click steps the selected channel 0 -> 1 -> 2 -> 0; other values stay.
    void CycleSelectedChannelMask();

    // Grows whenever something that changes the picture changed; the widget repaints
    // only when it moved.
    uint64_t ChangeCount() const;
    // Called, under the grid's lock and on the changing thread, each time the change count
    // grows: it must only note the change (an empty function removes it).
    void SetChangeListener(std::function<void()> listener);
    // Held across a batch of setters and the evaluation that follows, so that no snapshot
    // shows fed data that is not judged yet. The same thread may take it again.
    CriticalSection& BatchLock() const { return m_lock; }

    // A copy of one cell, for tests and owners that want more than the mask.
    GridCell GetCell(int column, int row) const;

private:
    static bool IsValidCell(int column, int row);
    bool ClearPassMarksLocked();
    GridEvaluation EvaluateLocked();
    void Changed();
    void ClampSelectionLocked();
    GridCell* CellAt(int column, int row);
    void CopyChannels(int column, int row, std::array<int32_t, kGridChannels> GridCell::*field,
                      const int32_t values[kGridChannels]);

    mutable CriticalSection m_lock;
    int32_t m_columns = 2;
    int32_t m_rows = 2;
    std::array<std::array<GridCell, kMaxRows>, kMaxColumns> m_cells{}; // [column][row]
    bool m_showResult = true;
    int32_t m_fpcTest = 0;
    int32_t m_failCount = 0;
    int32_t m_mouseX = 0;
    int32_t m_mouseY = 0;
    int32_t m_selColumn = 0;
    int32_t m_selRow = 0;
    int32_t m_selChannel = 0;
    uint64_t m_changes = 0;
    std::function<void()> m_changeListener;
};

} // namespace kp
