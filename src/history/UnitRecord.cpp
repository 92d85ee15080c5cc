/*
 * Writes a unit record as the JSON data of its two events. Both texts are built on StartFields, so
 * a result repeats what its start said before adding the decision, the channel lists and one
 * object per channel. Enum values become text through three tables searched by NameOf. IsUnitText
 * stands apart from the writing: it judges a text, and the writers here do not call it.
 */
#include "history/UnitRecord.h"

#include "common/Text.h"
#include "history/HistoryEvent.h"

#include <array>
#include <utility>

namespace kp {

namespace {

// ParseUnitOutcome, ParseChannelOutcome and ParseUnitEnd keep their own copies of these names. A
// name changed in one place only makes the reader refuse the record, or drop the channel that
// carries it.
constexpr std::array<std::pair<UnitOutcome, const char*>, 5> kOutcomes = {{
    {UnitOutcome::None, ""},
    {UnitOutcome::Pass, "PASS"},
    {UnitOutcome::Fail, "FAIL"},
    {UnitOutcome::Error, "ERROR"},
    {UnitOutcome::Aborted, "ABORTED"},
}};

constexpr std::array<std::pair<ChannelOutcome, const char*>, 3> kChannelOutcomes = {{
    {ChannelOutcome::Pass, "PASS"},
    {ChannelOutcome::Fail, "FAIL"},
    {ChannelOutcome::NotTested, "NOT_TESTED"},
}};

constexpr std::array<std::pair<UnitEnd, const char*>, 7> kEnds = {{
    {UnitEnd::Completed, "completed"},
    {UnitEnd::FpcCycle, "fpc_cycle"},
    {UnitEnd::Line, "line"},
    {UnitEnd::Cancelled, "cancelled"},
    {UnitEnd::BoardLost, "board_lost"},
    {UnitEnd::Stopped, "stopped"},
    {UnitEnd::Interrupted, "interrupted"},
}};

template <typename Enum, size_t N>
const char* NameOf(const std::array<std::pair<Enum, const char*>, N>& table, Enum value) {
    for (const auto& [v, name] : table)
        if (v == value)
            return name;
    // Reached when a value has no row in its table. As an outcome or a why, the empty name makes
    // ParseUnitResult refuse the record.
    return "";
}

// Null keeps a missing reading apart from a measured 0; the reader turns it back into an empty
// optional.
std::string OptionalNumber(const std::optional<int32_t>& value) {
    return value ? JsonNumber(static_cast<int64_t>(*value)) : std::string("null");
}

// Channels 3 and 17 give [3,17]; an empty list gives [], still an array as the reader requires.
std::string ChannelList(const std::vector<int>& channels) {
    std::string out = "[";
    for (size_t i = 0; i < channels.size(); ++i) {
        if (i > 0)
            out += ',';
        out += JsonNumber(static_cast<int64_t>(channels[i]));
    }
    return out + "]";
}

JsonObject StartFields(const UnitRecord& r) {
    JsonObject o;
    o.Add("unit", r.unit)
        .Add("serial", r.serial)
        .Add("part", r.part)
        .Add("attempt", r.attempt)
        .Add("operator", r.operatorName)
        .Add("program", r.program)
        .Add("page", r.page)
        .Add("row", r.row)
        .Add("column", r.column)
        .Add("board", r.board)
        .Add("device_id", r.deviceId)
        .Add("firmware", r.firmware)
        .Add("setup", r.setupPath)
        .Add("setup_sha256", r.setupSha256)
        .Add("fpc", r.fpc)
        .Add("start_ms", r.startMs);
    return o;
}

} // namespace

bool IsUnitText(std::string_view text) {
    if (text.size() > kMaxUnitText)
        return false;
    // Steps by whole UTF-8 sequences, while the limit above counts bytes: 32 two-byte letters
    // already fill the 64. Empty text passes.
    for (size_t i = 0; i < text.size();) {
        char32_t c = 0;
        const size_t n = Utf8SequenceAt(text, i, c);
        if (n == 0 || c < 0x20 || c == 0x7F || IsSteeringCharacter(c))
            return false;
        i += n;
    }
    return true;
}

const char* UnitOutcomeName(UnitOutcome outcome) {
    return NameOf(kOutcomes, outcome);
}
const char* ChannelOutcomeName(ChannelOutcome outcome) {
    return NameOf(kChannelOutcomes, outcome);
}
const char* UnitEndName(UnitEnd why) {
    return NameOf(kEnds, why);
}

std::string UnitStartedJson(const UnitRecord& record) {
    return StartFields(record).Str();
}

std::string UnitResultJson(const UnitRecord& r) {
    JsonObject o = StartFields(r);
    o.Add("end_ms", r.endMs)
        .Add("why", UnitEndName(r.why))
        .Add("outcome", UnitOutcomeName(r.outcome));
    if (r.outcome == UnitOutcome::Error)
        o.Add("error", r.error);
    o.Add("fpc_end", r.fpcAtEnd)
        .AddRaw("never_marked", ChannelList(r.neverMarked))
        .AddRaw("failing", ChannelList(r.failing));
    std::string channels = "[";
    // Only spares regrowth; longer text still fits.
    channels.reserve(kUnitChannels * 150);
    for (int ch = 0; ch < kUnitChannels; ++ch) {
        const UnitChannel& c = r.channels[static_cast<size_t>(ch)];
        if (ch > 0)
            channels += ',';
        // The outcome name goes between quotes unescaped, so the table's names must hold no quote
        // or backslash.
        channels += "{\"channel\":" + JsonNumber(static_cast<int64_t>(ch)) +
                    ",\"tested\":" + (c.tested ? "true" : "false") +
                    ",\"value\":" + OptionalNumber(c.value) +
                    ",\"low\":" + JsonNumber(static_cast<int64_t>(c.low)) +
                    ",\"high\":" + JsonNumber(static_cast<int64_t>(c.high)) +
                    ",\"outcome\":\"" + ChannelOutcomeName(c.outcome) +
                    "\",\"min\":" + OptionalNumber(c.min) + ",\"max\":" + OptionalNumber(c.max) +
                    ",\"ever_failed\":" + (c.everFailed ? "true" : "false") +
                    ",\"marked\":" + (c.marked ? "true" : "false") + "}";
    }
    channels += ']';
    o.AddRaw("channels", channels);
    return o.Str();
}

} // namespace kp
