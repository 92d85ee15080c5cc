/*
 * Opens a station's recorded history, from its own file or from the plant's database, and runs one
 * of the history commands on it. Both places are read through the HistorySource interface, so the
 * commands share one set of reading code. The event list streams rows straight to standard output.
 * The yield and the report both go through StreamYield, which seeds a tally with the state before
 * the range, then feeds it the events and after them the failing channels. The tally's Finish then
 * gives the rows, and notes on what was left out follow the output.
 */
#include "cli/HistoryCommands.h"

#include "cli/HtmlReport.h"
#include "cli/TableFormat.h"
#include "cli/TextOutput.h"
#include "cli/UnitCommands.h"
#include "cli/UnitYield.h"
#include "common/FileIo.h"
#include "common/Utf8Path.h"
#include "history/HistoryReader.h"
#include "history/HistorySession.h"
#include "history/PlantForwarder.h"
#include "history/Recorder.h"
#include "history/YieldTally.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace kp {

namespace {

// Limits the channel text of the table and CSV yield; the JSON yield lists every channel of the
// row with its count.
constexpr size_t kTopChannels = 3;

void PrintError(const std::string& message) {
    PrintMessage(message);
}

// What the reading left out, told once after the output.
void PrintLeftOut(const HistorySource& reader, int64_t outsidePages) {
    // Asked after the reading, since the count belongs to the source and covers what its reads
    // skipped.
    if (const size_t rows = reader.LeftOutRows(); rows > 0)
        PrintMessage("note: " + std::to_string(rows) + " event" + (rows == 1 ? "" : "s") +
                     " with a value over " + std::to_string(kMaxHistoryValueBytes / 1024) +
                     " KiB left out");
    // The event list passes 0 here because it runs no tally; the yield and the report pass the
    // tally's own count.
    if (outsidePages > 0)
        PrintMessage("note: " + std::to_string(outsidePages) + " event" +
                     (outsidePages == 1 ? "" : "s") + " of pages outside 0.." +
                     std::to_string(kHistoryPages - 1) + " left out");
}

// The file the station records to: --history FILE, else the default file of the station's
// name, which is also where a station sending to a plant keeps everything it sent. (A plant
// address is read where it points.)
std::string HistoryFile(const CliOptions& options) {
    const HistoryChoice& choice = options.common.history;
    if (!choice.place.empty() && !IsPostgresAddress(choice.place))
        return choice.place;
    return DefaultHistoryPath(StationName(choice.stationName));
}

// The true flag marks text that is already a JSON value, as with the null cells further down; Text
// passes false for plain strings.
OutputCell Number(int64_t n) {
    return {JsonNumber(n), true};
}

OutputCell Text(std::string text) {
    return {std::move(text), false};
}

HistoryFilter Filter(const CliOptions& options) {
    HistoryFilter filter;
    filter.sinceMs = options.sinceMs;
    filter.untilMs = options.untilMs;
    filter.page = options.page;
    // An empty kind leaves the filter's kind unset, so it asks for no particular kind rather than
    // for events whose kind is empty.
    if (!options.kind.empty())
        filter.kind = options.kind;
    return filter;
}

// A stored data text as a JSON value: itself when well-formed, else as a string.
OutputCell DataCell(const HistoryRow& e) {
    // Both cases pass true: JsonString has already turned malformed data into a JSON string, so it
    // must not be treated as plain text.
    return e.dataValid ? OutputCell{e.data, true} : OutputCell{JsonString(e.data), true};
}

// Streams the events: a table reads them twice (widths, then lines) rather than hold them.
int RunHistory(HistorySource& reader, const CliOptions& options) {
    // Formats other than the table get two more columns, time_ms and version: nine instead of
    // seven. The order here must match the order in which rowOf pushes its cells.
    const bool full = options.format != OutputFormat::Table;
    TableWriter writer(full ? std::vector<std::string>{"time", "time_ms", "station", "seq",
                                                       "version", "kind", "page", "verdict", "data"}
                            : std::vector<std::string>{"time", "station", "seq", "kind", "page",
                                                       "verdict", "data"},
                       options.format);
    const auto rowOf = [full](const HistoryRow& e) {
        std::vector<OutputCell> row{Text(FormatUtcMs(e.timeMs))};
        if (full)
            row.push_back(Number(e.timeMs));
        row.push_back(Text(e.station));
        row.push_back(Number(e.seq));
        if (full)
            row.push_back(Text(e.version));
        row.push_back(Text(e.kind));
        // A negative page means the event belongs to no page. It becomes null where a program
        // reads the output and a dash in the table; the missing verdict below is handled the same
        // way.
        row.push_back(e.page >= 0 ? Number(e.page) : OutputCell{full ? "null" : "-", true});
        row.push_back(e.verdict.empty() && full ? OutputCell{"null", true}
                                                : Text(e.verdict.empty() ? "-" : e.verdict));
        row.push_back(DataCell(e));
        return row;
    };
    const HistoryFilter filter = Filter(options);
    std::string error;
    // Only the table takes this first pass, as its widths must be known before the header is
    // printed. A failure here returns with nothing yet on standard output.
    if (!full && !reader.ForEachEvent(
                     filter, [&](const HistoryRow& e) { writer.Measure(rowOf(e)); }, error)) {
        PrintError(error);
        return kExitBadInput;
    }
    std::fputs(writer.Header().c_str(), stdout);
    size_t count = 0;
    const bool read = reader.ForEachEvent(
        filter,
        [&](const HistoryRow& e) {
            std::fputs(writer.Row(rowOf(e)).c_str(), stdout);
            ++count;
        },
        error);
    // Written even when the reading failed part way, so that what Header opened is closed; the
    // error and the exit code still tell of the failure.
    std::fputs(writer.End().c_str(), stdout);
    if (!read) {
        PrintError(error);
        return kExitBadInput;
    }
    // Kept to the table, because a loose line of text would spoil output meant for a program.
    if (options.format == OutputFormat::Table && count == 0)
        std::puts("(no events)");
    PrintLeftOut(reader, 0);
    return kExitOk;
}

// The range [from, to) the yield and the report cover.
YieldRange RangeOf(HistorySource& reader, const CliOptions& options, int64_t nowMs) {
    return CoveredRange(options.sinceMs, options.untilMs, reader.TimeSpan(), nowMs, options.page);
}

// Streams the range's history through the tally, and through onEvent too: nothing is held
// but the tallies and what the caller keeps, so a long history reads in little memory.
bool StreamYield(HistorySource& reader, const YieldRange& range, YieldStream& tally,
                 const std::function<void(const HistoryRow&)>& onEvent,
                 const std::function<void(const StoredFailingChannel&)>& onFailing,
                 std::string& error) {
    // Board and FPC events belong to no page: the page filter is the tally's.
    const HistoryFilter all{range.fromMs, range.toMs, std::nullopt, std::nullopt, true, false};
    // The failing channels are filtered by page in the source itself, unlike the events, which
    // must all reach the tally.
    HistoryFilter pageRange = all;
    pageRange.page = range.page;
    // A page may enter the range with a verdict already standing. The verdicts and the last reset
    // before fromMs are given to the tally ahead of the first event, so that time from the range's
    // start can be counted.
    std::vector<HistoryRow> before;
    if (!reader.VerdictsBefore(range.fromMs, range.page, before, error))
        return false;
    tally.Before(before, reader.LastResetBefore(range.fromMs));
    // The && makes the failing channels come after all events, and skips them when the events
    // could not be read, so error keeps the first failure.
    return reader.ForEachEvent(
               all,
               [&](const HistoryRow& e) {
                   tally.Event(e);
                   if (onEvent)
                       onEvent(e);
               },
               error) &&
           reader.ForEachFailingChannel(
               pageRange,
               [&](const StoredFailingChannel& f) {
                   tally.Failing(f);
                   if (onFailing)
                       onFailing(f);
               },
               error);
}

// Yields of verdicts and of units are counted in one pass over the events, with the same range and
// period, so that AddUnitYield can put both into one table.
int RunYield(HistorySource& reader, const CliOptions& options, int64_t nowMs) {
    const YieldRange range = RangeOf(reader, options, nowMs);
    YieldStream tally(range, options.by);
    UnitTally units(range, options.by);
    std::string error;
    if (!StreamYield(
            reader, range, tally, [&](const HistoryRow& e) { units.Event(e); }, {}, error)) {
        PrintError(error);
        return kExitBadInput;
    }
    const std::vector<YieldRow> rows = tally.Finish();
    // A yield over the limit is refused as a whole, before anything is printed, rather than shown
    // with rows missing.
    if (tally.TooManyRows()) {
        PrintError("this yield would have more than " + std::to_string(kMaxYieldRows) +
                   " rows: narrow the time with --since and --until, or take longer periods "
                   "with --by");
        return kExitBadInput;
    }
    if (units.TooMany()) {
        PrintError("this yield would count more than " + std::to_string(kMaxUnitTallySerials) +
                   " units: narrow the time with --since and --until");
        return kExitBadInput;
    }
    const bool json = options.format == OutputFormat::Json;
    OutputTable table;
    table.columns = {"period",       "page",       "fail_episodes",
                     "time_in_fail", "fpc_cycles", "most_failing_channels"};
    // Index 4 is the place right after time_in_fail, so time_in_fail_ms lands where the row below
    // pushes its raw milliseconds.
    if (json)
        table.columns.insert(table.columns.begin() + 4, "time_in_fail_ms");
    for (const YieldRow& r : rows) {
        std::vector<OutputCell> row{Text(PeriodLabel(r, options.by)),
                                    r.page >= 0 ? Number(r.page)
                                                : OutputCell{json ? "null" : "-", true},
                                    Number(r.failEpisodes), Text(FormatDuration(r.failMs))};
        if (json)
            row.push_back(Number(r.failMs));
        row.push_back(Number(r.fpcCycles));
        if (json) {
            std::string channels = "[";
            // The text starts as "[", of size 1, so only later entries get a comma. Channel 3
            // counted 5 times and channel 7 twice give
            // [{"channel":3,"count":5},{"channel":7,"count":2}]; no channels give [].
            for (const auto& [channel, count] : r.channels)
                channels += (channels.size() > 1 ? "," : "") + std::string("{\"channel\":") +
                            JsonNumber(int64_t{channel}) + ",\"count\":" + JsonNumber(count) + "}";
            row.push_back({channels + "]", true});
        } else {
            row.push_back(Text(TopChannelsText(r, kTopChannels)));
        }
        table.rows.push_back(std::move(row));
    }
    AddUnitYield(table, rows, units.Rows(), options.by, options.format);
    std::fputs(RenderTable(table, options.format).c_str(), stdout);
    if (options.format == OutputFormat::Table && table.rows.empty())
        std::puts("(nothing recorded in this time)");
    PrintLeftOut(reader, tally.OutsidePages());
    PrintUnreadableRecords(units.Unreadable());
    return kExitOk;
}

// The history file and its WAL companions are never a report's target: writing one would
// destroy the station's record.
bool IsHistoryFile(const std::string& target, const std::string& historyPath) {
    namespace fs = std::filesystem;
    // Made absolute first: weakly_canonical leaves a relative path whose first part does not
    // exist relative, so "x-journal" and "./x-journal" would never meet.
    std::error_code ec;
    const fs::path out = fs::weakly_canonical(fs::absolute(Utf8ToPath(target), ec), ec);
    // The empty suffix stands for the history file itself; the others are names SQLite may create
    // beside it.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const fs::path file = Utf8ToPath(historyPath + suffix);
        std::error_code same;
        // Finds the same file under another name, such as a hard link, but needs the file to
        // exist. The path comparison below covers companions that are not there at the moment,
        // such as a -wal file yet to be created.
        if (fs::equivalent(Utf8ToPath(target), file, same) && !same)
            return true;
        std::error_code canonical;
        const fs::path path = fs::weakly_canonical(fs::absolute(file, canonical), canonical);
        if (!ec && !canonical && path == out)
            return true;
    }
    return false;
}

int RunReport(HistorySource& reader, const CliOptions& options, const std::string& path,
              bool pathIsFile, int64_t nowMs) {
    // With a plant address, path is no file name, so there is no local file to compare the target
    // with.
    if (pathIsFile && IsHistoryFile(options.outPath, path)) {
        PrintError(options.outPath + " is the station's history, not a place for its report");
        return kExitBadInput;
    }
    const YieldRange range = RangeOf(reader, options, nowMs);
    HtmlReportBuilder report(path, range.fromMs, range.toMs, nowMs);
    report.RunBefore(reader.LastRunMarkBefore(range.fromMs));
    // The whole range is one period here. The callback holds a reference to report, which is
    // therefore declared first and outlives the tally.
    YieldStream tally(range, YieldPeriod::All, [&](const VerdictSegment& s) { report.Segment(s); });
    UnitReport units(range);
    std::string error;
    if (!StreamYield(
            reader, range, tally,
            [&](const HistoryRow& e) {
                report.Event(e);
                units.Event(e);
            },
            [&](const StoredFailingChannel& f) { report.Failing(f); }, error)) {
        PrintError(error);
        return kExitBadInput;
    }
    report.Units(units.Html());
    // Finish runs before Build is entered, so segments the tally hands over while finishing are
    // still in the page. The unit section has to be set before this too.
    const std::string html = report.Build(tally.Finish());
    // A file of its own beside the target takes the target's name when whole: a reader of the
    // old report never sees half a page, and a link at the target is replaced, not followed.
    if (ReplaceWholeFile(options.outPath, html, std::chrono::seconds(2), AtLink::Replace) !=
        FileIo::Ok) {
        PrintError("cannot write " + options.outPath);
        return kExitBadInput;
    }
    std::printf("report of %zu events (%s .. %s) written to %s\n", report.EventCount(),
                FormatUtcMs(range.fromMs).c_str(), FormatUtcMs(range.toMs).c_str(),
                EscapeForLine(options.outPath).c_str());
    PrintLeftOut(reader, tally.OutsidePages());
    PrintUnreadableRecords(units.Unreadable());
    // Unlike the yield, which refuses, the report is still written and the note says that its unit
    // figures fall short.
    if (units.TooMany())
        PrintMessage("note: more units than the report counts: its unit figures are "
                     "incomplete; narrow the time with --since and --until");
    return kExitOk;
}

// The station's file, or its events in the plant's database for a postgresql:// address.
std::unique_ptr<HistorySource> OpenHistory(const CliOptions& options, std::string& where,
                                           std::string& error) {
    const HistoryChoice& choice = options.common.history;
    if (IsPostgresAddress(choice.place)) {
        where = choice.place;
        // A non-empty text refuses the address; the warning after it is only printed and the
        // opening goes on.
        error = CheckPostgresAddress(choice.place);
        if (!error.empty())
            return nullptr;
        if (const std::string warning = PostgresAddressWarning(choice.place); !warning.empty())
            PrintError(warning);
        return OpenPlantHistory(choice.place, StationName(choice.stationName), error);
    }
    where = HistoryFile(options);
    if (where.empty()) {
        error = "no data folder for the station's history; name the file with --history";
        return nullptr;
    }
    auto file = std::make_unique<HistoryReader>();
    if (!file->Open(where, error))
        return nullptr;
    return file;
}

} // namespace

int RunHistoryCommand(const CliOptions& options) {
    std::string path;
    std::string error;
    // OpenHistory fills path with the file or address it settled on, and error when it returns
    // null.
    const std::unique_ptr<HistorySource> source = OpenHistory(options, path, error);
    if (!source) {
        PrintError(error);
        return kExitBadInput;
    }
    HistorySource& reader = *source;
    // One reading of the clock serves both the covered range and the time given to the report, so
    // the two cannot disagree.
    const int64_t nowMs = UtcNowMs();
    switch (options.command) {
    case CliCommand::History:
        return RunHistory(reader, options);
    case CliCommand::Yield:
        return RunYield(reader, options, nowMs);
    case CliCommand::Report:
        return RunReport(reader, options, path, !IsPostgresAddress(options.common.history.place),
                         nowMs);
    case CliCommand::Units:
        return RunUnits(reader, options);
    case CliCommand::Atml:
        return RunAtml(reader, options);
    // RunCliCommand sends only the five commands above here; another one ends in the error below,
    // though the history has been opened by then.
    default:
        break;
    }
    PrintError("not a history command");
    return kExitBadInput;
}

} // namespace kp
