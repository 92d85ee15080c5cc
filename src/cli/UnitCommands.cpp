/*
 * Streams the unit records of a selection out of the history, either to standard output or into
 * one ATML file per record. Both commands build their query with UnitQueryOf and let
 * ForEachUnitRecord call back per record, so no list of records is held. For the units command the
 * format picks a column list and the matching row builder, and a TableWriter turns the cells into
 * text. Notes and errors go to standard error, which keeps CSV and JSON on standard output
 * parseable.
 */
#include "cli/UnitCommands.h"

#include "cli/AtmlExport.h"
#include "cli/TableFormat.h"
#include "cli/TextOutput.h"
#include "common/FileIo.h"
#include "common/Utf8Path.h"
#include "history/HistoryEvent.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace kp {

namespace {

// Flagged as JSON so that the number appears bare in JSON and is not taken for text in CSV.
OutputCell Number(int64_t n) {
    return {JsonNumber(n), true};
}

OutputCell Text(std::string text) {
    return {std::move(text), false};
}

// A value that may be missing: JSON null, an empty CSV cell, "-" in a table.
OutputCell Maybe(const std::optional<int32_t>& n, OutputFormat format) {
    if (n)
        return Number(*n);
    return format == OutputFormat::Json  ? OutputCell{"null", true}
           : format == OutputFormat::Csv ? Text("")
                                         : Text("-");
}

// Channels 3 and 7 give "[3,7]", none gives "[]". The size test asks whether anything follows the
// opening bracket yet.
std::string ChannelList(const std::vector<int>& channels) {
    std::string out = "[";
    for (const int c : channels)
        out += (out.size() > 1 ? "," : "") + JsonNumber(int64_t{c});
    return out + "]";
}

// The table's form of the same list: "3 7", or "-" for none, so that the column does not look
// blank.
std::string ChannelsText(const std::vector<int>& channels) {
    std::string out;
    for (const int c : channels)
        out += (out.empty() ? "" : " ") + std::to_string(c);
    return out.empty() ? "-" : out;
}

// Matched by position with the cells CsvRows builds. TableWriter does not check the counts, so a
// column added here needs its cell at the same place there.
const std::vector<std::string> kCsvColumns = {
    "station", "serial",  "part",   "attempt", "page", "start", "end",
    "outcome", "channel", "tested", "value",   "low",  "high",  "channel_outcome"};

// In the order of TableRow's cells.
const std::vector<std::string> kTableColumns = {"end",     "station",     "serial",  "part",
                                                "attempt", "page",        "outcome", "why",
                                                "failing", "never_marked"};

// In the order of JsonRow's cells. TableWriter pairs key and value by index and stops at the
// shorter list, so a cell without a key here would be dropped silently.
const std::vector<std::string> kJsonColumns = {
    "station", "seq",          "unit",    "serial",       "part",    "attempt",   "operator",
    "program", "page",         "row",     "column",       "board",   "device_id", "firmware",
    "setup",   "setup_sha256", "fpc",     "fpc_end",      "start",   "end",       "why",
    "outcome", "error",        "failing", "never_marked", "channels"};

// Used for both measuring and printing, which keeps the widths true to the printed text. The error
// text joins the reason in brackets for an ERROR outcome alone.
std::vector<OutputCell> TableRow(const UnitRecord& r) {
    return {Text(FormatUnitTime(r.endMs)),
            Text(r.station),
            Text(r.serial),
            Text(r.part.empty() ? "-" : r.part),
            Number(r.attempt),
            Number(r.page),
            Text(UnitOutcomeName(r.outcome)),
            Text(r.outcome == UnitOutcome::Error && !r.error.empty()
                     ? std::string(UnitEndName(r.why)) + " (" + r.error + ")"
                     : UnitEndName(r.why)),
            Text(ChannelsText(r.failing)),
            Text(ChannelsText(r.neverMarked))};
}

// Lists all kUnitChannels channels in order, untested ones included, so an entry's index equals
// its channel number. Values that may be missing become null rather than losing their key. The
// outcome name stands between the quotes as it is, so it must hold nothing that JSON needs
// escaped.
std::string ChannelsJson(const UnitRecord& r) {
    std::string out = "[";
    for (int n = 0; n < kUnitChannels; ++n) {
        const UnitChannel& c = r.channels[static_cast<size_t>(n)];
        const auto opt = [](const std::optional<int32_t>& v) {
            return v ? JsonNumber(int64_t{*v}) : std::string("null");
        };
        // The std::string is needed here: without it two character pointers would be added, which
        // does not compile.
        out += (n ? "," : "") + std::string("{\"channel\":") + JsonNumber(int64_t{n}) +
               ",\"tested\":" + (c.tested ? "true" : "false") + ",\"value\":" + opt(c.value) +
               ",\"low\":" + JsonNumber(int64_t{c.low}) +
               ",\"high\":" + JsonNumber(int64_t{c.high}) + ",\"outcome\":\"" +
               ChannelOutcomeName(c.outcome) + "\",\"min\":" + opt(c.min) +
               ",\"max\":" + opt(c.max) + ",\"ever_failed\":" + (c.everFailed ? "true" : "false") +
               ",\"marked\":" + (c.marked ? "true" : "false") + "}";
    }
    return out + "]";
}

// Texts are quoted here and flagged as JSON, so TableWriter does not quote them a second time. A
// record without an error gives null, not an empty string.
std::vector<OutputCell> JsonRow(const UnitRecord& r) {
    const auto boolean = [](bool b) { return OutputCell{b ? "true" : "false", true}; };
    const auto text = [](const std::string& t) { return OutputCell{JsonString(t), true}; };
    return {text(r.station),
            Number(r.seq),
            text(r.unit),
            text(r.serial),
            text(r.part),
            Number(r.attempt),
            text(r.operatorName),
            text(r.program),
            Number(r.page),
            Number(r.row),
            Number(r.column),
            text(r.board),
            text(r.deviceId),
            text(r.firmware),
            text(r.setupPath),
            text(r.setupSha256),
            boolean(r.fpc),
            boolean(r.fpcAtEnd),
            text(FormatUnitTime(r.startMs)),
            text(FormatUnitTime(r.endMs)),
            text(UnitEndName(r.why)),
            text(UnitOutcomeName(r.outcome)),
            r.error.empty() ? OutputCell{"null", true} : text(r.error),
            {ChannelList(r.failing), true},
            {ChannelList(r.neverMarked), true},
            {ChannelsJson(r), true}};
}

// Writes kUnitChannels lines for one record, repeating the record's own columns on each, so every
// line can be filtered without its neighbours. A missing value leaves its cell empty.
void CsvRows(const UnitRecord& r, TableWriter& writer) {
    for (int n = 0; n < kUnitChannels; ++n) {
        const UnitChannel& c = r.channels[static_cast<size_t>(n)];
        std::fputs(
            writer
                .Row({Text(r.station), Text(r.serial), Text(r.part), Number(r.attempt),
                      Number(r.page), Text(FormatUnitTime(r.startMs)),
                      Text(FormatUnitTime(r.endMs)), Text(UnitOutcomeName(r.outcome)), Number(n),
                      Text(c.tested ? "true" : "false"), Maybe(c.value, OutputFormat::Csv),
                      Number(c.low), Number(c.high), Text(ChannelOutcomeName(c.outcome))})
                .c_str(),
            stdout);
    }
}

} // namespace

UnitQuery UnitQueryOf(const CliOptions& options) {
    return {options.sinceMs, options.untilMs, options.page, options.serial};
}

void PrintUnreadableRecords(size_t count) {
    if (count > 0)
        PrintMessage("note: " + std::to_string(count) + " unit_result event" +
                     (count == 1 ? "" : "s") + " that hold no readable record left out");
}

// A table whose measuring pass fails prints nothing on standard output. In CSV and JSON the header
// is already out when the one pass starts, so a failed read shows in the message and the exit
// code.
int RunUnits(HistorySource& source, const CliOptions& options) {
    const OutputFormat format = options.format;
    TableWriter writer(format == OutputFormat::Csv    ? kCsvColumns
                       : format == OutputFormat::Json ? kJsonColumns
                                                      : kTableColumns,
                       format);
    const UnitQuery query = UnitQueryOf(options);
    std::string error;
    size_t unreadable = 0;
    // A table measures its columns first: the records are read twice rather than held.
    if (format == OutputFormat::Table &&
        !ForEachUnitRecord(
            source, query, [&](const UnitRecord& r) { writer.Measure(TableRow(r)); }, unreadable,
            error)) {
        PrintMessage(error);
        return kExitBadInput;
    }
    // The measuring pass has counted the unreadable events already; the note is to report the
    // printing pass.
    unreadable = 0;
    std::fputs(writer.Header().c_str(), stdout);
    size_t count = 0;
    const bool read = ForEachUnitRecord(
        source, query,
        [&](const UnitRecord& r) {
            // Counts records, not lines: in CSV one record gives kUnitChannels lines.
            ++count;
            if (format == OutputFormat::Csv)
                CsvRows(r, writer);
            else
                std::fputs(
                    writer.Row(format == OutputFormat::Json ? JsonRow(r) : TableRow(r)).c_str(),
                    stdout);
        },
        unreadable, error);
    // Written before the result is looked at, so the JSON array is closed even when the read stops
    // half way.
    std::fputs(writer.End().c_str(), stdout);
    if (!read) {
        PrintMessage(error);
        return kExitBadInput;
    }
    // Shown for a table alone, since in CSV or JSON this line would be taken for data.
    if (format == OutputFormat::Table && count == 0)
        std::puts("(no unit records)");
    PrintUnreadableRecords(unreadable);
    return kExitOk;
}

int RunAtml(HistorySource& source, const CliOptions& options) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path dir = Utf8ToPath(options.outPath);
    // The error_code overloads report a failed lookup as false instead of throwing, so a path that
    // cannot be examined ends in the message below.
    if (!fs::is_directory(dir, ec)) {
        PrintMessage("--out " + options.outPath +
                     (fs::exists(dir, ec) ? " is not a folder" : " does not exist") +
                     ": atml writes one file per record into an existing folder");
        return kExitBadInput;
    }
    std::string error;
    size_t unreadable = 0;
    size_t written = 0;
    size_t refused = 0;
    bool failed = false;
    const bool read = ForEachUnitRecord(
        source, UnitQueryOf(options),
        [&](const UnitRecord& r) {
            // The callback returns nothing and so cannot end the read; after a failed write the
            // remaining records are passed over here.
            if (failed)
                return;
            std::string why;
            const std::string xml = AtmlTestResults(r, why);
            // An empty text means the record cannot be expressed, with the reason in why. The run
            // goes on with the next record, and the refusal shows in the exit code.
            if (xml.empty()) {
                ++refused;
                PrintMessage("note: record " + std::to_string(r.seq) + " of " + r.station +
                             " (serial " + r.serial + ") not written: " + why);
                return;
            }
            const std::string path = PathToUtf8(dir / Utf8ToPath(AtmlFileName(r)));
            if (ReplaceWholeFile(path, xml, std::chrono::seconds(2), AtLink::Replace) !=
                FileIo::Ok) {
                error = "cannot write " + path;
                failed = true;
                return;
            }
            ++written;
        },
        unreadable, error);
    // Files written before the failure stay in the folder, but their number is not printed.
    if (!read || failed) {
        PrintMessage(error);
        return kExitBadInput;
    }
    std::printf("%zu ATML file%s written to %s\n", written, written == 1 ? "" : "s",
                EscapeForLine(options.outPath).c_str());
    PrintUnreadableRecords(unreadable);
    // A refused record makes the command fail although the other files were written; unreadable
    // events give the note alone.
    return refused > 0 ? kExitBadInput : kExitOk;
}

} // namespace kp
