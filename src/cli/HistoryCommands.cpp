#include "cli/HistoryCommands.h"

#include "cli/HtmlReport.h"
#include "cli/TableFormat.h"
#include "history/HistoryReader.h"
#include "history/HistorySession.h"
#include "history/PlantForwarder.h"
#include "history/Recorder.h"
#include "history/YieldTally.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace kp {

namespace {

constexpr size_t kTopChannels = 3;

void PrintError(const std::string& message) {
    std::fprintf(stderr, "kelvaneplus-cli: %s\n", message.c_str());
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

OutputCell Number(int64_t n) {
    return {std::to_string(n), true};
}

OutputCell Text(std::string text) {
    return {std::move(text), false};
}

HistoryFilter Filter(const CliOptions& options) {
    HistoryFilter filter;
    filter.sinceMs = options.sinceMs;
    filter.untilMs = options.untilMs;
    filter.page = options.page;
    if (!options.kind.empty())
        filter.kind = options.kind;
    return filter;
}

// A stored data text as a JSON value: itself when well-formed, else as a string.
OutputCell DataCell(const HistoryRow& e) {
    return e.dataValid ? OutputCell{e.data, true} : OutputCell{JsonText(e.data), true};
}

// Streams the events: a table reads them twice (widths, then lines) rather than hold them.
int RunHistory(HistorySource& reader, const CliOptions& options) {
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
        row.push_back(e.page >= 0 ? Number(e.page) : OutputCell{full ? "null" : "-", true});
        row.push_back(e.verdict.empty() && full ? OutputCell{"null", true}
                                                : Text(e.verdict.empty() ? "-" : e.verdict));
        row.push_back(DataCell(e));
        return row;
    };
    const HistoryFilter filter = Filter(options);
    std::string error;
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
    std::fputs(writer.End().c_str(), stdout);
    if (!read) {
        PrintError(error);
        return kExitBadInput;
    }
    if (options.format == OutputFormat::Table && count == 0)
        std::puts("(no events)");
    return kExitOk;
}

// The range [from, to) the yield and the report cover.
YieldRange RangeOf(HistorySource& reader, const CliOptions& options, int64_t nowMs) {
    const auto span = reader.TimeSpan();
    const int64_t from = options.sinceMs.value_or(span ? span->first : nowMs);
    const int64_t to = options.untilMs.value_or(std::max(nowMs, span ? span->second + 1 : nowMs));
    return {from, to, options.page};
}

// Streams the range's history through the tally, and through onEvent too: nothing is held
// but the tallies and what the caller keeps, so a long history reads in little memory.
bool StreamYield(HistorySource& reader, const YieldRange& range, YieldStream& tally,
                 const std::function<void(const HistoryRow&)>& onEvent,
                 const std::function<void(const StoredFailingChannel&)>& onFailing,
                 std::string& error) {
    // Board and FPC events belong to no page: the page filter is the tally's.
    const HistoryFilter all{range.fromMs, range.toMs, std::nullopt, std::nullopt, true, false};
    HistoryFilter pageRange = all;
    pageRange.page = range.page;
    std::vector<HistoryRow> before;
    if (!reader.VerdictsBefore(range.fromMs, range.page, before, error))
        return false;
    tally.Before(before, reader.LastBoardChangeBefore(range.fromMs));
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

int RunYield(HistorySource& reader, const CliOptions& options, int64_t nowMs) {
    const YieldRange range = RangeOf(reader, options, nowMs);
    YieldStream tally(range, options.by);
    std::string error;
    if (!StreamYield(reader, range, tally, {}, {}, error)) {
        PrintError(error);
        return kExitBadInput;
    }
    const std::vector<YieldRow> rows = tally.Finish();
    const bool json = options.format == OutputFormat::Json;
    OutputTable table;
    table.columns = {"period",       "page",       "fail_episodes",
                     "time_in_fail", "fpc_cycles", "most_failing_channels"};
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
            for (const auto& [channel, count] : r.channels)
                channels += (channels.size() > 1 ? "," : "") + std::string("{\"channel\":") +
                            std::to_string(channel) + ",\"count\":" + std::to_string(count) + "}";
            row.push_back({channels + "]", true});
        } else {
            row.push_back(Text(TopChannelsText(r, kTopChannels)));
        }
        table.rows.push_back(std::move(row));
    }
    std::fputs(RenderTable(table, options.format).c_str(), stdout);
    if (options.format == OutputFormat::Table && rows.empty())
        std::puts("(nothing recorded in this time)");
    return kExitOk;
}

int RunReport(HistorySource& reader, const CliOptions& options, const std::string& path,
              int64_t nowMs) {
    const YieldRange range = RangeOf(reader, options, nowMs);
    HtmlReportBuilder report(path, range.fromMs, range.toMs, nowMs);
    YieldStream tally(range, YieldPeriod::All, [&](const VerdictSegment& s) { report.Segment(s); });
    std::string error;
    if (!StreamYield(
            reader, range, tally, [&](const HistoryRow& e) { report.Event(e); },
            [&](const StoredFailingChannel& f) { report.Failing(f); }, error)) {
        PrintError(error);
        return kExitBadInput;
    }
    const std::string html = report.Build(tally.Finish());
    std::ofstream out(options.outPath, std::ios::binary | std::ios::trunc);
    out << html;
    out.close();
    if (!out) {
        PrintError("cannot write " + options.outPath);
        return kExitBadInput;
    }
    std::printf("report of %zu events (%s .. %s) written to %s\n", report.EventCount(),
                FormatUtcMs(range.fromMs).c_str(), FormatUtcMs(range.toMs).c_str(),
                TerminalText(options.outPath).c_str());
    return kExitOk;
}

// The station's file, or its events in the plant's database for a postgresql:// address.
std::unique_ptr<HistorySource> OpenHistory(const CliOptions& options, std::string& where,
                                           std::string& error) {
    const HistoryChoice& choice = options.common.history;
    if (IsPostgresAddress(choice.place)) {
        where = choice.place;
        error = CheckPostgresAddress(choice.place);
        return error.empty()
                   ? OpenPlantHistory(choice.place, StationName(choice.stationName), error)
                   : nullptr;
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
    const std::unique_ptr<HistorySource> source = OpenHistory(options, path, error);
    if (!source) {
        PrintError(TerminalText(error));
        return kExitBadInput;
    }
    HistorySource& reader = *source;
    const int64_t nowMs = UtcNowMs();
    switch (options.command) {
    case CliCommand::History:
        return RunHistory(reader, options);
    case CliCommand::Yield:
        return RunYield(reader, options, nowMs);
    case CliCommand::Report:
        return RunReport(reader, options, path, nowMs);
    default:
        break;
    }
    PrintError("not a history command");
    return kExitBadInput;
}

} // namespace kp
