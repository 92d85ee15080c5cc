// The station under a long random load on the simulated bus: both boards plugged and pulled,
// device types changed, set-up files saved and loaded, baseline edits written, boards
// misbehaving now and then, while the grid evaluates. Built twice: with KP_SOAK_GUI the real window
// runs and paints offscreen; without it a plain thread stands in for the user interface. Both
// run under ThreadSanitizer as well. Recording is on: at the end the history file must hold
// every event the soak caused, in order.
#include "grid/GridModel.h"
#include "history/HistoryTestSupport.h"
#include "history/Recorder.h"
#include "settings/SettingsCommands.h"
#include "settings/SetupFile.h"
#include "sim/QuadStationFirmware.h"
#include "sim/SimulatedBus.h"
#include "sim/SingleStationFirmware.h"
#include "station/Station.h"

#ifdef KP_SOAK_GUI
#include "app/CKelvanePlusDlg.h"
#include "common/UserPrompts.h"

#include <QApplication>
#include <QEvent>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include <unistd.h>

using namespace kp;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// The main loop in RunSoak runs past its time until this many plugs and pulls have been made, so a
// slow sanitizer run cannot pass on a handful of events. About 70 rounds in 100 plug or pull, so
// 1000 takes some 1430 rounds.
constexpr int kMinPlugPullEvents = 1000;
constexpr SupervisionTiming kTiming{5ms, 2ms};

// atoi gives 0 for text that does not start with a number, so "abc", "0" and "-5" all fall through
// to 10 s, while "30" gives 30 s.
std::chrono::seconds SoakDuration() {
    if (const char* text = std::getenv("KP_SOAK_SECONDS")) {
        const int seconds = std::atoi(text);
        if (seconds > 0)
            return std::chrono::seconds(seconds);
    }
    return 10s;
}

// Ends the process when the soak has not finished in time, so a hang fails loudly.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : m_thread([this, limit] {
              std::unique_lock lock(m_mutex);
              // With a predicate, wait_for returns m_done as it stands at the end, so a spurious
              // wake-up does not count as a timeout; false means the limit passed with the soak
              // still running.
              if (!m_cv.wait_for(lock, limit, [this] { return m_done; })) {
                  std::fprintf(stderr, "soak: not finished after %lld s, taken as a hang\n",
                               static_cast<long long>(limit.count()));
                  // A hung soak cannot be unwound, since its threads could not be joined. abort()
                  // runs no destructors, so the temporary folder stays behind.
                  std::abort();
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(m_mutex);
            // Set under the mutex so that the change cannot fall between the thread's check of
            // m_done and its going to sleep, which would lose the notification and leave join()
            // waiting for the whole limit.
            m_done = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
    // Declared last because the thread starts in the initialiser list and uses the three members
    // above, which must be constructed by then.
    std::thread m_thread;
};

// Keeps loading the set-up file while it is being replaced: every read must find a whole,
// valid file.
class SetupFileReader {
public:
    explicit SetupFileReader(std::string path)
        : m_path(std::move(path)), m_thread([this] {
              while (m_run) {
                  // A fresh setup for each read, so pages left from an earlier good read cannot
                  // make a broken one look whole.
                  StationSetup setup;
                  const SetupStatus status = LoadSetupFile(m_path, setup);
                  // Whole means loaded without error and with one page for each cell: 3 columns by
                  // 2 rows must come with 6 pages.
                  const bool whole =
                      status == SetupStatus::Ok &&
                      static_cast<size_t>(setup.columns * setup.rows) == setup.pages.size();
                  ++m_reads;
                  if (!whole) {
                      ++m_bad;
                      // If this holds the value of SetupStatus::Ok, the file did load but its page
                      // count did not match the grid.
                      m_lastBadStatus = static_cast<int>(status);
                  }
              }
          }) {}
    ~SetupFileReader() { Stop(); }
    // Safe to call twice: RunSoak stops the reader before taking its counts, and the destructor
    // calls this again, when the thread is no longer joinable. The destructor's call also covers a
    // RunSoak that returns early on a failed ASSERT.
    void Stop() {
        m_run = false;
        if (m_thread.joinable())
            m_thread.join();
    }
    long Reads() const { return m_reads; }
    long Bad() const { return m_bad; }
    int LastBadStatus() const { return m_lastBadStatus; }

private:
    std::string m_path;
    // The flag and the counters are atomic because the test's thread and the reading thread share
    // them without a lock.
    std::atomic<bool> m_run{true};
    std::atomic<long> m_reads{0};
    std::atomic<long> m_bad{0};
    std::atomic<int> m_lastBadStatus{0};
    // Must stay the last member: it starts during construction and reads the path, the flag and
    // the counters at once.
    std::thread m_thread;
};

// Hands every event to the recorder and keeps a copy, both under one lock so the copies are in
// the order the recorder's queue got them.
class RecordingTee : public EventSink {
public:
    explicit RecordingTee(Recorder& recorder) : m_recorder(recorder) {}
    // Called from whichever thread causes an event. Holding the lock across both the hand-over and
    // the push_back is what lets ExpectRecordHolds compare the file with m_sent row by row.
    bool Record(HistoryEvent event) override {
        std::lock_guard lock(m_mutex);
        // The time is filled in here, before the copy is taken, because ExpectRecordHolds demands
        // that the stored time equals the copy's to the millisecond.
        if (event.timeMs == 0)
            event.timeMs = UtcNowMs();
        // Taken before the move below, which may leave event emptied.
        const HistoryEvent copy = event;
        if (!m_recorder.Record(std::move(event))) {
            // A refused event is left out of m_sent, so the file can still match the copies; that
            // is why RunSoak checks Refused() separately.
            ++m_refused;
            return false;
        }
        m_sent.push_back(copy);
        return true;
    }
    std::vector<HistoryEvent> Sent() const {
        std::lock_guard lock(m_mutex);
        return m_sent;
    }
    long Refused() const {
        std::lock_guard lock(m_mutex);
        return m_refused;
    }

private:
    // Held by reference, so the recorder must outlive the tee; RunSoak declares it first for that.
    Recorder& m_recorder;
    mutable std::mutex m_mutex;
    std::vector<HistoryEvent> m_sent;
    long m_refused = 0;
};

// The file holds exactly what was handed over, in order, numbered 1..n without a gap.
void ExpectRecordHolds(const std::string& path, const std::vector<HistoryEvent>& sent) {
    const auto rows = testsupport::ReadHistory(path);
    // A fatal check, since the loop below indexes sent by the row number. A failed ASSERT here
    // leaves this function, not RunSoak.
    ASSERT_EQ(rows.size(), sent.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("event " + std::to_string(i + 1) + " " + rows[i].kind);
        // The row at index 0 must carry sequence number 1, the next 2, and so on; a lost or
        // doubled row shows up as a jump.
        ASSERT_EQ(rows[i].seq, static_cast<int64_t>(i + 1));
        ASSERT_EQ(rows[i].kind, EventKindName(sent[i].kind));
        ASSERT_EQ(rows[i].timeMs, sent[i].timeMs);
        ASSERT_EQ(rows[i].page, sent[i].page);
        ASSERT_EQ(rows[i].verdict, sent[i].verdict);
        // An event handed over without data reads back as an empty JSON object.
        ASSERT_EQ(rows[i].data, sent[i].data.empty() ? "{}" : sent[i].data);
    }
}

long CountKinds(const std::vector<HistoryEvent>& events, std::initializer_list<EventKind> kinds) {
    return static_cast<long>(
        std::count_if(events.begin(), events.end(), [&](const HistoryEvent& e) {
            return std::find(kinds.begin(), kinds.end(), e.kind) != kinds.end();
        }));
}

struct SoakCounts {
    long plugPull = 0;
    // Counts each choice, also one that picks the type already set; the recorded settings events
    // are held against this number at the end.
    long deviceTypes = 0;
    long saves = 0;
    long savesRefused = 0;
    long loads = 0;
    long baselineWrites = 0;
    long faults = 0;
    int mostThreads = 0; // worker threads alive at once, sampled each event
};

// What the soak drives: the station and the settings commands, through the window or not.
class Front {
public:
    virtual ~Front() = default;
    virtual Station& GetStation() = 0;
    virtual void Pump() = 0; // lets the user-interface side run a little
    virtual void SelectDeviceType(int type) = 0;
    // False means the save was refused, which the soak counts but does not treat as a failure.
    virtual bool Save(const std::string& path) = 0;
    virtual void Load(const std::string& path) = 0;
    // Closes the user interface; returns the worker threads still running right after.
    virtual int Close() = 0;
    virtual std::string Activity() const = 0;
};

#ifdef KP_SOAK_GUI

// Answers each question at once, so no modal dialog can stop the soak loop, which runs on the same
// thread as the window.
class ScriptedPrompts : public UserPrompts {
public:
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    bool Confirm(const std::string&) override { return true; }
    std::optional<std::string> ChooseFileToOpen(const std::string&, const std::string&) override {
        return path;
    }
    std::optional<std::string> ChooseFileToSave(const std::string&, const std::string&) override {
        return path;
    }
    // Save and Load set this just before they trigger the window's command; while unset, a file
    // question is answered as if cancelled.
    std::optional<std::string> path;
    std::vector<std::string> messages;
};

class PaintCounter : public QObject {
public:
    // Returning false lets the event go on to the grid, which still paints as usual.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
    long paints = 0;
};

// QApplication keeps references to argc and argv for its whole life, so they are static too. The
// first call creates the application, later calls return the same one.
QApplication& App() {
    static int argc = 1;
    static char name[] = "soak_gui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv); // never destroyed, as elsewhere
    return *app;
}

class WindowFront : public Front {
public:
    // The application must exist before any widget is made. The history sink and the paint filter
    // are attached before OnInitDialog, so events and paints caused by initialisation are caught
    // as well.
    WindowFront(HidBus& bus, const std::string& folder, EventSink& history) {
        App();
        m_window = std::make_unique<CKelvanePlusDlg>(bus, m_prompts,
                                                     MainWindowOptions{"", kTiming, folder});
        m_window->GetStation().SetHistory(&history);
        m_window->GridWidget().installEventFilter(&m_paints);
        m_window->OnInitDialog();
    }
    // After Close the window is gone and nothing is left to do; the filter is removed here when
    // RunSoak leaves early on a failed ASSERT.
    ~WindowFront() override {
        if (m_window)
            m_window->GridWidget().removeEventFilter(&m_paints);
    }
    Station& GetStation() override { return m_window->GetStation(); }
    // Handles waiting events for at most about 2 ms, so a steady stream of repaints cannot hold up
    // the soak.
    void Pump() override { QApplication::processEvents(QEventLoop::AllEvents, 2); }
    void SelectDeviceType(int type) override {
        // Indexed by device type: 0 gives kCmdNormalVersion, 5 gives kCmdMachine5. There is no
        // range check, so the caller must stay within 0 to 5.
        static constexpr int kCommands[] = {kCmdNormalVersion, kCmdMachine1, kCmdMachine2,
                                            kCmdMachine3,      kCmdMachine4, kCmdMachine5};
        m_window->OnSelectDeviceType(kCommands[type]);
    }
    // OnSaveSettings returns no result here, so one is read from the prompts: with 3 messages
    // before and 4 after, the save counts as refused.
    bool Save(const std::string& path) override {
        m_prompts.path = path;
        const size_t before = m_prompts.messages.size();
        m_window->OnSaveSettings();
        return m_prompts.messages.size() == before;
    }
    void Load(const std::string& path) override {
        m_prompts.path = path;
        m_window->OnLoadSettings();
    }
    int Close() override {
        m_window->close();
        // Lets the events that closing has queued run before the window's state is looked at.
        for (int i = 0; i < 20; ++i)
            Pump();
        EXPECT_FALSE(m_window->isVisible());
        // Read before Stop(), as RunSoak reports how many threads outlive the closing itself;
        // after Stop() the count must be 0.
        const int running = GetStation().RunningThreads();
        // What the window's destruction does first; checked before it is destroyed.
        GetStation().Stop();
        EXPECT_EQ(GetStation().RunningThreads(), 0);
        m_window->GridWidget().removeEventFilter(&m_paints);
        m_window.reset();
        return running;
    }
    std::string Activity() const override {
        return "paints of the grid " + std::to_string(m_paints.paints) + ", messages " +
               std::to_string(m_prompts.messages.size());
    }

private:
    ScriptedPrompts m_prompts;
    PaintCounter m_paints;
    // Declared last and so destroyed first: the window refers to m_prompts and has m_paints as a
    // filter.
    std::unique_ptr<CKelvanePlusDlg> m_window;
};

#else

// The user interface's share without Qt: evaluation and snapshots on a thread of its own.
class CoreFront : public Front {
public:
    // The history is set and the grid made one cell in size before the station is initialised and
    // supervised; the evaluating thread starts last, when the station is fully set up.
    CoreFront(HidBus& bus, EventSink& history) : m_station(bus, kTiming), m_grid(m_station.Grid()) {
        m_station.SetHistory(&history);
        m_grid.SetColumnCount(1);
        m_grid.SetRowCount(1);
        m_station.Initialise();
        m_station.StartSupervision();
        m_ui = std::thread([this] {
            GridSnapshot snapshot;
            while (m_run) {
                m_grid.Evaluate();
                // The same snapshot object is filled again each round, as a painting window would
                // need one for each frame.
                m_grid.Snapshot(snapshot);
                ++m_evaluations;
                std::this_thread::sleep_for(2ms);
            }
        });
    }
    ~CoreFront() override { Close(); }
    Station& GetStation() override { return m_station; }
    void Pump() override {}
    void SelectDeviceType(int type) override { m_station.SelectDeviceType(type); }
    bool Save(const std::string& path) override {
        SettingsTarget target = m_station.MakeSettingsTarget();
        return SaveTargetSetup(target, path) == SetupStatus::Ok;
    }
    void Load(const std::string& path) override {
        StationSetup setup;
        // Only a file that loaded without error reaches ApplySetup; a failed read changes nothing
        // in the station and is not reported.
        if (LoadSetupFile(path, setup) == SetupStatus::Ok) {
            SettingsTarget target = m_station.MakeSettingsTarget();
            ApplySetup(target, setup);
        }
    }
    // The evaluating thread is still running while the station stops, so shutdown is tried with
    // the grid in use. It must be joined before m_station is destroyed, as it works on that
    // station's grid. The destructor's second call finds nothing to join and returns 0.
    int Close() override {
        if (!m_ui.joinable())
            return 0;
        const int running = m_station.RunningThreads();
        m_station.Stop();
        EXPECT_EQ(m_station.RunningThreads(), 0);
        m_run = false;
        m_ui.join();
        return running;
    }
    std::string Activity() const override {
        return "grid evaluations " + std::to_string(m_evaluations.load());
    }

private:
    Station m_station;
    // Refers into m_station, so it has to be declared after it.
    GridModel& m_grid;
    std::atomic<bool> m_run{true};
    std::atomic<long> m_evaluations{0};
    std::thread m_ui;
};

#endif

// Settings a baseline edit leaves on a page, every field within what a board keeps.
void EditPage(TestPage& page, std::mt19937& random) {
    for (size_t k = 0; k < page.refData.size(); ++k) {
        // From 1000 to 50999. The high threshold then reaches at most 50999 + 1999 = 52998 and the
        // low one at least 1000 - 999 = 1, so each value fits the 16 bits BoardHolds compares.
        const auto ref = static_cast<int32_t>(1000 + random() % 50000);
        page.refData[k] = ref;
        page.thresholdHigh[k] = ref + static_cast<int32_t>(random() % 2000);
        page.thresholdLow[k] = ref - static_cast<int32_t>(random() % 1000);
        page.mask[k] = static_cast<uint8_t>(random() % 3);
    }
    // At most 64999, which still fits 16 bits; the lower limit below stays under 500.
    page.rangeMax = static_cast<int32_t>(60000 + random() % 5000);
    page.rangeMin = static_cast<int32_t>(random() % 500);
}

// The page WriteSettingsToSingleBoard sends: the selected cell's.
int SelectedPage(const GridModel& grid) {
    return PageIndex(grid.GetSelectedRow(), grid.GetSelectedColumn(), grid.GetColumnCount());
}

// A baseline edit written the way the dialog's OK writes it: page first, then the boards.
void WriteBaselineEdit(Station& station, std::mt19937& random) {
    SettingsTarget target = station.MakeSettingsTarget();
    const int single = SelectedPage(target.grid);
    {
        // Held for the edits and released at the end of this block, before the boards are written.
        ScopedLock lock(target.acquireLock);
        if (TestPageTable::IsValidPage(single))
            EditPage(target.pages[single], random);
        // Pages 0 to 3 are the four-station board's. If the selected page is among them it is
        // edited twice and the second values stand, which does no harm because the boards are
        // written afterwards.
        for (int p = 0; p < 4; ++p)
            EditPage(target.pages[p], random);
    }
    WriteSettingsToSingleBoard(target);
    if (target.quadBoard != nullptr)
        for (uint8_t p = 0; p < 4; ++p)
            WriteSettingsToQuadBoard(target, p);
}

::testing::AssertionResult BoardHolds(const BoardSettings& board, const TestPage& page) {
    // Page values are 32 bits wide and the board's 16, so each is narrowed before comparing. The
    // first difference ends the check and names its channel.
    for (size_t k = 0; k < board.refData.size(); ++k) {
        if (board.refData[k] != static_cast<uint16_t>(page.refData[k]) ||
            board.thresholdHigh[k] != static_cast<uint16_t>(page.thresholdHigh[k]) ||
            board.thresholdLow[k] != static_cast<uint16_t>(page.thresholdLow[k]) ||
            board.mask[k] != page.mask[k])
            return ::testing::AssertionFailure() << "channel " << k << " differs";
    }
    if (board.rangeMax != static_cast<uint16_t>(page.rangeMax) ||
        board.rangeMin != static_cast<uint16_t>(page.rangeMin))
        return ::testing::AssertionFailure() << "range differs";
    return ::testing::AssertionSuccess();
}

// A board starts misbehaving, or behaves again; it stays so until its next pick.
void InjectFault(SimulatedBus& bus, int id, std::mt19937& random) {
    // Lost answers are left to the fault tests: each read would hold the loop for 200 ms.
    switch (random() % 5) {
    // Cases 0 to 2 each come up once in five draws; 3 and 4 both land in default, so two draws in
    // five make the board behave again.
    case 0:
        bus.SetFaults(id,
                      SimFaults{.garbage = true, .garbageSeed = static_cast<uint32_t>(random())});
        break;
    case 1:
        // A length from 1 to 63.
        bus.SetFaults(id, SimFaults{.shortPayload = 1 + static_cast<int>(random() % 63)});
        break;
    case 2:
        bus.PullAfterReports(id, 1 + static_cast<int>(random() % 40));
        break;
    default:
        bus.SetFaults(id, SimFaults{});
        break;
    }
}

// The condition is tested before the clock, so one that already holds returns true at once without
// pumping. pump() runs on the calling thread and keeps the window's events moving while it waits.
template <typename Pump>
bool WaitUntil(Pump pump, const std::function<bool()>& condition,
               std::chrono::milliseconds limit = 10s) {
    const auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        pump();
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Declaration order matters: the bus, recorder and tee come before the front, so they outlive the
// station that uses them. It returns void because the ASSERT macros leave by a plain return; such
// an early exit skips remove_all and keeps the folder.
void RunSoak(const char* name) {
    const auto duration = SoakDuration();
    // Six times the soak's length but never under two minutes: 10 s gives 120 s, 30 s gives 180 s.
    Watchdog watchdog(std::max<std::chrono::seconds>(120s, duration * 6));
    const auto started = Clock::now();

    // The process id in the name keeps runs at the same time from sharing files.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        (std::string("kp_") + name + "_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string setupPath = (folder / "soak.ini").string();

    SimulatedBus bus;
    // The test keeps its own share of both firmwares, to read their settings and counters directly
    // and compare them with the station's pages.
    auto single = std::make_shared<SingleStationFirmware>(DemoSingleBoardConfig(31));
    auto quad = std::make_shared<QuadStationFirmware>(DemoQuadBoardConfig(32));
    const int singleId = bus.AddDevice(MakeSingleBoardSpec(single, u"marlo-demo"));
    const int quadId = bus.AddDevice(MakeQuadBoardSpec(quad));

    RecorderConfig recording;
    recording.path = (folder / "history.sqlite").string();
    recording.station = name;
    recording.version = "soak";
    recording.queueCapacity = 1 << 18; // a loaded sanitizer run must not drop any
    Recorder recorder(recording);
    recorder.Start();
    RecordingTee history(recorder);

    SoakCounts counts;
    long fileReads = 0;
    std::string activity;
    int threadsAfterClose = -1;
    {
#ifdef KP_SOAK_GUI
        WindowFront front(bus, folder.string(), history);
#else
        CoreFront front(bus, history);
#endif
        Station& station = front.GetStation();
        // Without a file in place before the reader starts, its first reads would fail and count
        // as bad.
        ASSERT_TRUE(front.Save(setupPath)) << "a first file for the reader";
        SetupFileReader reader(setupPath);

        // The fixed seed gives the same sequence of draws in each run; thread timing and the
        // number of rounds still vary.
        std::mt19937 random(20261214);
        // Both conditions must be met to leave: the time is up and enough plugs and pulls were
        // made.
        while (Clock::now() - started < duration || counts.plugPull < kMinPlugPullEvents) {
            front.Pump();
            counts.mostThreads = std::max(counts.mostThreads, station.RunningThreads());
            const unsigned roll = random() % 100;
            // Of 100 rolls, 70 plug or pull, 6 choose a device type, 8 save, 6 load, 5 write a
            // baseline edit and 5 change a board's faults.
            if (roll < 70) {
                const int id = (random() & 1) != 0 ? singleId : quadId;
                // Asked of the bus rather than tracked here, because an injected fault can pull a
                // board on its own.
                if (bus.IsPlugged(id))
                    bus.Pull(id);
                else
                    bus.Plug(id);
                ++counts.plugPull;
            } else if (roll < 76) {
                // Mostly the normal chain, which knows the demo board; now and then another.
                const int type = random() % 3 == 0 ? static_cast<int>(random() % kDeviceTypeCount)
                                                   : kNormalVersion;
                front.SelectDeviceType(type);
                ++counts.deviceTypes;
            } else if (roll < 84) {
                if (front.Save(setupPath))
                    ++counts.saves;
                else
                    ++counts.savesRefused;
            } else if (roll < 90) {
                front.Load(setupPath);
                ++counts.loads;
            } else if (roll < 95) {
                WriteBaselineEdit(station, random);
                ++counts.baselineWrites;
            } else {
                InjectFault(bus, (random() & 1) != 0 ? singleId : quadId, random);
                ++counts.faults;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        }

        // Both boards in and well-behaved, the normal chain, and the station settled on them.
        for (const int id : {singleId, quadId}) {
            // InjectFault sets faults and the delayed pull through separate calls, so both are
            // undone, and before the boards go back in; a pull still pending would break the wait
            // below.
            bus.SetFaults(id, SimFaults{});
            bus.PullAfterReports(id, -1);
        }
        front.SelectDeviceType(kNormalVersion);
        bus.Plug(singleId);
        bus.Plug(quadId);
        const auto pump = [&] { front.Pump(); };
        ASSERT_TRUE(WaitUntil(pump, [&] {
            return station.SingleStatus() == 0 && station.QuadStatus() == 0 &&
                   station.SingleActive();
        })) << "both boards attached again";
        // The acquisition's own commands come first, so a command a pull cut short is over.
        // With both boards in, the single-station board's units are shown and it alone is read.
        const uint64_t singleReads = single->LiveReadCount();
        // Waits for at least six more live reads: from 100, the count has to reach 106.
        ASSERT_TRUE(WaitUntil(pump, [&] { return single->LiveReadCount() > singleReads + 5; }));

        // A generator of its own, so the final values do not depend on how many rounds the soak
        // made.
        std::mt19937 last(7);
        WriteBaselineEdit(station, last);
        ++counts.baselineWrites;
        const auto settled = Clock::now() + 300ms; // supervision and acquisition go on meanwhile
        while (Clock::now() < settled) {
            front.Pump();
            std::this_thread::sleep_for(1ms);
        }
        {
            SettingsTarget target = station.MakeSettingsTarget();
            // Keeps the pages from changing while they are compared with what the boards hold.
            ScopedLock lock(target.acquireLock);
            EXPECT_TRUE(BoardHolds(single->Settings(), target.pages[SelectedPage(target.grid)]))
                << "single-station board";
            // The board numbers its pages from 2: table pages 0 to 3 are compared with board pages
            // 2 to 5.
            for (int p = 0; p < 4; ++p)
                EXPECT_TRUE(
                    BoardHolds(quad->Settings(static_cast<uint8_t>(p + 2)), target.pages[p]))
                    << "four-station board page " << p + 2;
        }
        EXPECT_EQ(station.SingleStatus(), 0);

        // Stopped before the counts are taken, so Reads() and Bad() belong together and no longer
        // move.
        reader.Stop();
        fileReads = reader.Reads();
        EXPECT_GT(fileReads, 0);
        EXPECT_EQ(reader.Bad(), 0)
            << "a read found a broken file; last status " << reader.LastBadStatus();
        activity = front.Activity();
        threadsAfterClose = front.Close();
    }
    // The front was destroyed at the end of the block above, so its station sends no more events;
    // the recorder is stopped before its file is read back.
    recorder.Stop();
    const std::vector<HistoryEvent> sent = history.Sent();
    EXPECT_EQ(history.Refused(), 0);
    ExpectRecordHolds(recording.path, sent);
    const long verdicts = CountKinds(sent, {EventKind::Verdict, EventKind::VerdictFlap});
    const long settings = CountKinds(sent, {EventKind::SettingsWritten, EventKind::BaselineChanged,
                                            EventKind::SetupLoaded, EventKind::SetupSaved,
                                            EventKind::DeviceTypeChosen});
    EXPECT_GT(verdicts, 0);
    // Each device type choice must leave at least one settings event; saves, loads and baseline
    // writes add more, hence not an exact match.
    EXPECT_GE(settings, counts.deviceTypes);
    // The last baseline edit went to both boards: the single's page and four of the quad's.
    EXPECT_GE(CountKinds(sent, {EventKind::SettingsWritten}), 5);
    std::filesystem::remove_all(folder);

    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::printf(
        "soak %s: %.1f s, plug/pull %ld, device types %ld, saves %ld (refused %ld), "
        "loads %ld, baseline writes %ld, faults %ld, file reads %ld, %s, threads still running "
        "after close %d (at most %d at once), malformed reports single %d quad %d, recorded "
        "%zu events (verdict changes %ld, settings changes %ld)\n",
        name, seconds, counts.plugPull, counts.deviceTypes, counts.saves, counts.savesRefused,
        counts.loads, counts.baselineWrites, counts.faults, fileReads, activity.c_str(),
        threadsAfterClose, counts.mostThreads, single->MalformedCount(), quad->MalformedCount(),
        sent.size(), verdicts, settings);
    EXPECT_GE(counts.plugPull, kMinPlugPullEvents);
}

} // namespace

#ifdef KP_SOAK_GUI
TEST(SoakGui, WindowOnTheSimulatedBusSurvivesRandomPlugPullAndSettingsTraffic) {
    // The name goes into the temporary folder, the recorded station name and the summary line.
    RunSoak("gui");
}
#else
TEST(SoakStation, StationOnTheSimulatedBusSurvivesRandomPlugPullAndSettingsTraffic) {
    RunSoak("station");
}
#endif
