/*
 * Turns the argument list into a CommandLineOptions value and supplies the help text.
 * ParseCommandLine walks the arguments once, left to right, and hands the value of --simulate to
 * ParseSimulation. Nothing is thrown or printed here: a usage error ends the walk and comes back
 * as text in options.error, so a caller has to test that field before relying on the rest.
 * Single-dash options are left to Qt, apart from -h.
 */
#include "app/CommandLine.h"

#include <optional>

namespace kp {

namespace {

// Returns false with options untouched when the value is none of the known forms.
bool ParseSimulation(const std::string& value, CommandLineOptions& options) {
    if (value == "quad") {
        options.simulate = SimulationMode::Quad;
    } else if (value == "both") {
        options.simulate = SimulationMode::Both;
    } else if (value == "single") {
        // The plain form leaves singleManufacturer at whatever it already holds, by default the
        // struct's initial value.
        options.simulate = SimulationMode::Single;
    } else if (value.rfind("single:", 0) == 0 && value.size() > 7) {
        // The prefix "single:" is 7 characters long, so "single:acme" yields "acme", while
        // "single:" with nothing after it is refused.
        options.simulate = SimulationMode::Single;
        options.singleManufacturer = value.substr(7);
    } else {
        return false;
    }
    return true;
}

// Qt's own options (one dash) that take a value; QApplication handles them all.
bool IsQtOptionWithValue(const std::string& arg) {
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
    // Only the exact spelling matches: "-style=fusion" carries its value itself, so no further
    // argument is skipped for it.
    for (const char* option : kOptions)
        if (arg == option)
            return true;
    return false;
}

} // namespace

CommandLineOptions ParseCommandLine(const std::vector<std::string>& args) {
    CommandLineOptions options;
    for (size_t i = 0; i < args.size() && options.error.empty(); ++i) {
        // "--name=value" and "--name value" mean the same.
        std::string name = args[i];
        std::optional<std::string> value;
        // Only the first '=' splits, so "--trace=a=b" gives the name "--trace" and the value
        // "a=b".
        if (const size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        // Moves the loop's own index when it takes the following argument, so that argument is not
        // parsed again as an option. "--trace=" already has a value, an empty one, and is an error
        // rather than a reason to look further.
        auto takeValue = [&]() -> bool {
            if (!value && i + 1 < args.size())
                value = args[++i];
            if (!value || value->empty())
                options.error = name + " needs a value";
            return options.error.empty();
        };
        if (name.size() > 1 && name[0] == '-' && name[1] != '-' && name != "-h") {
            if (IsQtOptionWithValue(name))
                ++i;
            continue;
        }
        if (name == "--help" || name == "-h") {
            options.help = true;
        } else if (name == "--version") {
            options.version = true;
        } else if (name == "--simulate") {
            // When takeValue fails, the && stops here and its "needs a value" message is kept.
            if (takeValue() && !ParseSimulation(*value, options))
                options.error =
                    "--simulate takes single[:MANUFACTURER], quad or both, not '" + *value + "'";
        } else if (name == "--trace") {
            if (takeValue())
                options.tracePath = *value;
        } else {
            // Quotes the argument as typed, including any "=value" part; plain words without a
            // dash end up here too.
            options.error = "unknown option '" + args[i] + "'";
        }
    }
    return options;
}

// The default manufacturer is written out in this text, so it has to change together with the
// initial value of singleManufacturer.
std::string UsageText(const std::string& program) {
    return "Usage: " + program +
           " [options]\n"
           "Drives the test boards attached over USB; without a board the station waits for one.\n"
           "\n"
           "  --simulate single[:MANUFACTURER]  run against a built-in simulated single-station "
           "board\n"
           "                                    (default manufacturer marlo-demo)\n"
           "  --simulate quad                   ... a simulated four-station board\n"
           "  --simulate both                   ... both boards at once\n"
           "  --trace FILE                      append every USB report written or read to FILE\n"
           "  --version                         print the program version\n"
           "  --help                            print this text\n";
}

} // namespace kp
