#pragma once

#include "common/Catalogue.h"
#include "settings/Baseline.h"
#include "settings/RawDataTexts.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kp {

// One reading as the raw-data file keeps it: the slot it lives in, whether its row is
// ticked, and its 32 values.
struct RawReading {
    int32_t slot = 0;
    bool checked = false;
    ChannelValues values{};
};

// What one line of the file yields. Channels the line does not carry are 0.
struct ParsedReading {
    std::string itemText; // shown in the row's first column
    bool checked = false;
    ChannelValues values{};
    int32_t valueCount = 0; // how many channels the line carried (at most 32)
};

// "Item=%d,Checked=%d," then 32 x "%d," then CR LF.
std::string FormatReadingLine(const RawReading& reading);
// The whole file, one line per reading in ascending slot order (oldest reading first).
std::string FormatRawDataText(std::vector<RawReading> readings);
// One line without its line end. Never fails: missing parts give empty texts and zeros.
ParsedReading ParseReadingLine(std::string_view line);
// The lines of a file read as text: CR LF, LF or a final CR end a line; a last line without
// an end counts, nothing after the final line end does.
std::vector<std::string> SplitRawDataLines(std::string_view text);

enum class RawDataResult {
    Ok,
    FolderNotCreated, // the folder "rawdata" could not be made
    FileNotWritten,   // the file could not be created, written or closed
    FileMissing,      // the file could not be opened for loading
};

// Where the file lives: <base>/rawdata/rawdata.csv; the program passes its current directory.
std::filesystem::path RawDataFolder(const std::filesystem::path& base);
std::filesystem::path RawDataPath(const std::filesystem::path& base);

// Creates the folder when needed, then creates or truncates the file and writes text in one piece.
RawDataResult SaveRawDataText(const std::filesystem::path& base, std::string_view text);
// A file the dialog writes holds at most kMaxReadings lines of a few hundred bytes each. The
// load keeps one line more than that (so the dialog can say the file is too long), each line
// cut at kMaxRawDataLineBytes, and reads no further than kMaxRawDataScanBytes: a huge or
// endless file costs a bounded amount of memory and time, and the rest of it is ignored.
constexpr size_t kMaxRawDataLines = static_cast<size_t>(kMaxReadings) + 1;
constexpr size_t kMaxRawDataLineBytes = 4096;
constexpr size_t kMaxRawDataScanBytes = 16 * 1024 * 1024;
// The file's lines (see SplitRawDataLines), within the bounds above.
RawDataResult LoadRawDataLines(const std::filesystem::path& base, std::vector<std::string>& lines);

// The source texts of the raw-data commands' questions (context "RawDataFile"); their words,
// and the words of a failure, are settings/RawDataTexts.h.
inline constexpr const char* kReloadQuestion = KP_TR_NOOP("RawDataFile", "真正需要重新载入？");
inline constexpr const char* kFileMissingText = KP_TR_NOOP("RawDataFile", "文件不存在");

} // namespace kp
