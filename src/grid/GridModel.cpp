/*
 * Holds the state of the grid's cells behind one lock: limits, live values, masks, latched pass
 * marks, the selection and the last fail count. Cell setters store data and report real
 * differences through Changed(), which counts them and calls the listener; they don't judge.
 * Judging happens in EvaluateLocked(), which latches marks, counts failing cells and may clear the
 * marks again, so owners feed cells first and evaluate afterwards. Painters take a consistent copy
 * with Snapshot(). Public methods call one another while holding the lock, so the same thread must
 * be able to take it again.
 */
#include "grid/GridModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace kp {

namespace {

// The built-in sample unit shown in the initial 2 x 2 shape until an owner feeds cells.
constexpr std::array<int32_t, kGridChannels> kSampleHigh = {
    7400, 7400, 7400, 7614, 7804, 8059, 7517, 7902, 7823, 7785, 7785, 2305, 5452, 5384, 5315, 5231,
    5169, 5113, 5195, 5289, 5283, 5283, 8744, 1182, 1306, 8754, 8495, 8257, 7415, 6828, 7449, 7310};
constexpr std::array<int32_t, kGridChannels> kSampleLow = {
    6056, 6056, 6056, 6230, 6386, 6595, 6151, 6466, 6401, 6371, 6371, 1887, 4462, 4406, 4349, 4281,
    4231, 4185, 4251, 4329, 4323, 4323, 7156, 968,  1070, 7164, 6951, 6757, 6067, 5588, 6095, 5982};
// Each value is the midpoint of its two limits, so it lies within them: for the first channel
// (7400 + 6056) / 2 = 6728.
constexpr std::array<int32_t, kGridChannels> kSampleValue = {
    6728, 6728, 6728, 6922, 7095, 7327, 6834, 7184, 7112, 7078, 7078, 2096, 4957, 4895, 4832, 4756,
    4700, 4649, 4723, 4809, 4803, 4803, 7950, 1075, 1188, 7959, 7723, 7507, 6741, 6208, 6772, 6646};

// Out-of-range counts are held, not refused: -3 becomes 0, which gives a grid without cells.
int32_t ClampCount(int32_t n, int32_t max) { return std::clamp<int32_t>(n, 0, max); }

bool IsValidChannel(int channel) { return channel >= 0 && channel < kGridChannels; }

} // namespace

// Mask 0 means judged; any other value, 1 and 2 alike, takes the channel out of the judgement. The
// index isn't checked here, so callers must pass a valid channel.
bool ChannelIsJudged(const GridCell& cell, int channel) { return cell.mask[static_cast<size_t>(channel)] == 0; }

// The limits themselves still pass: with an upper limit of 7400, a value of 7400 is fine and 7401
// fails. Without a sample nothing fails, whatever old values the cell still holds.
bool ChannelFails(const GridCell& cell, int channel) {
    const auto k = static_cast<size_t>(channel);
    return cell.sampled && ChannelIsJudged(cell, channel) &&
           (cell.liveValue[k] > cell.thresholdHigh[k] || cell.liveValue[k] < cell.thresholdLow[k]);
}

// CellLoad stands for "no verdict": either every channel is masked or the cell has no sample. This
// has to agree with the results EvaluateLocked() works out in its own loop, since Snapshot() takes
// its labels from here.
CellResult JudgeCell(const GridCell& cell) {
    bool anyJudged = false;
    bool anyFails = false;
    for (int k = 0; k < kGridChannels; ++k) {
        anyJudged = anyJudged || ChannelIsJudged(cell, k);
        anyFails = anyFails || ChannelFails(cell, k);
    }
    if (!anyJudged || !cell.sampled) return CellLoad;
    return anyFails ? CellFail : CellPass;
}

GridModel::GridModel() {
    for (int column = 0; column < 2; ++column) {
        for (int row = 0; row < 2; ++row) {
            GridCell& cell = m_cells[static_cast<size_t>(column)][static_cast<size_t>(row)];
            cell.thresholdHigh = kSampleHigh;
            cell.thresholdLow = kSampleLow;
            cell.liveValue = kSampleValue;
            cell.refData = kSampleValue;
            // Non-zero masks keep the sample unit out of the judgement, so these cells give
            // CellLoad rather than a PASS nobody measured.
            cell.mask.fill(1);
            cell.passMark.fill(0);
            cell.rangeMax = 2000.0;
            cell.rangeMin = 0.0;
        }
    }
}

// Checks against the capacity, not the current shape: cells outside the shown columns and rows can
// be filled in advance, and they keep their data while the grid is smaller.
bool GridModel::IsValidCell(int column, int row) {
    return column >= 0 && column < kMaxColumns && row >= 0 && row < kMaxRows;
}

// The pointer leads straight into m_cells, so use it only while m_lock is held.
GridCell* GridModel::CellAt(int column, int row) {
    if (!IsValidCell(column, row)) return nullptr;
    return &m_cells[static_cast<size_t>(column)][static_cast<size_t>(row)];
}

void GridModel::SetColumnCount(int32_t n) {
    ScopedLock lock(m_lock);
    const int32_t clamped = ClampCount(n, kMaxColumns);
    if (clamped == m_columns)
        return;
    m_columns = clamped;
    // Clamped before Changed(), so that a listener asking for the selection at once gets a cell of
    // the new shape.
    ClampSelectionLocked();
    Changed();
    EvaluateLocked(); // the count the boards get is the new shape's from now on
}

void GridModel::SetRowCount(int32_t n) {
    ScopedLock lock(m_lock);
    const int32_t clamped = ClampCount(n, kMaxRows);
    if (clamped == m_rows)
        return;
    m_rows = clamped;
    ClampSelectionLocked();
    Changed();
    EvaluateLocked();
}

// The owners turn the selection into a page at any time, also before the next hit test.
void GridModel::ClampSelectionLocked() {
    // The inner max matters for an empty grid: with 0 columns the upper bound would be -1, below
    // the lower one, and std::clamp is undefined for that.
    m_selColumn = std::clamp<int32_t>(m_selColumn, 0, std::max<int32_t>(m_columns - 1, 0));
    m_selRow = std::clamp<int32_t>(m_selRow, 0, std::max<int32_t>(m_rows - 1, 0));
}

int32_t GridModel::GetColumnCount() const {
    ScopedLock lock(m_lock);
    return m_columns;
}

int32_t GridModel::GetRowCount() const {
    ScopedLock lock(m_lock);
    return m_rows;
}

// Shared by the setters of 32-bit channel arrays; field picks the array. Equal data is dropped
// without a notice, so feeding the same values repeatedly causes no repaints. Nothing is judged
// here: a value above its limit that is overwritten before the next evaluation leaves no mark.
void GridModel::CopyChannels(int column, int row, std::array<int32_t, kGridChannels> GridCell::*field,
                             const int32_t values[kGridChannels]) {
    ScopedLock lock(m_lock);
    GridCell* cell = CellAt(column, row);
    if (cell == nullptr || values == nullptr) return;
    auto& target = cell->*field;
    if (std::memcmp(target.data(), values, sizeof(int32_t) * kGridChannels) != 0) {
        std::memcpy(target.data(), values, sizeof(int32_t) * kGridChannels);
        Changed();
    }
}

void GridModel::SetCellLiveValues(int column, int row, const int32_t values[kGridChannels]) {
    // Held across both steps, so no other thread sees the cell marked as sampled while it still
    // has its former values.
    ScopedLock lock(m_lock);
    GridCell* cell = CellAt(column, row);
    if (cell == nullptr || values == nullptr) return;
    // Reported separately from the values: a first sample that equals the stored numbers changes
    // no value, yet it turns the cell from LOAD into a judged one.
    if (!cell->sampled) {
        cell->sampled = true;
        Changed();
    }
    CopyChannels(column, row, &GridCell::liveValue, values);
}

// Only the flag goes; live values and pass marks stay in the cell. Until the next sample it counts
// as awaiting, which also holds back the automatic clearing of marks.
void GridModel::SetCellWithoutSample(int column, int row) {
    ScopedLock lock(m_lock);
    GridCell* cell = CellAt(column, row);
    if (cell == nullptr || !cell->sampled) return;
    cell->sampled = false;
    Changed();
}

void GridModel::SetCellRefData(int column, int row, const int32_t values[kGridChannels]) {
    CopyChannels(column, row, &GridCell::refData, values);
}

void GridModel::SetCellThresholdHigh(int column, int row, const int32_t values[kGridChannels]) {
    CopyChannels(column, row, &GridCell::thresholdHigh, values);
}

void GridModel::SetCellThresholdLow(int column, int row, const int32_t values[kGridChannels]) {
    CopyChannels(column, row, &GridCell::thresholdLow, values);
}

void GridModel::SetCellMask(int column, int row, const uint8_t mask[kGridChannels]) {
    ScopedLock lock(m_lock);
    GridCell* cell = CellAt(column, row);
    if (cell == nullptr || mask == nullptr) return;
    if (std::memcmp(cell->mask.data(), mask, kGridChannels) != 0) {
        std::memcpy(cell->mask.data(), mask, kGridChannels);
        Changed();
    }
}

void GridModel::GetCellMask(int column, int row, uint8_t out[kGridChannels]) const {
    ScopedLock lock(m_lock);
    if (!IsValidCell(column, row) || out == nullptr) return;
    std::memcpy(out, m_cells[static_cast<size_t>(column)][static_cast<size_t>(row)].mask.data(), kGridChannels);
}

// An invalid cell or channel gives 0, the same answer as a judged channel, so callers can't use
// the result to detect a bad index.
uint8_t GridModel::GetChannelMask(int column, int row, int channel) const {
    ScopedLock lock(m_lock);
    if (!IsValidCell(column, row) || !IsValidChannel(channel)) return 0;
    return m_cells[static_cast<size_t>(column)][static_cast<size_t>(row)].mask[static_cast<size_t>(channel)];
}

// Stores any byte and reports a change even when the value is the same. It doesn't evaluate: the
// caller has to, as CycleSelectedChannelMask() does.
void GridModel::SetChannelMask(int column, int row, int channel, uint8_t value) {
    ScopedLock lock(m_lock);
    GridCell* cell = CellAt(column, row);
    if (cell == nullptr || !IsValidChannel(channel)) return;
    cell->mask[static_cast<size_t>(channel)] = value;
    Changed();
}

void GridModel::SetCellRange(int column, int row, int32_t rangeMax, int32_t rangeMin) {
    ScopedLock lock(m_lock);
    GridCell* cell = CellAt(column, row);
    if (cell == nullptr) return;
    const double newMax = rangeMax;
    const double newMin = rangeMin;
    // Every int32_t is exact as a double, so comparing with != finds precisely the real changes.
    if (cell->rangeMax != newMax || cell->rangeMin != newMin) {
        cell->rangeMax = newMax;
        cell->rangeMin = newMin;
        Changed();
    }
}

void GridModel::SetResultStripShown(bool show) {
    ScopedLock lock(m_lock);
    m_showResult = show;
    Changed();
    // The fail count is frozen while the strip is hidden; evaluating here brings it up to date as
    // soon as the strip is shown again.
    EvaluateLocked();
}

bool GridModel::IsResultStripShown() const {
    ScopedLock lock(m_lock);
    return m_showResult;
}

// Call with m_lock held. The listener runs on the calling thread inside the lock, so it should be
// brief and must not wait for another thread that needs the model.
void GridModel::Changed() {
    ++m_changes;
    if (m_changeListener)
        m_changeListener();
}

void GridModel::SetChangeListener(std::function<void()> listener) {
    ScopedLock lock(m_lock);
    m_changeListener = std::move(listener);
}

bool GridModel::ClearPassMarksLocked() {
    // The automatic clear runs on every evaluation while no channel is judged; only a mark
    // that actually goes away changes the picture.
    bool cleared = false;
    for (int column = 0; column < m_columns; ++column) {
        for (int row = 0; row < m_rows; ++row) {
            for (int32_t& mark : m_cells[static_cast<size_t>(column)][static_cast<size_t>(row)].passMark) {
                cleared = cleared || mark != 0;
                mark = 0;
            }
        }
    }
    if (cleared)
        Changed();
    return cleared;
}

// Returns true only if a mark is really gone afterwards, which is why the marks are recorded first
// and compared after the new evaluation.
bool GridModel::ClearPassMarks() {
    ScopedLock lock(m_lock);
    std::array<uint32_t, GridEvaluation::kMaxCells> before{};
    for (int column = 0; column < m_columns; ++column)
        for (int row = 0; row < m_rows; ++row) {
            const GridCell& cell = m_cells[static_cast<size_t>(column)][static_cast<size_t>(row)];
            uint32_t marks = 0;
            for (int k = 0; k < kGridChannels; ++k)
                if (cell.passMark[static_cast<size_t>(k)] != 0)
                    marks |= 1u << k;
            // Same layout as GridEvaluation, row by row, while m_cells is indexed by column first.
            // With 3 columns, row 1, column 2 is entry 1 * 3 + 2 = 5.
            before[static_cast<size_t>(row * m_columns + column)] = marks;
        }
    ClearPassMarksLocked();
    // A channel still above its limit is marked again at once, as the operator sees it.
    const GridEvaluation after = EvaluateLocked();
    const int cells = std::min(m_columns * m_rows, GridEvaluation::kMaxCells);
    for (int i = 0; i < cells; ++i) {
        const auto index = static_cast<size_t>(i);
        // Bits set before and missing now: 0110 before and 0100 after leave 0010, so true. If both
        // are 0100 the channel was marked again at once and nothing was cleared for the operator.
        if ((before[index] & ~after.passMarks[index]) != 0)
            return true;
    }
    return false;
}

void GridModel::SetFpcTest(int32_t on) {
    ScopedLock lock(m_lock);
    if (on != m_fpcTest)
        Changed();
    m_fpcTest = on;
}

int32_t GridModel::GetFpcTest() const {
    ScopedLock lock(m_lock);
    return m_fpcTest;
}

int32_t GridModel::GetOverallResult() const {
    ScopedLock lock(m_lock);
    return m_failCount;
}

GridEvaluation GridModel::Evaluate() {
    ScopedLock lock(m_lock);
    return EvaluateLocked();
}

// Call with m_lock held. Despite returning a report it changes the model: it sets marks, updates
// m_failCount and can clear all the shown marks.
GridEvaluation GridModel::EvaluateLocked() {
    GridEvaluation out;
    out.columns = m_columns;
    out.rows = m_rows;

    // Marks latch every judged channel that has been above its upper limit; the same pass
    // judges the cells and counts what the automatic clear needs.
    bool marksChanged = false;
    int32_t fails = 0;
    int onCount = 0;
    int markCount = 0;
    bool awaiting = false;
    for (int row = 0; row < m_rows; ++row) {
        for (int column = 0; column < m_columns; ++column) {
            GridCell& cell = m_cells[static_cast<size_t>(column)][static_cast<size_t>(row)];
            uint32_t failing = 0;
            uint32_t marks = 0;
            bool anyJudged = false;
            const auto index = static_cast<size_t>(row * m_columns + column);
            out.awaitingSample[index] = !cell.sampled;
            awaiting = awaiting || !cell.sampled;
            for (int k = 0; k < kGridChannels; ++k) {
                const auto i = static_cast<size_t>(k);
                // A cell without a sample never sets anyJudged, so it ends up as CellLoad below
                // even if its channels are switched on.
                if (cell.mask[i] == 0 && cell.sampled) {
                    anyJudged = true;
                    ++onCount;
                    const bool above = cell.liveValue[i] > cell.thresholdHigh[i];
                    if (above || cell.liveValue[i] < cell.thresholdLow[i])
                        failing |= 1u << k;
                    // Only the upper limit latches a mark; a value that is too low fails the cell
                    // but leaves no mark. The mark outlives the excursion, and testing for 0 first
                    // keeps a lasting one from reporting a change on each pass.
                    if (above && cell.passMark[i] == 0) {
                        cell.passMark[i] = 1;
                        marksChanged = true;
                    }
                }
                if (cell.passMark[i] != 0) {
                    ++markCount;
                    marks |= 1u << k;
                }
            }
            out.failingChannels[index] = failing;
            out.passMarks[index] = marks;
            out.results[index] = !anyJudged ? CellLoad : failing != 0 ? CellFail : CellPass;
            if (out.results[index] == CellFail)
                ++fails;
        }
    }
    if (marksChanged)
        Changed();
    // While the strip is hidden the former count stays in place, and out.failCount then carries
    // that older number; out.judged tells the two cases apart.
    if (m_showResult)
        m_failCount = fails;
    out.judged = m_showResult;
    out.failCount = m_failCount;
    out.fpcTest = m_fpcTest;

    // Once every judged channel of every shown cell has been marked and nothing fails,
    // the marks start over together; a cell not yet read might fail, so it holds them.
    if (onCount - markCount == 0 && m_failCount == 0 && m_columns * m_rows != 0 && !awaiting) {
        out.marksCleared = ClearPassMarksLocked();
        // The report was filled before the clear; emptying it keeps it in step with the cells, and
        // ClearPassMarks() relies on that for its comparison.
        out.passMarks.fill(0);
    }
    return out;
}

// Fills only the entries of the current shape; with a reused out, those beyond columns * rows keep
// old contents. Results are judged afresh from the copied data, whereas failCount is that of the
// last evaluation, so evaluate first if the two must agree.
void GridModel::Snapshot(GridSnapshot& out) const {
    ScopedLock lock(m_lock);
    out.columns = m_columns;
    out.rows = m_rows;
    out.showResult = m_showResult;
    out.fpcTest = m_fpcTest;
    out.failCount = m_failCount;
    for (int row = 0; row < m_rows; ++row) {
        for (int column = 0; column < m_columns; ++column) {
            const GridCell& cell = m_cells[static_cast<size_t>(column)][static_cast<size_t>(row)];
            const auto index = static_cast<size_t>(row * m_columns + column);
            out.cells[index] = cell;
            out.results[index] = JudgeCell(cell);
        }
    }
}

void GridModel::SetMousePosition(int x, int y) {
    ScopedLock lock(m_lock);
    m_mouseX = x;
    m_mouseY = y;
}

// Works on the position last given to SetMousePosition(), so set that first. The selection changes
// without a notice to the listener.
void GridModel::HitTest(int clientWidth, int clientHeight) {
    ScopedLock lock(m_lock);
    if (m_columns == 0 || m_rows == 0) return;
    const double w = std::abs(1.0 - clientWidth);
    const double h = std::abs(1.0 - clientHeight);
    const double cellW = w / m_columns;
    const double cellH = h / m_rows;
    // A client size of 1 gives a width or height of 0, which would otherwise be a division by zero
    // below.
    if (cellW <= 0.0 || cellH <= 0.0) return;
    const double chanW = cellW / kGridChannels;

    // At the last pixel column or row the division gives the count itself, and a stale
    // position may lie anywhere: the selection stays a cell of the shape.
    const auto column = static_cast<int32_t>(std::trunc(m_mouseX / cellW));
    // For a client 801 wide with 2 columns, cellW is 400: x = 799 gives column 1, x = 800 gives 2
    // and is clamped back to 1.
    const auto row = static_cast<int32_t>(std::trunc(m_mouseY / cellH));
    m_selColumn = std::clamp<int32_t>(column, 0, m_columns - 1);
    m_selRow = std::clamp<int32_t>(row, 0, m_rows - 1);

    // Between two channel boxes (edges included) the channel chosen before stays.
    for (int k = 0; k < kGridChannels; ++k) {
        // Uses the column before clamping. With cellW = 400, the first box of column 0 runs from 2
        // to trunc(12.5 - 1) = 11, so x from 3 to 10 selects it. At x = 800 the boxes would start
        // at 802, so the channel stays as it was.
        const auto left = static_cast<int32_t>(std::trunc(k * chanW + column * cellW + 2));
        const auto right = static_cast<int32_t>(std::trunc((k + 1) * chanW + column * cellW - 1));
        if (left < m_mouseX && m_mouseX < right) m_selChannel = k;
    }
}

int32_t GridModel::GetSelectedColumn() const {
    ScopedLock lock(m_lock);
    return m_selColumn;
}

int32_t GridModel::GetSelectedRow() const {
    ScopedLock lock(m_lock);
    return m_selRow;
}

int32_t GridModel::GetSelectedChannel() const {
    ScopedLock lock(m_lock);
    return m_selChannel;
}

// Steps the mask 0, 1, 2 and back to 0; any other value is left alone. The lock is held from
// reading to writing, so a mask set by another thread can't slip in between.
void GridModel::CycleSelectedChannelMask() {
    ScopedLock lock(m_lock);
    if (m_columns == 0 || m_rows == 0) return;
    const uint8_t v = GetChannelMask(m_selColumn, m_selRow, m_selChannel);
    if (v == 0) SetChannelMask(m_selColumn, m_selRow, m_selChannel, 1);
    else if (v == 1) SetChannelMask(m_selColumn, m_selRow, m_selChannel, 2);
    else if (v == 2) SetChannelMask(m_selColumn, m_selRow, m_selChannel, 0);
    Changed(); // repainted even when the value stays
    EvaluateLocked();
}

uint64_t GridModel::ChangeCount() const {
    ScopedLock lock(m_lock);
    return m_changes;
}

GridCell GridModel::GetCell(int column, int row) const {
    ScopedLock lock(m_lock);
    if (!IsValidCell(column, row)) return GridCell{};
    return m_cells[static_cast<size_t>(column)][static_cast<size_t>(row)];
}

} // namespace kp
