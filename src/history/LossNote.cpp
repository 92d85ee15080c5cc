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

// A line is at most 15 + 1 + 19 + 1 + 255 + 1 bytes (count, stop, station name, newline).
constexpr size_t kLineRoom = 320;
constexpr size_t kNoteBlock = 512;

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

// Fills text up to size with one line of blanks, which a reader passes over.
void Pad(std::string& text, size_t size) {
    if (text.size() >= size)
        return;
    text.append(size - text.size() - 1, ' ');
    text.push_back('\n');
}

// The note with station's line set to lost (taken out for a count of 0), the others kept.
std::string NoteText(const std::string& notePath, const std::string& station, LostAtStop lost) {
    std::string text;
    for (const NoteLine& line : ReadNote(notePath))
        if (line.station != station)
            text += std::to_string(line.lost.count) + " " + std::to_string(line.lost.stopMs) + " " +
                    line.station + "\n";
    if (lost.count > 0)
        text +=
            std::to_string(lost.count) + " " + std::to_string(lost.stopMs) + " " + station + "\n";
    return text;
}

// Room for one more line of the longest kind, so that a stop on a disk that has filled up
// meanwhile can still write its line over the blank, in the space the note holds already.
size_t ReservedSize(size_t textSize) {
    return (textSize + kLineRoom + kNoteBlock - 1) / kNoteBlock * kNoteBlock;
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
    std::string text = NoteText(notePath, station, lost);
    std::string padded = text;
    Pad(padded, ReservedSize(text.size()));
    std::error_code ec;
    const std::string temporary = notePath + ".new";
    std::filesystem::remove(PathOf(temporary), ec);
    CreatePrivateFile(temporary);
    bool written;
    {
        std::ofstream out(PathOf(temporary), std::ios::binary | std::ios::trunc);
        out << padded;
        out.close();
        written = static_cast<bool>(out);
    }
    if (written) {
        std::filesystem::rename(PathOf(temporary), PathOf(notePath), ec);
        if (!ec)
            return true;
        error = "cannot replace " + notePath + ": " + ec.message();
    } else {
        error = "cannot write " + temporary;
    }
    std::error_code ignored;
    std::filesystem::remove(PathOf(temporary), ignored);
    // In place, over the room the note holds already: needs no new space (a full disk), but is
    // not atomic, so only when the safe way failed.
    const uintmax_t size = std::filesystem::is_regular_file(PathOf(notePath), ignored)
                               ? std::filesystem::file_size(PathOf(notePath), ignored)
                               : 0;
    if (ignored || size < text.size() || size > static_cast<uintmax_t>(kNoteLimit))
        return false;
    Pad(text, static_cast<size_t>(size));
    std::fstream inPlace(PathOf(notePath), std::ios::binary | std::ios::in | std::ios::out);
    if (!inPlace.write(text.data(), static_cast<std::streamsize>(text.size())) || !inPlace.flush())
        return false;
    error.clear();
    return true;
}

bool ReserveLossNote(const std::string& historyPath, const std::string& station,
                     std::string& error) {
    const std::string notePath = LossNotePath(historyPath);
    const std::string text = NoteText(notePath, station, ReadLossNote(historyPath, station));
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(PathOf(notePath), ec);
    if (!ec && size >= ReservedSize(text.size()))
        return true;
    // Rewritten as it is, now with the room.
    return WriteLossNote(historyPath, station, ReadLossNote(historyPath, station), error);
}

} // namespace kp
