#pragma once

// What a station's history already holds of its units when unit mode starts: how many records
// each serial has (its next record is the next attempt), and the records a run started and
// never decided because it ended unrecorded (a crash, kill -9, a power cut).

#include "history/UnitRecord.h"

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace kp {

struct UnitHistory {
    std::unordered_map<std::string, int> records; // serial -> records so far
    std::vector<UnitRecord> open;
};

// The records a start looks back on: a line's retests come within hours, and the count keeps
// the start's time and memory bounded however long the history is (about 40 MB at most).
inline constexpr size_t kPriorUnitRecords = 200000;

// Reads the newest kPriorUnitRecords records of the station's file at path. Only station's
// records started by program count as open: another program recording into the same file
// decides its own. A missing file is an empty history; false with error when the file cannot
// be read (out is then empty: attempts start from 1 and nothing is taken as open).
bool ReadPriorUnits(const std::string& path, const std::string& station,
                    const std::string& program, UnitHistory& out, std::string& error);

} // namespace kp
