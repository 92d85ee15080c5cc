#pragma once

#include "cli/CliOptions.h"
#include "history/HistoryReader.h"
#include "history/UnitTally.h"

#include <string>

namespace kp {

// units: the records of the selection as a table, a long CSV (one row per record and
// channel) or JSON.
int RunUnits(HistorySource& source, const CliOptions& options);
// atml: one test results file per record of the selection, into the folder options.outPath.
int RunAtml(HistorySource& source, const CliOptions& options);

UnitQuery UnitQueryOf(const CliOptions& options);
// The note after the output: unit_result events whose data is no record.
void PrintUnreadableRecords(size_t count);

} // namespace kp
