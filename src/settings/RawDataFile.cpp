#include "settings/RawDataFile.h"
#include "common/Utf8Path.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace kp {

std::string FormatReadingLine(const RawReading& reading) {
    std::string line = "Item=" + std::to_string(reading.slot) +
                       ",Checked=" + std::to_string(reading.checked ? 1 : 0) + ",";
    for (int32_t v : reading.values)
        line += std::to_string(v) + ",";
    line += "\r\n";
    return line;
}

std::string FormatRawDataText(std::vector<RawReading> readings) {
    std::stable_sort(readings.begin(), readings.end(),
                     [](const RawReading& a, const RawReading& b) { return a.slot < b.slot; });
    std::string text;
    for (const RawReading& r : readings)
        text += FormatReadingLine(r);
    return text;
}

namespace {

// The characters between the n-th '=' (counted from 1) and the n-th ','; empty when either
// is missing or the comma comes first.
std::string_view Between(std::string_view line, int n) {
    size_t eq = std::string_view::npos;
    size_t comma = std::string_view::npos;
    for (int i = 0; i < n; ++i) {
        // The two searches advance independently from the start of the line. In
        // "Item=3,Checked=1," the second pair is at 14 and 16 and encloses "1".
        eq = line.find('=', eq == std::string_view::npos ? 0 : eq + 1);
        comma = line.find(',', comma == std::string_view::npos ? 0 : comma + 1);
        if (eq == std::string_view::npos || comma == std::string_view::npos)
            return {};
    }
    // In "abc,Item=3," the first comma, at 3, precedes the first equals sign, at 8; without this
    // test the length below would wrap to a huge value.
    if (comma < eq)
        return {};
    return line.substr(eq + 1, comma - eq - 1);
}

} // namespace

ParsedReading ParseReadingLine(std::string_view line) {
    ParsedReading out;
    out.itemText = std::string(Between(line, 1));
    out.checked = Between(line, 2) == "1";

    size_t pos = line.find(',');
    if (pos != std::string_view::npos)
        pos = line.find(',', pos + 1);
    // Values start after the second comma; a line with fewer commas is returned with no values
    // read.
    if (pos == std::string_view::npos)
        return out;
    ++pos;
    // Only fields closed by a comma count, as the writer closes every one.
    while (out.valueCount < kChannels) {
        const size_t comma = line.find(',', pos);
        if (comma == std::string_view::npos)
            break;
        out.values[static_cast<size_t>(out.valueCount++)] =
            ParseLeadingInt(line.substr(pos, comma - pos));
        pos = comma + 1;
    }
    return out;
}

std::vector<std::string> SplitRawDataLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // A line feed at the very end adds no empty line, while empty lines in between are kept:
        // "a\r\n\r\nb" gives a, an empty line and b.
        const size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.emplace_back(line);
        pos = next;
    }
    return lines;
}

std::filesystem::path RawDataFolder(const std::filesystem::path& base) {
    return base / "rawdata";
}

std::filesystem::path RawDataPath(const std::filesystem::path& base) {
    return RawDataFolder(base) / "rawdata.csv";
}

RawDataResult SaveRawDataText(const std::filesystem::path& base, std::string_view text) {
    std::error_code ec;
    // create_directory reports no error for a folder that is already there. It makes one level
    // only, so base must exist.
    std::filesystem::create_directory(RawDataFolder(base), ec);
    if (ec || !std::filesystem::is_directory(RawDataFolder(base), ec))
        return RawDataResult::FolderNotCreated;

    std::ofstream file(RawDataPath(base), std::ios::binary | std::ios::trunc);
    if (!file)
        return RawDataResult::FileNotWritten;
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes the last buffered bytes, so a full disk may show only here; the state is
    // tested afterwards for that reason.
    file.close();
    return file ? RawDataResult::Ok : RawDataResult::FileNotWritten;
}

RawDataResult LoadRawDataLines(const std::filesystem::path& base, std::vector<std::string>& lines) {
    lines.clear();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(RawDataPath(base), ec))
        return RawDataResult::FileMissing;
    std::ifstream file(RawDataPath(base), std::ios::binary);
    if (!file)
        return RawDataResult::FileMissing;
    // Lines as SplitRawDataLines cuts them, read in pieces and only as far as the readings go.
    std::string line;
    bool lineStarted = false;
    size_t scanned = 0;
    std::vector<char> piece(64 * 1024);
    // A short final piece makes read fail with a positive gcount, so its bytes are still used, and
    // the next read ends the loop. The byte limit is tested between pieces, so the scan can pass
    // it by less than one piece.
    while (lines.size() < kMaxRawDataLines && scanned < kMaxRawDataScanBytes &&
           (file.read(piece.data(), static_cast<std::streamsize>(piece.size())) ||
            file.gcount() > 0)) {
        const auto count = static_cast<size_t>(file.gcount());
        scanned += count;
        for (size_t i = 0; i < count && lines.size() < kMaxRawDataLines; ++i) {
            const char c = piece[i];
            if (c == '\n') {
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                lines.push_back(std::move(line));
                line.clear();
                lineStarted = false;
            } else {
                lineStarted = true;
                // Bytes over the limit are dropped but the scan goes on to the line feed, so the
                // next line still starts in the right place.
                if (line.size() < kMaxRawDataLineBytes)
                    line.push_back(c);
            }
        }
    }
    // Keeps a last line that has no line feed.
    if (lineStarted && lines.size() < kMaxRawDataLines) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
    }
    return RawDataResult::Ok;
}

} // namespace kp
