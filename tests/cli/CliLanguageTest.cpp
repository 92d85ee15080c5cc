// The cli's language: the catalogue compiled from the window's .ts file, and the choice as the
// built program takes it.
#include "cli/CliCatalogue.h"
#include "cli/CliTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

using namespace kp;
using namespace kp::clitest;

namespace {

TEST(CliCatalogueTest, HoldsTheWindowsMessagesSortedAndFindsEachOne) {
    ASSERT_GT(kCliCatalogueSize, 0u);
    for (size_t i = 0; i < kCliCatalogueSize; ++i) {
        const CliCatalogueEntry& entry = kCliCatalogue[i];
        SCOPED_TRACE(std::string(entry.context) + " / " + entry.source);
        EXPECT_NE(*entry.translation, '\0');
        EXPECT_EQ(CliCatalogueLookup(entry.context, entry.source), entry.translation);
        if (i > 0) {
            const CliCatalogueEntry& before = kCliCatalogue[i - 1];
            const int byContext = std::strcmp(before.context, entry.context);
            EXPECT_TRUE(byContext < 0 ||
                        (byContext == 0 && std::strcmp(before.source, entry.source) < 0))
                << "out of order, or twice";
        }
    }
    // A text of a floor without Qt, byte for byte as the .ts file gives it.
    EXPECT_EQ(CliCatalogueLookup("ProgramInfo", "增加短路测试功能"),
              "Added the short-circuit test");
    EXPECT_EQ(CliCatalogueLookup("SettingsCommands", "配置文件(*.ini)"), "Set-up files (*.ini)");
    // Leading and trailing blanks are part of a translation.
    EXPECT_EQ(CliCatalogueLookup("main", " - 模拟板卡 (simulated board)"), " - simulated board");
    // What it does not hold is the source: another context, an unknown text, no context.
    EXPECT_EQ(CliCatalogueLookup("Nowhere", "增加短路测试功能"), "增加短路测试功能");
    EXPECT_EQ(CliCatalogueLookup("ProgramInfo", "增加短路测试"), "增加短路测试");
    EXPECT_EQ(CliCatalogueLookup(nullptr, "x"), "x");
    EXPECT_EQ(CliCatalogueLookup("ProgramInfo", nullptr), "");
    // A plural message is not a singular one: that lookup has none of them.
    EXPECT_EQ(CliCatalogueLookup("UnitPanel", "已完成 %n 个记录"), "已完成 %n 个记录");
}

// The plural messages of the same file, each form for its count as English takes it (the
// singular for 1 alone), sorted as the singular ones; what it does not hold is the source.
TEST(CliCatalogueTest, HoldsThePluralFormsAndPicksTheOneForTheCount) {
    ASSERT_GT(kCliPluralCatalogueSize, 0u);
    for (size_t i = 0; i < kCliPluralCatalogueSize; ++i) {
        const CliPluralEntry& entry = kCliPluralCatalogue[i];
        SCOPED_TRACE(std::string(entry.context) + " / " + entry.source);
        EXPECT_NE(*entry.one, '\0');
        EXPECT_NE(*entry.other, '\0');
        EXPECT_EQ(CliCataloguePluralLookup(entry.context, entry.source, 1), entry.one);
        EXPECT_EQ(CliCataloguePluralLookup(entry.context, entry.source, 2), entry.other);
        if (i > 0) {
            const CliPluralEntry& before = kCliPluralCatalogue[i - 1];
            const int byContext = std::strcmp(before.context, entry.context);
            EXPECT_TRUE(byContext < 0 ||
                        (byContext == 0 && std::strcmp(before.source, entry.source) < 0))
                << "out of order, or twice";
        }
    }
    const struct {
        int n;
        const char* english;
    } cases[] = {{1, "Completed %n record"},
                 {0, "Completed %n records"},
                 {2, "Completed %n records"},
                 {-1, "Completed %n records"},
                 {21, "Completed %n records"}};
    for (const auto& c : cases)
        EXPECT_EQ(CliCataloguePluralLookup("UnitPanel", "已完成 %n 个记录", c.n), c.english) << c.n;
    EXPECT_EQ(CliCataloguePluralLookup("Nowhere", "已完成 %n 个记录", 2), "已完成 %n 个记录");
    EXPECT_EQ(CliCataloguePluralLookup("UnitPanel", "已完成", 2), "已完成");
    EXPECT_EQ(CliCataloguePluralLookup(nullptr, "x", 2), "x");
    // A singular message is no plural one.
    EXPECT_EQ(CliCataloguePluralLookup("ProgramInfo", "增加短路测试功能", 2), "增加短路测试功能");
}

TEST(CliLanguageTest, ABadLanguageIsAUsageErrorOnTheLineAndAWarningInTheSettingsFile) {
    const RunResult bad = RunCli({"--language", "fr", "list"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("--language takes zh_CN or en, not 'fr'"), std::string::npos) << bad.err;
    EXPECT_NE(RunCli({"--help"}).out.find("--language zh_CN|en"), std::string::npos);

    TempDir dir;
    const testsupport::ScopedEnvironment config("XDG_CONFIG_HOME", dir.File("config"));
    // Windows: the roaming application data folder.
    const testsupport::ScopedEnvironment roaming("APPDATA", dir.File("config"));
    std::filesystem::create_directories(dir.Path() / "config" / "kelvaneplus");
    const std::string ini = dir.File("config/kelvaneplus/kelvaneplus.ini");
    WriteBytes(ini, "[General]\nLanguage=fr\n");
    const RunResult warned = RunCli({"--simulate", "quad", "list"});
    EXPECT_EQ(warned.exitCode, 0) << warned.err;
    EXPECT_NE(warned.err.find("Language=fr in "), std::string::npos) << warned.err;
    EXPECT_NE(warned.err.find("the language is zh_CN"), std::string::npos);
    // The line wins: the file is not even read then.
    const RunResult chosen = RunCli({"--language", "en", "--simulate", "quad", "list"});
    EXPECT_EQ(chosen.exitCode, 0) << chosen.err;
    EXPECT_EQ(chosen.err.find("Language="), std::string::npos) << chosen.err;
    WriteBytes(ini, "[General]\nLanguage=en\n");
    const RunResult english = RunCli({"--simulate", "quad", "list"});
    EXPECT_EQ(english.exitCode, 0) << english.err;
    EXPECT_EQ(english.err.find("Language="), std::string::npos) << english.err;
}

// info in English: the About boxes' labels and the firmware date in the operator's language;
// by default the labels and the date as the About boxes have always written them.
TEST(CliLanguageTest, InfoPrintsEnglishLabelsAndDatesInEnglishAndChineseByDefault) {
    const auto hasHan = [](const std::string& text) {
        // U+4E00..U+9FFF: lead bytes E4..E9 of three-byte UTF-8.
        for (size_t i = 0; i + 2 < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c >= 0xE4 && c <= 0xE9 && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80)
                return true;
        }
        return false;
    };
    const RunResult english = RunCli({"--language", "en", "--simulate", "both", "--no-history", "info"});
    ASSERT_EQ(english.exitCode, 0) << english.err;
    for (const char* line : {"  Serial number: ", "  Device ID: ", "  Firmware version: ",
                             "  Firmware date: 2024-05-17\n", "  Firmware date: 2024-09-02\n"})
        EXPECT_NE(english.out.find(line), std::string::npos) << line << "\n" << english.out;
    EXPECT_FALSE(hasHan(english.out)) << english.out;

    const RunResult chinese = RunCli({"--simulate", "quad", "--no-history", "info"});
    ASSERT_EQ(chinese.exitCode, 0) << chinese.err;
    EXPECT_NE(chinese.out.find("  固件日期: 2024年09月02日\n"), std::string::npos) << chinese.out;
}

} // namespace
