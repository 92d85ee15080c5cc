/*
 * Runs the station's settings commands with scripted file choices and checks what they leave in
 * the history. A command reads its path from the prompts, works on the station's pages, grid and
 * boards, and reports to the collector that target.history points at, so that pointer is set
 * before the first command runs. What comes out is then compared in three places: the recorded
 * events, the messages to the operator and the settings the quad firmware holds. The baseline test
 * goes without a station and calls the recording function directly with two pages.
 */
#include "settings/SettingsHistory.h"
#include "SetupStation.h"
#include "SetupTestSupport.h"
#include "history/HistoryEvent.h"
#include "history/Sha256.h"
#include "settings/PrivateProfile.h"
#include "settings/SettingsCommands.h"
#include "support/CollectedEvents.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kp::testing {
namespace {

using testsupport::CollectedEvents;
using testsupport::TempDir;

TEST(SettingsHistory, LoadSaveAndImportRecordTheFileAndEveryBoardWriteInOrder) {
    TempDir dir;
    SetupStation station(SetupStation::Quad);
    ASSERT_TRUE(station.quadOpen);
    CollectedEvents events;
    station.target.history = &events;
    // Two columns by two rows make four pages, which is why the expected list below has four board
    // writes: table pages 0 to 3 go to board pages 2 to 5.
    station.grid.SetColumnCount(2);
    station.grid.SetRowCount(2);
    const std::string saved = dir.File("station.ini");
    ScriptedPrompts prompts;
    // One answer for each of the four commands below, in their order: save, load, a chooser closed
    // without a file, legacy import. Reordering the commands means reordering this list.
    prompts.files = {saved, saved, std::nullopt, DataFile("legacy_unit.ini")};
    ASSERT_EQ(OnSaveSettings(station.target, prompts), CommandOutcome::Done);
    ASSERT_EQ(OnLoadSettings(station.target, prompts), CommandOutcome::Done);
    ASSERT_EQ(OnLoadSettings(station.target, prompts), CommandOutcome::Cancelled);
    ASSERT_EQ(OnLoadLegacySettings(station.target, prompts), CommandOutcome::Done);

    const auto all = events.Events();
    // One hash serves both the save and the load event, since loading leaves the file as the save
    // wrote it. The length check stops the test if the file could not be hashed, because the
    // expected texts are built from this value.
    const std::string sha = Sha256OfFile(saved, kMaxProfileFileBytes);
    ASSERT_EQ(sha.size(), 64u);
    // As JSON writes it: a Windows path's backslashes come doubled.
    const std::string absolute = JsonString(std::filesystem::absolute(saved).string());
    // Kind, page and data are folded into pairs so that one comparison covers them all. Events
    // about a whole file carry page -1, board writes the table page.
    std::vector<std::pair<EventKind, std::string>> seen;
    for (const HistoryEvent& e : all)
        seen.emplace_back(e.kind, std::to_string(e.page) + " " + e.data);
    const std::vector<std::pair<EventKind, std::string>> expected = {
        {EventKind::SetupSaved, "-1 {\"path\":" + absolute + ",\"sha256\":\"" + sha +
                                    "\",\"cols\":2,\"rows\":2,\"pages\":4}"},
        {EventKind::SetupLoaded, "-1 {\"path\":" + absolute + ",\"sha256\":\"" + sha +
                                     "\",\"cols\":2,\"rows\":2,\"pages\":4}"},
        {EventKind::SettingsWritten, R"(0 {"board":"quad","board_page":2})"},
        {EventKind::SettingsWritten, R"(1 {"board":"quad","board_page":3})"},
        {EventKind::SettingsWritten, R"(2 {"board":"quad","board_page":4})"},
        {EventKind::SettingsWritten, R"(3 {"board":"quad","board_page":5})"},
    };
    // The one extra event is the legacy import, checked apart because its path depends on where
    // the test data lies. The cancelled load must add nothing, or this count fails before the loop
    // indexes the list.
    ASSERT_EQ(seen.size(), expected.size() + 1);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(seen[i], expected[i]) << i;
    // The legacy file goes to page 0 and the single-station board only, which is not here.
    EXPECT_EQ(all.back().kind, EventKind::SetupImported);
    // The held values are the low 16 bits: 70000 - 65536 = 4464, and -5 + 65536 = 65531. The
    // search starts at the file name, so the folder in front of it does not matter.
    EXPECT_NE(all.back().data.find(
                  "legacy_unit.ini\",\"sha256\":\"" +
                  Sha256OfFile(DataFile("legacy_unit.ini"), kMaxProfileFileBytes) +
                  "\",\"pages\":1,\"held_differently\":["
                  R"({"page":0,"section":"datarange","key":"maxvalue","value":70000,"held":4464},)"
                  R"({"page":0,"section":"datarange","key":"minvalue","value":-5,"held":65531}]})"),
              std::string::npos)
        << all.back().data;
}

// The file cannot be opened, so neither a load event nor a board write may appear.
TEST(SettingsHistory, ARefusedFileRecordsNothing) {
    SetupStation station(SetupStation::Quad);
    CollectedEvents events;
    station.target.history = &events;
    ScriptedPrompts prompts;
    prompts.files = {DataFile("no-such-file.ini")};
    EXPECT_EQ(OnLoadSettings(station.target, prompts), CommandOutcome::Refused);
    EXPECT_TRUE(events.Events().empty());
}

TEST(SettingsHistory, TheBaselineChangeListsEveryChangedFieldOldToNew) {
    CollectedEvents events;
    TestPage before;
    TestPage after = before;
    // Two equal pages still give an event, with an empty list of changes; the first of the two
    // events expected below is this one.
    RecordBaselineChange(&events, 2, before, after);
    after.refData[0] = 1200;
    after.thresholdHigh[31] = 1500;
    after.thresholdLow[5] = -3;
    after.mask[7] = 1;
    after.rangeMax = 4000;
    after.offsetLower = 9;
    RecordBaselineChange(&events, 2, before, after);
    // A null history is accepted and adds no event, so the count stays at two.
    RecordBaselineChange(nullptr, 2, before, after); // history off
    const auto all = events.Events();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].kind, EventKind::BaselineChanged);
    EXPECT_EQ(all[0].page, 2);
    EXPECT_EQ(all[0].data, R"({"changes":[]})");
    // The text is compared whole, so the order of the fields matters as well: references, high
    // limits, low limits, mask, range, offset. Fields that did not change must be absent.
    EXPECT_EQ(all[1].data,
              R"({"changes":[{"field":"ref[0]","old":0,"new":1200},)"
              R"({"field":"high[31]","old":0,"new":1500},{"field":"low[5]","old":0,"new":-3},)"
              R"({"field":"mask[7]","old":0,"new":1},{"field":"range_max","old":0,"new":4000},)"
              R"({"field":"offset_lower","old":0,"new":9}]})");
}

// The board keeps the low 16 bits of a limit, a reference or a range end and the low byte of
// a mask. A file's value outside that is still sent so, and the station judges with the
// file's value; the operator gets one notice naming page, section and key of each, and the
// history's setup_loaded the whole list.
TEST(SettingsHistory, ValuesTheBoardHoldsDifferentlyAreSentToldOnceAndRecorded) {
    struct Case {
        int page;
        const char* section;
        const char* key;
        const char* text; // as the file has it
        int32_t value;    // as the station keeps it
        int32_t held;     // what the board holds; -1: the board holds the value itself
    };
    // Worked examples: 70000 - 65536 = 4464; -1 becomes 65535; 65536 has no low bits left and
    // becomes 0; 2147483647 ends in sixteen set bits, so 65535; -40 + 65536 = 65496; 300 - 256 =
    // 44.
    const Case cases[] = {
        {0, "PAGE00_THRESHOLDHIGH", "CH05", "70000", 70000, 4464},
        {0, "PAGE00_THRESHOLDLOW", "CH00", "-1", -1, 65535},
        {1, "PAGE01_REFDATA", "CH31", "65536", 65536, 0},
        {1, "PAGE01_THRESHOLDHIGH", "CH06", "99999999999", 2147483647, 65535}, // saturated
        {1, "PAGE01_DATARANG", "MAX", "65535", 65535, -1},
        {0, "PAGE00_DATARANGE", "MIN", "-40", -40, 65496},
        {0, "PAGE00_MASK", "CH02", "300", 44, 44}, // the mask byte is cut on the station too
        {1, "PAGE01_MASK", "CH03", "255", 255, -1},
        {0, "PAGE00_REFDATA", "CH07", "0", 0, -1},
    };
    TempDir dir;
    // Two columns and one row give pages 0 and 1, the two that the cases use.
    std::string text = "[GLOBAL]\r\nFPCTEST=1\r\nCOL=2\r\nROW=1\r\n";
    for (const Case& c : cases)
        text += "[" + std::string(c.section) + "]\r\n" + c.key + "=" + c.text + "\r\n";
    const std::string path = dir.File("wide.ini");
    testsupport::WriteBytes(path, text);

    SetupStation station(SetupStation::Quad);
    ASSERT_TRUE(station.quadOpen);
    CollectedEvents events;
    station.target.history = &events;
    ScriptedPrompts prompts;
    prompts.files = {path};
    ASSERT_EQ(OnLoadSettings(station.target, prompts), CommandOutcome::Done);

    ASSERT_EQ(prompts.messages.size(), 1u) << "one notice for the whole file";
    const std::string& notice = prompts.messages[0];
    std::string recorded;
    for (const HistoryEvent& e : events.Events())
        if (e.kind == EventKind::SetupLoaded)
            recorded = e.data;
    size_t listed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + " " + c.key);
        const std::string key = std::string(c.key);
        // "CH05" gives channel 5. MAX and MIN do not begin with C and get 0, which their branches
        // ignore.
        const auto channel = static_cast<size_t>(key[0] == 'C' ? std::stoi(key.substr(2)) : 0);
        const TestPage& page = station.pages[c.page];
        const BoardSettings board =
            station.quadFirmware->Settings(static_cast<uint8_t>(c.page + 2));
        // Drops the seven characters of "PAGE00_". What is left must be compared whole: DATARANG
        // goes with the maximum and DATARANGE with the minimum, and one is a prefix of the other.
        const std::string kind = std::string(c.section).substr(7);
        int32_t kept = 0;
        int32_t onBoard = 0;
        if (kind == "THRESHOLDHIGH") {
            kept = page.thresholdHigh[channel];
            onBoard = board.thresholdHigh[channel];
        } else if (kind == "THRESHOLDLOW") {
            kept = page.thresholdLow[channel];
            onBoard = board.thresholdLow[channel];
        } else if (kind == "REFDATA") {
            kept = page.refData[channel];
            onBoard = board.refData[channel];
        } else if (kind == "DATARANG") {
            kept = page.rangeMax;
            onBoard = board.rangeMax;
        } else if (kind == "DATARANGE") {
            kept = page.rangeMin;
            onBoard = board.rangeMin;
        } else {
            kept = page.mask[channel];
            onBoard = board.mask[channel];
        }
        EXPECT_EQ(kept, c.value) << "the station keeps the file's value";
        EXPECT_EQ(onBoard, c.held < 0 ? c.value : c.held) << "what the board really holds";
        // The notice shows the number parsed from the file, not the one the station keeps. They
        // differ for the mask: the file's 300 is shown, though the station already holds 44.
        const std::string line = "第 " + std::to_string(c.page) + " 页 [" + c.section + "] " +
                                 c.key + "=" + std::to_string(ParseProfileInt(c.text)) +
                                 " → 板卡保存 " + std::to_string(c.held);
        const std::string entry = JsonObject()
                                      .Add("page", c.page)
                                      .Add("section", c.section)
                                      .Add("key", c.key)
                                      .Add("value", static_cast<int64_t>(ParseProfileInt(c.text)))
                                      .Add("held", static_cast<int64_t>(c.held))
                                      .Str();
        // A value the board holds unchanged must be in neither the notice nor the record. It is
        // left out of the count too.
        if (c.held < 0) {
            EXPECT_EQ(notice.find(std::string("[") + c.section + "] " + c.key), std::string::npos)
                << notice;
            EXPECT_EQ(recorded.find(entry), std::string::npos) << recorded;
            continue;
        }
        ++listed;
        EXPECT_NE(notice.find(line), std::string::npos) << notice;
        EXPECT_NE(recorded.find(entry), std::string::npos) << recorded;
    }
    // Six of the nine cases are held differently, so the notice has to give the number 6.
    EXPECT_NE(notice.find(std::to_string(listed) + " 个数值"), std::string::npos) << notice;

    // A file whose values all fit is loaded without a word, and recorded without a list.
    station.pages.SetDefaults();
    const std::vector<TestPage> fitting(2, station.pages[0]);
    const std::string plain = dir.File("plain.ini");
    ASSERT_EQ(SaveSetupFile(plain, 1, 2, 1, fitting.data()), SetupStatus::Ok);
    prompts.files = {plain};
    ASSERT_EQ(OnLoadSettings(station.target, prompts), CommandOutcome::Done);
    // Still the one message from the first load; the second load added none.
    EXPECT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(events.Events().back().data.find("held_differently"), std::string::npos);
}

} // namespace
} // namespace kp::testing
