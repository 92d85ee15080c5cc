#include "settings/SettingsCommands.h"

#include "board/hiddata_quadrel5.h"
#include "board/hiddata_simple_runoff.h"
#include "common/CriticalSection.h"
#include "common/UserPrompts.h"
#include "grid/GridModel.h"
#include "history/Sha256.h"
#include "settings/LegacyImport.h"
#include "settings/PrivateProfile.h"
#include "settings/SettingsHistory.h"

#include <array>
#include <vector>

namespace kp {

namespace {

// What a board is sent of one page, copied under the acquisition lock.
BoardPageSettings TakeBoardSettings(SettingsTarget& target, int page) {
    // The lock is released on return, so the board transfers that follow don't hold it. Taking the
    // whole copy in one span keeps the mask, limits, references and range of a page consistent
    // with each other.
    ScopedLock lock(target.acquireLock);
    return BoardPageSettings::FromPage(target.pages[page]);
}

} // namespace

bool WriteSettingsToSingleBoard(SettingsTarget& target) {
    if (target.singleBoard == nullptr)
        return false;
    // The page comes from the grid's selection and its present column count, so the caller can't
    // choose it. It must pass the range check before it is used as an index into target.pages.
    const int page = PageIndex(target.grid.GetSelectedRow(), target.grid.GetSelectedColumn(),
                               target.grid.GetColumnCount());
    if (!TestPageTable::IsValidPage(page))
        return false;
    const BoardPageSettings s = TakeBoardSettings(target, page);
    hiddata_simple_runoff& board = *target.singleBoard;
    board.WriteMask(s.mask.data(), kChannels);
    board.WriteThresholdHigh(s.thresholdHigh.data(), kChannels);
    board.WriteThresholdLow(s.thresholdLow.data(), kChannels);
    board.WriteRefData(s.refData.data(), kChannels);
    board.WriteRangeMax(s.rangeMax);
    board.WriteRangeMin(s.rangeMin);
    // The -1 says there is no board page, and RecordSettingsWritten then leaves that key out.
    RecordSettingsWritten(target.history, "single", page, -1);
    return true;
}

bool WriteSettingsToQuadBoard(SettingsTarget& target, uint8_t page) {
    if (target.quadBoard == nullptr || !TestPageTable::IsValidPage(page))
        return false;
    const BoardPageSettings s = TakeBoardSettings(target, page);
    // Table pages and board pages are numbered differently: with the offset of 2, table page 3 is
    // sent as board page 5. target.pages is indexed with the table page, the board calls with the
    // shifted one.
    const auto boardPage = static_cast<uint8_t>(page + TestPageTable::kFirstQuadBoardPage);
    hiddata_quadrel5& board = *target.quadBoard;
    board.WriteMask(boardPage, s.mask.data(), kChannels);
    board.WriteThresholdHigh(boardPage, s.thresholdHigh.data(), kChannels);
    board.WriteThresholdLow(boardPage, s.thresholdLow.data(), kChannels);
    board.WriteRefData(boardPage, s.refData.data(), kChannels);
    board.WriteRangeMax(boardPage, s.rangeMax);
    board.WriteRangeMin(boardPage, s.rangeMin);
    RecordSettingsWritten(target.history, "quad", page, boardPage);
    return true;
}

void ApplySetup(SettingsTarget& target, const StationSetup& setup) {
    {
        // Flag, columns and rows change within one span, so no other holder of this lock meets a
        // half-changed shape.
        ScopedLock lock(target.acquireLock);
        target.grid.SetFpcTest(setup.fpcTest);
        target.grid.SetColumnCount(setup.columns);
        target.grid.SetRowCount(setup.rows);
    }
    const int count = static_cast<int>(setup.pages.size());
    for (int p = 0; p < count && TestPageTable::IsValidPage(p); ++p) {
        {
            // This scope has to end before the board writes, because they take the same lock
            // themselves to copy the page back out.
            ScopedLock lock(target.acquireLock);
            CopyPageSettings(setup.pages[static_cast<size_t>(p)], target.pages[p]);
        }
        if (target.quadBoard != nullptr)
            WriteSettingsToQuadBoard(target, static_cast<uint8_t>(p));
        if (target.singleBoard != nullptr)
            WriteSettingsToSingleBoard(target);
    }
}

SetupStatus SaveTargetSetup(SettingsTarget& target, const std::string& path) {
    const int32_t fpcTest = target.grid.GetFpcTest();
    const int32_t columns = target.grid.GetColumnCount();
    const int32_t rows = target.grid.GetRowCount();
    std::array<TestPage, kPageCount> copy{};
    // The copy holds kPageCount entries, so a larger shape is not copied. For a table of 20 pages,
    // a 6 x 4 grid (24 cells) skips this block, and SaveSetupFile then refuses the shape before it
    // looks at the pages.
    if (columns * rows <= kPageCount) {
        ScopedLock lock(target.acquireLock);
        for (int p = 0; p < columns * rows; ++p)
            copy[static_cast<size_t>(p)] = target.pages[p];
    }
    return SaveSetupFile(path, fpcTest, columns, rows, copy.data());
}

void ApplyLegacySettings(SettingsTarget& target, const TestPage& settings) {
    {
        ScopedLock lock(target.acquireLock);
        CopyPageSettings(settings, target.pages[0]);
    }
    if (target.singleBoard != nullptr)
        WriteSettingsToSingleBoard(target);
}

CommandOutcome OnLoadSettings(SettingsTarget& target, UserPrompts& prompts) {
    const auto path =
        prompts.ChooseFileToOpen(Translate("SettingsCommands", kSetupFileFilter), kSetupFileSuffix);
    if (!path)
        return CommandOutcome::Cancelled;
    StationSetup setup;
    const SetupStatus status = LoadSetupFile(*path, setup);
    if (status != SetupStatus::Ok) {
        prompts.ShowMessage(DescribeSetupStatus(status, *path, setup.columns, setup.rows));
        return CommandOutcome::Refused;
    }
    RecordSetupFile(target.history, EventKind::SetupLoaded, *path, setup.columns, setup.rows,
                    static_cast<int>(setup.pages.size()), setup.heldDifferently);
    ApplySetup(target, setup);
    if (target.setupLoaded)
        target.setupLoaded(SetupPathAsRecorded(*path), Sha256OfFile(*path, kMaxProfileFileBytes),
                           setup.partNumber);
    // Sent as the boards have always been sent them; the operator learns where the board and
    // the station now differ.
    if (!setup.heldDifferently.empty())
        prompts.ShowMessage(DescribeHeldDifferently(setup.heldDifferently));
    return CommandOutcome::Done;
}

CommandOutcome OnSaveSettings(SettingsTarget& target, UserPrompts& prompts) {
    const auto path =
        prompts.ChooseFileToSave(Translate("SettingsCommands", kSetupFileFilter), kSetupFileSuffix);
    if (!path)
        return CommandOutcome::Cancelled;
    const SetupStatus status = SaveTargetSetup(target, *path);
    if (status != SetupStatus::Ok) {
        prompts.ShowMessage(DescribeSetupStatus(status, *path, target.grid.GetColumnCount(),
                                                target.grid.GetRowCount()));
        return CommandOutcome::Refused;
    }
    const int columns = target.grid.GetColumnCount();
    const int rows = target.grid.GetRowCount();
    RecordSetupFile(target.history, EventKind::SetupSaved, *path, columns, rows, columns * rows);
    return CommandOutcome::Done;
}

CommandOutcome OnLoadLegacySettings(SettingsTarget& target, UserPrompts& prompts) {
    const auto path =
        prompts.ChooseFileToOpen(Translate("SettingsCommands", kSetupFileFilter), kSetupFileSuffix);
    if (!path)
        return CommandOutcome::Cancelled;
    TestPage settings;
    {
        ScopedLock lock(target.acquireLock);
        settings = target.pages[0];
    }
    std::vector<HeldDifferently> held;
    const SetupStatus status = LoadLegacyFile(*path, settings, &held);
    if (status != SetupStatus::Ok) {
        prompts.ShowMessage(DescribeSetupStatus(status, *path));
        return CommandOutcome::Refused;
    }
    RecordSetupFile(target.history, EventKind::SetupImported, *path, -1, -1, 1, held);
    ApplyLegacySettings(target, settings);
    if (!held.empty())
        prompts.ShowMessage(DescribeHeldDifferently(held));
    return CommandOutcome::Done;
}

} // namespace kp
