/*
 * Carries each station's count of lost events from one run to the next in a small text file.
 * Reading and writing both start from ReadNote, which loads the file and keeps just the lines
 * ParseLine accepts. A write rebuilds the whole note from those lines plus the station's new one,
 * so malformed lines disappear at the next rewrite. No state is held in memory between calls.
 */
#include "history/LossNote.h"

#include "history/HistoryPlatform.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace kp {

namespace {

// Far more than the stations that ever share one file.
constexpr std::streamsize kNoteLimit = 64 * 1024;
// Far more than a run can lose; a larger count is not one this program wrote.
constexpr uint64_t kMostLost = uint64_t{1} << 48;

struct NoteLine {
    LostAtStop lost;
    std::string station;
};

// The station is everything after the second space, so "3 5000 bench 2" gives count 3, stop time
// 5000 and station "bench 2". On false, out may be partly filled and must not be used.
bool ParseLine(const std::string& line, NoteLine& out) {
    const char* p = line.data();
    const char* end = line.data() + line.size();
    auto [afterCount, countError] = std::from_chars(p, end, out.lost.count);
    if (countError != std::errc() || afterCount == end || *afterCount != ' ' ||
        out.lost.count == 0 || out.lost.count > kMostLost)
        return false;
    auto [afterStop, stopError] = std::from_chars(afterCount + 1, end, out.lost.stopMs);
    if (stopError != std::errc() || afterStop == end || *afterStop != ' ' || out.lost.stopMs < 0)
        return false;
    out.station.assign(afterStop + 1, end);
    return !out.station.empty();
}

std::vector<NoteLine> ReadNote(const std::string& notePath) {
    std::vector<NoteLine> lines;
    std::error_code ec;
    // Only a regular file is opened: a FIFO put there would hold the start for ever.
    if (!std::filesystem::is_regular_file(PathOf(notePath), ec))
        return lines;
    std::ifstream in(PathOf(notePath), std::ios::binary);
    std::string text(static_cast<size_t>(kNoteLimit), '\0');
    in.read(text.data(), kNoteLimit);
    // A file shorter than the limit makes read() fail, yet gcount() still tells how many bytes
    // arrived.
    text.resize(static_cast<size_t>(in.gcount()));
    std::istringstream stream(text);
    std::string line;
    NoteLine parsed;
    while (std::getline(stream, line))
        if (ParseLine(line, parsed))
            lines.push_back(parsed);
    return lines;
}

} // namespace

std::string LossNotePath(const std::string& historyPath) {
    return historyPath + "-lost";
}

// If a station has several lines, the first one counts.
LostAtStop ReadLossNote(const std::string& historyPath, const std::string& station) {
    for (const NoteLine& line : ReadNote(LossNotePath(historyPath)))
        if (line.station == station)
            return line.lost;
    return {};
}

bool WriteLossNote(const std::string& historyPath, const std::string& station, LostAtStop lost,
                   std::string& error) {
    const std::string notePath = LossNotePath(historyPath);
    std::string text;
    // Every line of this station is dropped here, duplicates included, so at most one remains
    // after the write.
    for (const NoteLine& line : ReadNote(notePath))
        if (line.station != station)
            text += std::to_string(line.lost.count) + " " + std::to_string(line.lost.stopMs) + " " +
                    line.station + "\n";
    if (lost.count > 0)
        text +=
            std::to_string(lost.count) + " " + std::to_string(lost.stopMs) + " " + station + "\n";
    std::error_code ec;
    // With no line left the note itself goes; removing one that does not exist is no error, so
    // clearing twice succeeds.
    if (text.empty()) {
        std::filesystem::remove(PathOf(notePath), ec);
        if (ec)
            error = "cannot remove " + notePath + ": " + ec.message();
        return !ec;
    }
    const std::string temporary = notePath + ".new";
    // A temporary left by an interrupted write would otherwise be reused with the permissions it
    // had.
    std::filesystem::remove(PathOf(temporary), ec);
    CreatePrivateFile(temporary);
    {
        std::ofstream out(PathOf(temporary), std::ios::binary | std::ios::trunc);
        out << text;
        // Closed before the test because buffered text may fail only when flushed, and a full disk
        // must be noticed before the rename replaces the old note.
        out.close();
        if (!out) {
            std::filesystem::remove(PathOf(temporary), ec);
            error = "cannot write " + temporary;
            return false;
        }
    }
    std::filesystem::rename(PathOf(temporary), PathOf(notePath), ec);
    if (ec) {
        error = "cannot replace " + notePath + ": " + ec.message();
        std::error_code ignored;
        std::filesystem::remove(PathOf(temporary), ignored);
        return false;
    }
    return true;
}

} // namespace kp
