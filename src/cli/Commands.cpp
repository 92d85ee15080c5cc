#include "cli/Commands.h"

#include "cli/BoardSession.h"
#include "cli/HistoryCommands.h"
#include "cli/PlantCommands.h"
#include "cli/TextOutput.h"
#include "common/Console.h"
#include "common/CriticalSection.h"
#include "history/StationRun.h"
#include "station/SerialPattern.h"
#include "line/LineServer.h"
#include "settings/SettingsCommands.h"
#include "settings/SettingsHistory.h"
#include "settings/SetupFile.h"
#include "station/AboutInfo.h"
#include "station/ProgramInfo.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace kp {

namespace {

// Set from a signal handler: it must be lock-free to be safe there.
std::atomic<bool> g_monitorStop{false};
static_assert(std::atomic<bool>::is_always_lock_free);
// The signal that asked for the stop, 0 when none did.
std::atomic<int> g_stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void PrintError(const std::string& message) {
    PrintMessage(message);
}

// One warning line: the values are sent as they always were, but the board keeps others.
void PrintHeldDifferently(const std::string& path, const std::vector<HeldDifferently>& held) {
    if (held.empty())
        return;
    constexpr size_t kListed = 10;
    std::string line = "warning: " + path + ": the board holds " + std::to_string(held.size()) +
                       (held.size() == 1 ? " value" : " values") +
                       " differently (it keeps the low 16 bits, of a mask the low 8):";
    for (size_t i = 0; i < held.size() && i < kListed; ++i) {
        const HeldDifferently& h = held[i];
        line += (i == 0 ? " " : ", ") + std::string("page ") + std::to_string(h.page) + " [" +
                h.section + "] " + h.key + "=" + std::to_string(h.value) + " held as " +
                std::to_string(h.held);
    }
    if (held.size() > kListed)
        line += ", and " + std::to_string(held.size() - kListed) + " more";
    PrintMessage(line);
}

// The loader's message, naming the file where the message itself does not.
void PrintSetupError(SetupStatus status, const std::string& path, int32_t columns, int32_t rows) {
    const std::string message = DescribeSetupStatus(status, path, columns, rows);
    PrintError(message.find(path) == std::string::npos ? path + ": " + message : message);
}

int NoBoard(BoardSession& session, int deviceType) {
    // Left alone rather than opened: two programs' exchanges with one board would interleave.
    for (const std::string& path : session.BoardsInUse())
        PrintError("the board at " + EscapeForLine(path) +
                   " is in use by another KelvanePlus program (the window or another "
                   "kelvaneplus-cli); it is left alone");
    const std::string type =
        deviceType == kNormalVersion ? "normal" : std::to_string(deviceType - kNormalVersion);
    PrintError("no board recognised (device type " + type +
               "; `list` shows boards the checks pass over)");
    return kExitNoBoard;
}

void PrintField(const char* label, const std::string& value) {
    std::printf("  %s: %s\n", label, value.c_str());
}

// The About boxes' label, in the operator's language.
void PrintField(AboutLabel label, const std::string& value) {
    PrintField(AboutLabelText(label).c_str(), value);
}

std::string Quoted(const std::optional<std::u16string>& text) {
    return text ? "\"" + EscapeDeviceText(*text) + "\"" : "(unreadable)";
}

int RunList(BoardSession& session, int deviceType) {
    // Listing only enumerates; it sends the boards nothing.
    session.RecordAttached(false);
    const auto listings = session.ListBoards();
    std::printf("%-7s %-16s %-28s %-12s %s\n", "BOARD", "CHECK", "MANUFACTURER", "PRODUCT", "PATH");
    for (const BoardListing& l : listings) {
        const std::string check = l.inUse           ? "(in use)"
                                  : l.check.empty() ? "(not recognised)"
                                                    : l.check;
        std::printf("%-7s %-16s %-28s %-12s %s\n", l.board.c_str(), check.c_str(),
                    Quoted(l.device.manufacturer).c_str(), Quoted(l.device.product).c_str(),
                    EscapeForLine(l.device.path).c_str());
    }
    if (!session.HasSingle() && !session.HasQuad())
        return NoBoard(session, deviceType);
    return kExitOk;
}

// The information block as the About boxes read and format it.
void PrintSingleInfo(BoardSession& session) {
    const SingleAboutInfo info =
        session.GetStation().ReadSingleInformation(session.SingleLogoKey().value_or(""));
    PrintField(AboutLabel::SerialNumber, EscapeBoardText(info.serialNumber));
    PrintField(AboutLabel::DeviceId, EscapeBoardText(info.deviceId));
    PrintField(AboutLabel::FirmwareVersion, info.firmwareVersion);
    PrintField(AboutLabel::FirmwareDate, info.firmwareDate);
    PrintField(AboutLabel::Author, EscapeBoardText(info.author));
    PrintField(AboutLabel::LcdLogo, EscapeBoardText(info.lcdLogo));
    PrintField(AboutLabel::OfflineDisplay, std::to_string(info.offlineDisplay));
    PrintField("variant", info.variantText);
    PrintField("logo key", EscapeBoardText(info.pictureKey));
}

void PrintQuadInfo(BoardSession& session) {
    const QuadAboutInfo info = session.GetStation().ReadQuadInformation();
    PrintField(AboutLabel::DeviceId, EscapeBoardText(info.deviceId));
    PrintField(AboutLabel::FirmwareVersion, info.firmwareVersion);
    PrintField(AboutLabel::FirmwareDate, info.firmwareDate);
    PrintField("logo key", EscapeBoardText(info.pictureKey));
}

int RunInfo(BoardSession& session, int deviceType) {
    if (!session.HasSingle() && !session.HasQuad())
        return NoBoard(session, deviceType);
    session.RecordAttached(true);
    std::printf("KelvanePlus %s\n", GetProgramVersion());
    if (session.HasSingle()) {
        std::printf("single-station board\n");
        PrintSingleInfo(session);
    }
    if (session.HasQuad()) {
        std::printf("four-station board\n");
        PrintQuadInfo(session);
    }
    return kExitOk;
}

// Reads the board's stored settings into the pages the way a supervision step does on
// connection: the single-station board into page 0 (1 x 1), otherwise the four-station
// board's pages 2..5 into pages 0..3 (2 x 2). Shapes the grid likewise. false when a read
// got no answer.
bool ReadBoardSettings(BoardSession& session) {
    Station& station = session.GetStation();
    if (session.HasSingle()) {
        session.Grid().SetColumnCount(1);
        session.Grid().SetRowCount(1);
        return station.ReadSingleBoardSettings();
    }
    session.Grid().SetColumnCount(2);
    session.Grid().SetRowCount(2);
    return station.ReadQuadBoardSettings();
}

bool BoardsStillOpen(BoardSession& session) {
    return (!session.HasSingle() || session.SingleStillOpen()) &&
           (!session.HasQuad() || session.QuadStillOpen());
}

int RunReadSettings(BoardSession& session, const CliOptions& options) {
    if (!session.HasSingle() && !session.HasQuad())
        return NoBoard(session, options.deviceType);
    session.RecordAttached(true);
    const bool answered = ReadBoardSettings(session);
    if (!BoardsStillOpen(session)) {
        PrintError("the board went away while its settings were read; nothing saved");
        return kExitNoBoard;
    }
    // A file with page defaults where the board said nothing would pass for the board's own.
    if (!answered) {
        PrintError("the board did not answer every settings read; nothing saved");
        return kExitNoBoard;
    }
    Station& station = session.GetStation();
    const int32_t columns = session.Grid().GetColumnCount();
    const int32_t rows = session.Grid().GetRowCount();
    std::array<TestPage, kPageCount> pages{};
    const std::vector<TestPage> shown = station.CopyPages(columns * rows);
    std::copy(shown.begin(), shown.end(), pages.begin());
    // FPC test on, as the window starts: the mask bytes are then stored as they are.
    const int32_t fpcTest = 1;
    const SetupStatus status = SaveSetupFile(options.outPath, fpcTest, columns, rows, pages.data());
    if (status != SetupStatus::Ok) {
        PrintSetupError(status, options.outPath, columns, rows);
        return kExitBadInput;
    }
    RecordSetupFile(station.History(), EventKind::SetupSaved, options.outPath, columns, rows,
                    columns * rows);
    std::printf("%s board settings saved to %s (%d x %d)\n",
                session.HasSingle() ? "single-station" : "four-station", options.outPath.c_str(),
                static_cast<int>(columns), static_cast<int>(rows));
    return kExitOk;
}

int RunWriteSettings(BoardSession& session, const CliOptions& options) {
    // The whole file is checked before any board is touched; a refused file sends nothing.
    StationSetup setup;
    const SetupStatus status = LoadSetupFile(options.setupPath, setup);
    if (status != SetupStatus::Ok) {
        session.RecordAttached(false);
        PrintSetupError(status, options.setupPath, setup.columns, setup.rows);
        return kExitBadInput;
    }
    if (!session.HasSingle() && !session.HasQuad())
        return NoBoard(session, options.deviceType);
    session.RecordAttached(true);

    Station& station = session.GetStation();
    SettingsTarget target = station.MakeSettingsTarget(session.HasSingle(), session.HasQuad());
    RecordSetupFile(target.history, EventKind::SetupLoaded, options.setupPath, setup.columns,
                    setup.rows, static_cast<int>(setup.pages.size()), setup.heldDifferently);
    ApplySetup(target, setup);
    PrintHeldDifferently(options.setupPath, setup.heldDifferently);
    if (!BoardsStillOpen(session)) {
        PrintError("the board went away while the settings were written; they may be incomplete");
        return kExitNoBoard;
    }
    const int count = static_cast<int>(setup.pages.size());
    std::printf("%s: %d x %d, %d page%s\n", options.setupPath.c_str(),
                static_cast<int>(setup.columns), static_cast<int>(setup.rows), count,
                count == 1 ? "" : "s");
    if (session.HasQuad() && count > 0)
        std::printf("four-station board: pages 0..%d written to board pages 2..%d\n", count - 1,
                    count + 1);
    if (session.HasSingle() && count > 0)
        std::printf("single-station board: page 0 written\n");
    return kExitOk;
}

// Live values of every shown page: all four stations each sample, not one per step as
// the window's acquisition does, so every row of a sample is fresh where the board answered
// (a page whose read got no answer keeps its last values, or shows none before its first).
void ReadLiveValues(BoardSession& session) {
    session.GetStation().ReadEveryUnit(session.HasSingle());
}

const char* VerdictText(CellResult result) {
    switch (result) {
    case CellPass:
        return "PASS";
    case CellFail:
        return "FAIL";
    case CellLoad:
        return "LOAD";
    }
    return "?";
}

void PrintMonitorHeader() {
    std::printf("sample page verdict");
    for (int ch = 0; ch < kChannels; ++ch)
        std::printf("   CH%02d", ch);
    std::printf("\n");
}

// One line per page: the verdict, then each channel's value marked '*' when it fails and
// '-' when it is not judged. Returns the number of failing pages.
int PrintSample(int sample, const GridSnapshot& snapshot) {
    int failing = 0;
    for (int r = 0; r < snapshot.rows; ++r) {
        for (int c = 0; c < snapshot.columns; ++c) {
            const GridCell& cell = snapshot.Cell(c, r);
            const CellResult result = snapshot.Result(c, r);
            failing += result == CellFail ? 1 : 0;
            // A unit the board has not answered for yet has no verdict and no values.
            std::printf("%6d %4d %-7s", sample, PageIndex(r, c, snapshot.columns),
                        cell.sampled ? VerdictText(result) : "-");
            if (!cell.sampled) {
                for (int ch = 0; ch < kChannels; ++ch)
                    std::printf(" %5s ", "-");
                std::printf("\n");
                continue;
            }
            for (int ch = 0; ch < kChannels; ++ch) {
                const char mark =
                    !ChannelIsJudged(cell, ch) ? '-' : (ChannelFails(cell, ch) ? '*' : ' ');
                std::printf(" %5d%c", static_cast<int>(cell.liveValue[static_cast<size_t>(ch)]),
                            mark);
            }
            std::printf("\n");
        }
    }
    std::fflush(stdout);
    return failing;
}

void OnStopSignal(int signal) {
    g_stopSignal = signal;
    RequestMonitorStop();
}

// Waits out the interval in short slices so an interrupt ends the run promptly.
void WaitInterval(int intervalMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(intervalMs);
    while (!g_monitorStop.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(20), until - std::chrono::steady_clock::now()));
}

// The line's Modbus server for the length of a monitor run; every sample is a step it serves.
class MonitorLine {
public:
    explicit MonitorLine(Station& station) : m_station(station) {}
    ~MonitorLine() {
        // The server goes first: nothing may read the registers once the station lets them go.
        if (m_server)
            m_server->Stop();
        m_station.SetLine(nullptr);
    }

    // units: coil 1 completes the open records (unit mode).
    bool Start(const CommandLineOptions& options, bool units) {
        LineServerOptions lineOptions;
        lineOptions.address = *options.modbus;
        lineOptions.control = options.modbusControl;
        m_station.SetLine(&m_registers);
        Station& station = m_station;
        std::function<void()> completeUnits;
        if (units)
            completeUnits = [&station] { station.CompleteUnits(UnitEnd::Line); };
        m_server = std::make_unique<LineServer>(
            m_registers, lineOptions, [&station] { station.ClearMarks("modbus"); },
            std::move(completeUnits));
        std::string error;
        if (!m_server->Start(error)) {
            PrintError(error);
            return false;
        }
        LineAddress bound = lineOptions.address;
        bound.port = m_server->Port();
        PrintMessage("Modbus server on " + LineAddressText(bound) +
                     (!lineOptions.control ? " (read only)"
                      : units              ? " (coil 0 clears the marks, coil 1 completes the "
                                             "open records)"
                                           : " (coil 0 clears the marks)"));
        return true;
    }

private:
    Station& m_station;
    LineRegisters m_registers;
    std::unique_ptr<LineServer> m_server;
};

std::string SerialRefusalText(const SerialAssignment& a) {
    switch (a.refusal) {
    case SerialRefusal::None:
        return "taken";
    case SerialRefusal::Empty:
        return "empty";
    case SerialRefusal::TooLong:
        return "longer than " + std::to_string(kMaxUnitText) + " bytes";
    case SerialRefusal::BadCharacter:
        return "not UTF-8 text without control characters";
    case SerialRefusal::NoMatch:
        return "does not match the serial pattern";
    case SerialRefusal::OnOtherPage:
        return "already on page " + std::to_string(a.otherPage);
    case SerialRefusal::NoFreePage:
        return "every page of the board has a serial";
    case SerialRefusal::NoBoard:
        return "no board is shown";
    case SerialRefusal::NotUnitMode:
        return "not in unit mode";
    }
    return "refused";
}

std::string ChannelListText(const std::vector<int>& channels) {
    std::string out;
    for (const int ch : channels)
        out += (out.empty() ? "" : ",") + std::to_string(ch);
    return out;
}

// Unit mode for one monitor run: the serials onto pages 0, 1, ... of the board read.
bool StartUnits(BoardSession& session, const CliOptions& options) {
    Station& station = session.GetStation();
    UnitOptions unitOptions;
    unitOptions.program = "kelvaneplus-cli";
    unitOptions.part = options.common.part;
    unitOptions.operatorName = UnitOperatorName(options.common);
    unitOptions.serialPattern = options.common.serialPattern;
    station.EnableUnits(unitOptions, session.TakePriorUnits());
    station.TakeBoard(session.HasSingle());
    // Refused before any record opens, so a mistyped list leaves no trace in the history.
    const int pages = std::min(session.Grid().GetColumnCount() * session.Grid().GetRowCount(),
                               kPageCount);
    if (options.serials.size() > static_cast<size_t>(pages)) {
        PrintError("--serials names " + std::to_string(options.serials.size()) +
                   " serials; the board has " + std::to_string(pages) +
                   (pages == 1 ? " page" : " pages"));
        return false;
    }
    if (!options.common.serialPattern.empty()) {
        std::string why;
        const auto pattern = SerialPattern::Compile(options.common.serialPattern, why);
        for (const std::string& serial : options.serials)
            if (!pattern || !pattern->Matches(serial)) {
                PrintError("--serials: " + serial + " does not match the serial pattern");
                return false;
            }
    }
    for (const std::string& serial : options.serials) {
        const SerialAssignment a = station.AssignSerial(serial);
        if (a.refusal == SerialRefusal::None)
            continue;
        PrintError("serial " + serial + ": " + SerialRefusalText(a));
        station.CompleteUnits(UnitEnd::Cancelled);
        return false;
    }
    return true;
}

// Each record of the run, once decided: its page, serial, attempt and outcome.
int PrintUnits(const UnitsView& view, const CliOptions& options, int exitCode) {
    bool allPassed = true;
    for (size_t page = 0; page < view.pages.size(); ++page) {
        const UnitPageView& p = view.pages[page];
        if (p.state != UnitPageState::Held)
            continue;
        std::string line = "page " + std::to_string(page) + ": " + p.serial + " attempt " +
                           std::to_string(p.attempt) + " " + UnitOutcomeName(p.held);
        if (!p.error.empty())
            line += " (" + p.error + ")";
        if (!p.failing.empty())
            line += " failing " + ChannelListText(p.failing);
        if (!p.neverMarked.empty())
            line += " never marked " + ChannelListText(p.neverMarked);
        std::printf("%s\n", EscapeForLine(line).c_str());
        allPassed = allPassed && p.held == UnitOutcome::Pass;
    }
    std::fflush(stdout);
    if (exitCode != kExitOk)
        return exitCode;
    return options.judge && !allPassed ? kExitUnitsFailed : kExitOk;
}

int RunMonitor(BoardSession& session, const CliOptions& options) {
    if (!session.HasSingle() && !session.HasQuad())
        return NoBoard(session, options.deviceType);
    // A monitor is a station that runs: its start and stop bound its verdicts in the record.
    std::optional<StationRun> run;
    if (EventSink* history = session.GetStation().History())
        run.emplace(*history, "kelvaneplus-cli");
    session.RecordAttached(true);
    if (!ReadBoardSettings(session))
        PrintError("the board did not answer every settings read; the verdict uses page "
                   "defaults where it did not");
    // On as the window starts; the verdict does not depend on it, a unit record's does.
    session.Grid().SetFpcTest(options.fpcTest ? 1 : 0);
    const bool units = UnitMode(options);
    if (units && !StartUnits(session, options))
        return kExitBadInput;
    std::optional<MonitorLine> line;
    if (options.common.modbus) {
        line.emplace(session.GetStation());
        if (!line->Start(options.common, units))
            return kExitBadInput;
    }

    g_monitorStop = false;
    g_stopSignal = 0;
    SetStopRequestHandler(OnStopSignal);

    PrintMonitorHeader();
    const auto snapshot = std::make_unique<GridSnapshot>(); // a hundred cells: not on the stack
    int samples = 0;
    int failedSamples = 0;
    int exitCode = kExitOk;
    while (!g_monitorStop.load() && (options.count == 0 || samples < options.count)) {
        if (samples > 0)
            WaitInterval(options.intervalMs);
        if (g_monitorStop.load())
            break;
        ReadLiveValues(session);
        // An interrupt can cut a board exchange short (poll gives up on a signal), which
        // looks like a lost board: the sample is incomplete, not the board gone.
        if (g_monitorStop.load())
            break;
        if (!BoardsStillOpen(session)) {
            PrintError("the board went away");
            exitCode = kExitNoBoard;
            break;
        }
        session.GetStation().JudgeSample(session.HasSingle(), session.HasQuad());
        session.Grid().Snapshot(*snapshot);
        ++samples;
        if (PrintSample(samples, *snapshot) > 0)
            ++failedSamples;
    }
    SetStopRequestHandler(nullptr);
    // The run's end decides its records; a stop by signal leaves them to the station's stop
    // (aborted), a board that went away to their error.
    if (units && g_stopSignal.load() == 0)
        session.GetStation().CompleteUnits(exitCode == kExitNoBoard ? UnitEnd::BoardLost
                                                                    : UnitEnd::Completed);
    if (run) {
        // The trackers' open summaries first: the stop is the run's last event.
        session.GetStation().Stop();
        const int signal = g_stopSignal.load();
        run->Stopped(signal != 0 ? StopWhy::Signal : StopWhy::Normal,
                     signal != 0 ? StopSignalName(signal) : "");
    }

    std::printf("%d sample%s, %d with failing units\n", samples, samples == 1 ? "" : "s",
                failedSamples);
    if (units) {
        session.GetStation().Stop(); // what a signal left open is aborted here
        return PrintUnits(session.GetStation().Units(), options, exitCode);
    }
    if (exitCode != kExitOk)
        return exitCode;
    return options.judge && failedSamples > 0 ? kExitUnitsFailed : kExitOk;
}

} // namespace

void RequestMonitorStop() {
    g_monitorStop = true;
}

int RunCliCommand(const CliOptions& options) {
    if (options.command == CliCommand::History || options.command == CliCommand::Yield ||
        options.command == CliCommand::Report || options.command == CliCommand::Units ||
        options.command == CliCommand::Atml)
        return RunHistoryCommand(options);
    if (options.command == CliCommand::PlantSetup)
        return RunPlantSetup(options);
    BoardSession session;
    std::string error;
    if (!session.Open(options, error)) {
        PrintError(error);
        return kExitBadInput;
    }
    session.Identify(options.deviceType);
    switch (options.command) {
    case CliCommand::List:
        return RunList(session, options.deviceType);
    case CliCommand::Info:
        return RunInfo(session, options.deviceType);
    case CliCommand::ReadSettings:
        return RunReadSettings(session, options);
    case CliCommand::WriteSettings:
        return RunWriteSettings(session, options);
    case CliCommand::Monitor:
        return RunMonitor(session, options);
    case CliCommand::History:
    case CliCommand::Yield:
    case CliCommand::Report:
    case CliCommand::PlantSetup:
    case CliCommand::Units:
    case CliCommand::Atml:
    case CliCommand::None:
        break;
    }
    PrintError("no command given");
    return kExitBadInput;
}

} // namespace kp
