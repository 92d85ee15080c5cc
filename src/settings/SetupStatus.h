#pragma once

// What reading or writing a set-up file came to, as codes with their values; the words are
// settings/SetupTexts.h.

#include <cstdint>
#include <string>

namespace kp {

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

} // namespace kp
