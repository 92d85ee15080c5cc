#pragma once

#include "history/HistoryEvent.h"
#include "pages/TestPage.h"
#include "settings/SetupFile.h"

#include <string>
#include <vector>

namespace kp {

class EventSink;

// History events of the settings commands and the baseline dialog. Each does nothing when
// sink is nullptr (history off).

// A set-up file loaded, saved or imported: its path, the SHA-256 of its bytes and its shape
// (columns and rows left out when negative, as for a legacy file), and, when there are any,
// the values a board will hold differently ("held_differently": page, section, key, value,
// held), all of them: 20 pages bound the list.
// A set-up file's path as its events name it: absolute.
std::string SetupPathAsRecorded(const std::string& path);
void RecordSetupFile(EventSink* sink, EventKind kind, const std::string& path, int columns,
                     int rows, int pages, const std::vector<HeldDifferently>& held = {});
// One page's settings sent to a board; boardPage < 0 for the single-station board.
void RecordSettingsWritten(EventSink* sink, const char* board, int page, int boardPage);
// The baseline dialog's OK: every field of the page that changed, old -> new. by names a
// change made before or without the OK ("all_on", "all_off", and "cancel" for taking it back).
void RecordBaselineChange(EventSink* sink, int page, const TestPage& before, const TestPage& after,
                          const char* by = nullptr);

} // namespace kp
