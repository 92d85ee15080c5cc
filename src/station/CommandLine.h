#pragma once

#include "history/HistorySession.h"
#include "line/LineAddress.h"
#include "station/BoardIdentification.h"
#include "station/UserSettings.h"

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
    HistoryChoice history;             // --history, --no-history, --station-name
    std::optional<LineAddress> modbus; // --modbus [HOST:]PORT: serve the line's Modbus registers
    bool modbusControl = false;        // --modbus-control: coil 0 may clear the marks
    // Unit mode (--units): every unit gets a serial and a record. The three below are read
    // only in unit mode and imply nothing by themselves.
    bool units = false;
    std::string part;                        // --part PN
    std::optional<std::string> operatorName; // --operator NAME; none: the user's login name
    std::string serialPattern;               // --serial-pattern REGEX (ECMAScript)
    // --language zh_CN|en; none: the user's settings file decides (ChooseLanguage).
    std::optional<Language> language;
    // --title-to-terminal: each new window title also as a line on standard output, for a
    // window nobody sees (a virtual X server without a window manager draws no title bar).
    bool titleToTerminal = false;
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
// --device-type normal|1..5, --trace FILE, --language zh_CN|en, the history's and the line's,
// --help, --version.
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
// The same for unit mode's options.
std::string UnitUsageText();
// The line of --language, shared by both programs' usage texts.
std::string LanguageUsageText();

// The longest --serial-pattern taken (bytes).
constexpr size_t kMaxSerialPattern = 256;
// Why text cannot be a part number or operator name (what names it in the message), empty
// when it can: it goes into every record, to the plant and onto terminals, so UTF-8 without
// control or reordering characters, at most kMaxUnitText bytes.
std::string CheckUnitText(const std::string& what, const std::string& text);
// Why pattern cannot be a --serial-pattern, empty when it can: at most kMaxSerialPattern
// bytes and a regular expression SerialPattern compiles (ECMAScript), with the compiler's reason.
std::string CheckSerialPattern(const std::string& pattern);
// The operator a record names: --operator when given, else the user's login name when it
// passes CheckUnitText, else "".
std::string UnitOperatorName(const CommandLineOptions& options);

} // namespace kp
