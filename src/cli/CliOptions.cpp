/*
 * Turns the argument list of kelvaneplus-cli into one CliOptions and holds the help text for it.
 * ParseCliCommandLine walks the arguments once, reads the cli's own options with the helpers above
 * it, and gathers the window program's options for ParseCommandLine and the bare words for the
 * command and its operand. Checks that depend on the command wait until the walk is over, because
 * an option may stand before it. A refusal travels as text in options.error, and parsing stops at
 * the first one, so the remaining fields may then be half filled.
 */
#include "cli/CliOptions.h"

#include "station/BoardIdentification.h"

#include "history/HistoryReader.h"
#include "history/UnitRecord.h"
#include "history/VerdictTracker.h"
#include "pages/TestPage.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace kp {

namespace {

// Pairs the word typed on the command line with its CliCommand.
struct CommandName {
    const char* name;
    CliCommand command;
};

// CliCommand::None has no row, so a command still None after the lookup means an unknown word. A
// new command needs a row here and a mention in two hand-written texts: the "no command given"
// message and CliUsageText.
constexpr CommandName kCommands[] = {
    {"list", CliCommand::List},
    {"info", CliCommand::Info},
    {"read-settings", CliCommand::ReadSettings},
    {"write-settings", CliCommand::WriteSettings},
    {"monitor", CliCommand::Monitor},
    {"history", CliCommand::History},
    {"yield", CliCommand::Yield},
    {"report", CliCommand::Report},
    {"plant-setup", CliCommand::PlantSetup},
    {"units", CliCommand::Units},
    {"atml", CliCommand::Atml},
};

// The value is a plain int so that one FindName serves enums of different types; the caller casts
// it back to the enum its table was built from.
struct NamedValue {
    const char* name;
    int value;
};

// The message for a bad --format spells these words out by hand, so it has to change together with
// the table.
constexpr NamedValue kFormats[] = {{"table", static_cast<int>(OutputFormat::Table)},
                                   {"csv", static_cast<int>(OutputFormat::Csv)},
                                   {"json", static_cast<int>(OutputFormat::Json)}};
// YieldPeriod::All has no word here: it is the value CliOptions starts with, so it stands for --by
// left out, and "--by all" is refused.
constexpr NamedValue kPeriods[] = {{"hour", static_cast<int>(YieldPeriod::Hour)},
                                   {"shift", static_cast<int>(YieldPeriod::Shift)},
                                   {"day", static_cast<int>(YieldPeriod::Day)}};

// Compares the whole text, case included: "csv" is found, "CSV" and "cs" are not. N is deduced
// from the table, so a row can be added without touching a size.
template <size_t N>
std::optional<int> FindName(const NamedValue (&names)[N], const std::string& text) {
    for (const NamedValue& n : names)
        if (text == n.name)
            return n.value;
    return std::nullopt;
}

// The commands that take --since, --until and --page, and that have nothing to work on under
// --no-history. PlantSetup is not among them, so CheckHistoryOptions refuses those options for it.
bool IsHistoryCommand(CliCommand command) {
    return command == CliCommand::History || command == CliCommand::Yield ||
           command == CliCommand::Report || command == CliCommand::Units ||
           command == CliCommand::Atml;
}

// Whole text a decimal number in [low, high]; no sign, blanks or trailing characters.
std::optional<int> ParseNumber(const std::string& text, int low, int high) {
    int value = 0;
    const char* end = text.data() + text.size();
    // from_chars skips no blanks and ignores the locale. It stops at the first character that is
    // no digit, so "12x" gives 12 with ptr short of end, and a number too large for int comes back
    // as an error in ec.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // The sign test is needed beside the range test: "-0" would otherwise pass as 0. Leading zeros
    // are accepted, so "007" is 7.
    if (text.empty() || text[0] == '-' || text[0] == '+' || ec != std::errc() || ptr != end ||
        value < low || value > high)
        return std::nullopt;
    return value;
}

// Stores one history option's value in its field, or leaves the reason for refusing it in
// options.error. Whether the option suits the command is not looked at here, as the command may
// not have been read yet; CheckHistoryOptions does that later.
void ParseHistoryOption(const std::string& name, const std::string& value, int64_t nowMs,
                        CliOptions& options) {
    if (name == "--since" || name == "--until") {
        // Both ends are worked out from the same nowMs, so "--since -2h --until -1h" spans exactly
        // one hour however long the parsing takes.
        const auto time = ParseUtcTime(value, nowMs);
        if (!time)
            options.error = name + " takes a UTC time (2026-12-14T06:00Z) or a time back from " +
                            "now (-30m, -2h, -7d), not '" + value + "'";
        else
            (name == "--since" ? options.sinceMs : options.untilMs) = *time;
    } else if (name == "--page") {
        // Pages count from 0, so the highest one accepted is one less than kHistoryPages.
        if (const auto n = ParseNumber(value, 0, kHistoryPages - 1))
            options.page = *n;
        else
            options.error = "--page takes a page number from 0 to " +
                            std::to_string(kHistoryPages - 1) + ", not '" + value + "'";
    } else if (name == "--kind") {
        // The accepted words and the list in the message both come from HistoryKindNames, so a
        // kind added there is known here without a change.
        const auto& kinds = HistoryKindNames();
        if (std::find(kinds.begin(), kinds.end(), value) != kinds.end()) {
            options.kind = value;
        } else {
            options.error = "--kind takes one of";
            for (const std::string& k : kinds)
                options.error += " " + k;
            options.error += ", not '" + value + "'";
        }
    } else if (name == "--format") {
        if (const auto f = FindName(kFormats, value))
            options.format = static_cast<OutputFormat>(*f);
        else
            options.error = "--format takes table, csv or json, not '" + value + "'";
    } else if (name == "--serial") {
        // Taken as it is, without a check of its form. The field is optional, so an empty serial
        // stays distinct from the option left out.
        options.serial = value;
    } else if (name == "--by") {
        if (const auto p = FindName(kPeriods, value))
            options.by = static_cast<YieldPeriod>(*p);
        else
            options.error = "--by takes hour, shift or day, not '" + value + "'";
    }
}

// Which command each history option belongs to; empty when all given ones fit the command.
std::string CheckHistoryOptions(const CliOptions& options, const std::vector<std::string>& given) {
    // Goes through the options in the order they were given, so the message is about the first
    // that does not fit. For "units --by day" the test for --by wants Yield, finds Units, and the
    // answer is "--by belongs to yield".
    for (const std::string& name : given) {
        const CliCommand c = options.command;
        const bool fits =
            name == "--kind" ? c == CliCommand::History
            : name == "--format"
                ? c == CliCommand::History || c == CliCommand::Yield || c == CliCommand::Units
            : name == "--by"     ? c == CliCommand::Yield
            : name == "--serial" ? c == CliCommand::Units || c == CliCommand::Atml
                                 : IsHistoryCommand(c);
        // These texts repeat by hand the rule tested just above; the two chains have to change
        // together. The last branch of both stands for --since, --until and --page.
        if (!fits)
            return name + (name == "--kind"     ? " belongs to history"
                           : name == "--format" ? " belongs to history, yield and units"
                           : name == "--by"     ? " belongs to yield"
                           : name == "--serial"
                               ? " belongs to units and atml"
                               : " belongs to history, yield, report, units and atml");
    }
    if (IsHistoryCommand(options.command) && options.common.history.off)
        return "--no-history leaves no history to read";
    // Equal times are refused too: --since includes its time and --until excludes it, so the span
    // would hold no event. With one end left open there is nothing to compare.
    if (options.sinceMs && options.untilMs && *options.untilMs <= *options.sinceMs)
        return "--until must come after --since";
    return {};
}

// The serials of --serials: each a text a unit record can carry, none twice, at most one for
// every page.
std::string ParseSerials(const std::string& list, std::vector<std::string>& out) {
    // A second --serials replaces the list of the first instead of adding to it.
    out.clear();
    size_t start = 0;
    // For "A1,B2" the first round finds the comma at 2, takes "A1" and sets start to 3; the second
    // finds no comma, takes "B2" and returns the empty text that means success.
    for (;;) {
        const size_t comma = list.find(',', start);
        std::string serial =
            list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // Catches an empty list, two commas in a row and a comma at either end. After "A1," start
        // equals the list's length, where substr still works and gives an empty text.
        if (serial.empty())
            return "--serials takes serials separated by commas, none of them empty";
        // Comes before the test for duplicates, whose message quotes the serial: what is quoted
        // there has already passed IsUnitText.
        if (!IsUnitText(serial))
            return "--serials: a serial is at most " + std::to_string(kMaxUnitText) +
                   " bytes of UTF-8 text without control characters";
        if (std::find(out.begin(), out.end(), serial) != out.end())
            return "--serials names " + serial + " twice";
        out.push_back(std::move(serial));
        // Tested after the serial is added, so exactly kPageCount serials pass and the next one is
        // refused. The list is then one too long, but the returned error ends the parsing.
        if (out.size() > static_cast<size_t>(kPageCount))
            return "--serials takes at most " + std::to_string(kPageCount) +
                   " serials, one for each page";
        if (comma == std::string::npos)
            return {};
        start = comma + 1;
    }
}

} // namespace

// Works in stages: sort the arguments, let ParseCommandLine read the shared options, find the
// command, then check how options and command go together. Each stage returns on an error, so a
// later one can rely on what the earlier ones established. A caller has to look at error first,
// then at common.help and common.version, and at command only after those.
CliOptions ParseCliCommandLine(const std::vector<std::string>& args, int64_t nowMs) {
    CliOptions options;
    // Arguments held back for ParseCommandLine, in the order they were given.
    std::vector<std::string> common;
    std::vector<std::string> positional;
    // These flags record that an option was typed, which its value cannot tell: "--interval 500"
    // and "--fpc-test on" leave the fields at their defaults, yet must be refused outside monitor.
    bool countGiven = false;
    bool intervalGiven = false;
    bool judgeGiven = false;
    bool unitOptionGiven = false;
    // Options of the history commands, by name, to check where they were given.
    std::vector<std::string> historyOptions;
    // The test of options.error ends the walk at the first bad argument, so a later one cannot
    // overwrite its message.
    for (size_t i = 0; i < args.size() && options.error.empty(); ++i) {
        OptionArgument option = SplitOption(args[i]);
        // name and value refer into option instead of copying it, so a value that takeValue stores
        // there is what the branches read afterwards.
        const std::string& name = option.name;
        const std::optional<std::string>& value = option.value;
        // Handed i as well as option, because a value may be the argument after the option's name
        // and must then not be read again as an argument of its own.
        auto takeValue = [&] { return TakeOptionValue(args, i, option, options.error); };
        if (name == "--out") {
            if (takeValue())
                options.outPath = *value;
        } else if (name == "--simulate-setup") {
            if (takeValue())
                options.simulateSetupPath = *value;
        } else if (name == "--simulate-silent") {
            // The break leaves the whole for loop, not just this branch, so *value is not read
            // when there is none.
            if (!takeValue())
                break;
            // Each use adds a page to the list, which is how the option can be repeated.
            if (const auto n = ParseNumber(*value, 0, TestPageTable::kStationCycle - 1))
                options.simulateSilentPages.push_back(*n);
            else
                options.error = "--simulate-silent takes a page from 0 to 4, not '" + *value + "'";
        } else if (name == "--count") {
            countGiven = true;
            if (!takeValue())
                break;
            // Starts at 1 because a count of 0 means "until interrupted"; that is reached by
            // leaving the option out.
            if (const auto n = ParseNumber(*value, 1, 1000000000))
                options.count = *n;
            else
                options.error = "--count takes a number of samples from 1, not '" + *value + "'";
        } else if (name == "--interval") {
            intervalGiven = true;
            if (!takeValue())
                break;
            // The upper end is one hour in milliseconds; 0 is accepted.
            if (const auto n = ParseNumber(*value, 0, 3600000))
                options.intervalMs = *n;
            else
                options.error =
                    "--interval takes milliseconds from 0 to 3600000, not '" + *value + "'";
        } else if (name == "--since" || name == "--until" || name == "--page" || name == "--kind" ||
                   name == "--format" || name == "--by" || name == "--serial") {
            // Noted by name because the command may still follow; CheckHistoryOptions goes through
            // these names once it is known.
            historyOptions.push_back(name);
            if (!takeValue())
                break;
            ParseHistoryOption(name, *value, nowMs, options);
        } else if (name == "--serials") {
            unitOptionGiven = true;
            if (!takeValue())
                break;
            // ParseSerials returns an empty text on success, which leaves error empty and lets the
            // walk go on.
            options.error = ParseSerials(*value, options.serials);
        } else if (name == "--fpc-test") {
            unitOptionGiven = true;
            if (!takeValue())
                break;
            if (*value == "on" || *value == "off")
                options.fpcTest = *value == "on";
            else
                options.error = "--fpc-test takes on or off, not '" + *value + "'";
        } else if (name == "--judge") {
            // A value can only be one joined to the name here, since takeValue is not called: a
            // word after --judge stays an argument of its own.
            if (value)
                options.error = "--judge takes no value";
            judgeGiven = true;
            options.judge = true;
        } else if (name == "--simulate" || name == "--trace" || name == "--history" ||
                   name == "--station-name" || name == "--modbus" || name == "--device-type" ||
                   name == "--part" || name == "--operator" || name == "--serial-pattern" ||
                   name == "--language") {
            // The window program's own options: its parser reads them below.
            common.push_back(name);
            // Name and value go on as two arguments, whichever way they were typed.
            if (takeValue())
                common.push_back(*value);
        } else if (name.rfind("--", 0) == 0 || name == "-h") {
            // Passed on whole, known or not: ParseCommandLine decides. A shared option whose value
            // is a separate argument has to be in the list above; here its value would stay behind
            // and be taken for the command or an operand.
            common.push_back(args[i]);
        } else if (name.size() > 1 && name[0] == '-') {
            // The length test keeps a lone "-" out of this branch, so it counts as a positional
            // word.
            options.error = "unknown option '" + name + "'";
        } else {
            positional.push_back(args[i]);
        }
    }
    // Returns before --help is looked at, so "--count x --help" reports the bad count.
    if (!options.error.empty())
        return options;

    options.common = ParseCommandLine(common);
    // Copied up so that options.error alone tells whether the parsing failed.
    if (!options.common.error.empty()) {
        options.error = options.common.error;
        return options;
    }
    // The cli has no title: the window's option taken in silence would promise lines that
    // never come.
    if (options.common.titleToTerminal) {
        options.error = "--title-to-terminal belongs to the window program";
        return options;
    }
    options.deviceType = options.common.deviceType;
    // Help and version need no command, so this comes before the test for one; command is still
    // None on this return, with no error set.
    if (options.common.help || options.common.version)
        return options;

    if (positional.empty()) {
        options.error = "no command given (list, info, read-settings, write-settings, monitor, "
                        "history, yield, report, plant-setup, units, atml)";
        return options;
    }
    // The names in the table differ from one another, so at most one row matches and the loop
    // needs no early exit.
    for (const CommandName& c : kCommands)
        if (positional[0] == c.name)
            options.command = c.command;
    if (options.command == CliCommand::None) {
        options.error = "unknown command '" + positional[0] + "'";
        return options;
    }

    const bool isMonitor = options.command == CliCommand::Monitor;
    // The command word counts itself: write-settings may have two positional words, the others
    // one. positional[operands] is thus the first word too many: "foo" in "list foo", "b" in
    // "write-settings a b".
    const size_t operands = options.command == CliCommand::WriteSettings ? 2 : 1;
    // One chain, so the first rule broken gives the message and the order sets which one that is.
    // The rules for monitor's options look at the flags where a default would hide the option, and
    // at the parsed fields elsewhere.
    if (options.command == CliCommand::WriteSettings && positional.size() < 2)
        options.error = "write-settings needs the set-up file to write";
    else if (positional.size() > operands)
        options.error = "unexpected argument '" + positional[operands] + "'";
    else if (options.command == CliCommand::ReadSettings && options.outPath.empty())
        options.error = "read-settings needs --out FILE";
    else if (options.command == CliCommand::Report && options.outPath.empty())
        options.error = "report needs --out FILE.html";
    else if (options.command == CliCommand::Atml && options.outPath.empty())
        options.error = "atml needs --out DIR";
    else if (options.command != CliCommand::ReadSettings && options.command != CliCommand::Report &&
             options.command != CliCommand::Atml && !options.outPath.empty())
        options.error = "--out belongs to read-settings, report and atml";
    else if (!isMonitor && (countGiven || intervalGiven || judgeGiven || unitOptionGiven))
        options.error = "--count, --interval, --judge, --serials and --fpc-test belong to monitor";
    else if (!isMonitor && (options.common.units || !options.common.part.empty() ||
                            options.common.operatorName || !options.common.serialPattern.empty()))
        options.error = "--units, --part, --operator and --serial-pattern belong to monitor";
    else if (!isMonitor && options.common.modbus)
        options.error = "--modbus serves the live state: it belongs to monitor";
    else if (!options.simulateSetupPath.empty() && options.common.simulate == SimulationMode::None)
        options.error = "--simulate-setup needs --simulate";
    else if (!options.simulateSilentPages.empty() &&
             options.common.simulate != SimulationMode::Quad &&
             options.common.simulate != SimulationMode::Both)
        options.error = "--simulate-silent needs the simulated four-station board";
    // Run only while error is empty: CheckHistoryOptions returns an empty text when all is well,
    // and assigning that would wipe out a message from the chain above.
    if (options.error.empty())
        options.error = CheckHistoryOptions(options, historyOptions);
    // positional[1] exists here, because write-settings without a file has already set an error.
    if (options.command == CliCommand::WriteSettings && options.error.empty())
        options.setupPath = positional[1];
    return options;
}

// The texts for the device type, language, history and line options come from functions of their
// own and are joined in between the literals. The commands, ranges and defaults are written out by
// hand, so a change to the parser above has to be repeated here.
std::string CliUsageText() {
    return "Usage: kelvaneplus-cli [options] COMMAND [command options]\n"
           "Works with the test boards attached over USB without the station's window.\n"
           "\n"
           "Commands:\n"
           "  list                      the attached boards: identity check, manufacturer,\n"
           "                            product and path; boards no check of the device type\n"
           "                            recognises are listed as such\n"
           "  info                      each attached board's information block\n"
           "  read-settings --out FILE  save the board's stored settings as a set-up file\n"
           "  write-settings FILE       send a set-up file's pages to the attached board(s)\n"
           "  monitor [--count N] [--interval MS] [--judge] [--serials S1,S2,...]\n"
           "          [--fpc-test on|off] [--units] [--part PN] [--operator NAME]\n"
           "          [--serial-pattern REGEX]\n"
           "                            live values and the verdict of every page, a line per\n"
           "                            page and sample (default: until interrupted, every\n"
           "                            500 ms); with --judge the exit code is 1 when a unit\n"
           "                            failed;\n"
           "                            --serials: unit mode, the serials go to pages 0, 1, ...\n"
           "                            and their records are decided at the end (with --judge\n"
           "                            the exit code is 1 when a record is not PASS); with the\n"
           "                            FPC test on (the default) a record passes only when\n"
           "                            every tested channel got its mark; --units: unit mode\n"
           "                            without serials (the line's coil 1); --part, --operator\n"
           "                            and --serial-pattern as the window takes them\n"
           "  history [--since T] [--until T] [--page N] [--kind K] [--format table|csv|json]\n"
           "                            the station's recorded events, oldest first\n"
           "  yield [--by hour|shift|day] [--since T] [--until T] [--page N] [--format F]\n"
           "                            per page: FAIL episodes, time in FAIL, FPC cycles and\n"
           "                            the most failing channels (shifts in UTC: early\n"
           "                            06-14, late 14-22, night 22-06)\n"
           "  report --out FILE.html [--since T] [--until T] [--page N]\n"
           "                            one self-contained HTML page with charts of the history\n"
           "                            (history, yield and report read the file the station\n"
           "                            records to: --history FILE, else the default file of\n"
           "                            --station-name or the host name; or that station's\n"
           "                            events in a plant's --history postgresql://...)\n"
           "  units [--serial S] [--since T] [--until T] [--page N] [--format table|csv|json]\n"
           "                            the unit records (by their end), oldest first; the CSV\n"
           "                            has one row per record and channel\n"
           "  atml --out DIR [--serial S] [--since T] [--until T] [--page N]\n"
           "                            one ATML 6.01 (IEEE 1636.1) test results file per\n"
           "                            unit record, written into the folder DIR\n"
           "  plant-setup               with --history postgresql://OWNER@HOST/DB, run once by\n"
           "                            the database's owner: makes (or brings up to date) the\n"
           "                            plant's table and views and prints the grants a station\n"
           "                            and a role that reads the views need\n"
           "\n"
           "Options:\n" +
           DeviceTypeUsageText() +
           "  --simulate single[:MANUFACTURER]  run against a built-in simulated single-station\n"
           "                                    board (default manufacturer marlo-demo)\n"
           "  --simulate quad                   ... a simulated four-station board\n"
           "  --simulate both                   ... both boards at once\n"
           "  --simulate-setup FILE             the simulated boards start with the settings of\n"
           "                                    this set-up file instead of the demo settings\n"
           "  --simulate-silent PAGE            the simulated four-station board's station of\n"
           "                                    PAGE (0..4) never answers a live-value reading\n"
           "  --trace FILE                      append every USB report written or read to FILE\n" +
           LanguageUsageText() + HistoryUsageText() + LineUsageText() +
           "  --version                         print the program version\n"
           "  --help                            print this text\n"
           "\n"
           "Times T are UTC: 2026-12-14, 2026-12-14T06:00, ...T06:00:00.250Z, or back from\n"
           "now: -90s, -30m, -2h, -7d, or now. --since includes T, --until excludes it.\n"
           "\n"
           "Exit codes: 0 success, 1 failing units found by monitor --judge, 2 bad usage or\n"
           "input (also a missing or unreadable history file), 3 no board.\n";
}

} // namespace kp
