#include "station/Station.h"

#include "history/BoardFlapTracker.h"
#include "history/HistoryEvent.h"
#include "history/MarksClearTracker.h"
#include "history/TrendTracker.h"
#include "history/VerdictTracker.h"
#include "station/BoardHistory.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace kp {

namespace {

// A value outside the three known results becomes Unknown, so it is never recorded as a pass or a
// fail.
PageVerdict ToPageVerdict(CellResult result) {
    switch (result) {
    case CellPass:
        return PageVerdict::Pass;
    case CellFail:
        return PageVerdict::Fail;
    case CellLoad:
        return PageVerdict::Load;
    }
    return PageVerdict::Unknown;
}

template <typename T>
void CopyZeroExtended(const std::array<uint16_t, kChannels>& from, std::array<T, kChannels>& to) {
    for (int i = 0; i < kChannels; ++i)
        to[static_cast<size_t>(i)] = ZeroExtend16(from[static_cast<size_t>(i)]);
}

// The settings a board hands over on connection, read before any page is touched.
struct SettingsRead : BoardPageSettings {
    // Which reads got an answer. Without one the receive buffer still holds an earlier
    // command's answer (live values, another field, another page): that must never become
    // a limit the operator could later write back to the board.
    bool refFresh = false;
    bool highFresh = false;
    bool lowFresh = false;
    bool maskFresh = false;
    bool maxFresh = false;
    bool minFresh = false;

    // False as soon as one of the six reads had no answer. StoreInto may still have updated the
    // answered fields, so an incomplete read does not mean an unchanged page.
    bool Complete() const {
        return refFresh && highFresh && lowFresh && maskFresh && maxFresh && minFresh;
    }

    // Only answered fields reach the page; the others keep the page's values.
    void StoreInto(TestPage& page) const {
        if (refFresh)
            CopyZeroExtended(refData, page.refData);
        if (highFresh)
            CopyZeroExtended(thresholdHigh, page.thresholdHigh);
        if (lowFresh)
            CopyZeroExtended(thresholdLow, page.thresholdLow);
        if (maskFresh)
            page.mask = mask;
        if (maxFresh)
            page.rangeMax = ZeroExtend16(rangeMax);
        if (minFresh)
            page.rangeMin = ZeroExtend16(rangeMin);
    }
};

// The six settings reads in their order; page is the board page on the four-station board
// and absent on the single-station one.
template <class Board, class... Page> SettingsRead ReadSettings(Board& board, Page... page) {
    // An empty pack leaves no page argument: the single-station board gets
    // ReadRefData(&s.refFresh), the four-station one ReadRefData(3, &s.refFresh) for its page 3.
    SettingsRead s;
    s.refData = board.ReadRefData(page..., &s.refFresh);
    s.thresholdHigh = board.ReadThresholdHigh(page..., &s.highFresh);
    s.thresholdLow = board.ReadThresholdLow(page..., &s.lowFresh);
    s.mask = board.ReadMask(page..., &s.maskFresh);
    s.rangeMax = board.ReadRangeMax(page..., &s.maxFresh);
    s.rangeMin = board.ReadRangeMin(page..., &s.minFresh);
    return s;
}

bool AnyAwaiting(const GridEvaluation& verdict) {
    const int cells = std::min(verdict.columns * verdict.rows, GridEvaluation::kMaxCells);
    return std::any_of(verdict.awaitingSample.begin(), verdict.awaitingSample.begin() + cells,
                       [](bool awaiting) { return awaiting; });
}

// A failed read or write drops the board's handle; the handle is only stable under the
// board's own lock.
bool IsOpenNow(hiddata& board) {
    ScopedLock lock(board.BoardLock());
    return board.IsOpen();
}

} // namespace

// The flag stays set until a Wait takes it, so a signal sent while nobody waits is not lost: the
// next Wait returns at once. Several signals before that count as one.
void PauseEvent::Signal() {
    {
        std::lock_guard lock(m_mutex);
        m_signalled = true;
    }
    m_cv.notify_all();
}

// True when signalled, false when the time ran out. The predicate makes spurious wake-ups go back
// to waiting for the time that is left.
bool PauseEvent::Wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    const bool signalled = m_cv.wait_for(lock, timeout, [this] { return m_signalled; });
    // Cleared on both outcomes, so each signal ends one pause at most.
    m_signalled = false;
    return signalled;
}

Station::Station(HidBus& bus, SupervisionTiming timing)
    : m_timing(timing), m_quadBoard(bus), m_singleBoard(bus) {}

// The threads use this object through their captured this, so they must be joined before any
// member goes away; destroying a joinable std::thread would also end the program.
Station::~Station() {
    Stop();
}

void Station::Initialise() {
    m_acquireRun = 0;
    m_superviseRun = 0;
    m_rateFps = 0;
    m_singleStatus = 1;
    m_quadStatus = 1;
    for (int t = 0; t < kDeviceTypeCount; ++t) {
        m_selected[static_cast<size_t>(t)] = t == kNormalVersion ? 1 : 0;
        m_enabled[static_cast<size_t>(t)] = 0;
    }
    {
        std::lock_guard lock(m_textMutex);
        m_logoKey.clear();
    }
    {
        ScopedLock lock(m_acquireLock);
        m_pages.SetDefaults();
        m_shown = ShownBoard::None;
        m_answered.fill(false);
    }
    FeedCells(false);
    m_singleActive = 0;
    m_quadActive = 0;
}

void Station::SetTitle(StationTitle title) {
    std::lock_guard lock(m_textMutex);
    // Every step writes the title; the window hears of it only when it tells something else.
    if (title == m_title)
        return;
    m_title = title;
    if (m_titleListener)
        m_titleListener();
}

// Calls to the listener happen under the same mutex, so once this returns the old one is no longer
// running. An empty function switches the notices off.
void Station::SetTitleListener(std::function<void()> listener) {
    std::lock_guard lock(m_textMutex);
    m_titleListener = std::move(listener);
}

StationTitle Station::TitleState() const {
    std::lock_guard lock(m_textMutex);
    return m_title;
}

std::string Station::LogoKey() const {
    std::lock_guard lock(m_textMutex);
    return m_logoKey;
}

// An unknown type changes nothing. Otherwise just one entry ends up as 1, and the supervision is
// woken so that the new type's checks need not wait for the end of a pause.
void Station::SelectDeviceType(int type) {
    if (type < 0 || type >= kDeviceTypeCount)
        return;
    for (int t = 0; t < kDeviceTypeCount; ++t)
        m_selected[static_cast<size_t>(t)] = t == type ? 1 : 0;
    if (m_history != nullptr)
        RecordDeviceTypeChosen(*m_history, type);
    WakeSupervision();
}

void Station::StartWithDeviceType(int type) {
    if (type < 0 || type >= kDeviceTypeCount)
        return;
    SelectDeviceType(type);
    m_enabled[static_cast<size_t>(type)] = 1;
}

DeviceTypeEntry Station::GetDeviceType(int type) const {
    if (type < 0 || type >= kDeviceTypeCount)
        return {};
    return {m_selected[static_cast<size_t>(type)].load(),
            m_enabled[static_cast<size_t>(type)].load()};
}

// Finished threads are joined and dropped first, so repeated reconnections do not make the list
// grow. If the system refuses a thread, a message goes to stderr and the caller is not told.
void Station::StartWorker(std::list<Worker>& list, std::function<void()> body) {
    std::lock_guard lock(m_workersMutex);
    ReapFinished(list);
    // Shared by the thread and its list entry, so the flag lives as long as either of them needs
    // it.
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
        std::thread thread([body = std::move(body), done] {
            body();
            *done = true;
        });
        list.push_back({std::move(thread), done});
    } catch (const std::system_error&) {
        std::fputs("Draw: Couldn't start thread\n", stderr);
    }
}

// The caller holds m_workersMutex. A set flag means that the body has returned, so join has next
// to nothing to wait for.
void Station::ReapFinished(std::list<Worker>& list) {
    for (auto it = list.begin(); it != list.end();) {
        if (*it->done) {
            it->thread.join();
            it = list.erase(it);
        } else {
            ++it;
        }
    }
}

void Station::JoinAll(std::list<Worker>& list) {
    for (Worker& worker : list)
        if (worker.thread.joinable())
            worker.thread.join();
    list.clear();
}

// Counts bodies still at work; a thread that has finished but is not yet joined is left out.
int Station::RunningThreads() const {
    std::lock_guard lock(m_workersMutex);
    int running = 0;
    for (const Worker& w : m_supervisors)
        running += *w.done ? 0 : 1;
    for (const Worker& w : m_acquirers)
        running += *w.done ? 0 : 1;
    return running;
}

// Does nothing once Stop has set m_stopping.
void Station::StartSupervision() {
    if (m_stopping)
        return;
    m_superviseRun = 1;
    StartWorker(m_supervisors, [this] {
        while (m_superviseRun != 0) {
            SuperviseStep();
            // Without a board the step itself has paused; with one, space the searches.
            if (m_superviseRun != 0 && (m_singleStatus == 0 || m_quadStatus == 0))
                m_pauseEvent.Wait(m_timing.attachedInterval);
        }
    });
}

void Station::StartAcquisition() {
    if (m_stopping)
        return;
    m_acquireRun = 1;
    // A thread told to stop must stop, even if a later connection sets the flag again before
    // it looks: it runs only within the stop generation it was started in.
    const uint64_t generation = m_acquireGeneration.load();
    StartWorker(m_acquirers, [this, generation] {
        // Example: a thread starts in generation 4, StopAcquisition raises it to 5, and a new
        // connection sets m_acquireRun again. The old thread sees the flag at 1, but 5 is not 4,
        // so it ends and the new one runs alone.
        while (m_acquireRun != 0 && m_acquireGeneration.load() == generation)
            AcquireStep();
    });
}

void Station::Stop() {
    m_stopping = true;
    m_superviseRun = 0;
    m_acquireRun = 0;
    WakeSupervision();
    std::list<Worker> supervisors;
    {
        std::lock_guard lock(m_workersMutex);
        supervisors.swap(m_supervisors);
    }
    JoinAll(supervisors);
    // A step that was under way may have started an acquisition after the flag was cleared.
    StopAcquisition();
    if (m_units) {
        ScopedLock lock(m_acquireLock);
        m_units->Complete(UnitEnd::Stopped, UnitContextNow(), m_pages, UtcNowMs());
    }
    if (m_verdicts) {
        ScopedLock lock(m_acquireLock);
        m_verdicts->Flush(UtcNowMs());
        if (m_trend)
            m_trend->Flush();
    }
    if (m_clears)
        m_clears->Flush();
    if (m_boardFlaps) {
        ScopedLock lock(m_superviseLock);
        m_boardFlaps->Flush(UtcNowMs());
    }
}

// Waits for the step under way to end. The caller must not hold m_acquireLock, which that step
// needs, and must not be an acquisition thread.
void Station::StopAcquisition() {
    m_acquireRun = 0;
    ++m_acquireGeneration;
    std::list<Worker> acquirers;
    {
        std::lock_guard lock(m_workersMutex);
        acquirers.swap(m_acquirers);
    }
    JoinAll(acquirers);
}

void Station::SuperviseStep() {
    ScopedLock lock(m_superviseLock);

    const bool singleWas = m_singleStatus == 0;
    const bool quadWas = m_quadStatus == 0;
    std::string singleCheck;
    bool singleFound = false;
    bool chainRan = false;
    for (int t = 0; t < kDeviceTypeCount && !chainRan; ++t) {
        if (m_selected[static_cast<size_t>(t)] != 1)
            continue;
        chainRan = true;
        if (const auto match = kp::IdentifySingleBoard(m_singleBoard, t)) {
            singleFound = true;
            singleCheck = match->check;
            if (match->logoKey) {
                std::lock_guard textLock(m_textMutex);
                m_logoKey = *match->logoKey;
            }
        }
    }
    m_singleStatus = singleFound ? 0 : 1;
    if (!singleFound) {
        std::lock_guard textLock(m_textMutex);
        m_logoKey.clear();
    }

    const std::optional<std::string> quadCheck = kp::IdentifyQuadBoard(m_quadBoard);
    m_quadStatus = quadCheck ? 0 : 1;
    // Without a board no step runs: the line learns of a board gone (or come) from here.
    if (m_line != nullptr && (singleFound != singleWas || quadCheck.has_value() != quadWas))
        m_line->PublishBoards(AttachedBoards());
    // A new board's identity is taken now, on the thread that opened it; its event waits for
    // the information read at the end of the step.
    std::optional<BoardAttachment> singleAttached;
    std::optional<BoardAttachment> quadAttached;
    // A board that comes and goes many times a second is summarised (and its information
    // block not read for an event that would not be recorded).
    if (m_history != nullptr) {
        const int64_t now = UtcNowMs();
        m_boardFlaps->Tick(now);
        if (singleFound && !singleWas) {
            BoardAttachment attached = IdentifyAttachment(m_singleBoard, "single", singleCheck);
            if (m_boardFlaps->Change("single", true, attached.timeMs, attached.data.Str()))
                singleAttached = std::move(attached);
        } else if (!singleFound && singleWas && m_boardFlaps->Change("single", false, now)) {
            RecordBoardDetached(*m_history, "single");
        }
        if (quadCheck && !quadWas) {
            BoardAttachment attached = IdentifyAttachment(m_quadBoard, "quad", *quadCheck);
            if (m_boardFlaps->Change("quad", true, attached.timeMs, attached.data.Str()))
                quadAttached = std::move(attached);
        } else if (!quadCheck && quadWas && m_boardFlaps->Change("quad", false, now)) {
            RecordBoardDetached(*m_history, "quad");
        }
    }

    if (m_singleStatus == 0) {
        for (auto& e : m_enabled)
            e = 1;
        SetTitle({m_quadStatus == 0 ? TitleKind::SingleWithQuad : TitleKind::Single});
        if (m_singleActive == 0) {
            // Nothing is judged until the pages hold this board's settings and answers.
            ShowBoard(ShownBoard::None);
            m_grid.SetColumnCount(1);
            m_grid.SetRowCount(1);
            ReadSingleBoardSettings();
            ShowBoard(ShownBoard::Single);
            m_singleActive = 1;
            // The four-station board's units are not shown now: when it is shown again, its
            // shape and settings are taken again.
            m_quadActive = 0;
            StartAcquisition();
        }
    } else if (m_quadStatus == 0) {
        for (auto& e : m_enabled)
            e = 0;
        SetTitle({TitleKind::Quad, m_rateFps.load()});
        if (m_quadActive == 0) {
            ShowBoard(ShownBoard::None);
            m_grid.SetColumnCount(2);
            m_grid.SetRowCount(2);
            ReadQuadBoardSettings();
            ShowBoard(ShownBoard::Quad);
            m_quadActive = 1;
            m_singleActive = 0;
            if (m_acquireRun == 0)
                StartAcquisition();
        }
    } else {
        m_acquireRun = 0;
        ++m_acquireGeneration;
        ResetRate(); // the next connection's title never shows this one's figure
        SetTitle({TitleKind::Disconnected});
        m_singleActive = 0;
        m_quadActive = 0;
        ShowBoard(ShownBoard::None);
        m_grid.SetColumnCount(0);
        m_grid.SetRowCount(0);
        m_pauseEvent.Wait(m_timing.noBoardPause);
    }

    // After the title, the grid's shape and the acquisition: a silent board's information
    // read costs its time-outs here, not before the first frame. The acquisition thread is at
    // the same board by now; the board's lock keeps each exchange whole.
    if (singleAttached) {
        const BoardInformation info =
            RecordBoardAttached(*m_history, m_singleBoard, std::move(*singleAttached));
        KeepBoardInformation("single", info.deviceId, info.firmware);
    }
    if (quadAttached) {
        const BoardInformation info =
            RecordBoardAttached(*m_history, m_quadBoard, std::move(*quadAttached));
        KeepBoardInformation("quad", info.deviceId, info.firmware);
    }
}

// The board is read before the lock is taken, so the acquisition waits only for the copy. False
// means that at least one field kept its former value.
bool Station::ReadSingleBoardSettings() {
    const SettingsRead s = ReadSettings(m_singleBoard);
    ScopedLock lock(m_acquireLock); // the acquisition reads these fields
    s.StoreInto(m_pages[0]);
    return s.Complete();
}

bool Station::ReadQuadBoardSettings() {
    bool complete = true;
    // The table index is the board's page less kFirstQuadBoardPage, the reverse of the sum that
    // AcquireStep makes when it reads.
    for (uint8_t boardPage = 2; boardPage <= 5; ++boardPage) {
        const SettingsRead s = ReadSettings(m_quadBoard, boardPage);
        // Locked anew for each page, so acquisition steps can run between the pages' USB reads.
        ScopedLock lock(m_acquireLock);
        s.StoreInto(m_pages[boardPage - TestPageTable::kFirstQuadBoardPage]);
        // s.Complete() only affects the result; a page without answers does not stop the following
        // ones from being read.
        complete = complete && s.Complete();
    }
    return complete;
}

void Station::FeedGrid() {
    FeedCells(true);
}

void Station::FeedCells(bool liveValues) {
    const int32_t columns = m_grid.GetColumnCount();
    const int32_t rows = m_grid.GetRowCount();
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const int p = PageIndex(r, c, columns);
            if (!TestPageTable::IsValidPage(p))
                continue;
            const TestPage& page = m_pages[p];
            if (liveValues && m_answered[static_cast<size_t>(p)])
                m_grid.SetCellLiveValues(c, r, page.liveValue.data());
            else
                m_grid.SetCellWithoutSample(c, r);
            m_grid.SetCellRefData(c, r, page.refData.data());
            m_grid.SetCellThresholdHigh(c, r, page.thresholdHigh.data());
            m_grid.SetCellThresholdLow(c, r, page.thresholdLow.data());
            m_grid.SetCellMask(c, r, page.mask.data());
            m_grid.SetCellRange(c, r, page.rangeMax, page.rangeMin);
        }
    }
}

void Station::ResetRate() {
    ScopedLock lock(m_acquireLock);
    m_rateFps = 0;
    m_rateSteps = 0;
    // The empty start time lies so far back that CountRate opens a new window at the next step
    // instead of averaging over the time without a board.
    m_rateWindowStart = {};
}

GridEvaluation Station::FeedAndJudgeGrid() {
    GridEvaluation verdict;
    {
        ScopedLock gridLock(m_grid.BatchLock());
        FeedGrid();
        verdict = m_grid.Evaluate();
    }
    if (verdict.marksCleared)
        ++m_fpcCyclesSinceStart;
    if (m_units)
        m_units->Step(verdict, UnitContextOf(verdict), m_pages, UtcNowMs());
    // Outside the grid's lock: the paint's snapshot never waits for the history's work.
    if (m_verdicts)
        RecordJudgement(verdict);
    return verdict;
}

uint16_t Station::AttachedBoards() const {
    return LineBoards(m_singleStatus == 0, m_quadStatus == 0);
}

void Station::PublishLine(const GridEvaluation& verdict, uint16_t boards) {
    ++m_steps;
    if (m_line == nullptr)
        return;
    LineFigures figures;
    figures.steps = m_steps;
    figures.boards = boards;
    figures.fpcCycles = m_fpcCyclesSinceStart;
    figures.stepsPerSecond = m_rateFps.load();
    figures.units = m_units ? &m_units->Line() : nullptr;
    m_line->Publish(verdict, m_pages, figures);
}

void Station::SetLine(LineRegisters* line) {
    ScopedLock lock(m_acquireLock);
    m_line = line;
    if (m_line == nullptr)
        return;
    // The shape and the boards before the first step; no page is judged yet.
    GridEvaluation start;
    start.columns = m_grid.GetColumnCount();
    start.rows = m_grid.GetRowCount();
    start.fpcTest = m_grid.GetFpcTest();
    start.failCount = m_grid.GetOverallResult();
    start.results.fill(CellLoad);
    start.awaitingSample.fill(true);
    LineFigures figures;
    figures.steps = m_steps;
    figures.boards = AttachedBoards();
    figures.fpcCycles = m_fpcCyclesSinceStart;
    figures.units = m_units ? &m_units->Line() : nullptr;
    m_line->Publish(start, m_pages, figures);
}

void Station::ClearMarks(const char* by) {
    // A clear that leaves every mark as it was is no news for the record.
    if (m_grid.ClearPassMarks() && m_clears)
        m_clears->Cleared(by);
}

void Station::SetHistory(EventSink* history, bool trend) {
    m_history = history;
    m_clears = history ? std::make_unique<MarksClearTracker>(*history) : nullptr;
    m_trend = history && trend ? std::make_unique<TrendTracker>(*history) : nullptr;
    m_verdicts = history ? std::make_unique<VerdictTracker>(*history) : nullptr;
    m_fpcCycles = history ? std::make_unique<FpcCycleTracker>(*history) : nullptr;
    m_boardFlaps = history ? std::make_unique<BoardFlapTracker>(*history) : nullptr;
}

void Station::RecordJudgement(const GridEvaluation& verdict) {
    const int64_t now = UtcNowMs();
    // Another shape shows other pages: their first verdicts are news again.
    const int shape = verdict.columns * (GridModel::kMaxRows + 1) + verdict.rows;
    if (shape != m_judgedShape) {
        m_verdicts->Reset();
        if (m_trend)
            m_trend->Flush();
        m_judgedShape = shape;
    }
    const int cells = std::min(verdict.columns * verdict.rows, GridEvaluation::kMaxCells);
    for (int page = 0; page < cells; ++page) {
        const auto index = static_cast<size_t>(page);
        if (verdict.awaitingSample[index])
            continue; // not judged: there is nothing to record
        const PageVerdict v = ToPageVerdict(verdict.results[index]);
        if (!m_verdicts->Changed(page, v))
            continue;
        std::vector<FailingChannel> failing;
        const uint32_t bits = verdict.failingChannels[index];
        if (v == PageVerdict::Fail && TestPageTable::IsValidPage(page)) {
            // The grid was fed from the page in this step, under the same lock.
            const TestPage& p = m_pages[page];
            for (int ch = 0; ch < kChannels; ++ch)
                if (bits & (1u << ch)) {
                    const auto c = static_cast<size_t>(ch);
                    failing.push_back({ch, p.liveValue[c], p.thresholdLow[c], p.thresholdHigh[c]});
                }
        }
        m_verdicts->Report(page, v, now, failing);
    }
    m_verdicts->Tick(now);
    if (m_trend)
        for (int page = 0; page < cells && TestPageTable::IsValidPage(page); ++page)
            if (!verdict.awaitingSample[static_cast<size_t>(page)])
                m_trend->Sample(page, m_pages[page].liveValue, now);
    if (verdict.marksCleared)
        m_fpcCycles->Cleared(now);
}

// Measures steps per second over windows of at least one second. Example: 12 steps in 1.1 s are
// 10.9, plus 0.5 and cut to a whole number 11.
void Station::CountRate() {
    const auto now = std::chrono::steady_clock::now();
    const auto elapsed = now - m_rateWindowStart;
    if (elapsed > std::chrono::seconds(2)) { // first step, or the first after a pause
        // The step that opens a window is not counted, because the rate counts the intervals after
        // it. The last figure stays until the new window is full.
        m_rateWindowStart = now;
        m_rateSteps = 0;
        return;
    }
    ++m_rateSteps;
    if (elapsed >= std::chrono::seconds(1)) {
        const double seconds = std::chrono::duration<double>(elapsed).count();
        m_rateFps = static_cast<int32_t>(m_rateSteps / seconds + 0.5);
        m_rateSteps = 0;
        m_rateWindowStart = now;
    }
}

void Station::AcquireStep() {
    ScopedLock lock(m_acquireLock);
    bool ioError = false;

    // Only the board whose units the pages hold is read: with both attached the
    // single-station board is shown, and a four-station answer would land on its page 0.
    if (m_shown == ShownBoard::Single && m_singleStatus == 0) {
        bool fresh = false;
        const auto values = m_singleBoard.ReadLiveValues(&fresh);
        StoreLiveValues(0, values, fresh);
        ioError = ioError || !IsOpenNow(m_singleBoard);
    }
    const bool quadShown = m_shown == ShownBoard::Quad && m_quadStatus == 0;
    if (quadShown) {
        const int p = m_pages.nextStationPage;
        bool fresh = false;
        const auto values = m_quadBoard.ReadLiveValues(
            static_cast<uint8_t>(p + TestPageTable::kFirstQuadBoardPage), &fresh);
        StoreLiveValues(p, values, fresh);
        m_pages.AdvanceStationPage();
        ioError = ioError || !IsOpenNow(m_quadBoard);
    }

    // Every sample is judged in the step that brought it, and the boards get that verdict.
    const GridEvaluation verdict = FeedAndJudgeGrid();
    // The board hears a count only of its own units, and only once every shown one has been
    // judged: a unit not read yet is no passing one.
    if (quadShown && !AnyAwaiting(verdict)) {
        const int32_t failing = verdict.failCount;
        m_quadBoard.SetResultOutput(failing == 0 ? 1 : 0, failing == 0 ? 0 : 1);
    }

    CountRate();
    PublishLine(verdict, AttachedBoards());
    // A board that vanished mid-step: let the supervision notice now, not a second later.
    if (ioError)
        WakeSupervision();
}

void Station::StoreLiveValues(int page, const std::array<uint16_t, kBoardChannels>& values,
                              bool fresh) {
    // Without an answer the receive buffer still holds the previous one: on the four-station
    // board another unit's values, after a settings read a settings field.
    if (m_units)
        m_units->Read(page, fresh);
    if (!fresh || !TestPageTable::IsValidPage(page))
        return;
    CopyZeroExtended(values, m_pages[page].liveValue);
    m_answered[static_cast<size_t>(page)] = true;
}

void Station::ShowBoard(ShownBoard board) {
    ScopedLock lock(m_acquireLock);
    // The units on the pages shown so far lost their socket's board.
    if (m_units && board != m_shown)
        m_units->Complete(UnitEnd::BoardLost, UnitContextNow(), m_pages, UtcNowMs());
    m_shown = board;
    m_answered.fill(false);
    // The next verdicts are of other units, or of a unit again: news for the history.
    m_judgedShape = -1;
}

SettingsTarget Station::MakeSettingsTarget() {
    return MakeSettingsTarget(m_singleStatus == 0, m_quadStatus == 0);
}

SettingsTarget Station::MakeSettingsTarget(bool singleAttached, bool quadAttached) {
    SettingsTarget target{m_pages,
                          m_grid,
                          m_acquireLock,
                          singleAttached ? &m_singleBoard : nullptr,
                          quadAttached ? &m_quadBoard : nullptr,
                          m_history};
    if (m_units)
        target.setupLoaded = [this](const std::string& path, const std::string& sha256,
                                    const std::string& part) { SetUnitSetup(path, sha256, part); };
    return target;
}

void Station::SetTrace(ReportTrace* trace) {
    m_singleBoard.SetTrace(trace);
    m_quadBoard.SetTrace(trace);
}

// The count is brought into range: -1 gives an empty list, and more than kPageCount gives
// kPageCount pages. One lock for all copies means that they come from between the same two steps.
std::vector<TestPage> Station::CopyPages(int count) {
    ScopedLock lock(m_acquireLock);
    std::vector<TestPage> pages;
    for (int p = 0; p < std::clamp(count, 0, kPageCount); ++p)
        pages.push_back(m_pages[p]);
    return pages;
}

// Only runs the checks: status, logo key and history stay as they are, so the caller acts on the
// result itself.
std::optional<SingleBoardMatch> Station::IdentifySingleBoard(int deviceType) {
    return kp::IdentifySingleBoard(m_singleBoard, deviceType);
}

std::optional<std::string> Station::IdentifyQuadBoard() {
    return kp::IdentifyQuadBoard(m_quadBoard);
}

SingleAboutInfo Station::ReadSingleInformation(const std::string& logoKey) {
    return ReadSingleAboutInfo(m_singleBoard, logoKey);
}

QuadAboutInfo Station::ReadQuadInformation() {
    return ReadQuadAboutInfo(m_quadBoard);
}

void Station::RecordSingleFound(const SingleBoardMatch& match, bool readInformationBlock) {
    if (!m_history)
        return;
    BoardAttachment attached = IdentifyAttachment(m_singleBoard, "single", match.check);
    if (readInformationBlock) {
        const BoardInformation info =
            RecordBoardAttached(*m_history, m_singleBoard, std::move(attached));
        KeepBoardInformation("single", info.deviceId, info.firmware);
    } else
        RecordBoardIdentified(*m_history, std::move(attached));
}

void Station::RecordQuadFound(const std::string& check, bool readInformationBlock) {
    if (!m_history)
        return;
    BoardAttachment attached = IdentifyAttachment(m_quadBoard, "quad", check);
    if (readInformationBlock) {
        const BoardInformation info =
            RecordBoardAttached(*m_history, m_quadBoard, std::move(attached));
        KeepBoardInformation("quad", info.deviceId, info.firmware);
    } else
        RecordBoardIdentified(*m_history, std::move(attached));
}

// Asks for the handle's present state, whereas m_singleStatus holds the result of the last search.
bool Station::SingleBoardOpen() {
    ScopedLock lock(m_singleBoard.BoardLock());
    return m_singleBoard.IsOpen();
}

bool Station::QuadBoardOpen() {
    ScopedLock lock(m_quadBoard.BoardLock());
    return m_quadBoard.IsOpen();
}

void Station::ReadEveryUnit(bool singleBoard) {
    // The acquisition's own rule: a read without an answer leaves the page as it was.
    const auto read = [&](int page, auto&& readValues) {
        bool fresh = false;
        const auto values = readValues(&fresh);
        ScopedLock lock(m_acquireLock);
        StoreLiveValues(page, values, fresh);
    };
    if (singleBoard) {
        read(0, [&](bool* fresh) { return m_singleBoard.ReadLiveValues(fresh); });
        return;
    }
    for (int p = 0; p < 4; ++p)
        read(p, [&](bool* fresh) {
            return m_quadBoard.ReadLiveValues(
                static_cast<uint8_t>(p + TestPageTable::kFirstQuadBoardPage), fresh);
        });
}

// The second half of AcquireStep for samples already in the pages, as ReadEveryUnit leaves them.
// It reads no board and sends no result output; the caller says which boards the line is told of.
GridEvaluation Station::JudgeSample(bool singleAttached, bool quadAttached) {
    ScopedLock lock(m_acquireLock);
    const GridEvaluation verdict = FeedAndJudgeGrid();
    CountRate();
    PublishLine(verdict, LineBoards(singleAttached, quadAttached));
    return verdict;
}

} // namespace kp
