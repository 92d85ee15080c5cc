// Wires the station together: the bus (real boards through hidapi, or the built-in
// simulated boards), the report trace, the window; then runs until the window closes.
#include "app/CKelvanePlusDlg.h"
#include "app/StationMessages.h"
#include "app/StopRequests.h"
#include "app/Translators.h"
#include "board/HidapiBus.h"
#include "board/ReportTrace.h"
#include "common/Console.h"
#include "dialogs/QtUserPrompts.h"
#include "history/MessageLog.h"
#include "history/PriorUnits.h"
#include "history/StationRun.h"
#include "line/LineServer.h"
#include "sim/QuadStationFirmware.h"
#include "sim/SimulatedBus.h"
#include "sim/SingleStationFirmware.h"
#include "station/CommandLine.h"
#include "station/ProgramInfo.h"
#include "station/UserSettings.h"

#include <QApplication>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

std::u16string ToUtf16(const std::string& text) {
    return QString::fromStdString(text).toStdU16String();
}

std::unique_ptr<kp::SimulatedBus> MakeSimulatedBus(const kp::CommandLineOptions& options) {
    auto bus = std::make_unique<kp::SimulatedBus>();
    // Reports take a USB frame each, as on a real board.
    bus->SetFrameLatency(std::chrono::milliseconds(1));
    const auto seed = static_cast<uint32_t>(std::random_device{}());
    if (options.simulate == kp::SimulationMode::Single ||
        options.simulate == kp::SimulationMode::Both)
        bus->AddDevice(kp::MakeDemoSingleBoard(ToUtf16(options.singleManufacturer), seed));
    if (options.simulate == kp::SimulationMode::Quad ||
        options.simulate == kp::SimulationMode::Both)
        bus->AddDevice(kp::MakeDemoQuadBoard(seed + 1));
    return bus;
}

} // namespace

int main(int argc, char** argv) {
    // Usage errors, --help and --version answer before any display is needed.
    const kp::CommandLineOptions options = kp::ParseCommandLine(kp::ProgramArguments(argc, argv));
    if (!options.error.empty()) {
        std::fprintf(stderr, "kelvaneplus: %s (see --help)\n", options.error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(kp::UsageText("kelvaneplus").c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("kelvaneplus %s\n", kp::GetProgramVersion());
        return 0;
    }

    QApplication app(argc, argv);
    // Before the first widget and the first text of the floors below.
    const kp::LanguageChoice language =
        kp::ChooseLanguage(options.language, kp::UserSettingsPath());
    const kp::Translators translators(language.language);

    // A signal or the session's end takes the same stop as closing the window: first out of
    // every event loop (a modal dialog's too), then the stop below. At the session's end
    // there is no returning to the loop: the stop runs inside the system's message.
    kp::StopRequest stopRequest;
    bool stopRequested = false;
    std::function<void()> stopForSessionEnd;
    const kp::StopRequests stopRequests(
        [&](const kp::StopRequest& request) {
            if (!stopRequested)
                stopRequest = request;
            stopRequested = true;
            QCoreApplication::exit(0);
        },
        [&] {
            if (stopForSessionEnd)
                stopForSessionEnd();
        });

    // The recorder and the forwarder tell of a full disk, a damaged file or an unreachable
    // plant from their own threads: the detail goes to standard error and to the log (a
    // window program on Windows has no console), the operator gets one line in the status bar
    // per change, and the station runs on. Both outlive the history session, whose threads
    // may tell them until they stop.
    kp::MessageLog log(kp::DefaultLogPath("kelvaneplus"));
    kp::StationMessages messages(&log);
    for (const std::string* warning : {&language.warning, &translators.Warning()})
        if (!warning->empty())
            messages.TellDetail(*warning);
    std::string historyError;
    // Unit mode looks back on the station's records before this run writes any: a serial's
    // next attempt, and the records a killed run left open.
    kp::UnitHistory priorUnits;
    const auto readPriorUnits = [&](const std::string& path, const std::string& station) {
        std::string why;
        if (!kp::ReadPriorUnits(path, station, "kelvaneplus", priorUnits, why))
            messages.TellDetail("unit records: the earlier ones cannot be read (" + why +
                                "); attempts count from 1 and no record is taken as left open");
    };
    std::unique_ptr<kp::HistorySession> history = kp::HistorySession::Start(
        options.history, kp::GetProgramVersion(),
        [&messages](const kp::HistoryMessage& message) { messages.Tell(message); }, historyError,
        options.units ? std::function<void(const std::string&, const std::string&)>(readPriorUnits)
                      : nullptr);
    // A history that cannot start (a path that is no history file, a station name that
    // cannot be recorded) is told once; the station works without recording.
    if (!historyError.empty())
        messages.TellNotRecording(historyError);

    // A trace that cannot be had is told once, as the history and the line are: the window
    // runs on without it. Nothing at the path is waited on (a FIFO is refused at once).
    kp::ReportTrace trace;
    if (!options.tracePath.empty()) {
        switch (trace.Open(options.tracePath)) {
        case kp::ReportTrace::OpenResult::Opened:
            break;
        case kp::ReportTrace::OpenResult::NotAFile:
            messages.TellTraceNotWritten("the trace file " + options.tracePath +
                                         " is not a regular file (a FIFO, a device or a "
                                         "folder); nothing is traced");
            break;
        case kp::ReportTrace::OpenResult::CannotOpen:
            messages.TellTraceNotWritten("cannot open the trace file " + options.tracePath +
                                         "; nothing is traced");
            break;
        }
    }
    // A trace that takes nothing (a full disk, /dev/full) is told once; the station runs on.
    trace.SetFailureListener([&messages, path = options.tracePath](const std::string& why) {
        messages.TellTraceFailed("the trace file " + path + " cannot be written (" + why +
                                 "); nothing more is traced");
    });

    // hidapi starts after QApplication, which may reset the locale, and before any thread.
    std::unique_ptr<kp::HidapiLibrary> hidapi;
    std::unique_ptr<kp::HidBus> bus;
    kp::MainWindowOptions windowOptions;
    windowOptions.deviceType = options.deviceType;
    windowOptions.titleToTerminal = options.titleToTerminal;
    if (options.simulate == kp::SimulationMode::None) {
        hidapi = std::make_unique<kp::HidapiLibrary>();
        bus = std::make_unique<kp::HidapiBus>(*hidapi);
    } else {
        bus = MakeSimulatedBus(options);
        windowOptions.titleMarker =
            QCoreApplication::translate("main", " - 模拟板卡 (simulated board)").toStdString();
    }

    // Before the station's first event; its stop after the last.
    std::optional<kp::StationRun> run;
    if (history)
        run.emplace(history->Sink(), "kelvaneplus");

    // The line's registers outlive the window's station, whose threads publish into them.
    kp::LineRegisters lineRegisters;
    std::unique_ptr<kp::LineServer> lineServer;
    int result = 0;
    {
        kp::QtUserPrompts prompts;
        kp::CKelvanePlusDlg window(*bus, prompts, windowOptions);
        prompts.SetParent(&window);
        messages.SetWindow(&window);
        if (history)
            window.GetStation().SetHistory(&history->Sink(), options.history.trend);
        if (options.units) {
            // After the history (its records go there), before the threads start.
            kp::UnitOptions unitOptions;
            unitOptions.part = options.part;
            unitOptions.operatorName = kp::UnitOperatorName(options);
            unitOptions.serialPattern = options.serialPattern;
            unitOptions.program = "kelvaneplus";
            window.GetStation().EnableUnits(std::move(unitOptions), std::move(priorUnits));
        }
        if (trace.IsOpen()) {
            window.GetStation().SetTrace(&trace);
        }
        if (options.modbus) {
            kp::LineServerOptions lineOptions;
            lineOptions.address = *options.modbus;
            lineOptions.control = options.modbusControl;
            kp::Station& station = window.GetStation();
            // Coil 1 completes the open records as Enter on the empty serial field does; without
            // unit mode the server has no coil 1. It exists whether or not writes are taken, so a
            // PLC sees the same map from the window as from the cli.
            std::function<void()> completeUnits;
            if (options.units)
                completeUnits = [&station] { station.CompleteUnits(kp::UnitEnd::Line); };
            lineServer = std::make_unique<kp::LineServer>(
                lineRegisters, lineOptions, [&station] { station.ClearMarks("modbus"); },
                std::move(completeUnits));
            std::string lineError;
            // A port that cannot be had is told once; the station works without the line.
            if (lineServer->Start(lineError)) {
                station.SetLine(&lineRegisters);
                kp::LineAddress bound = lineOptions.address;
                bound.port = lineServer->Port();
                std::fprintf(stderr, "kelvaneplus: Modbus server on %s (%s)\n",
                             kp::LineAddressText(bound).c_str(),
                             !lineOptions.control ? "read only"
                             : options.units
                                 ? "coil 0 clears the marks, coil 1 completes the unit records"
                                 : "coil 0 clears the marks");
            } else {
                messages.TellLineNotServing(lineError);
            }
        }
        // The one stop, whatever asked for it; it runs once.
        bool stopped = false;
        const auto stop = [&](const kp::StopRequest& why) {
            if (stopped)
                return;
            stopped = true;
            if (lineServer)
                lineServer->Stop(); // its clear of the marks reaches into the window's station
            messages.SetWindow(nullptr);
            window.GetStation().Stop(); // the trackers' summaries are recorded here
            window.GetStation().SetTrace(nullptr);
            if (run)
                run->Stopped(why.why, why.signal);
            if (history)
                history->Stop();
        };
        stopForSessionEnd = [&] { stop({kp::StopWhy::SessionEnd, {}}); };
        window.OnInitDialog();
        result = QApplication::exec();
        stop(stopRequest);
        stopForSessionEnd = nullptr;
    } // every board handle is closed here, before hid_exit
    bus.reset();
    hidapi.reset();
    return result;
}
