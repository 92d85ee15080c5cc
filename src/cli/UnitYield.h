#pragma once

// The unit figures where the yield and the report show them.

#include "cli/TableFormat.h"
#include "history/UnitTally.h"
#include "history/YieldTally.h"

#include <deque>
#include <string>
#include <vector>

namespace kp {

// Adds the unit figures to the yield's table (whose rows are yield's, in order): columns after
// the yield's own, filled on the row of each period and page that had records, with rows of
// their own for a page with records but no yield row and, after each period's pages, the
// period's total over every page. Only when there are unit records: a table without them stays
// as it was.
void AddUnitYield(OutputTable& table, const std::vector<YieldRow>& yield,
                  const std::vector<UnitYieldRow>& units, YieldPeriod by, OutputFormat format);

// The report's units section: the figures over the range, per page and in total, the last
// records, and the failing channels counted per unit.
class UnitReport {
public:
    static constexpr size_t kLastRecords = 20;
    explicit UnitReport(const YieldRange& range);
    void Event(const HistoryRow& event);
    // "" when the range holds no unit record.
    std::string Html() const;
    size_t Unreadable() const { return m_tally.Unreadable(); }
    // More serials than a tally keeps: the figures are incomplete (and say so).
    bool TooMany() const { return m_tally.TooMany(); }

private:
    UnitTally m_tally;
    std::deque<UnitRecord> m_last;
};

} // namespace kp
