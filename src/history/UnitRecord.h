#pragma once

// One tested unit as the history keeps it: a record starts with a serial on a page (a socket)
// and ends at a decision. It travels as two events, unit_started and unit_result; the result
// carries every field of its start, so a reader needs nothing else to know the record.

#include "common/Limits.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kp {

inline constexpr int kUnitChannels = kChannels;
// The longest serial, part number or operator name a record takes (bytes of UTF-8).
inline constexpr size_t kMaxUnitText = 64;

// A record's outcome. Error (the unit could not be judged: its board went away, its reads went
// unanswered, nothing was tested) and Aborted (cancelled, the station stopped) are never a FAIL.
enum class UnitOutcome : uint8_t { None, Pass, Fail, Error, Aborted };
enum class ChannelOutcome : uint8_t { Pass, Fail, NotTested };
// Why a record ended.
enum class UnitEnd : uint8_t {
    Completed,  // the operator's completion (Enter on the empty serial field), the cli's end
    FpcCycle,   // the automatic clear of every mark
    Line,       // a line client's completion (Modbus coil 1)
    Cancelled,  // the operator's cancel code
    BoardLost,  // the page's board went away
    Stopped,    // the program stopped with the record open
    Interrupted // found open at the next start: the run before ended unrecorded
};

// A serial, part number or operator name a record can carry: at most kMaxUnitText bytes of
// UTF-8 without control or steering characters (it is shown on screens and sent to a plant).
bool IsUnitText(std::string_view text);

// "PASS", "FAIL", "ERROR", "ABORTED"; "" for None.
const char* UnitOutcomeName(UnitOutcome outcome);
// "PASS", "FAIL", "NOT_TESTED".
const char* ChannelOutcomeName(ChannelOutcome outcome);
// "completed", "fpc_cycle", "line", "cancelled", "board_lost", "stopped", "interrupted".
const char* UnitEndName(UnitEnd why);
std::optional<UnitOutcome> ParseUnitOutcome(std::string_view name);
std::optional<ChannelOutcome> ParseChannelOutcome(std::string_view name);
std::optional<UnitEnd> ParseUnitEnd(std::string_view name);

struct UnitChannel {
    bool tested = false;           // judged (channel on, page sampled) at the decision
    std::optional<int32_t> value;  // at the decision; none when the page had no sample
    int32_t low = 0;               // the limits at the decision: low <= value <= high passes
    int32_t high = 0;
    ChannelOutcome outcome = ChannelOutcome::NotTested;
    std::optional<int32_t> min;    // over the record's judged samples
    std::optional<int32_t> max;
    bool everFailed = false;       // outside its limits in some judged sample of the record
    bool marked = false;           // carried its pass mark in some sample of the record
};

struct UnitRecord {
    std::string unit; // 32 lowercase hex digits, random: the record's identity
    std::string serial;
    std::string part;
    int attempt = 1;
    std::string operatorName;
    std::string program; // "kelvaneplus" or "kelvaneplus-cli"
    int page = 0;
    int row = 0;
    int column = 0;
    std::string board; // "single", "quad", "" (none attached)
    std::string deviceId;
    std::string firmware;
    std::string setupPath;   // the last set-up file loaded, "" when none
    std::string setupSha256; // of that file's bytes
    bool fpc = false;        // the FPC test switch at the start
    int64_t startMs = 0;
    // What only the result has.
    int64_t endMs = 0;
    bool fpcAtEnd = false;
    UnitEnd why = UnitEnd::Completed;
    UnitOutcome outcome = UnitOutcome::None;
    std::string error; // Error only: "board_lost", "unanswered", "not_tested"
    std::vector<int> neverMarked; // FPC test on: tested channels without a pass mark
    std::vector<int> failing;     // channels outside their limits at the decision
    std::array<UnitChannel, kUnitChannels> channels{};
    // Where the record was read from (readers only): the event's station and sequence number.
    std::string station;
    int64_t seq = 0;
};

// The data of unit_started: the record's identity and context.
std::string UnitStartedJson(const UnitRecord& record);
// The data of unit_result: everything UnitStartedJson writes, then the decision and channels.
std::string UnitResultJson(const UnitRecord& record);

// A unit_result's data back as a record (station and seq left to the caller). The text is
// outside input: nullopt when it is no JSON object, lacks the serial, the outcome or the
// times, or exceeds what a record can hold; unknown fields are ignored.
std::optional<UnitRecord> ParseUnitResult(std::string_view json);

// The record of a unit_started's data (no decision yet), for finding the records a crash left
// open; nullopt as for ParseUnitResult.
std::optional<UnitRecord> ParseUnitStarted(std::string_view json);

} // namespace kp
