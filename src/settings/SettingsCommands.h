#pragma once

#include "common/Catalogue.h"
#include "pages/TestPage.h"
#include "settings/SettingsTarget.h"
#include "settings/SetupFile.h"

#include <cstdint>

namespace kp {

// The file chooser of set-up and legacy files.
inline constexpr const char* kSetupFileFilter = KP_TR_NOOP("UserPrompts", "配置文件(*.ini)");
inline constexpr const char* kSetupFileSuffix = "txt";

enum class CommandOutcome { Done, Cancelled, Refused };

// File menu commands. A refused file is named to the operator and changes nothing: not the
// pages, not the grid, not the boards.
CommandOutcome OnLoadSettings(SettingsTarget& target, UserPrompts& prompts);
CommandOutcome OnSaveSettings(SettingsTarget& target, UserPrompts& prompts);
CommandOutcome OnLoadLegacySettings(SettingsTarget& target, UserPrompts& prompts);

// The same without a chooser. A checked set-up goes to the grid (FPC flag, shape) and to
// the pages in order; after each page it is sent to the four-station board (when attached)
// and then to the single-station board (when attached).
void ApplySetup(SettingsTarget& target, const StationSetup& setup);
SetupStatus SaveTargetSetup(SettingsTarget& target, const std::string& path);
// Page 0 takes the settings; only the single-station board is sent them.
void ApplyLegacySettings(SettingsTarget& target, const TestPage& settings);

// Sends the settings of the selected cell's page to the single-station board: mask, upper
// and lower limits, references, range (the low 16 bits of each). false, and nothing sent,
// when no such board is set or the page lies outside the table.
bool WriteSettingsToSingleBoard(SettingsTarget& target);
// Sends the settings of table page `page` to board page `page` + 2 of the four-station board.
bool WriteSettingsToQuadBoard(SettingsTarget& target, uint8_t page);

} // namespace kp
