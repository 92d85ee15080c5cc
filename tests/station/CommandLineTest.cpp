/*
 * Feeds argument lists to ParseCommandLine and checks the options that come back. A refused list
 * is reported through the error field, which stays empty on success, so one table covers accepted
 * lists and another the refused ones. The remaining tests cover values that look like options, the
 * layout of the usage text, and the operator name that UnitOperatorName derives from the parsed
 * options.
 */
#include "station/CommandLine.h"
#include "history/UnitRecord.h"
#include "station/LoginName.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kp;

namespace {

// Accepted: the arguments and what unit mode holds afterwards.
struct AcceptedRow {
    std::vector<std::string> args;
    bool units;
    std::string part;
    // Without --operator this is nullopt rather than an empty string, whereas part and pattern are
    // simply empty when not given.
    std::optional<std::string> operatorName;
    std::string pattern;
};

// Refused: the arguments and the start of the usage error, which gives the reason.
struct RefusedRow {
    std::vector<std::string> args;
    // Only the start is compared, because an error may go on with details, such as the reason a
    // regular expression was refused.
    std::string errorStart;
};

// Joins the arguments for the failure trace, so that a failing row can be told from the others.
std::string Shown(const std::vector<std::string>& args) {
    std::string shown;
    for (const std::string& arg : args)
        shown += arg + " ";
    return shown;
}

// Exactly at the limit, so accepted; the refused table adds one more p and expects "at most 64
// bytes, not 65".
const std::string kLongest(kMaxUnitText, 'p');
const std::string kChinese = "李伟"; // 6 bytes of UTF-8
// One S and kMaxSerialPattern - 1 dots make a valid expression of exactly the longest length; one
// more dot is refused.
const std::string kLongestPattern = "S" + std::string(kMaxSerialPattern - 1, '.');

TEST(CommandLineUnitsTest, UnitOptionsAreTaken) {
    const AcceptedRow rows[] = {
        {{}, false, "", std::nullopt, ""},
        {{"--units"}, true, "", std::nullopt, ""},
        {{"--units", "--part", "PN-7", "--operator", "li.wei", "--serial-pattern", "^SN[0-9]{6}$"},
         true,
         "PN-7",
         "li.wei",
         "^SN[0-9]{6}$"},
        {{"--part=PN-7", "--operator=" + kChinese}, false, "PN-7", kChinese, ""},
        {{"--part", kLongest}, false, kLongest, std::nullopt, ""},
        {{"--serial-pattern", kLongestPattern}, false, "", std::nullopt, kLongestPattern},
        {{"--operator", "Zoë Müller"}, false, "", "Zoë Müller", ""},
    };
    for (const AcceptedRow& row : rows) {
        SCOPED_TRACE(Shown(row.args));
        const CommandLineOptions options = ParseCommandLine(row.args);
        EXPECT_EQ(options.error, "");
        EXPECT_EQ(options.units, row.units);
        EXPECT_EQ(options.part, row.part);
        EXPECT_EQ(options.operatorName, row.operatorName);
        EXPECT_EQ(options.serialPattern, row.pattern);
    }
}

TEST(CommandLineUnitsTest, BadUnitOptionsAreUsageErrorsWithTheReason) {
    // The operator of 22 control bytes and 6 bytes of Chinese is 28 bytes long, so it must be
    // refused for its content and not its length, although its escaped form is far longer. The
    // literal before "evil" is split because a hex escape takes in each hex digit that follows,
    // and e is one. The bytes E6 9D are a three-byte character cut short.
    const RefusedRow rows[] = {
        {{"--part"}, "--part needs a value"},
        {{"--part="}, "--part needs a value"},
        {{"--operator"}, "--operator needs a value"},
        {{"--serial-pattern"}, "--serial-pattern needs a value"},
        {{"--part", kLongest + "p"}, "--part takes at most 64 bytes, not 65"},
        {{"--operator", std::string(22, '\x01') + kChinese}, "--operator '\\x01"},
        {{"--operator", "li\twei"}, "--operator 'li\\x09wei' holds a control character"},
        {{"--part", "PN\x1b[2J"}, "--part 'PN\\x1B[2J' holds a control character"},
        {{"--part", "PN\xe2\x80\xae"
                    "evil"},
         "--part 'PN\\xE2\\x80\\xAEevil' holds a control"},
        {{"--operator", "li\xff"}, "--operator 'li\\xFF' is not UTF-8 text"},
        {{"--operator", "\xe6\x9d"}, "--operator '\\xE6\\x9D' is not UTF-8 text"},
        {{"--serial-pattern", "SN[0-9"}, "--serial-pattern 'SN[0-9' is no regular expression: "},
        {{"--serial-pattern", "(SN"}, "--serial-pattern '(SN' is no regular expression: "},
        {{"--serial-pattern", "*SN"}, "--serial-pattern '*SN' is no regular expression: "},
        {{"--serial-pattern", kLongestPattern + "."}, "--serial-pattern takes at most 256 bytes"},
        // A short pattern whose automaton would not fit in memory is refused, not built.
        {{"--serial-pattern", "((((a{1000}){1000}){1000}){1000})"},
         "--serial-pattern '((((a{1000}){1000}){1000}){1000})' is no regular expression: "},
        {{"--units=yes"}, "--units takes no value"},
    };
    for (const RefusedRow& row : rows) {
        SCOPED_TRACE(Shown(row.args));
        const CommandLineOptions options = ParseCommandLine(row.args);
        // Searching backwards from position 0 can match only there, so this is a starts-with test.
        // An empty error gives npos and fails.
        EXPECT_EQ(options.error.rfind(row.errorStart, 0), 0u) << options.error;
    }
}

// Unit mode's options take nothing from the others, and the others still mean what they did.
TEST(CommandLineUnitsTest, UnitOptionsLeaveTheOthersAsTheyWere) {
    // The first --modbus is taken as the value of --part; the second is the real option, with 1502
    // as its port.
    const CommandLineOptions options = ParseCommandLine(
        {"--simulate", "quad", "--units", "--part", "--modbus", "--modbus", "1502"});
    EXPECT_EQ(options.error, "") << "a value that looks like an option is still the value";
    EXPECT_EQ(options.part, "--modbus");
    EXPECT_EQ(options.simulate, SimulationMode::Quad);
    // Ends the test when there is no value, because the next check dereferences the optional.
    ASSERT_TRUE(options.modbus.has_value());
    EXPECT_EQ(options.modbus->port, 1502);
    EXPECT_FALSE(ParseCommandLine({"--modbus", "1502", "--modbus-control"}).units);
}

TEST(CommandLineUnitsTest, UsageNamesEveryUnitOption) {
    const std::string usage = UsageText("kelvaneplus");
    for (const char* option :
         {"--units", "--part PN", "--operator NAME", "--serial-pattern REGEX", "*CANCEL*"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    // Walks the usage line by line; the length is in bytes and leaves out the line end.
    for (size_t start = 0; start < usage.size();) {
        const size_t end = usage.find('\n', start);
        // Has to be an assertion that stops the test: with npos, end + 1 would wrap to 0 and the
        // loop would start over without end.
        ASSERT_NE(end, std::string::npos) << "the usage ends with a line end";
        EXPECT_LE(end - start, 100u) << usage.substr(start, end - start);
        start = end + 1;
    }
}

// No --operator: the login name, when it can go into a record; --operator wins over it.
TEST(CommandLineUnitsTest, TheOperatorIsTheLoginNameUnlessOneIsGiven) {
    // Depends on the account that runs the test, so the expected name is worked out and not
    // written down.
    const std::string login = LoginName();
    // CheckUnitText returns an empty text for a name that may go into a record; with any other
    // login the operator is expected to be empty.
    const std::string fallback = CheckUnitText("login", login).empty() ? login : std::string();
    EXPECT_EQ(UnitOperatorName(ParseCommandLine({"--units"})), fallback);
    // Holds for whatever login there is, so the empty fallback must pass the check too.
    EXPECT_TRUE(CheckUnitText("operator", UnitOperatorName(ParseCommandLine({}))).empty());
    EXPECT_EQ(UnitOperatorName(ParseCommandLine({"--units", "--operator", "li.wei"})), "li.wei");
}

} // namespace
