/*
 * Checks reading and writing of INI files byte for byte. A ProfileFile holds the bytes in memory:
 * Load or the constructor fills it, GetString and WriteString work on it, and Save puts it on
 * disk. WritePrivateProfileString makes one change to a file per call, so the batched and the
 * key-by-key route are compared and must give identical bytes. Further tests cover failed saves,
 * links and the conversion between text and numbers.
 */
#include "settings/PrivateProfile.h"

#include "SetupTestSupport.h"
#include "support/Process.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace kp;
using namespace kp::testing;

namespace {

struct ReadCase {
    const char* file;
    const char* section;
    const char* key;
    std::string expected;
};

// Holds borrowed pointers, so the strings behind them must outlive the list of writes.
struct Write {
    const char* section;
    const char* key;
    const char* value;
};

// 0123456789 ten times over. A value cut to 79 characters ends in 8, so a cut one place off
// changes the last digit.
const std::string kDigits100 = [] {
    std::string s;
    for (int i = 0; i < 100; ++i)
        s += static_cast<char>('0' + i % 10);
    return s;
}();

} // namespace

TEST(ProfileRead, TrickyFilesReadLikeTheOldStations) {
    // A missing file, section or key gives the same empty text as a key with an empty value, so a
    // caller of GetPrivateProfileString cannot tell them apart from the result.
    const ReadCase cases[] = {
        // Keys before the first section are unreachable; names match in any case.
        {"read_cases.ini", "Global", "orphan", "in global"},
        {"read_cases.ini", "GLOBAL", "ORPHAN", "in global"},
        // First matching key wins; blanks around names and values go.
        {"read_cases.ini", "global", "COL", "3"},
        {"read_cases.ini", "gLoBaL", "row", "2"},
        {"read_cases.ini", "Global", "Fpc", ""},
        {"read_cases.ini", "Global", ";Fpc", ""},
        {"read_cases.ini", "Global", "Quote", "single"},
        {"read_cases.ini", "Global", "Unmatched", "\"a'"},
        {"read_cases.ini", "Global", "Inner", "\"x\" y"},
        {"read_cases.ini", "Global", "Inline", "5 ; not a comment"},
        {"read_cases.ini", "Global", "NoEquals", ""},
        {"read_cases.ini", "Global", "Empty", ""},
        {"read_cases.ini", "Global", "Eq", "a=b"},
        // The second section of the same name is never read.
        {"read_cases.ini", "global", "Extra", ""},
        {"read_cases.ini", "a", "k", "first bracket"},
        {"read_cases.ini", "spaced name", "KEY WITH SPACE", "v"},
        {"read_cases.ini", "Long", "V", kDigits100.substr(0, 79)},
        {"read_cases.ini", "Long", "Q", kDigits100.substr(0, 79)},
        {"read_cases.ini", "open", "z", "no closing bracket"},
        {"read_cases.ini", "Last", "end", "no line break"},
        {"read_cases.ini", "Missing", "end", ""},
        {"read_cases.ini", "Last", "absent", ""},
        {"cr_only.ini", "cr", "a", "1"},
        {"cr_only.ini", "CR", "B", "2"},
        {"cr_only.ini", "CR", "C", ""},
        {"cr_only.ini", "next", "a", "other"},
        {"no_such_file.ini", "CR", "A", ""},
    };
    for (const ReadCase& c : cases) {
        EXPECT_EQ(GetPrivateProfileString(c.section, c.key, DataFile(c.file)), c.expected)
            << c.file << " [" << c.section << "] " << c.key;
    }
}

TEST(ProfileRead, SectionsExistRegardlessOfCase) {
    ProfileFile file;
    ASSERT_EQ(file.Load(DataFile("read_cases.ini")), ProfileIo::Ok);
    EXPECT_TRUE(file.HasSection("GLOBAL"));
    EXPECT_TRUE(file.HasSection("spaced NAME"));
    EXPECT_FALSE(file.HasSection("orphan"));
    EXPECT_EQ(file.Bytes(), ReadBytes(DataFile("read_cases.ini"))) << "parsing changes no byte";
    // A failed load also drops what was loaded before, so old sections do not linger under a new
    // path.
    EXPECT_EQ(file.Load(DataFile("no_such_file.ini")), ProfileIo::NotFound);
    EXPECT_FALSE(file.HasSection("GLOBAL"));
}

TEST(ProfileWrite, GoldenFilesKeyByKeyAndBatched) {
    struct Case {
        const char* expected;
        std::vector<Write> writes;
    };
    const Case cases[] = {
        // In place: everything up to "=" and the line's own ending stay.
        {"write_replace.ini",
         {{"ALPHA", "one", "7"}, {"Alpha", "TWO", "8"}, {"gamma", "flag", "1"}}},
        // After the last key, before the blank line and comment; empty section; last line.
        {"write_newkey.ini", {{"alpha", "Three", "3"}, {"beta", "b", "1"}, {"Tail", "u", "2"}}},
        {"write_newsection.ini", {{"Delta", "d", "4"}, {"DELTA", "e", "5"}}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string base = ReadBytes(DataFile("write_base.ini"));
        const std::string expected = ReadBytes(DataFile(c.expected));
        ASSERT_FALSE(expected.empty()) << c.expected;

        WriteBytes(dir.File("one_by_one.ini"), base);
        for (const Write& w : c.writes) {
            ASSERT_EQ(
                WritePrivateProfileString(w.section, w.key, w.value, dir.File("one_by_one.ini")),
                ProfileIo::Ok);
        }
        EXPECT_EQ(ReadBytes(dir.File("one_by_one.ini")), expected) << c.expected;

        WriteBytes(dir.File("batch.ini"), base);
        ProfileFile batch;
        ASSERT_EQ(batch.Load(dir.File("batch.ini")), ProfileIo::Ok);
        for (const Write& w : c.writes)
            ASSERT_TRUE(batch.WriteString(w.section, w.key, w.value));
        ASSERT_EQ(batch.Save(dir.File("batch.ini")), ProfileIo::Ok);
        EXPECT_EQ(ReadBytes(dir.File("batch.ini")), expected) << c.expected;
        EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"batch.ini", "one_by_one.ini"}))
            << "no temporary file stays behind";
    }
}

TEST(ProfileWrite, CreatesFilesAndEndsTheLastLineFirst) {
    struct Case {
        const char* before; // nullptr = no file
        std::string after;
    };
    // A section is added only when none matches in any case: [s] is reused for S. New lines end in
    // CR LF even in a file that uses LF, while a replaced line keeps its own ending, here a lone
    // CR. An unfinished last line is closed first, or x=1 would run into [S].
    const Case cases[] = {
        {nullptr, "[S]\r\nk=v\r\n"},           {"", "[S]\r\nk=v\r\n"},
        {"x=1", "x=1\r\n[S]\r\nk=v\r\n"},      {"[s]", "[s]\r\nk=v\r\n"},
        {"[s]\n; note", "[s]\nk=v\r\n; note"}, {"[s]\rK=old\r", "[s]\rK=v\r"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.File("new.ini");
        if (c.before != nullptr)
            WriteBytes(path, c.before);
        ASSERT_EQ(WritePrivateProfileString("S", "k", "v", path), ProfileIo::Ok);
        EXPECT_EQ(ReadBytes(path), c.after) << (c.before ? c.before : "(no file)");
        EXPECT_EQ(GetPrivateProfileString("s", "K", path), "v");
    }
}

TEST(ProfileWrite, ManyWritesBatchedGiveTheBytesOfKeyByKeyWrites) {
    // Names in changing case over the tricky read fixture: existing keys, new keys in
    // existing and unreachable sections, new sections.
    const char* const sections[] = {"Global", "GLOBAL", "a",    "Spaced Name", "Long",
                                    "Open",   "Last",   "New1", "new1",        "New2"};
    const char* const keys[] = {"Col",   "col", "ROW", "Quote", "NoEquals",
                                "Extra", "V",   "end", "k1",    "K2"};
    // mt19937 with a fixed seed yields the same numbers on every platform. Taking them with %
    // keeps that, where the standard distributions may differ between libraries.
    std::mt19937 random(7);
    std::vector<Write> writes;
    std::vector<std::string> values;
    // All values are built before the first c_str() is taken below. If the vector grew afterwards,
    // the strings could move and leave the pointers in writes dangling.
    values.reserve(200);
    for (int i = 0; i < 200; ++i)
        values.push_back(std::to_string(random() % 100000));
    for (int i = 0; i < 200; ++i) {
        // A braced list is evaluated from left to right, so the section is drawn before the key
        // and the sequence stays fixed.
        writes.push_back(
            {sections[random() % 10], keys[random() % 10], values[static_cast<size_t>(i)].c_str()});
    }

    TempDir dir;
    const std::string start = ReadBytes(DataFile("read_cases.ini"));
    WriteBytes(dir.File("one.ini"), start);
    ProfileFile batch(start);
    for (const Write& w : writes) {
        ASSERT_EQ(WritePrivateProfileString(w.section, w.key, w.value, dir.File("one.ini")),
                  ProfileIo::Ok);
        ASSERT_TRUE(batch.WriteString(w.section, w.key, w.value));
        EXPECT_EQ(batch.GetString(w.section, w.key), w.value);
    }
    ASSERT_EQ(batch.Save(dir.File("batch.ini")), ProfileIo::Ok);
    EXPECT_EQ(ReadBytes(dir.File("batch.ini")), ReadBytes(dir.File("one.ini")));
    // The preamble's "orphan" stays unreachable and the first line untouched.
    EXPECT_EQ(ReadBytes(dir.File("batch.ini")).substr(0, 20), "orphan=unreachable\r\n");
}

TEST(ProfileWrite, RefusesWhatWouldReadBackDifferently) {
    // Blanks around a key would be trimmed, an equals sign would end it early, a leading ; or [
    // would turn the line into a comment or header, and a line break would split it. A ] would
    // close the section name too soon.
    const Write bad[] = {
        {"S", "", "v"},   {"S", "a=b", "v"}, {"S", " k", "v"},   {"S", "k ", "v"},
        {"S", ";k", "v"}, {"S", "[k", "v"},  {"S", "k", "a\nb"}, {"S", "k\r", "v"},
        {"S]", "k", "v"}, {" S", "k", "v"},  {"S\n", "k", "v"},
    };
    const std::string start = ReadBytes(DataFile("write_base.ini"));
    ProfileFile file(start);
    for (const Write& w : bad) {
        EXPECT_FALSE(file.WriteString(w.section, w.key, w.value)) << w.section << "/" << w.key;
    }
    // Not one byte may change on a refusal, or a batch could carry half a write into its next
    // Save.
    EXPECT_EQ(file.Bytes(), start);
}

TEST(ProfileSave, FailuresLeaveTheOldFileWhole) {
    TempDir dir;
    const std::string old = "[GLOBAL]\r\nCOL=2\r\n";

    // Write-protected file.
    const std::string locked = dir.File("locked.ini");
    WriteBytes(locked, old);
    testsupport::MakeReadOnly(locked);
    // Where a save swaps in a new file, POSIX looks at the rights on the folder, not on the old
    // file, so write protection has to be checked separately.
    EXPECT_EQ(WritePrivateProfileString("GLOBAL", "COL", "1", locked), ProfileIo::ReadOnly);
    EXPECT_EQ(ReadBytes(locked), old);

    // Folder that does not exist.
    EXPECT_EQ(WritePrivateProfileString("GLOBAL", "COL", "1", dir.File("none/x.ini")),
              ProfileIo::WriteFailed);

    // A folder where the file should be.
    std::filesystem::create_directory(dir.Path() / "folder.ini");
    EXPECT_NE(WritePrivateProfileString("GLOBAL", "COL", "1", dir.File("folder.ini")),
              ProfileIo::Ok);

    // Disk full: the file size limit stops the temporary file half-way.
    const std::string full = dir.File("full.ini");
    WriteBytes(full, old);
    ProfileFile big(old);
    // 2000 lines of at least 12 characters make more than 24000 bytes, well past the 4096 allowed
    // below.
    for (int i = 0; i < 2000; ++i)
        big.WriteString("GLOBAL", "K" + std::to_string(i), "123456789");
    ProfileIo result = ProfileIo::Ok;
    bool limited = false;
    {
        testsupport::FileSizeLimit limit(4096);
        limited = limit.Active();
        if (limited)
            result = big.Save(full);
    }
    if (limited) {
        EXPECT_EQ(result, ProfileIo::WriteFailed);
        EXPECT_EQ(ReadBytes(full), old);
    }

    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"folder.ini", "full.ini", "locked.ini"}))
        << "no temporary file stays behind";
    // GTEST_SKIP leaves the test at once, so it stands after all the checks that do not need the
    // limit.
    if (!limited)
        GTEST_SKIP() << "the full-disk case needs a file size limit, which Windows does not have";
}

TEST(ProfileSave, ReplacingKeepsModeAndLinks) {
    if (const std::string why = testsupport::WhyNoSymlinks(); !why.empty())
        GTEST_SKIP() << why;
    namespace fs = std::filesystem;
    TempDir dir;
    const std::string real = dir.File("real.ini");
    WriteBytes(real, "[S]\r\nk=1\r\n");
    // 0640 differs from the usual modes of a new file, so a replacement that did not take over the
    // mode would be noticed.
    const auto mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(real, mode);
    fs::create_symlink(real, dir.Path() / "link.ini");

    // Replacing the link itself would leave real.ini at k=1 and turn link.ini into a plain file;
    // the write has to follow the link.
    ASSERT_EQ(WritePrivateProfileString("S", "k", "2", dir.File("link.ini")), ProfileIo::Ok);
    EXPECT_TRUE(fs::is_symlink(dir.Path() / "link.ini"));
    EXPECT_EQ(ReadBytes(real), "[S]\r\nk=2\r\n");
    EXPECT_EQ(fs::status(real).permissions(), mode);
}

TEST(ProfileValues, IntegersConvertLikeTheStations) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    // Only decimal digits count: 0x10 stops at the x and gives 0, and "- 5" gives 0 because the
    // sign must touch the digits. Numbers outside int32 stay at its limits, so 2147483648 becomes
    // 2147483647.
    const std::pair<const char*, int32_t> cases[] = {
        {"42", 42},
        {"  \t42", 42},
        {"+7", 7},
        {"-13x", -13},
        {"abc", 0},
        {"", 0},
        {"5 6", 5},
        {"- 5", 0},
        {"0x10", 0},
        {"65536", 65536},
        {"2147483647", kMax},
        {"2147483648", kMax},
        {"-2147483648", kMin},
        {"-99999999999999", kMin},
        {"0000000000000000000012", 12},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(ParseProfileInt(text), value) << text;
}

TEST(ProfileValues, DecimalsConvertAndFormatWithoutLocale) {
    // The words inf and nan are not numbers here and give 0. A comma ends the number, so 1,5 is 1
    // whatever the locale, and 1e-999 is too small for a float and becomes 0.
    const std::pair<const char*, float> cases[] = {
        {"10.000000", 10.0f}, {" 2.5e1", 25.0f}, {"-.5", -0.5f}, {"+3", 3.0f}, {"1,5", 1.0f},
        {"abc", 0.0f},        {"inf", 0.0f},     {"nan", 0.0f},  {".", 0.0f},  {"1e-999", 0.0f},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(ParseProfileFloat(text), value) << text;
    EXPECT_TRUE(std::isinf(ParseProfileFloat("1e999")));
    EXPECT_TRUE(std::isinf(ParseProfileFloat("-1e300"))) << "beyond float is infinity, not UB";

    EXPECT_EQ(FormatProfileFloat(10.0f), "10.000000");
    EXPECT_EQ(FormatProfileFloat(0.1f), "0.100000");
    EXPECT_EQ(FormatProfileFloat(-2.5f), "-2.500000");
    EXPECT_EQ(FormatProfileInt(-5), "-5");
    // The minimum has no positive int32 counterpart, so formatting by negating it first would
    // overflow.
    EXPECT_EQ(FormatProfileInt(std::numeric_limits<int32_t>::min()), "-2147483648");
}
