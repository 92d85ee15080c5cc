#pragma once

#include "board/hiddata_quadrel5.h"
#include "board/hiddata_simple_runoff.h"
#include "common/CriticalSection.h"
#include "grid/GridModel.h"
#include "line/LineRegisters.h"
#include "pages/TestPage.h"
#include "settings/SettingsTarget.h"
#include "station/AboutInfo.h"
#include "station/BoardIdentification.h"
#include "station/StationTexts.h"
#include "station/UnitTracker.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kp {

class BoardFlapTracker;
class EventSink;
class FpcCycleTracker;
class MarksClearTracker;
class TrendTracker;
class VerdictTracker;
class HidBus;
class ReportTrace;

// One menu entry of the device-type choice: chosen (its identity chain runs) and available.
struct DeviceTypeEntry {
    uint8_t selected = 0;
    uint8_t enabled = 0;
};

// Pacing of the supervision. Every step is a full device search, so while a board is
// attached the steps are spaced by attachedInterval instead of running back to back.
struct SupervisionTiming {
    std::chrono::milliseconds noBoardPause{1000};
    std::chrono::milliseconds attachedInterval{50};
};

// What the window's title tells, as the last supervision step found the boards; its words
// are TitleText.
enum class TitleKind {
    NotYet,         // no supervision step yet
    Disconnected,   // no board
    Single,         // the single-station board
    SingleWithQuad, // both boards: the single-station one is shown
    Quad,           // the four-station board, with its acquisition rate
};
struct StationTitle {
    TitleKind kind = TitleKind::NotYet;
    int32_t fps = 0; // Quad only
    bool operator==(const StationTitle&) const = default;
};

// An auto-reset event: Wait returns at once when signalled (and resets it), otherwise after
// the time-out or when someone signals it meanwhile.
class PauseEvent {
public:
    explicit PauseEvent(bool signalled) : m_signalled(signalled) {}
    void Signal();
    // true when it was signalled, false on time-out.
    bool Wait(std::chrono::milliseconds timeout);

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_signalled;
};

// The test station without a window: the two boards, the test pages, the supervision thread
// that finds boards and the acquisition thread(s) that poll them and feed the grid.
class Station {
public:
    explicit Station(HidBus& bus, SupervisionTiming timing = {});
    ~Station();
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // Start-up state of the window's initialisation: flags, device types, page defaults, and
    // the grid fed from the pages of its current shape.
    void Initialise();

    void StartSupervision();
    void SuperviseStep();
    void StartAcquisition();
    void AcquireStep();
    // true when every read got an answer; a field whose read got none keeps the page's value.
    bool ReadSingleBoardSettings();
    bool ReadQuadBoardSettings();
    // Clears both run flags, wakes the supervision and joins every worker thread.
    void Stop();
    // Ends the acquisition thread(s) after their current step and waits for them.
    void StopAcquisition();
    // Makes the next supervision step come at once (device-type change, I/O error).
    void WakeSupervision() { m_pauseEvent.Signal(); }

    // Device types: exactly one selected.
    void SelectDeviceType(int type);
    // The type chosen at start (after Initialise): selected and available, so a station whose
    // only board is a machine board finds it; the supervision changes availability from then on.
    void StartWithDeviceType(int type);
    DeviceTypeEntry GetDeviceType(int type) const;

    int32_t SingleStatus() const { return m_singleStatus.load(); }
    int32_t QuadStatus() const { return m_quadStatus.load(); }
    bool SingleActive() const { return m_singleActive.load() != 0; }
    bool QuadActive() const { return m_quadActive.load() != 0; }
    int32_t RateFps() const { return m_rateFps.load(); }
    bool AcquireRunning() const { return m_acquireRun.load() != 0; }
    std::string LogoKey() const;
    // The state of the title the last supervision step left.
    StationTitle TitleState() const;
    // Its words in the operator's language; the window shows them on its own thread (empty
    // before the first step).
    std::string Title() const { return TitleText(TitleState()); }
    // Called on the supervision thread, under the title's lock, whenever the title changes: it
    // must only pass the news on (post it to the window's thread), never read the title there.
    // An empty function stops the calls; once it returns no call is in progress.
    void SetTitleListener(std::function<void()> listener);
    // Worker threads alive right now (tests check that they all end).
    int RunningThreads() const;

    TestPageTable& Pages() { return m_pages; }
    GridModel& Grid() { return m_grid; }
    // Every report of both boards goes to trace too (nullptr: none). trace must outlive the
    // station or be taken back first.
    void SetTrace(ReportTrace* trace);
    // Where board, device-type, settings, verdict and FPC-cycle events go (nullptr: nowhere).
    // Set before the threads start; it must outlive the station's threads. trend: also the
    // per-second minimum, mean and maximum of every shown page's channels.
    void SetHistory(EventSink* history, bool trend = false);
    EventSink* History() const { return m_history; }
    // What the settings commands work on, with the boards attached right now.
    SettingsTarget MakeSettingsTarget();
    // The same for the boards a caller found itself (the cli identifies without supervising).
    SettingsTarget MakeSettingsTarget(bool singleAttached, bool quadAttached);
    // Copies of the first count pages, taken under the acquisition lock.
    std::vector<TestPage> CopyPages(int count);

    // For a caller without a supervision thread (the cli): the identity checks of a device
    // type, each board's information block as the About boxes show it, the board events of the
    // history, whether a board's handle is still open, and one sample of every unit.
    std::optional<SingleBoardMatch> IdentifySingleBoard(int deviceType);
    std::optional<std::string> IdentifyQuadBoard();
    SingleAboutInfo ReadSingleInformation(const std::string& logoKey);
    QuadAboutInfo ReadQuadInformation();
    // readInformationBlock: with serial number, device id and firmware, read from the board now
    // (each only when its read got an answer).
    void RecordSingleFound(const SingleBoardMatch& match, bool readInformationBlock);
    void RecordQuadFound(const std::string& check, bool readInformationBlock);
    bool SingleBoardOpen();
    bool QuadBoardOpen();
    // Live values of every unit of one board into its pages: page 0 from the single-station
    // board, or all four stations of the four-station board into pages 0 to 3.
    void ReadEveryUnit(bool singleBoard);
    // FeedAndJudgeGrid under the acquisition lock, counted as a step; the line registers get
    // it with the boards the caller found.
    GridEvaluation JudgeSample(bool singleAttached, bool quadAttached);
    // Where each judged step's registers go for the line server (nullptr: nowhere). Set
    // before the threads start; it must outlive them. Publishes the state at once.
    void SetLine(LineRegisters* line);
    // The operator's clear of the pass marks, from whoever asks (by: "operator", "modbus"),
    // with its history event when it cleared a mark (at most one a second for each source,
    // with the count of clears it stands for).
    void ClearMarks(const char* by);
    // Every cell of the grid's shape from its page: live values and settings. The caller
    // holds the acquisition lock, as a step does.
    void FeedGrid();
    // FeedGrid and the judgement of what it fed, in one hold of the grid's lock so that no
    // paint shows a sample before it is judged; then the history of that judgement. The caller
    // holds the acquisition lock.
    GridEvaluation FeedAndJudgeGrid();

    // Unit mode: every shown page a socket that a serial opens a record on (UnitTracker). Set
    // before the threads start, after SetHistory; the records prior lists as open are recorded
    // as interrupted at once.
    void EnableUnits(UnitOptions options, UnitHistory prior);
    bool UnitsEnabled() const { return m_units != nullptr; }
    // The serial field's Enter: a serial, the empty code (completes every open record) or the
    // cancel code. Waits for the step under way, never for a board.
    SerialAssignment AssignSerial(const std::string& code);
    // Ends every open record with why (a line client's completion, the cli's end); how many.
    int CompleteUnits(UnitEnd why);
    // For a caller without a supervision thread (the cli): the board whose units the pages
    // hold from now on, as a supervision step shows it.
    void TakeBoard(bool singleBoard) { ShowBoard(singleBoard ? ShownBoard::Single : ShownBoard::Quad); }
    // A copy of what the window shows; any thread, never waits for a step.
    UnitsView Units() const;
    // Called on whatever thread changed the units (under the acquisition lock): it must only
    // pass the news on. An empty function stops the calls; once it returns no call is in
    // progress.
    void SetUnitsListener(std::function<void()> listener);
    // The set-up file last loaded: its path, the sha256 of its bytes and its part number.
    void SetUnitSetup(std::string path, std::string sha256, std::string part);

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    // Which board's units the pages hold and the acquisition reads.
    enum class ShownBoard { None, Single, Quad };

    void SetTitle(StationTitle title);
    // From now on the acquisition reads only this board, and no page has an answer of it yet.
    void ShowBoard(ShownBoard board);
    // A read's values become the page's only when the board answered; the first answer is the
    // page's first sample since its board came. Under m_acquireLock.
    void StoreLiveValues(int page, const std::array<uint16_t, kBoardChannels>& values,
                         bool fresh);
    // FeedGrid, without the live values when liveValues is false (the start-up state).
    void FeedCells(bool liveValues);
    void StartWorker(std::list<Worker>& list, std::function<void()> body);
    static void JoinAll(std::list<Worker>& list);
    static void ReapFinished(std::list<Worker>& list);
    void CountRate();
    void ResetRate();
    // Verdict changes and FPC cycles of one judged sample; under m_acquireLock.
    void RecordJudgement(const GridEvaluation& verdict);
    // One judged step to the line registers; under m_acquireLock.
    void PublishLine(const GridEvaluation& verdict, uint16_t boards);
    uint16_t AttachedBoards() const;
    // What a record opened or decided now carries of the station; under m_acquireLock.
    UnitContext UnitContextNow() const;
    // The board information a record names, kept from each board's attach.
    void KeepBoardInformation(const char* board, const std::string& deviceId,
                              const std::string& firmware);

    // The station drives its grid: shape, feed and judgement; widgets only draw it.
    GridModel m_grid;
    SupervisionTiming m_timing;
    EventSink* m_history = nullptr;
    // Touched only under m_acquireLock.
    std::unique_ptr<VerdictTracker> m_verdicts;
    std::unique_ptr<FpcCycleTracker> m_fpcCycles;
    std::unique_ptr<TrendTracker> m_trend;
    // Clears come from any thread; the tracker has its own lock.
    std::unique_ptr<MarksClearTracker> m_clears;
    // Touched only by supervision steps (under m_superviseLock) and by Stop after them.
    std::unique_ptr<BoardFlapTracker> m_boardFlaps;
    // Touched only under m_acquireLock (its view has a lock of its own).
    std::unique_ptr<UnitTracker> m_units;
    // Device id and firmware of each board as recorded at its attach.
    mutable std::mutex m_boardInfoMutex;
    std::array<std::string, 2> m_deviceIds;  // single, quad
    std::array<std::string, 2> m_firmwares;
    int m_judgedShape = -1;
    LineRegisters* m_line = nullptr;
    // Touched only under m_acquireLock.
    uint64_t m_steps = 0;
    uint32_t m_fpcCyclesSinceStart = 0;

    hiddata_quadrel5 m_quadBoard;
    hiddata_simple_runoff m_singleBoard;
    TestPageTable m_pages;
    // Touched only under m_acquireLock: the board the acquisition reads, and which pages hold
    // an answer of it (the others are shown but not judged).
    ShownBoard m_shown = ShownBoard::None;
    std::array<bool, kPageCount> m_answered{};

    std::array<std::atomic<uint8_t>, kDeviceTypeCount> m_selected{};
    std::array<std::atomic<uint8_t>, kDeviceTypeCount> m_enabled{};
    std::atomic<int32_t> m_singleStatus{1};
    std::atomic<int32_t> m_quadStatus{1};
    std::atomic<int32_t> m_singleActive{0};
    std::atomic<int32_t> m_quadActive{0};
    std::atomic<int32_t> m_superviseRun{0};
    std::atomic<int32_t> m_acquireRun{0};
    std::atomic<uint64_t> m_acquireGeneration{0}; // grows whenever the acquisition is told to stop
    std::atomic<int32_t> m_rateFps{0};
    std::atomic<bool> m_stopping{false};

    CriticalSection m_superviseLock;
    CriticalSection m_acquireLock;
    PauseEvent m_pauseEvent{true};

    mutable std::mutex m_textMutex; // logo key, title and its listener
    std::string m_logoKey;
    StationTitle m_title;
    std::function<void()> m_titleListener;

    mutable std::mutex m_workersMutex;
    std::list<Worker> m_supervisors;
    std::list<Worker> m_acquirers;

    // Acquisition rate over the last second; touched only under m_acquireLock.
    std::chrono::steady_clock::time_point m_rateWindowStart{};
    int m_rateSteps = 0;
};

} // namespace kp
