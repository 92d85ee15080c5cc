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
    station.grid.SetColumnCount(2);
    station.grid.SetRowCount(2);
    const std::string saved = dir.File("station.ini");
    ScriptedPrompts prompts;
    prompts.files = {saved, saved, std::nullopt, DataFile("legacy_unit.ini")};
    ASSERT_EQ(OnSaveSettings(station.target, prompts), CommandOutcome::Done);
    ASSERT_EQ(OnLoadSettings(station.target, prompts), CommandOutcome::Done);
    ASSERT_EQ(OnLoadSettings(station.target, prompts), CommandOutcome::Cancelled);
    ASSERT_EQ(OnLoadLegacySettings(station.target, prompts), CommandOutcome::Done);

    const auto all = events.Events();
    const std::string sha = Sha256OfFile(saved, kMaxProfileFileBytes);
    ASSERT_EQ(sha.size(), 64u);
    // As JSON writes it: a Windows path's backslashes come doubled.
    const std::string absolute = JsonString(std::filesystem::absolute(saved).string());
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
    ASSERT_EQ(seen.size(), expected.size() + 1);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(seen[i], expected[i]) << i;
    // The legacy file goes to page 0 and the single-station board only, which is not here.
    EXPECT_EQ(all.back().kind, EventKind::SetupImported);
    EXPECT_NE(all.back().data.find("legacy_unit.ini\",\"sha256\":\"" +
                                   Sha256OfFile(DataFile("legacy_unit.ini"), kMaxProfileFileBytes) + "\",\"pages\":1}"),
              std::string::npos)
        << all.back().data;
}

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
    RecordBaselineChange(&events, 2, before, after);
    after.refData[0] = 1200;
    after.thresholdHigh[31] = 1500;
    after.thresholdLow[5] = -3;
    after.mask[7] = 1;
    after.rangeMax = 4000;
    after.offsetLower = 9;
    RecordBaselineChange(&events, 2, before, after);
    RecordBaselineChange(nullptr, 2, before, after); // history off
    const auto all = events.Events();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].kind, EventKind::BaselineChanged);
    EXPECT_EQ(all[0].page, 2);
    EXPECT_EQ(all[0].data, R"({"changes":[]})");
    EXPECT_EQ(all[1].data,
              R"({"changes":[{"field":"ref[0]","old":0,"new":1200},)"
              R"({"field":"high[31]","old":0,"new":1500},{"field":"low[5]","old":0,"new":-3},)"
              R"({"field":"mask[7]","old":0,"new":1},{"field":"range_max","old":0,"new":4000},)"
              R"({"field":"offset_lower","old":0,"new":9}]})");
}

} // namespace
} // namespace kp::testing
