// The language both programs start in: --language, else the user's settings file, else Chinese.
#include "settings/PrivateProfile.h"
#include "station/CommandLine.h"
#include "station/UserSettings.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace kp;
using testsupport::TempDir;
using testsupport::WriteBytes;

namespace {

// The two names must match exactly, case included, and a refused value leaves the language unset,
// just as if the option were absent.
TEST(LanguageOptionTest, TakesZhCnAndEnAndRefusesTheRest) {
    struct Row {
        std::vector<std::string> args;
        std::optional<Language> language;
        std::string errorStart;
    };
    const Row rows[] = {
        {{}, std::nullopt, ""},
        {{"--language", "en"}, Language::English, ""},
        {{"--language=zh_CN"}, Language::Chinese, ""},
        {{"--language", "en", "--language", "zh_CN"}, Language::Chinese, ""}, // the last wins
        {{"--language", "EN"}, std::nullopt, "--language takes zh_CN or en, not 'EN'"},
        {{"--language", "zh"}, std::nullopt, "--language takes zh_CN or en, not 'zh'"},
        // A value that would steer the terminal is shown escaped.
        {{"--language", "e\x1b[2Jn"}, std::nullopt, "--language takes zh_CN or en, not 'e\\x1B"},
        {{"--language"}, std::nullopt, "--language needs a value"},
        {{"--language="}, std::nullopt, "--language needs a value"},
    };
    // The error goes into the trace because it tells the failing row better than its position
    // would.
    for (const Row& row : rows) {
        const CommandLineOptions options = ParseCommandLine(row.args);
        SCOPED_TRACE(options.error);
        EXPECT_EQ(options.language, row.language);
        EXPECT_EQ(options.error.rfind(row.errorStart, 0), 0u);
        // Needed beside the check above: an empty errorStart matches the start of any text, so
        // only this line shows that an accepted row gave no error.
        EXPECT_EQ(options.error.empty(), row.errorStart.empty());
    }
    EXPECT_NE(UsageText("kelvaneplus").find("--language zh_CN|en"), std::string::npos);
}

TEST(LanguageChoiceTest, SettingsFileDecidesWithoutTheOption) {
    TempDir dir;
    const std::string ini = dir.File("kelvaneplus.ini");
    struct Row {
        const char* bytes; // nullptr: no file at all
        Language language;
        const char* warningPart; // "" when there is no warning
    };
    // A missing file, an empty one, a missing key and an empty value all give Chinese without a
    // warning. Only a value that is present but unknown, such as fr, gives Chinese with a warning,
    // and control bytes in it are shown escaped.
    const Row rows[] = {
        {nullptr, Language::Chinese, ""},
        {"", Language::Chinese, ""},
        {"[General]\r\nLanguage=en\r\n", Language::English, ""},
        {"[general]\nlanguage = \"en\"\n", Language::English, ""}, // profile rules: case, quotes
        {"[General]\nLanguage=zh_CN\n", Language::Chinese, ""},
        {"[Other]\nLanguage=en\n", Language::Chinese, ""},
        {"Language=en\n[General]\n", Language::Chinese, ""}, // before any section: unreachable
        {"[General]\nLanguage=\n", Language::Chinese, ""},
        {"[General]\nLanguage=fr\n", Language::Chinese, "Language=fr in "},
        {"[General]\nLanguage=en\x1b]0;x\x07\n", Language::Chinese, "Language=en\\x1B]0;x\\x07 in"},
    };
    for (const Row& row : rows) {
        // The null pointer of the first row must not be streamed as a string, hence the substitute
        // text.
        SCOPED_TRACE(row.bytes ? row.bytes : "(no file)");
        // Each row starts without a file, so a nullptr row gives the same result wherever it
        // stands in the table. Removing a file that does not exist is no error.
        std::filesystem::remove(ini);
        if (row.bytes)
            WriteBytes(ini, row.bytes);
        const LanguageChoice choice = ChooseLanguage(std::nullopt, ini);
        EXPECT_EQ(choice.language, row.language);
        // Rows without a warning need their own branch, since find("") succeeds in any text and
        // would let an unexpected warning through.
        if (*row.warningPart == '\0') {
            EXPECT_EQ(choice.warning, "");
        } else {
            EXPECT_NE(choice.warning.find(row.warningPart), std::string::npos) << choice.warning;
            // The warning must also say which language was taken instead.
            EXPECT_NE(choice.warning.find("the language is zh_CN"), std::string::npos);
        }
    }
}

TEST(LanguageChoiceTest, TheOptionWinsOverTheFile) {
    TempDir dir;
    const std::string ini = dir.File("kelvaneplus.ini");
    // The value fr would cause a warning if it were used, so the empty warning below shows that
    // the option alone decided.
    WriteBytes(ini, "[General]\nLanguage=fr\n");
    const LanguageChoice choice = ChooseLanguage(Language::English, ini);
    EXPECT_EQ(choice.language, Language::English);
    EXPECT_EQ(choice.warning, ""); // the file is not even read
    EXPECT_EQ(ChooseLanguage(Language::Chinese, ini).language, Language::Chinese);
}

TEST(LanguageChoiceTest, AFileThatCannotBeReadIsToldAndChineseTaken) {
    TempDir dir;
    // A folder where the file should be, and a file over the profile reader's bound.
    const std::string folder = dir.File("folder.ini");
    // A folder at the path is not the same as no file: a missing file is silent, this one must
    // warn.
    std::filesystem::create_directory(folder);
    const std::string large = dir.File("large.ini");
    // The padding alone is as long as the bound, so the lines before it push the file over. They
    // ask for English, so a reader that stopped at the bound and used what it had would give the
    // wrong language here.
    WriteBytes(large, "[General]\nLanguage=en\n" + std::string(kMaxProfileFileBytes, ';'));
    for (const std::string& path : {folder, large}) {
        SCOPED_TRACE(path);
        const LanguageChoice choice = ChooseLanguage(std::nullopt, path);
        EXPECT_EQ(choice.language, Language::Chinese);
        EXPECT_NE(choice.warning.find("cannot be read"), std::string::npos) << choice.warning;
    }
    // An empty path also ends in Chinese; whether it warns is left open.
    EXPECT_EQ(ChooseLanguage(std::nullopt, "").language, Language::Chinese);
}

// An absolute XDG_CONFIG_HOME comes first, and HOME with .config is used when there is none that
// counts.
TEST(UserSettingsPathTest, LiesInTheUsersConfigurationFolder) {
    testsupport::ScopedEnvironment xdg("XDG_CONFIG_HOME", "/tmp/kp-config");
    const std::string path = UserSettingsPath();
    // Windows asks the shell for the roaming application data folder, which no variable moves.
    if (path.find('\\') != std::string::npos) {
        const std::string tail = "\\kelvaneplus\\kelvaneplus.ini";
        // Guards the unsigned subtraction below: a path shorter than the tail would wrap to a huge
        // position and make substr throw.
        ASSERT_GT(path.size(), tail.size());
        EXPECT_EQ(path.substr(path.size() - tail.size()), tail);
        return;
    }
    EXPECT_EQ(path, "/tmp/kp-config/kelvaneplus/kelvaneplus.ini");
    // HOME is set only now because the check above must not need it. The two objects for
    // XDG_CONFIG_HOME overlap from the next step on, and as locals they are destroyed in reverse
    // order, the later one first.
    testsupport::ScopedEnvironment home("HOME", "/home/li");
    // A relative XDG_CONFIG_HOME counts as none.
    testsupport::ScopedEnvironment relative("XDG_CONFIG_HOME", "config");
    EXPECT_EQ(UserSettingsPath(), "/home/li/.config/kelvaneplus/kelvaneplus.ini");
}

} // namespace
