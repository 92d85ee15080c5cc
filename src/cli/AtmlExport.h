#pragma once

// A unit record as an IEEE 1636.1-2013 (ATML 6.01) test results document: root
// TestResultsCollection, one TestResults with the operator, a ResultSet holding the record's
// outcome and one Test per tested channel (its value and a GE-then-LE limit pair), the
// station and the UUT (serial, part number). Times are UTC with milliseconds ("Z").

#include "history/UnitRecord.h"

#include <string>

namespace kp {

// Why the record cannot be a truthful results file (times outside the years 1..9999, an end
// before the start, a channel whose outcome its value and limits contradict, a PASS with a
// failed channel ...), "" when it can.
std::string AtmlProblem(const UnitRecord& record);

// The document, or "" with why set when AtmlProblem refuses the record.
std::string AtmlTestResults(const UnitRecord& record, std::string& why);

// The record's file name: from its unit id (32 lowercase hex digits), else from its station
// and seq; never from the serial or any other text of the record.
std::string AtmlFileName(const UnitRecord& record);

// The uuid the document carries: the unit id, else one derived from station and seq.
std::string AtmlUuid(const UnitRecord& record);

} // namespace kp
