#pragma once

#include "history/HistorySession.h"
#include "line/LineAddress.h"
#include "station/BoardIdentification.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kp {

enum class SimulationMode { None, Single, Quad, Both };

struct CommandLineOptions {
    SimulationMode simulate = SimulationMode::None;
    // Manufacturer string of the simulated single-station board.
    std::string singleManufacturer = "marlo-demo";
    std::string tracePath;
    // --device-type normal|1..5: the device type chosen at start (kNormalVersion .. kMachine5).
    int deviceType = kNormalVersion;
    HistoryChoice history; // --history, --no-history, --station-name
    std::optional<LineAddress> modbus; // --modbus [HOST:]PORT: serve the line's Modbus registers
    bool modbusControl = false;        // --modbus-control: coil 0 may clear the marks
    bool help = false;
    bool version = false;
    std::string error; // non-empty: bad usage, with the reason
};

// One option as given: "--name=value" carries its value; otherwise name is the whole argument.
struct OptionArgument {
    std::string name;
    std::optional<std::string> value;
};
OptionArgument SplitOption(const std::string& arg);
// The option's value: the one given with "=", else the next argument (i moves on to it).
// false, with error "NAME needs a value", when there is none or it is empty.
bool TakeOptionValue(const std::vector<std::string>& args, size_t& i, OptionArgument& option,
                     std::string& error);

// Options common to the station's programs: --simulate single[:MANUFACTURER]|quad|both,
// --device-type normal|1..5, --trace FILE, the history's and the line's, --help, --version.
// args excludes the program name.
CommandLineOptions ParseCommandLine(const std::vector<std::string>& args);
std::string UsageText(const std::string& program);
// "normal" or a machine number 1 to 5, as --device-type takes it.
std::optional<int> ParseDeviceType(const std::string& text);
// The line of --device-type, shared by both programs' usage texts.
std::string DeviceTypeUsageText();
// The lines of the history options, shared by both programs' usage texts.
std::string HistoryUsageText();
// The same for the line interface's options.
std::string LineUsageText();

} // namespace kp
