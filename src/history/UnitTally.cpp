/*
 * Turns stored unit_result events into records and counts them into unit yield. UnitTally::Event
 * filters an event by kind, range and page, then Add books its record in three scopes (its page in
 * the period, the period's total, the whole range) and under the channels it failed. Scopes and
 * channels share one count of remembered serials, which bounds the memory. Records must come in
 * time order, since a serial's first and last outcome follow the order of the calls.
 */
#include "history/UnitTally.h"

#include <cstdio>

namespace kp {

std::optional<UnitRecord> UnitRecordOf(const HistoryRow& event) {
    if (event.kind != kUnitResultKind || !event.dataValid)
        return std::nullopt;
    std::optional<UnitRecord> record = ParseUnitResult(event.data);
    // The parser is given just the event's data, so station and seq are taken from the event
    // around it.
    if (record) {
        record->station = event.station;
        record->seq = event.seq;
    }
    return record;
}

bool ForEachUnitRecord(HistorySource& source, const UnitQuery& query,
                       const std::function<void(const UnitRecord&)>& each, size_t& unreadable,
                       std::string& error) {
    HistoryFilter filter;
    filter.sinceMs = query.sinceMs;
    filter.untilMs = query.untilMs;
    filter.page = query.page;
    filter.kind = kUnitResultKind;
    return source.ForEachEvent(
        filter,
        [&](const HistoryRow& event) {
            // The history filter above carries no serial, so the serial is compared after parsing.
            // An unreadable event is therefore counted even when the query names a serial.
            const std::optional<UnitRecord> record = UnitRecordOf(event);
            if (!record) {
                ++unreadable;
                return;
            }
            if (!query.serial || record->serial == *query.serial)
                each(*record);
        },
        error);
}

std::string FormatUnitTime(int64_t timeMs) {
    // With milliseconds the '.' is fifth from the end (".123Z"). In "07:43:08Z" a '3' stands
    // there, so ".000" goes in before the Z.
    std::string text = FormatUtcMs(timeMs);
    // FormatUtcMs leaves out a zero fraction; an export's column has one shape.
    if (text.size() < 5 || text[text.size() - 5] != '.')
        text.insert(text.size() - 1, ".000");
    return text;
}

std::optional<double> YieldPercent(int64_t count, int64_t units) {
    if (units <= 0)
        return std::nullopt;
    return 100.0 * static_cast<double>(count) / static_cast<double>(units);
}

UnitTally::UnitTally(const YieldRange& range, YieldPeriod by) : m_range(range), m_by(by) {}

bool UnitTally::Event(const HistoryRow& event, UnitRecord* tallied) {
    if (event.kind != kUnitResultKind)
        return false;
    if (event.timeMs < m_range.fromMs || event.timeMs >= m_range.toMs ||
        (m_range.page && event.page != *m_range.page))
        return false;
    std::optional<UnitRecord> record = UnitRecordOf(event);
    if (!record) {
        // Reached after the range and page checks, so unreadable events outside the selection are
        // not counted.
        ++m_unreadable;
        return false;
    }
    if (!Add(*record, event.timeMs))
        return false;
    if (tallied)
        *tallied = std::move(*record);
    return true;
}

void UnitTally::Count(Scope& scope, const UnitRecord& record) {
    UnitFigures& f = scope.figures;
    ++f.records;
    switch (record.outcome) {
    case UnitOutcome::Pass:
        ++f.pass;
        break;
    case UnitOutcome::Fail:
        ++f.fail;
        break;
    case UnitOutcome::Error:
        ++f.error;
        break;
    case UnitOutcome::Aborted:
        ++f.aborted;
        break;
    case UnitOutcome::None:
        break;
    }
    const bool pass = record.outcome == UnitOutcome::Pass;
    const auto found = scope.serials.find(record.serial);
    if (found == scope.serials.end()) {
        // At the limit a new serial is not remembered and adds no unit, while serials already
        // known still update their last outcome below.
        if (m_entries >= kMaxUnitTallySerials) {
            m_tooMany = true;
            return;
        }
        ++m_entries;
        scope.serials.emplace(record.serial, std::make_pair(record.outcome, record.outcome));
        ++f.units;
        if (pass) {
            ++f.firstPass;
            ++f.finalPass;
        }
        return;
    }
    ++f.retests;
    const bool wasPass = found->second.second == UnitOutcome::Pass;
    found->second.second = record.outcome;
    // Moves the count by the change in the serial's last outcome: FAIL then PASS adds 1, PASS then
    // FAIL takes 1 away, PASS then PASS adds 0.
    f.finalPass += static_cast<int64_t>(pass) - static_cast<int64_t>(wasPass);
}

bool UnitTally::Add(const UnitRecord& record, int64_t timeMs) {
    if (!IsHistoryPage(record.page))
        return false;
    const int64_t start = m_by == YieldPeriod::All ? m_range.fromMs : PeriodStart(timeMs, m_by);
    if (m_pages.size() >= kMaxYieldRows && m_pages.count({start, record.page}) == 0) {
        m_tooMany = true;
        return false;
    }
    // Each scope remembers serials for itself: one tested on page 0 and then on page 1 is a unit
    // on both pages, but one unit with one retest in the total.
    Count(m_pages[{start, record.page}], record);
    Count(m_pages[{start, -1}], record);
    Count(m_overall, record);
    // Gathered as bits so that a channel listed twice in a record counts once.
    uint32_t failing = 0;
    for (const int channel : record.failing)
        failing |= 1u << channel;
    for (int channel = 0; channel < kUnitChannels; ++channel) {
        if (!(failing & (1u << channel)))
            continue;
        ChannelFailures& c = m_channels[static_cast<size_t>(channel)];
        ++c.records;
        auto& serials = m_channelSerials[static_cast<size_t>(channel)];
        if (serials.count(record.serial) == 0 && m_entries < kMaxUnitTallySerials) {
            ++m_entries;
            serials.insert(record.serial);
            ++c.units;
        }
    }
    return true;
}

std::vector<UnitYieldRow> UnitTally::Rows() const {
    std::vector<UnitYieldRow> rows;
    std::optional<UnitYieldRow> total;
    for (const auto& [key, scope] : m_pages) {
        UnitYieldRow row;
        row.periodStartMs = key.first;
        row.periodEndMs = m_by == YieldPeriod::All ? m_range.toMs : PeriodEnd(key.first, m_by);
        row.page = key.second;
        row.total = key.second < 0;
        row.figures = scope.figures;
        // The map sorts a period's total (-1) first; it goes after the period's pages.
        if (row.total) {
            if (total)
                rows.push_back(*total);
            total = row;
        } else {
            rows.push_back(row);
        }
    }
    // A total is pushed when the next period's total turns up; the last period has none after it.
    if (total)
        rows.push_back(*total);
    return rows;
}

} // namespace kp
