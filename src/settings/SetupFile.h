#pragma once

#include "pages/TestPage.h"
#include "settings/SetupStatus.h"
#include "settings/SetupTexts.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kp {

class ProfileFile;
enum class ProfileIo;

// A whole station set-up as a file holds it: the FPC test flag, the grid shape and the
// settings of the first columns x rows pages (liveValue is never part of it), and every
// value of those pages that a board will hold differently, in the order of the file layout.
struct StationSetup {
    int32_t fpcTest = 0;
    int32_t columns = 0;
    int32_t rows = 0;
    std::vector<TestPage> pages;
    std::vector<HeldDifferently> heldDifferently;
    // [UNIT] PARTNUMBER: the part the units tested with this set-up are, in a section older
    // programs never read; as the file has it (unit mode checks it before a record takes it).
    std::string partNumber;
};

// Adds value to list when a board holds it differently: 16-bit words, or a mask byte.
void NoteBoardWord(std::vector<HeldDifferently>& list, int page, const std::string& section,
                   const std::string& key, int32_t value);
void NoteBoardMaskByte(std::vector<HeldDifferently>& list, int page, const std::string& section,
                       const std::string& key, int32_t value);

// Reads and checks a whole set-up before anything is applied; on failure out.columns and
// out.rows still carry the shape the file asked for (for the message).
SetupStatus ReadSetup(const ProfileFile& file, StationSetup& out);
SetupStatus LoadSetupFile(const std::string& path, StationSetup& out);
// A failed ProfileFile::Load as a set-up status (CannotOpen unless the load says more).
SetupStatus SetupStatusOfLoad(ProfileIo loaded);

// Writes the set-up's keys into the file in the order of the layout, leaving every other
// section and key where it is. pages must hold columns x rows entries.
void WriteSetup(ProfileFile& file, int32_t fpcTest, int32_t columns, int32_t rows,
                const TestPage* pages);
// Applies the set-up to the file on disk (created when missing) and replaces it in one
// step; on failure the old file stays whole.
SetupStatus SaveSetupFile(const std::string& path, int32_t fpcTest, int32_t columns, int32_t rows,
                          const TestPage* pages);

// Every field a settings file carries: all but liveValue.
void CopyPageSettings(const TestPage& from, TestPage& to);

// The operator's words of a status and of the values held differently: settings/SetupTexts.h.

} // namespace kp
