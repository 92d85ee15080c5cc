/*
 * Brings the figures of unit records to two places: extra columns in the yield table and a section
 * of the HTML report. AddUnitYield merges two sorted lists, the yield rows already in the table
 * and the unit rows, into one row per period and page. UnitReport is fed the history's events one
 * at a time, passes them to its tally and keeps the latest records; Html then renders what was
 * gathered. Both share PercentText, so a percentage is rounded alike in the table and on the page.
 */
#include "cli/UnitYield.h"

#include "cli/ChangeSentence.h"
#include "cli/HtmlReport.h"
#include "common/Catalogue.h"
#include "history/HistoryEvent.h"

#include <cmath>
#include <cstdio>
#include <tuple>

namespace kp {

namespace {

// In the order of FigureCells' cells. The list's length also sets how many missing cells a row
// without figures gets, so both change together.
const std::vector<std::string> kUnitColumns = {"units",       "records", "first_pass_yield",
                                               "final_yield", "retests", "pass",
                                               "fail",        "error",   "aborted"};

OutputCell Number(int64_t n) {
    return {JsonNumber(n), true};
}

OutputCell Missing(OutputFormat format) {
    return format == OutputFormat::Json  ? OutputCell{"null", true}
           : format == OutputFormat::Csv ? OutputCell{"", false}
                                         : OutputCell{"-", false};
}

// One decimal: "66.7%" in a table, 66.7 in CSV and JSON.
std::string PercentText(int64_t count, int64_t units, bool sign) {
    // Without a percentage the text stays empty, and callers show their own mark for missing.
    const std::optional<double> p = YieldPercent(count, units);
    if (!p)
        return {};
    char text[32];
    // Rounding first makes halves go up: 12.25 becomes 122.5, then 123, and prints as 12.3, where
    // "%.1f" alone would commonly give 12.2. 2 of 3 units give 66.7.
    std::snprintf(text, sizeof text, sign ? "%.1f%%" : "%.1f", std::round(*p * 10) / 10);
    return text;
}

OutputCell Percent(int64_t count, int64_t units, OutputFormat format) {
    const std::string text = PercentText(count, units, format == OutputFormat::Table);
    if (text.empty())
        return Missing(format);
    // With its percent sign the text is no JSON number, so a table's cell is plain text; the bare
    // number of CSV and JSON is flagged as JSON.
    return {text, format != OutputFormat::Table};
}

// A null pointer stands for a yield row without unit figures and gives as many missing cells as
// there are unit columns, which keeps the rows equally long.
std::vector<OutputCell> FigureCells(const UnitFigures* f, OutputFormat format) {
    std::vector<OutputCell> cells;
    if (f == nullptr) {
        cells.assign(kUnitColumns.size(), Missing(format));
        return cells;
    }
    return {Number(f->units),
            Number(f->records),
            Percent(f->firstPass, f->units, format),
            Percent(f->finalPass, f->units, format),
            Number(f->retests),
            Number(f->pass),
            Number(f->fail),
            Number(f->error),
            Number(f->aborted)};
}

// Rows sort by period, then page, a period's total last.
using RowKey = std::tuple<int64_t, int, int>;
RowKey KeyOf(const YieldRow& r) {
    return {r.periodStartMs, 0, r.page};
}
// The middle element puts a total behind its period's pages: (p, 0, 5) comes before (p, 1, 0), and
// both before any row of a later period. A total's own page number is ignored.
RowKey KeyOf(const UnitYieldRow& r) {
    return {r.periodStartMs, r.total ? 1 : 0, r.total ? 0 : r.page};
}

// Channels 3 and 12 give "CH03, CH12"; none gives "-".
std::string ChannelsText(const std::vector<int>& channels) {
    std::string out;
    for (const int c : channels) {
        char ch[16];
        std::snprintf(ch, sizeof ch, "CH%02d", c);
        out += (out.empty() ? "" : ", ") + std::string(ch);
    }
    return out.empty() ? "-" : out;
}

// A paragraph, heading or table header of the units section in the page's language.
std::string Said(const char* source) {
    return HtmlEscape(ReportText(source));
}

std::string Headers(std::initializer_list<const char*> sources) {
    std::string out = "<tr>";
    for (const char* source : sources)
        out += "<th>" + Said(source) + "</th>";
    return out + "</tr>\n";
}

// Why a record ended, in words; in English the names `units` prints.
std::string EndText(UnitEnd why) {
    // There is no default case, so a compiler can warn when a new UnitEnd value is not handled;
    // such a value falls through to its plain name below.
    switch (why) {
    case UnitEnd::Completed:
        return Said(KP_TR_NOOP("HtmlReport", "完成"));
    case UnitEnd::FpcCycle:
        return Said(KP_TR_NOOP("HtmlReport", "FPC 循环结束"));
    case UnitEnd::Line:
        return Said(KP_TR_NOOP("HtmlReport", "生产线"));
    case UnitEnd::Cancelled:
        return Said(KP_TR_NOOP("HtmlReport", "取消"));
    case UnitEnd::BoardLost:
        return Said(KP_TR_NOOP("HtmlReport", "板卡断开"));
    case UnitEnd::Stopped:
        return Said(KP_TR_NOOP("HtmlReport", "工位停止"));
    case UnitEnd::Interrupted:
        return Said(KP_TR_NOOP("HtmlReport", "中断"));
    }
    return UnitEndName(why);
}

} // namespace

// Both lists must be sorted by KeyOf, and table.rows[i] must be the row of yield[i]. For one
// period with yield pages 0 and 2 and units for page 1, page 2 and the total, the rows become 0
// (units missing), 1 (yield missing), 2 (both) and "all". Without units the table keeps its
// columns as they were.
void AddUnitYield(OutputTable& table, const std::vector<YieldRow>& yield,
                  const std::vector<UnitYieldRow>& units, YieldPeriod by, OutputFormat format) {
    if (units.empty())
        return;
    // Taken before the unit columns are added, because a row of units alone is filled up to this
    // width first.
    const size_t yieldColumns = table.columns.size();
    table.columns.insert(table.columns.end(), kUnitColumns.begin(), kUnitColumns.end());
    std::vector<std::vector<OutputCell>> rows;
    size_t u = 0;
    const auto unitOnly = [&](const UnitYieldRow& r) {
        // PeriodLabel takes a yield row, so a blank one carries the period's bounds.
        YieldRow period;
        period.periodStartMs = r.periodStartMs;
        period.periodEndMs = r.periodEndMs;
        std::vector<OutputCell> row{{PeriodLabel(period, by), false}};
        // In JSON "all" must bring its own quotes, since the cell goes out as a JSON value; page
        // numbers stay numbers.
        row.push_back(r.total ? (format == OutputFormat::Json ? OutputCell{"\"all\"", true}
                                                              : OutputCell{"all", false})
                              : Number(r.page));
        // The yield's own figures are per page; a row of units alone has none of them.
        while (row.size() < yieldColumns)
            row.push_back(Missing(format));
        for (OutputCell& c : FigureCells(&r.figures, format))
            row.push_back(std::move(c));
        rows.push_back(std::move(row));
    };
    for (size_t i = 0; i < yield.size(); ++i) {
        // Unit rows that sort before this yield row have no partner in the yield and go out first.
        while (u < units.size() && KeyOf(units[u]) < KeyOf(yield[i]))
            unitOnly(units[u++]);
        std::vector<OutputCell> row = table.rows[i];
        // After the loop above the next unit row is equal or later, so equality is all that is
        // left to test.
        const bool same = u < units.size() && KeyOf(units[u]) == KeyOf(yield[i]);
        for (OutputCell& c : FigureCells(same ? &units[u].figures : nullptr, format))
            row.push_back(std::move(c));
        if (same)
            ++u;
        rows.push_back(std::move(row));
    }
    // What sorts after the last yield row, such as the last period's total.
    while (u < units.size())
        unitOnly(units[u++]);
    // Replaced at the end, because the loop still copies from the old rows.
    table.rows = std::move(rows);
}

// One period over the whole range, so the section has no split by day or the like.
UnitReport::UnitReport(const YieldRange& range) : m_tally(range, YieldPeriod::All) {}

void UnitReport::Event(const HistoryRow& event) {
    UnitRecord record;
    // False means the event added no record to the tally, so there is nothing to list either.
    if (!m_tally.Event(event, &record))
        return;
    m_last.push_back(std::move(record));
    // Drops the oldest, so the list stays at kLastRecords however long the history is.
    if (m_last.size() > kLastRecords)
        m_last.pop_front();
}

// No rows gives an empty string, on which the page leaves the section out. Otherwise the parts
// follow in a fixed order: the explanation, a notice if the tally hit its limit, the figures per
// page, the latest records and the failures per channel.
std::string UnitReport::Html() const {
    const std::vector<UnitYieldRow> rows = m_tally.Rows();
    if (rows.empty())
        return {};
    std::string out =
        "<p class=\"meta\">" +
        Said(KP_TR_NOOP("HtmlReport", "单元记录按结束时间统计。一次通过率：首次记录为 PASS "
                                      "的单元；最终良率：最后一次记录为 PASS 的单元；ERROR 和 "
                                      "ABORTED 与 FAIL 分开统计。")) +
        "</p>\n" +
        (m_tally.TooMany()
             ? "<p class=\"empty\">" +
                   Said(KP_TR_NOOP("HtmlReport", "单元数超过报告统计的上限（1,000,000）：数据不"
                                                 "完整，请缩小时间范围。")) +
                   "</p>\n"
             : std::string()) +
        "<table id=\"units\">" +
        Headers({KP_TR_NOOP("HtmlReport", "页"), KP_TR_NOOP("HtmlReport", "单元"),
                 KP_TR_NOOP("HtmlReport", "记录"), KP_TR_NOOP("HtmlReport", "一次通过率"),
                 KP_TR_NOOP("HtmlReport", "最终良率"), KP_TR_NOOP("HtmlReport", "重测"), "PASS",
                 "FAIL", "ERROR", "ABORTED"});
    const std::string all = Said(KP_TR_NOOP("HtmlReport", "全部"));
    for (const UnitYieldRow& r : rows) {
        const UnitFigures& f = r.figures;
        // A row without a percentage shows "-", as the terminal table does.
        const auto pct = [&](int64_t n) {
            const std::string t = PercentText(n, f.units, true);
            return t.empty() ? std::string("-") : t;
        };
        out += "<tr><td>" + (r.total ? all : std::to_string(r.page)) + "</td><td class=\"n\">" +
               std::to_string(f.units) + "</td><td class=\"n\">" + std::to_string(f.records) +
               "</td><td class=\"n\">" + pct(f.firstPass) + "</td><td class=\"n\">" +
               pct(f.finalPass) + "</td><td class=\"n\">" + std::to_string(f.retests) +
               "</td><td class=\"n\">" + std::to_string(f.pass) + "</td><td class=\"n\">" +
               std::to_string(f.fail) + "</td><td class=\"n\">" + std::to_string(f.error) +
               "</td><td class=\"n\">" + std::to_string(f.aborted) + "</td></tr>\n";
    }
    out += "</table>\n<h3>" + Said(KP_TR_NOOP("HtmlReport", "最近的记录")) +
           "</h3>\n<table id=\"unit-records\">" +
           Headers({KP_TR_NOOP("HtmlReport", "结束 (UTC)"), KP_TR_NOOP("HtmlReport", "序列号"),
                    KP_TR_NOOP("HtmlReport", "料号"), KP_TR_NOOP("HtmlReport", "第几次"),
                    KP_TR_NOOP("HtmlReport", "页"), KP_TR_NOOP("HtmlReport", "结果"),
                    KP_TR_NOOP("HtmlReport", "结束原因"), KP_TR_NOOP("HtmlReport", "失败通道"),
                    KP_TR_NOOP("HtmlReport", "未标记通道")});
    // Walks backwards, so the record that arrived last stands at the top.
    for (auto it = m_last.rbegin(); it != m_last.rend(); ++it) {
        const UnitRecord& r = *it;
        // Serial, part and error are texts from the history and are escaped here; EndText returns
        // finished HTML. The error follows the reason whatever the outcome, unlike in the units
        // table.
        out += "<tr><td class=\"t\">" + FormatUnitTime(r.endMs) + "</td><td>" +
               HtmlEscape(r.serial) + "</td><td>" + HtmlEscape(r.part) + "</td><td class=\"n\">" +
               std::to_string(r.attempt) + "</td><td class=\"n\">" + std::to_string(r.page) +
               "</td><td>" + UnitOutcomeName(r.outcome) + "</td><td>" + EndText(r.why) +
               (r.error.empty() ? "" : " (" + HtmlEscape(r.error) + ")") + "</td><td>" +
               ChannelsText(r.failing) + "</td><td>" + ChannelsText(r.neverMarked) + "</td></tr>\n";
    }
    out += "</table>\n<h3>" + Said(KP_TR_NOOP("HtmlReport", "各通道的失败单元")) + "</h3>\n";
    // Collected apart from the page, since whether a table or the sentence for no failures is
    // written depends on there being a row.
    std::string channelRows;
    for (int n = 0; n < kUnitChannels; ++n) {
        const UnitTally::ChannelFailures& c = m_tally.Channels()[static_cast<size_t>(n)];
        // Channels without a failed record are left out rather than listed with zeros.
        if (c.records == 0)
            continue;
        char ch[16];
        std::snprintf(ch, sizeof ch, "CH%02d", n);
        channelRows += "<tr><td>" + std::string(ch) + "</td><td class=\"n\">" +
                       std::to_string(c.units) + "</td><td class=\"n\">" +
                       std::to_string(c.records) + "</td></tr>\n";
    }
    if (channelRows.empty())
        return out + "<p class=\"empty\">" +
               Said(KP_TR_NOOP("HtmlReport", "此时间内没有记录在任何通道失败。")) + "</p>\n";
    return out + "<table id=\"unit-channels\">" +
           Headers({KP_TR_NOOP("HtmlReport", "通道"), KP_TR_NOOP("HtmlReport", "失败的单元"),
                    KP_TR_NOOP("HtmlReport", "失败的记录")}) +
           channelRows + "</table>\n";
}

} // namespace kp
