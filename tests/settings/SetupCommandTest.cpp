/*
 * Runs the load, save and legacy import commands on a whole station and checks what reaches the
 * pages, the grid, the boards, the files and the operator. Scripted prompts supply the paths and
 * collect the messages; a command reads or writes the file, changes the table and sends pages to
 * whichever boards are open. Tests of refused or cancelled commands first fill the station with
 * distinct values, take a snapshot, run the command and compare with a second snapshot. Others
 * hook into the reports a board receives, or read the table from a second thread, to check the
 * order and the locking of a load.
 */
#include "settings/PrivateProfile.h"
#include "settings/SettingsCommands.h"

#include "SetupStation.h"
#include "SetupTestSupport.h"

#include <gtest/gtest.h>

#include "support/Process.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>


using namespace kp;
using namespace kp::testing;

namespace {

constexpr uint8_t kWriteMaskCode = 0x31;

// Everything a refused command must leave alone.
struct StationState {
    std::array<TestPage, kPageCount> pages;
    int32_t columns, rows, fpc;
    BoardSettings single;
    std::array<BoardSettings, 4> quad;

    // Copies by value, so the snapshot stays as it was while the commands go on changing the
    // station. Both firmwares are asked even if their board is not open. Entry p of quad is board
    // page p + 2.
    static StationState Of(SetupStation& s) {
        StationState st{};
        for (int p = 0; p < kPageCount; ++p)
            st.pages[static_cast<size_t>(p)] = s.pages[p];
        st.columns = s.grid.GetColumnCount();
        st.rows = s.grid.GetRowCount();
        st.fpc = s.grid.GetFpcTest();
        st.single = s.singleFirmware->Settings();
        for (uint8_t p = 0; p < 4; ++p)
            st.quad[p] = s.quadFirmware->Settings(p + 2);
        return st;
    }
    // Uses EXPECT throughout, so one run reports each part that differs; the text in where tells
    // which case or moment it belongs to.
    void ExpectSame(const StationState& other, const std::string& where) const {
        for (size_t p = 0; p < pages.size(); ++p)
            EXPECT_TRUE(SamePage(pages[p], other.pages[p])) << where << ": page " << p;
        EXPECT_EQ(columns, other.columns) << where;
        EXPECT_EQ(rows, other.rows) << where;
        EXPECT_EQ(fpc, other.fpc) << where;
        EXPECT_EQ(single, other.single) << where;
        EXPECT_EQ(quad, other.quad) << where;
    }
};

// Gives the boards and the table settings that differ from anything a test loads.
void MakeDistinct(SetupStation& station) {
    // The number 77 is used for none of the files made in these tests, so a load that wrongly goes
    // through shows up as a difference.
    const std::vector<TestPage> pages = VariedPages(kPageCount, 77);
    for (int p = 0; p < kPageCount; ++p)
        station.pages[p] = pages[static_cast<size_t>(p)];
    // The table must be filled first, because both write functions send what the table holds at
    // that moment. Boards that are not open are skipped.
    if (station.singleOpen)
        WriteSettingsToSingleBoard(station.target);
    for (uint8_t p = 0; p < 4 && station.quadOpen; ++p)
        WriteSettingsToQuadBoard(station.target, p);
    // A file with FPCTEST=0 would change this, so a refused one that got as far as the grid is
    // noticed.
    station.grid.SetFpcTest(1);
}

} // namespace

TEST(SetupCommand, LoadSendsEachPageToTheQuadBoardRightAfterReadingIt) {
    TempDir dir;
    const std::string path = dir.File("2x2.ini");
    const std::vector<TestPage> file = VariedPages(4, 21);
    ASSERT_EQ(SaveSetupFile(path, 1, 2, 2, file.data()), SetupStatus::Ok);

    // At every report the quad board receives: how many table pages already hold the file's
    // settings, and which board pages do.
    SetupStation* watched = nullptr;
    // Board page p + 2 belongs to table page p. An entry {3, 2} says that board page 3 became
    // complete while table pages 0 and 1 were loaded and page 2 was not yet.
    std::vector<std::pair<int, int>> completions; // (board page, table pages loaded then)
    std::array<bool, 4> done{};
    const auto watch = [&](const Report&) {
        int loaded = 0;
        // Counts the leading pages that already match the file and stops at the first that does
        // not. The file's page is adjusted to what a load can give back: the offset type becomes 0
        // or 1, the percentage passes through its text form, and the live values are taken from
        // the table because a load leaves them alone.
        while (loaded < 4 && SamePage(watched->pages[loaded], [&] {
                   TestPage want = file[static_cast<size_t>(loaded)];
                   want.offsetType = want.offsetType != 0 ? 1 : 0;
                   want.offsetPercent = ParseProfileFloat(FormatProfileFloat(want.offsetPercent));
                   want.liveValue = watched->pages[loaded].liveValue;
                   return want;
               }()))
            ++loaded;
        for (uint8_t p = 0; p < 4; ++p) {
            // A board page counts as complete at the first report after which all its settings
            // match. The done flag keeps later reports from adding it again, so the list holds the
            // order of completion.
            if (!done[p] && watched->quadFirmware->Settings(p + 2) == ExpectedOnBoard(file[p])) {
                done[p] = true;
                completions.emplace_back(p + 2, loaded);
            }
        }
    };
    SetupStation station(SetupStation::Quad, {}, watch);
    // The callback had to exist before the station it looks at, hence the pointer. It is followed
    // at each report, so it must be set before the load starts.
    watched = &station;
    ASSERT_TRUE(station.quadOpen);
    // A marker that the check on liveValue below looks for after the load.
    station.pages[0].liveValue.fill(555);
    // The file is 2 by 2 and covers pages 0 to 3, so page 4 is the first that the load must leave
    // alone.
    const TestPage page4 = station.pages[4];

    ScriptedPrompts prompts;
    prompts.files.push_back(path);
    EXPECT_EQ(OnLoadSettings(station.target, prompts), CommandOutcome::Done);
    // The varied values go beyond 16 bits: one notice says so, after every page went out.
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_NE(prompts.messages[0].find("超出板卡的范围"), std::string::npos) << prompts.messages[0];
    EXPECT_EQ(prompts.filters, std::vector<std::string>{"配置文件(*.ini)"});
    EXPECT_EQ(prompts.suffixes, std::vector<std::string>{"txt"});

    // Board page p + 2 completes while exactly pages 0..p of the table are loaded.
    const std::vector<std::pair<int, int>> expected{{2, 1}, {3, 2}, {4, 3}, {5, 4}};
    EXPECT_EQ(completions, expected);
    EXPECT_EQ(station.grid.GetColumnCount(), 2);
    EXPECT_EQ(station.grid.GetRowCount(), 2);
    EXPECT_EQ(station.grid.GetFpcTest(), 1);
    std::array<int32_t, kChannels> live;
    live.fill(555);
    EXPECT_EQ(station.pages[0].liveValue, live) << "liveValue is never loaded";
    EXPECT_TRUE(SamePage(station.pages[4], page4)) << "pages beyond the shape keep their values";
    EXPECT_EQ(station.quadFirmware->MalformedCount(), 0);
}

TEST(SetupCommand, LoadSendsTheSelectedPageToTheSingleBoardAfterEveryPage) {
    TempDir dir;
    const std::string path = dir.File("2x2.ini");
    std::vector<TestPage> file = VariedPages(4, 22);
    file[0].thresholdHigh[0] = 65536;
    ASSERT_EQ(SaveSetupFile(path, 0, 2, 2, file.data()), SetupStatus::Ok);

    int maskWrites = 0;
    // Counts mask commands as a measure of how often the settings are sent to the board.
    SetupStation station(SetupStation::Single, [&maskWrites](const Report& r) {
        if (IsCommand(r, kWriteMaskCode))
            ++maskWrites;
    });
    ASSERT_TRUE(station.singleOpen);

    ScriptedPrompts prompts;
    prompts.files.push_back(path);
    EXPECT_EQ(OnLoadSettings(station.target, prompts), CommandOutcome::Done);
    // The file has four pages and the selected page goes out once after each of them, so four mask
    // writes arrive, though only one page of the table is selected.
    EXPECT_EQ(maskWrites, 4);
    // The selection stayed on cell (0, 0): page 0, 65536 kept in the page, 0 on the board.
    EXPECT_EQ(station.pages[0].thresholdHigh[0], 65536);
    const BoardSettings onBoard = station.singleFirmware->Settings();
    EXPECT_EQ(onBoard.thresholdHigh[0], 0);
    EXPECT_EQ(onBoard, ExpectedOnBoard(station.pages[0]));
    EXPECT_EQ(station.grid.GetFpcTest(), 0);
}

TEST(SetupCommand, SaveThenLoadThroughTheCommandsRestoresTheStation) {
    TempDir dir;
    const std::string path = dir.File("station.ini");
    // With no board open, the test is about the file and the table alone.
    SetupStation station(SetupStation::None);
    station.grid.SetColumnCount(3);
    station.grid.SetRowCount(2);
    station.grid.SetFpcTest(1);
    const std::vector<TestPage> varied = VariedPages(6, 23);
    for (int p = 0; p < 6; ++p) {
        station.pages[p] = varied[static_cast<size_t>(p)];
        // These two fields are set to values that come back unchanged: a type of 0 or 1, and
        // percentages in steps of a quarter, which six decimals write exactly. Page 1 gets 10 +
        // 0.25, the "10.250000" looked up in the file below.
        station.pages[p].offsetType = static_cast<uint8_t>(p % 2);
        station.pages[p].offsetPercent = 10.0f + static_cast<float>(p) * 0.25f;
    }
    const StationState saved = StationState::Of(station);

    ScriptedPrompts prompts;
    prompts.files.push_back(path);
    EXPECT_EQ(OnSaveSettings(station.target, prompts), CommandOutcome::Done);
    EXPECT_EQ(prompts.saveChoosers, 1);
    EXPECT_EQ(prompts.filters, std::vector<std::string>{"配置文件(*.ini)"});
    EXPECT_EQ(prompts.suffixes, std::vector<std::string>{"txt"});
    EXPECT_EQ(GetPrivateProfileString("GLOBAL", "COL", path), "3");
    EXPECT_EQ(GetPrivateProfileString("PAGE01_OFFSET", "PAGE01_PERCENTAGE", path), "10.250000");

    // Wipes the pages and changes the shape and the FPC flag, so that whatever matches the
    // snapshot afterwards must have come from the file.
    station.pages.SetDefaults();
    for (int p = 0; p < 6; ++p)
        station.pages[p].liveValue.fill(4242);
    station.grid.SetColumnCount(1);
    station.grid.SetRowCount(1);
    station.grid.SetFpcTest(0);
    prompts.files.push_back(path);
    EXPECT_EQ(OnLoadSettings(station.target, prompts), CommandOutcome::Done);
    // Three columns by two rows put pages 0 to 5 in the file. SetDefaults wiped the later pages
    // too, so they are filled in from the first snapshot to keep them out of the comparison.
    StationState restored = StationState::Of(station);
    // Pages beyond the shape are not in the file.
    for (int p = 6; p < kPageCount; ++p)
        restored.pages[static_cast<size_t>(p)] = saved.pages[static_cast<size_t>(p)];
    saved.ExpectSame(restored, "after the round trip");
}

TEST(SetupCommand, RefusedFilesChangeNothing) {
    TempDir dir;
    struct Case {
        const char* name;
        const char* text; // nullptr = no such file
        const char* mentions;
    };
    // The refusals come at different depths: no file, no GLOBAL section, then shapes that are not
    // accepted. For a bad shape the message must name both numbers. The wide file also carries a
    // reference value for page 0, which would show in the table if pages were read before the
    // shape was judged.
    const Case cases[] = {
        {"missing.ini", nullptr, "无法打开"},
        {"empty.ini", "", "GLOBAL"},
        {"legacy.ini", "[offset]\r\noffsetvalue1=5\r\n[baseline]\r\nch0=1\r\n", "GLOBAL"},
        {"wide.ini", "[GLOBAL]\r\nCOL=11\r\nROW=1\r\n[PAGE00_REFDATA]\r\nCH00=1\r\n",
         "COL=11，ROW=1"},
        {"negative.ini", "[GLOBAL]\r\nCOL=2\r\nROW=-2\r\n", "COL=2，ROW=-2"},
        {"many.ini", "[GLOBAL]\r\nFPCTEST=0\r\nCOL=5\r\nROW=5\r\n", "COL=5，ROW=5"},
    };
    for (const Case& c : cases) {
        // A new station for each case, so that a change made by one file cannot end up in the
        // starting snapshot of the next.
        SetupStation station(SetupStation::Both);
        ASSERT_TRUE(station.singleOpen && station.quadOpen);
        MakeDistinct(station);
        const StationState before = StationState::Of(station);
        const std::string path = dir.File(c.name);
        if (c.text != nullptr)
            WriteBytes(path, c.text);

        ScriptedPrompts prompts;
        prompts.files.push_back(path);
        EXPECT_EQ(OnLoadSettings(station.target, prompts), CommandOutcome::Refused) << c.name;
        ASSERT_EQ(prompts.messages.size(), 1u) << c.name;
        EXPECT_NE(prompts.messages[0].find(c.mentions), std::string::npos) << prompts.messages[0];
        before.ExpectSame(StationState::Of(station), c.name);
        if (c.text != nullptr) {
            // Refusing a file must not rewrite it either.
            EXPECT_EQ(ReadBytes(path), c.text) << c.name;
        }
    }
}

// Paths that are no set-up file are refused before they cost anything, through every command
// that reads one: a FIFO would hold the open until some writer came, a folder or a device is no
// file, and a huge file (or one of countless empty lines) would cost memory many times its size.
TEST(SetupCommand, PathsThatAreNoFileOrTooLargeAreRefusedBeforeTheyAreRead) {
    TempDir dir;
    const std::vector<TestPage> pages = VariedPages(1, 31);
    ASSERT_EQ(SaveSetupFile(dir.File("real.ini"), 0, 1, 1, pages.data()), SetupStatus::Ok);
    const std::string setup = ReadBytes(dir.File("real.ini"));
    // The same set-up read without a station. It serves as the reference for the one case that
    // loads, both for the page and for whether a notice is due.
    StationSetup wanted;
    ASSERT_EQ(LoadSetupFile(dir.File("real.ini"), wanted), SetupStatus::Ok);
    // The set-up followed by comment lines of about a kilobyte, size bytes in all.
    const auto padded = [&](size_t size) {
        std::string text = setup;
        while (text.size() < size) {
            // A full line is a semicolon, line - 3 letters and two line-end bytes, together
            // exactly line bytes. A rest of one or two bytes has no room for that and is filled
            // with spaces, so the text ends at the requested size, provided the set-up itself is
            // not longer.
            const size_t line = std::min<size_t>(1024, size - text.size());
            text += line < 3 ? std::string(line, ' ') : ";" + std::string(line - 3, 'x') + "\r\n";
        }
        return text;
    };
    constexpr size_t kMiB = 1024 * 1024;
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> make; // why the case cannot run, or ""
        const char* mentions;                                // nullptr: read and loaded
    };
    const auto write = [](std::string text) {
        return [text = std::move(text)](const std::string& path) {
            WriteBytes(path, text);
            return std::string();
        };
    };
    // Each limit is tried alone. The file of 300000 line ends is only some 300 kB but has too many
    // lines; the padded ones have about 1024 lines per MiB, far below 262144, so only their size
    // counts. One byte less than 16 MiB must still load.
    const Case cases[] = {
        {"fifo.ini", testsupport::MakeFifo, "不是普通文件"},
        {"folder.ini",
         [](const std::string& path) {
             std::filesystem::create_directory(path);
             return std::string();
         },
         "不是普通文件"},
        {"17mib.ini", write(padded(17 * kMiB)), "16 MiB"},
        {"lines.ini", write(setup + std::string(300000, '\n')), "262144 行"},
        {"16mib-1.ini", write(padded(16 * kMiB - 1)), nullptr},
    };
    std::string skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        // A case that cannot be set up on this system is noted and passed over, and the remaining
        // ones still run.
        if (const std::string why = c.make(path); !why.empty()) {
            skipped += std::string(c.name) + ": " + why + "; ";
            continue;
        }
        // Only a regular file is read here; opening the FIFO for reading would wait for a writer.
        // For the FIFO and the folder the text stays empty, and the last check of the loop uses
        // that to tell them apart.
        const std::string bytes = std::filesystem::is_regular_file(path) ? ReadBytes(path) : "";
        SetupStation station(SetupStation::Both);
        MakeDistinct(station);
        const StationState before = StationState::Of(station);
        ScriptedPrompts prompts;
        for (int chooser = 0; chooser < 3; ++chooser)
            prompts.files.push_back(path);
        // The result is kept and judged further down, since it depends on the case. The legacy
        // import is refused in each case: for the file that loads, because it holds no legacy
        // sections.
        const CommandOutcome load = OnLoadSettings(station.target, prompts);
        EXPECT_EQ(OnLoadLegacySettings(station.target, prompts), CommandOutcome::Refused);
        if (c.mentions == nullptr) {
            EXPECT_EQ(load, CommandOutcome::Done);
            TestPage loaded = station.pages[0];
            // The live values are not part of a load, so they are made equal before the pages are
            // compared.
            loaded.liveValue = wanted.pages[0].liveValue;
            EXPECT_TRUE(SamePage(loaded, wanted.pages[0]));
            // Shows that the station held something else before, so the match above is the work of
            // the load.
            EXPECT_FALSE(SamePage(before.pages[0], wanted.pages[0]));
            // The load's notice of values the board holds differently, when there are any.
            ASSERT_EQ(prompts.messages.size(), wanted.heldDifferently.empty() ? 1u : 2u);
            EXPECT_NE(prompts.messages.back().find("老版本"), std::string::npos)
                << "read, and refused for what it holds: " << prompts.messages.back();
            continue;
        }
        EXPECT_EQ(load, CommandOutcome::Refused);
        // Saving onto such a path is refused as well. The case that loads never gets here, since a
        // save would overwrite its file.
        EXPECT_EQ(OnSaveSettings(station.target, prompts), CommandOutcome::Refused);
        // One message each from the load, the import and the save; the loop wants the reason and
        // the path in all three.
        ASSERT_EQ(prompts.messages.size(), 3u);
        for (const std::string& message : prompts.messages) {
            EXPECT_NE(message.find(c.mentions), std::string::npos) << message;
            EXPECT_NE(message.find(path), std::string::npos) << message;
        }
        before.ExpectSame(StationState::Of(station), c.name);
        // Either the old contents are still there, or the FIFO or folder has not been replaced by
        // a regular file.
        if (!bytes.empty())
            EXPECT_EQ(ReadBytes(path), bytes) << "the refused save left the file as it was";
        else
            EXPECT_FALSE(std::filesystem::is_regular_file(path));
    }
    // Skipping comes last, so the cases that could run have been checked by then.
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
}

// A cancel differs from a refusal in that the operator is told nothing: the message list must stay
// empty.
TEST(SetupCommand, CancelledChoosersChangeNothing) {
    SetupStation station(SetupStation::Both);
    MakeDistinct(station);
    const StationState before = StationState::Of(station);
    ScriptedPrompts prompts; // answers every chooser with "cancel"
    EXPECT_EQ(OnLoadSettings(station.target, prompts), CommandOutcome::Cancelled);
    EXPECT_EQ(OnSaveSettings(station.target, prompts), CommandOutcome::Cancelled);
    EXPECT_EQ(OnLoadLegacySettings(station.target, prompts), CommandOutcome::Cancelled);
    EXPECT_TRUE(prompts.messages.empty());
    before.ExpectSame(StationState::Of(station), "cancelled");
}

TEST(SetupCommand, AFailedSaveSaysSoAndKeepsTheOldFile) {
    TempDir dir;
    SetupStation station(SetupStation::None);
    const std::string old = ReadBytes(DataFile("setup_defaults_1x1.ini"));
    const std::string locked = dir.File("locked.ini");
    WriteBytes(locked, old);
    testsupport::MakeReadOnly(locked);

    ScriptedPrompts prompts;
    prompts.files.push_back(locked);
    // The folder "no" does not exist, so this save fails for another reason than the read-only
    // file and needs another message.
    prompts.files.push_back(dir.File("no/folder.ini"));
    EXPECT_EQ(OnSaveSettings(station.target, prompts), CommandOutcome::Refused);
    EXPECT_EQ(OnSaveSettings(station.target, prompts), CommandOutcome::Refused);
    ASSERT_EQ(prompts.messages.size(), 2u);
    EXPECT_NE(prompts.messages[0].find("只读"), std::string::npos) << prompts.messages[0];
    EXPECT_NE(prompts.messages[1].find("无法写入"), std::string::npos) << prompts.messages[1];
    EXPECT_EQ(ReadBytes(locked), old);
    // The listing also shows that neither failed save left an extra file or created the missing
    // folder.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"locked.ini"});
}

TEST(SetupCommand, AnAcquisitionNeverSeesAHalfLoadedPage) {
    // Two files whose page 0 differs in every field; loads alternate between them while an
    // acquisition-like reader copies page 0 under the acquisition lock.
    TempDir dir;
    const std::vector<TestPage> a = VariedPages(1, 31), b = VariedPages(1, 32);
    ASSERT_EQ(SaveSetupFile(dir.File("a.ini"), 1, 1, 1, a.data()), SetupStatus::Ok);
    ASSERT_EQ(SaveSetupFile(dir.File("b.ini"), 1, 1, 1, b.data()), SetupStatus::Ok);
    SetupStation station(SetupStation::None);
    StationSetup first;
    // Page 0 must hold one of the two files before the reader starts. Any other contents would
    // match neither and be counted as torn.
    ASSERT_EQ(LoadSetupFile(dir.File("a.ini"), first), SetupStatus::Ok);
    ApplySetup(station.target, first);

    std::atomic<bool> stop{false};
    std::atomic<int> torn{0}, reads{0};
    std::thread acquisition([&] {
        while (!stop.load()) {
            TestPage copy;
            {
                // The lock is held for the copy only; the comparison works on the private copy and
                // does not hold up the loads.
                ScopedLock lock(station.acquireLock);
                copy = station.pages[0];
            }
            // Three fields stand for the page. If a copy mixed them from both files, neither test
            // would hold in full and the copy would count as torn.
            const bool isA = copy.refData == a[0].refData && copy.mask == a[0].mask &&
                             copy.rangeMin == a[0].rangeMin;
            const bool isB = copy.refData == b[0].refData && copy.mask == b[0].mask &&
                             copy.rangeMin == b[0].rangeMin;
            if (!isA && !isB)
                ++torn;
            ++reads;
        }
    });
    ScriptedPrompts prompts;
    for (int i = 0; i < 200; ++i) {
        // Begins with b.ini because the table already holds a.ini, so every one of the 200 loads
        // changes the page.
        prompts.files.push_back(dir.File(i % 2 ? "a.ini" : "b.ini"));
        EXPECT_EQ(OnLoadSettings(station.target, prompts), CommandOutcome::Done);
    }
    // The loads may finish before the thread has done much. Waiting for 100 copies keeps the test
    // from passing with nothing looked at.
    while (reads.load() < 100)
        std::this_thread::yield();
    stop = true;
    acquisition.join();
    EXPECT_EQ(torn.load(), 0);
}

TEST(LegacyCommand, LoadsPageZeroAndSendsItToTheSingleBoard) {
    SetupStation station(SetupStation::Both);
    MakeDistinct(station);
    const StationState before = StationState::Of(station);
    ScriptedPrompts prompts;
    prompts.files.push_back(DataFile("legacy_unit.ini"));
    EXPECT_EQ(OnLoadLegacySettings(station.target, prompts), CommandOutcome::Done);
    EXPECT_EQ(prompts.filters, std::vector<std::string>{"配置文件(*.ini)"});
    EXPECT_EQ(prompts.suffixes, std::vector<std::string>{"txt"});

    EXPECT_EQ(station.pages[0].thresholdHigh[31], 1231);
    EXPECT_EQ(station.pages[0].rangeMax, 70000);
    EXPECT_EQ(station.pages[0].liveValue, before.pages[0].liveValue);
    EXPECT_EQ(station.singleFirmware->Settings(), ExpectedOnBoard(station.pages[0]));
    // The range end goes to the board as its low 16 bits: 70000 - 65536 = 4464, while the page
    // keeps 70000.
    EXPECT_EQ(station.singleFirmware->Settings().rangeMax, 70000 - 65536);

    // Nothing else moves: other pages, the grid and the four-station board.
    StationState after = StationState::Of(station);
    // Page 0 and the single board are meant to change, so their old values are put back and the
    // comparison covers the rest.
    after.pages[0] = before.pages[0];
    after.single = before.single;
    before.ExpectSame(after, "legacy import");
}

TEST(LegacyCommand, WithOnlyTheQuadBoardChangesPageZeroAndSendsNothing) {
    int quadReports = 0;
    SetupStation station(SetupStation::Quad, {}, [&quadReports](const Report&) { ++quadReports; });
    MakeDistinct(station);
    // Filling the station sent four pages to this board; the count restarts so that only reports
    // caused by the import are seen.
    quadReports = 0;
    const StationState before = StationState::Of(station);
    ScriptedPrompts prompts;
    prompts.files.push_back(DataFile("legacy_unit.ini"));
    EXPECT_EQ(OnLoadLegacySettings(station.target, prompts), CommandOutcome::Done);
    EXPECT_EQ(station.pages[0].refData[0], 600);
    EXPECT_EQ(quadReports, 0);
    // Board page 2 belongs to table page 0. It keeps its old settings although page 0 has just
    // changed.
    EXPECT_EQ(station.quadFirmware->Settings(2), before.quad[0]);
}

// A present-day set-up file opens and reads but has no legacy sections, while the second path does
// not open. Both are refused, each with its own message, and the station stays as it was.
TEST(LegacyCommand, AFileWithoutLegacySectionsIsRefused) {
    TempDir dir;
    const std::string path = dir.File("setup.ini");
    WriteBytes(path, ReadBytes(DataFile("setup_defaults_1x1.ini")));
    SetupStation station(SetupStation::Both);
    MakeDistinct(station);
    const StationState before = StationState::Of(station);

    ScriptedPrompts prompts;
    prompts.files.push_back(path);
    prompts.files.push_back(dir.File("absent.ini"));
    EXPECT_EQ(OnLoadLegacySettings(station.target, prompts), CommandOutcome::Refused);
    EXPECT_EQ(OnLoadLegacySettings(station.target, prompts), CommandOutcome::Refused);
    ASSERT_EQ(prompts.messages.size(), 2u);
    EXPECT_NE(prompts.messages[0].find("老版本"), std::string::npos) << prompts.messages[0];
    EXPECT_NE(prompts.messages[1].find("无法打开"), std::string::npos) << prompts.messages[1];
    before.ExpectSame(StationState::Of(station), "not a legacy file");
}
