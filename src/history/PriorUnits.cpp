#include "history/PriorUnits.h"

#include "history/HistoryReader.h"

#include <algorithm>
#include <filesystem>
#include <unordered_set>

namespace kp {

bool ReadPriorUnits(const std::string& path, const std::string& station,
                    const std::string& program, UnitHistory& out, std::string& error) {
    out = UnitHistory{};
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) && !ec)
        return true; // a new station: nothing tested yet
    HistoryReader reader;
    if (!reader.Open(path, error))
        return false;
    // The decided records first: a start is open only when no result names it. Every result
    // comes after its start, so the results newer than the oldest start looked at are among
    // twice as many newest results (an interrupted one is written a run later).
    std::unordered_set<std::string> decided;
    const bool resultsRead = reader.NewestOfKind(
        "unit_result", "$.unit", 2 * kPriorUnitRecords,
        [&](const std::string& s, const std::string& unit) {
            if (s == station)
                decided.insert(unit);
        },
        error);
    UnitHistory found;
    const bool startsRead = resultsRead && reader.NewestOfKind(
        "unit_started", {}, kPriorUnitRecords,
        [&](const std::string& s, const std::string& data) {
            if (s != station)
                return;
            std::optional<UnitRecord> started = ParseUnitStarted(data);
            if (!started)
                return;
            ++found.records[started->serial];
            if (started->program == program && !decided.count(started->unit)) {
                started->station = s;
                found.open.push_back(std::move(*started));
            }
        },
        error);
    if (!startsRead)
        return false;
    // Oldest first, as they were started.
    std::reverse(found.open.begin(), found.open.end());
    out = std::move(found);
    return true;
}

} // namespace kp
