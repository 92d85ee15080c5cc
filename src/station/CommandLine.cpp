/*
 * Turns the program's arguments into one CommandLineOptions value and builds the usage text.
 * ParseCommandLine walks the arguments once: SplitOption separates a name from a value joined by
 * "=", TakeOptionValue fetches a value from the next argument when none was joined, and small
 * checkers judge the value. Bad usage is reported as text in options.error, whose first entry ends
 * the walk; nothing is printed here. The checks between options run after the walk, so the order
 * on the line does not matter to them. The usage text is put together from blocks that other
 * programs can reuse.
 */
#include "station/CommandLine.h"

#include "common/Text.h"
#include "history/UnitRecord.h"
#include "station/LoginName.h"
#include "station/SerialPattern.h"

#include <charconv>
#include <optional>

namespace kp {

namespace {

// False leaves options untouched, and the caller words the error.
bool ParseSimulation(const std::string& value, CommandLineOptions& options) {
    if (value == "quad") {
        options.simulate = SimulationMode::Quad;
    } else if (value == "both") {
        options.simulate = SimulationMode::Both;
    } else if (value == "single") {
        // A plain "single" leaves singleManufacturer as it is: the default, or the name an earlier
        // --simulate gave.
        options.simulate = SimulationMode::Single;
    } else if (value.rfind("single:", 0) == 0 && value.size() > 7) {
        // The prefix "single:" is 7 characters long, so "single:acme" gives "acme". "single:" with
        // nothing after it fails the size test and is refused.
        options.simulate = SimulationMode::Single;
        options.singleManufacturer = value.substr(7);
    } else {
        return false;
    }
    return true;
}

// Qt's own options (one dash) that take a value; QApplication handles them all.
bool IsQtOptionWithValue(const std::string& arg) {
    // An option left out of this list would have its value read as an argument of the station:
    // with "-platform offscreen", "offscreen" would end as an unknown option. Only the exact
    // spelling matches, so "-style=fusion", which carries its own value, does not make the caller
    // skip an argument.
    static const char* const kOptions[] = {"-platform",
                                           "-platformpluginpath",
                                           "-platformtheme",
                                           "-plugin",
                                           "-style",
                                           "-stylesheet",
                                           "-display",
                                           "-geometry",
                                           "-qwindowgeometry",
                                           "-qwindowtitle",
                                           "-qwindowicon",
                                           "-session",
                                           "-name",
                                           "-title"};
    for (const char* option : kOptions)
        if (arg == option)
            return true;
    return false;
}

} // namespace

std::optional<int> ParseDeviceType(const std::string& text) {
    if (text == "normal")
        return kNormalVersion;
    // The whole text a number from 1 to 5: no sign, blank or anything after it.
    int machine = 0;
    // from_chars needs no terminating zero, skips no blanks and accepts no "+", which is why it
    // serves a strict check.
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, machine);
    // Each test refuses something else: "x" sets ec, "3x" stops before end, "-1" and "0" are below
    // 1, and "12" is above the last device type.
    if (text.empty() || ec != std::errc() || ptr != end || machine < 1 ||
        machine > kDeviceTypeCount - 1)
        return std::nullopt;
    // Machine numbers follow directly on kNormalVersion: "3" gives kNormalVersion + 3.
    return kNormalVersion + machine;
}

OptionArgument SplitOption(const std::string& arg) {
    OptionArgument option{arg, std::nullopt};
    // "--name=value" and "--name value" mean the same.
    if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
        // Only the first "=" divides, so a value may hold more of them: "--trace=a=b.txt" has eq 7
        // and becomes the name "--trace" with the value "a=b.txt". An argument with a single dash
        // is never divided.
        option.value = arg.substr(eq + 1);
        option.name.resize(eq);
    }
    return option;
}

bool TakeOptionValue(const std::vector<std::string>& args, size_t& i, OptionArgument& option,
                     std::string& error) {
    // The next argument is taken whatever it looks like, even when it starts with dashes. A joined
    // value counts as given even when empty, so "--trace=" does not reach for the next argument
    // but is refused below.
    if (!option.value && i + 1 < args.size())
        option.value = args[++i];
    if (!option.value || option.value->empty()) {
        error = option.name + " needs a value";
        return false;
    }
    return true;
}

CommandLineOptions ParseCommandLine(const std::vector<std::string>& args) {
    CommandLineOptions options;
    // An index rather than a range loop, because values taken from the next argument move i
    // forward. When a value option is repeated, the later one wins: "--device-type 2 --device-type
    // 4" leaves machine 4.
    for (size_t i = 0; i < args.size() && options.error.empty(); ++i) {
        OptionArgument option = SplitOption(args[i]);
        const std::string& name = option.name;
        // A reference, not a copy: takeValue fills option.value later, and the branches below see
        // the result through this name.
        const std::optional<std::string>& value = option.value;
        auto takeValue = [&] { return TakeOptionValue(args, i, option, options.error); };
        // Arguments with one dash are left to Qt, except "-h". A lone "-" has size 1, passes this
        // test by and ends as an unknown option.
        if (name.size() > 1 && name[0] == '-' && name[1] != '-' && name != "-h") {
            if (IsQtOptionWithValue(name))
                ++i;
            continue;
        }
        if (name == "--help" || name == "-h") {
            // The walk goes on after this, so "--help --bogus" returns both help and an error; the
            // caller decides which comes first.
            options.help = true;
        } else if (name == "--version") {
            options.version = true;
        } else if (name == "--simulate") {
            // The value may be dereferenced only once takeValue has returned true; otherwise it
            // can be absent.
            if (takeValue() && !ParseSimulation(*value, options))
                options.error =
                    "--simulate takes single[:MANUFACTURER], quad or both, not '" + *value + "'";
        } else if (name == "--device-type") {
            // Without a value the error is already set; leaving here keeps *value below from being
            // read when there is none.
            if (!takeValue())
                break;
            if (const auto type = ParseDeviceType(*value))
                options.deviceType = *type;
            else
                options.error = "--device-type takes normal or 1 to 5, not '" + *value + "'";
        } else if (name == "--language") {
            if (!takeValue())
                break;
            if (const auto language = ParseLanguage(*value))
                options.language = *language;
            else
                options.error = "--language takes zh_CN or en, not '" + EscapeForLine(*value) + "'";
        } else if (name == "--trace") {
            if (takeValue())
                options.tracePath = *value;
        } else if (name == "--history") {
            if (takeValue())
                options.history.place = *value;
        } else if (name == "--no-history") {
            options.history.off = true;
        } else if (name == "--trend") {
            options.history.trend = true;
        } else if (name == "--station-name") {
            if (takeValue())
                options.history.stationName = *value;
        } else if (name == "--modbus") {
            // options.error is handed on as well, so a reason written there ends the walk like any
            // other error.
            if (takeValue())
                options.modbus = ParseLineAddress(*value, options.error);
        } else if (name == "--modbus-control") {
            options.modbusControl = true;
        } else if (name == "--title-to-terminal") {
            if (value)
                options.error = "--title-to-terminal takes no value";
            options.titleToTerminal = true;
        } else if (name == "--units") {
            if (value)
                options.error = "--units takes no value";
            options.units = true;
        } else if (name == "--part") {
            // CheckUnitText returns "" for a good text, so its result can be assigned directly.
            // The error was empty on entering the loop, so an empty one below means both that a
            // value came and that it passed.
            if (takeValue())
                options.error = CheckUnitText("--part", *value);
            if (options.error.empty())
                options.part = *value;
        } else if (name == "--operator") {
            if (takeValue())
                options.error = CheckUnitText("--operator", *value);
            if (options.error.empty())
                options.operatorName = *value;
        } else if (name == "--serial-pattern") {
            if (takeValue())
                options.error = CheckSerialPattern(*value);
            if (options.error.empty())
                options.serialPattern = *value;
        } else {
            // No value has been taken in this branch, so args[i] is still the argument as the user
            // typed it, with any "=value".
            options.error = "unknown option '" + args[i] + "'";
        }
    }
    // These checks wait until all arguments are read, so "--no-history --history x.db" is refused
    // just like the reverse order. Each tests for an empty error first, so the earliest reason is
    // the one reported.
    if (options.error.empty() && options.history.off && !options.history.place.empty())
        options.error = "--history and --no-history exclude each other";
    if (options.error.empty() && options.history.off && options.history.trend)
        options.error = "--trend records into the history, which --no-history turns off";
    if (options.error.empty() && options.modbusControl && !options.modbus)
        options.error = "--modbus-control needs --modbus";
    return options;
}

// Every usage block ends in a newline and starts its descriptions after 36 characters, so that
// UsageText can join them into one table. The range 1 to 5 is written out here and in
// ParseCommandLine's error, while ParseDeviceType follows kDeviceTypeCount: a new device type
// means changing the texts too.
std::string DeviceTypeUsageText() {
    return "  --device-type normal|1..5         which single-station boards are accepted:\n"
           "                                    the normal version or machine no. 1 to 5\n"
           "                                    (default normal)\n";
}

std::string LineUsageText() {
    return "  --modbus [HOST:]PORT              serve the live state to the line's PLC and SCADA\n"
           "                                    over Modbus TCP (HOST: a numeric IPv4 address,\n"
           "                                    default 127.0.0.1; 0.0.0.0 opens it to every\n"
           "                                    network the PC is on)\n"
           "  --modbus-control                  let Modbus clients clear the marks (coil 0)\n"
           "                                    and, in unit mode, complete the open records\n"
           "                                    (coil 1); without it every write is refused\n";
}

std::string LanguageUsageText() {
    return "  --language zh_CN|en               the language of the operator's texts (default:\n"
           "                                    Language= in [General] of the user's\n"
           "                                    kelvaneplus/kelvaneplus.ini, else zh_CN)\n";
}

std::string HistoryUsageText() {
    return "  --history FILE                    record the station's history in this SQLite file\n"
           "                                    (default: one file per station in the user's\n"
           "                                    data folder)\n"
           "  --history postgresql://...        also send it to a plant's PostgreSQL; passwords\n"
           "                                    from ~/.pgpass or PGSERVICE, never on the line\n"
           "  --no-history                      record no history\n"
           "  --station-name NAME               station name in the history (default: host name)\n"
           "  --trend                           also record each shown page's minimum, mean and\n"
           "                                    maximum of every channel once a second\n";
}

// ParseCommandLine raises no error when --part, --operator or --serial-pattern comes without
// --units.
std::string UnitUsageText() {
    return "  --units                           unit mode: each unit gets a serial (scanned into\n"
           "                                    the window's serial field) and a record of its\n"
           "                                    result; the code *CANCEL* cancels the open\n"
           "                                    records\n"
           "  --part PN                         the part number in every record (unit mode)\n"
           "  --operator NAME                   the operator in every record (unit mode;\n"
           "                                    default: the user's login name)\n"
           "  --serial-pattern REGEX            refuse serials this ECMAScript regular expression\n"
           "                                    does not match as a whole\n"
           "                                    (unit mode)\n";
}

// An empty text passes, as there is no character to object to. The limit counts bytes, not
// characters, and is tested first, so an overlong text is never repeated in the message.
std::string CheckUnitText(const std::string& what, const std::string& text) {
    if (text.size() > kMaxUnitText)
        return what + " takes at most " + std::to_string(kMaxUnitText) + " bytes, not " +
               std::to_string(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        // n is the number of bytes the character takes and moves i to the next one: "Añ" is three
        // bytes, visited at 0 and 1. The test for 0 must come before the step, or the loop would
        // stand still.
        const size_t n = Utf8SequenceAt(text, i, cp);
        if (n == 0)
            return what + " '" + EscapeForLine(text) + "' is not UTF-8 text";
        // The refused text is escaped for the message, since it may hold the very characters that
        // would disturb a terminal.
        if (IsSteeringCharacter(cp))
            return what + " '" + EscapeForLine(text) + "' holds a control character";
        i += n;
    }
    return {};
}

// The length is tested before compiling. The compiled pattern is dropped here: this only answers
// whether it compiles, so whoever matches serials compiles it again.
std::string CheckSerialPattern(const std::string& pattern) {
    if (pattern.size() > kMaxSerialPattern)
        return "--serial-pattern takes at most " + std::to_string(kMaxSerialPattern) +
               " bytes, not " + std::to_string(pattern.size());
    std::string why;
    if (!SerialPattern::Compile(pattern, why))
        return "--serial-pattern '" + EscapeForLine(pattern) + "' is no regular expression: " + why;
    return {};
}

// A name from --operator is returned without another check, because ParseCommandLine stores only
// names that passed CheckUnitText.
std::string UnitOperatorName(const CommandLineOptions& options) {
    if (options.operatorName)
        return *options.operatorName;
    std::string login = LoginName();
    // The login name comes from the system unchecked. One that is too long, not UTF-8 or holds a
    // control character is dropped whole, not shortened or cleaned.
    return login.empty() || !CheckUnitText("the login name", login).empty() ? std::string() : login;
}

// The default manufacturer is repeated here from CommandLineOptions::singleManufacturer; change
// both together.
std::string UsageText(const std::string& program) {
    return "Usage: " + program +
           " [options]\n"
           "Drives the test boards attached over USB; without a board the station waits for one.\n"
           "\n"
           "  --simulate single[:MANUFACTURER]  run against a built-in simulated single-station "
           "board\n"
           "                                    (default manufacturer marlo-demo)\n"
           "  --simulate quad                   ... a simulated four-station board\n"
           "  --simulate both                   ... both boards at once\n" +
           DeviceTypeUsageText() +
           "  --trace FILE                      append every USB report written or read to FILE\n" +
           LanguageUsageText() + HistoryUsageText() + LineUsageText() + UnitUsageText() +
           "  --title-to-terminal               also print the window's title on standard output,\n"
           "                                    a line each time it changes\n"
           "  --version                         print the program version\n"
           "  --help                            print this text\n";
}

} // namespace kp
