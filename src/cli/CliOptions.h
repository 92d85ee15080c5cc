#pragma once

#include "cli/TableFormat.h"
#include "history/HistoryEvent.h"
#include "history/YieldTally.h"
#include "station/CommandLine.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kp {

// Exit codes of kelvaneplus-cli; scripts rely on them.
enum CliExit : int {
    kExitOk = 0,
    kExitUnitsFailed = 1, // monitor --judge saw a failing unit
    kExitBadInput = 2,    // bad usage, a refused file, a file that cannot be written
    kExitNoBoard = 3,     // no board recognised (or it went away)
};

enum class CliCommand {
    None,
    List,
    Info,
    ReadSettings,
    WriteSettings,
    Monitor,
    History, // the station's recorded events
    Yield,   // FAIL episodes, time in FAIL, FPC cycles per page and period
    Report,  // one HTML page with charts of the history
    PlantSetup, // the plant database's table, made by its owner
    Units,      // the unit records
    Atml,       // the unit records as ATML test results files
};

struct CliOptions {
    // --simulate, --trace, --help and --version, meaning what they mean to the window program.
    CommandLineOptions common;
    CliCommand command = CliCommand::None;
    int deviceType = 0;            // kNormalVersion .. kMachine5
    std::string outPath;           // read-settings --out
    std::string setupPath;         // write-settings FILE
    std::string simulateSetupPath; // --simulate-setup: stored settings of the simulated boards
    // --simulate-silent PAGE (repeatable): the simulated four-station board's station of that
    // page never answers a live-value reading.
    std::vector<int> simulateSilentPages;
    int count = 0;                 // monitor samples; 0 = until interrupted
    int intervalMs = 500;
    bool judge = false;
    // monitor --serials S1,S2,...: unit mode, the serials given to pages 0, 1, ... in order and
    // their records completed at the run's end.
    std::vector<std::string> serials;
    // monitor --fpc-test on|off: the FPC test switch for the run (on, as the window starts).
    bool fpcTest = true;
    // history, yield and report (the file: common.history): the selection; times in UTC ms.
    std::optional<int64_t> sinceMs;
    std::optional<int64_t> untilMs;
    std::optional<int> page;
    std::string kind;
    std::optional<std::string> serial; // units and atml: this serial's records only
    OutputFormat format = OutputFormat::Table;
    YieldPeriod by = YieldPeriod::All;
    std::string error; // non-empty: bad usage, with the reason
};

// monitor's unit mode: --units, or the serials it implies.
inline bool UnitMode(const CliOptions& options) {
    return options.common.units || !options.serials.empty();
}

// args excludes the program name; nowMs anchors relative times (-2h). Options may come before or
// after the subcommand.
CliOptions ParseCliCommandLine(const std::vector<std::string>& args, int64_t nowMs = UtcNowMs());
std::string CliUsageText();

} // namespace kp
