#pragma once

#include "pages/TestPage.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kp {

class ProfileFile;
enum class ProfileIo;

// What can come of reading or writing a set-up file (and a legacy file).
enum class SetupStatus {
    Ok,
    CannotOpen,     // missing or unreadable file
    NotAFile,       // a folder, FIFO, device, ...: refused before it is opened
    TooLarge,       // over 16 MiB (or more lines than any set-up holds): refused unread
    NotASetupFile,  // no "GLOBAL" section
    BadShape,       // COL or ROW outside 0..10, or COL x ROW beyond the page table
    ShapeTooLarge,  // save: the grid shows more cells than there are pages
    ReadOnly,       // save: the file is write-protected
    CannotWrite,    // save: folder not writable, disk full, ...
    NotALegacyFile, // legacy import: none of the legacy sections
};

constexpr int32_t kSetupMaxColumns = 10;
constexpr int32_t kSetupMaxRows = 10;

// A value of a settings file that a board will hold as another value: a board keeps the low
// 16 bits (0..65535) of a limit, a reference or a range end and the low byte of a mask, so a
// limit of 70000 is held as 4464 and -1 as 65535. The value is still sent so (the boards and
// the files they share rely on it); the station judges with the file's value.
struct HeldDifferently {
    int page = 0;
    std::string section; // as the file names it, e.g. "PAGE03_THRESHOLDHIGH"
    std::string key;     // e.g. "CH05"
    int32_t value = 0;   // as the file's integer rule reads it
    int32_t held = 0;    // what the board holds
};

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

// The operator's one notice of the values a board holds differently (UTF-8): page, section
// and key of each, the first few listed and the rest counted. Empty for an empty list.
std::string DescribeHeldDifferently(const std::vector<HeldDifferently>& list);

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

// The operator's message for a failed load or save (UTF-8).
std::string DescribeSetupStatus(SetupStatus status, const std::string& path, int32_t columns = 0,
                                int32_t rows = 0);

} // namespace kp
