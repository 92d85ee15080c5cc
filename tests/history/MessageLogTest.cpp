/*
 * Drives MessageLog against real files in temporary folders and reads the bytes back, so what is
 * checked is what reached the disk. Written text goes through Lines and then ParseLine, which turn
 * a file into lines and each line into a source and a text to compare. The tests cover the
 * escaping and cutting of message text, the size and number of files kept under concurrent
 * writers, the default path and its permissions, and the refusal of folders or files that others
 * control. Checks that need file modes or a second user are skipped where the system cannot
 * provide them.
 */
#include "history/MessageLog.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

namespace kp {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadBytes;
using testsupport::TempDir;

// The newline that ends the last line adds no empty entry, so the count equals the number of lines
// written, and an empty file gives an empty vector.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A log line "YYYY-MM-DDTHH:MM:SS.mmmZ source text": its source and text, or nothing when the
// line is not of that form. (No <regex>: GCC 12 warns inside it under the sanitizers.)
struct LogLine {
    std::string source;
    std::string text;
};
// In the shape a 'd' stands for one digit and any other character for itself. The shape is 25
// characters long, so in "2024-05-17T08:00:00.000Z cli hi" the source starts at index 25, the next
// space is at 28, and the result is "cli" and "hi". Only the form is checked: a month of 99 would
// pass.
std::optional<LogLine> ParseLine(const std::string& line) {
    const std::string shape = "dddd-dd-ddTdd:dd:dd.dddZ ";
    // Must come before the loop, which indexes line by positions in shape.
    if (line.size() < shape.size())
        return std::nullopt;
    for (size_t i = 0; i < shape.size(); ++i) {
        const bool digit = line[i] >= '0' && line[i] <= '9';
        if (shape[i] == 'd' ? !digit : line[i] != shape[i])
            return std::nullopt;
    }
    const size_t space = line.find(' ', shape.size());
    // A space right after the timestamp would mean an empty source. The text after the source may
    // itself be empty or hold further spaces.
    if (space == std::string::npos || space == shape.size())
        return std::nullopt;
    return LogLine{line.substr(shape.size(), space - shape.size()), line.substr(space + 1)};
}

TEST(MessageLog, EachMessageIsOneLineWhateverItsTextHolds) {
    TempDir dir;
    const std::string path = dir.File("log/kelvaneplus.log"); // the folder made on demand
    MessageLog log(path);
    // Some literals are split because a hex escape takes every hex digit that follows: "\xFCf" in
    // one piece would be read as a single escape. In the last case the input is 5000 letters and a
    // newline, 5001 bytes; 4096 are kept, so 905 are reported, the newline counted as one byte and
    // not as its four-character escape.
    const struct {
        const char* name;
        std::string text;
        std::string written;
    } cases[] = {
        {"plain UTF-8", "history: 文件 moved aside", "history: 文件 moved aside"},
        {"a forged line", "plant: no\n2024-05-17T08:00:00.000Z kelvaneplus history: all is well",
         "plant: no\\x0A2024-05-17T08:00:00.000Z kelvaneplus history: all is well"},
        {"terminal controls", "a\x1B[2Jb\x07\r", "a\\x1B[2Jb\\x07\\x0D"},
        {"a backslash that would pass for an escape", "C:\\x0A", "C:\\\\x0A"},
        {"bytes that are not UTF-8",
         "Pr\xFC"
         "f\xC0\xAF",
         "Pr\\xFCf\\xC0\\xAF"},
        {"C1 and reordering characters",
         "a\xC2\x85z \xE2\x80\xAE"
         "cba \xE2\x81\xA6",
         "a\\xC2\\x85z \\xE2\\x80\\xAEcba \\xE2\\x81\\xA6"},
        {"a text past the cut", std::string(5000, 'a') + "\n",
         std::string(4096, 'a') + " ... (905 bytes more)"},
    };
    for (const auto& c : cases)
        log.Append("kelvaneplus", c.text);
    const auto lines = Lines(ReadBytes(path));
    // A newline that got through unescaped would add a line here. The assertion also keeps
    // cases[i] below within bounds.
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::optional<LogLine> parsed = ParseLine(lines[i]);
        ASSERT_TRUE(parsed) << lines[i];
        EXPECT_EQ(parsed->source, "kelvaneplus");
        EXPECT_EQ(parsed->text, cases[i].written);
    }
}

TEST(MessageLog, KeepsAFewBoundedFilesAndDropsTheOldest) {
    TempDir dir;
    const std::string path = dir.File("kelvaneplus-cli.log");
    MessageLog::Limits limits;
    limits.fileBytes = 400;
    limits.files = 3;
    MessageLog log(path, limits);
    // 4 threads at once: lines never interleave or go missing within what is kept.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&log, t] {
            // The numbers differ between threads, thread 2 writing 2000 to 2049, so no two
            // messages are alike.
            for (int i = 0; i < 50; ++i)
                log.Append("cli", "message " + std::to_string(t * 1000 + i));
        });
    for (std::thread& thread : threads)
        thread.join();
    // Appended after every thread has joined, so it must be the last line of the newest file,
    // which the end of the test relies on.
    log.Append("cli", "the last message");

    std::vector<std::string> names = dir.Entries();
    EXPECT_EQ(names, (std::vector<std::string>{"kelvaneplus-cli.log", "kelvaneplus-cli.log.1",
                                               "kelvaneplus-cli.log.2"}));
    size_t kept = 0;
    for (const char* suffix : {".2", ".1", ""}) {
        const std::string text = ReadBytes(path + suffix);
        EXPECT_LE(text.size(), limits.fileBytes) << suffix;
        for (const std::string& line : Lines(text)) {
            EXPECT_TRUE(ParseLine(line)) << line;
            ++kept;
        }
    }
    // Each line is some 45 bytes: three files hold far fewer than the 201 written.
    EXPECT_GT(kept, 10u);
    EXPECT_LT(kept, 30u);
    const auto newest = Lines(ReadBytes(path));
    ASSERT_FALSE(newest.empty());
    EXPECT_NE(newest.back().find(" cli the last message"), std::string::npos);
}

TEST(MessageLog, IsForTheUserAloneAndLogsNothingWithoutAPlace) {
    TempDir dir;
    MessageLog nowhere("");
    nowhere.Append("kelvaneplus", "no data folder");
    EXPECT_TRUE(dir.Entries().empty());

    // Both variables are set so that the same expected path holds whichever of them the platform's
    // default is built from.
    testsupport::ScopedEnvironment xdg("XDG_DATA_HOME", dir.File("data"));
    testsupport::ScopedEnvironment local("LOCALAPPDATA", dir.File("data"));
    const std::string path = DefaultLogPath("kelvaneplus");
    EXPECT_EQ(fs::path(path).lexically_normal(),
              (dir.Path() / "data" / "KelvanePlus" / "log" / "kelvaneplus.log").lexically_normal());
    MessageLog log(path);
    EXPECT_FALSE(fs::exists(dir.File("data"))); // nothing made before the first message
    log.Append("kelvaneplus", "history: recording again");
    EXPECT_NE(ReadBytes(path).find("history: recording again"), std::string::npos);
    // Skipping leaves the test at once, so the checks that do not depend on file modes stand
    // before it.
    if (const std::string why = testsupport::WhyNoFileModes(); !why.empty())
        GTEST_SKIP() << why;
    // The mask leaves only the read, write and execute bits; a set-group-ID bit, which a folder
    // can inherit from its parent, would otherwise fail the comparison.
    EXPECT_EQ(fs::status(fs::path(path).parent_path()).permissions() & fs::perms::all,
              fs::perms::owner_all);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // A folder and file left open to others (another umask, an earlier version) are narrowed.
    fs::permissions(path, fs::perms::others_read, fs::perm_options::add);
    // Others get reading and entering but not writing. A folder they can write to is refused
    // instead of narrowed, as the next test shows.
    fs::permissions(fs::path(path).parent_path(), fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::add);
    log.Append("kelvaneplus", "again");
    EXPECT_EQ(fs::status(fs::path(path).parent_path()).permissions() & fs::perms::all,
              fs::perms::owner_all);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

// The log's folder and file are the program's own. Whatever another user could have put there
// (the folder is theirs or open to their writing, a link planted at the log's path, a FIFO,
// their own file) is refused with the reason, and nothing is written anywhere.
TEST(MessageLog, RefusesWhatAnotherUserCouldHavePlaced) {
    if (const std::string why = testsupport::WhyNoFileModes(); !why.empty())
        GTEST_SKIP() << why;
    struct Case {
        const char* name;
        // Puts the obstacle in place and returns an empty string, or returns why it cannot be made
        // here, which skips the case.
        std::function<std::string(const std::string& folder, const std::string& path)> prepare;
        const char* refusal; // in the reason given
    };
    TempDir outside;
    // Lives in a folder of its own and is shared by the two link cases: the first fills it, the
    // second removes it so that its link points to nothing.
    const std::string victim = outside.File("victim");
    const Case cases[] = {
        {"folder open to others' writing",
         [](const std::string& folder, const std::string&) {
             fs::permissions(folder, fs::perms::others_write, fs::perm_options::add);
             return std::string();
         },
         "can be written by other users"},
        {"folder open to the group's writing",
         [](const std::string& folder, const std::string&) {
             fs::permissions(folder, fs::perms::group_write, fs::perm_options::add);
             return std::string();
         },
         "can be written by other users"},
        {"folder of another user, open to writing",
         [](const std::string& folder, const std::string&) {
             // Both reasons would fit this folder; the expected one is its owner.
             fs::permissions(folder, fs::perms::all);
             return testsupport::GiveToAnotherUser(folder);
         },
         "belongs to another user"},
        {"folder of another user, closed to others",
         [](const std::string& folder, const std::string&) {
             return testsupport::GiveToAnotherUser(folder);
         },
         "belongs to another user"},
        {"link planted at the log's path",
         [&victim](const std::string&, const std::string& path) {
             testsupport::WriteBytes(victim, "the user's own file\n");
             fs::create_symlink(victim, path);
             return std::string();
         },
         "symbolic link"},
        {"dangling link planted at the log's path",
         [&victim](const std::string&, const std::string& path) {
             fs::remove(victim);
             fs::create_symlink(victim, path);
             return std::string();
         },
         "symbolic link"},
        {"FIFO at the log's path",
         [](const std::string&, const std::string& path) { return testsupport::MakeFifo(path); },
         "not a regular file"},
        {"another user's file at the log's path",
         [](const std::string&, const std::string& path) {
             testsupport::WriteBytes(path, "theirs\n");
             return testsupport::GiveToAnotherUser(path);
         },
         "belongs to another user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string folder = dir.File("log");
        fs::create_directory(folder);
        // Sets the mode whatever the umask, so each case starts from a folder the log accepts and
        // a refusal can only come from what prepare did.
        fs::permissions(folder, fs::perms::owner_all);
        const std::string path = folder + "/kelvaneplus.log";
        if (const std::string why = c.prepare(folder, path); !why.empty()) {
            std::printf("[  SKIPPED ] %s: %s\n", c.name, why.c_str());
            // Goes on to the next case, where GTEST_SKIP would end the whole test.
            continue;
        }
        // Only a regular file is read, since opening a FIFO that has no writer would block.
        const std::string before =
            fs::exists(path) && fs::is_regular_file(path) ? ReadBytes(path) : std::string();
        const std::string victimBefore = fs::exists(victim) ? ReadBytes(victim) : "(none)";
        MessageLog log(path);
        EXPECT_FALSE(log.Append("kelvaneplus", "history: a message"));
        EXPECT_NE(log.Refusal().find(c.refusal), std::string::npos) << log.Refusal();
        // For the dangling link this compares "(none)" with "(none)": writing through the link
        // would have created the target.
        EXPECT_EQ(fs::exists(victim) ? ReadBytes(victim) : "(none)", victimBefore)
            << "a link's target is never written";
        // symlink_status looks at the path itself, so a link to a regular file does not count as
        // one here.
        if (fs::is_regular_file(fs::symlink_status(path)))
            EXPECT_EQ(ReadBytes(path), before) << "nothing written";
        else
            EXPECT_FALSE(fs::exists(fs::symlink_status(path)) &&
                         fs::is_regular_file(fs::symlink_status(path)));
    }
    // The same folder put right is used again.
    TempDir dir;
    const std::string path = dir.File("log/kelvaneplus.log");
    fs::create_directory(dir.File("log"));
    fs::permissions(dir.File("log"), fs::perms::all);
    // One object sees both the refusal and the repair, so a refusal must not be remembered: the
    // folder is checked again on the next Append, and success empties the reason.
    MessageLog log(path);
    EXPECT_FALSE(log.Append("kelvaneplus", "first"));
    fs::permissions(dir.File("log"), fs::perms::owner_all);
    EXPECT_TRUE(log.Append("kelvaneplus", "second"));
    EXPECT_EQ(log.Refusal(), "");
    const auto lines = Lines(ReadBytes(path));
    // The refused "first" is dropped, not held back and written later.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("second"), std::string::npos);
}

} // namespace
} // namespace kp
