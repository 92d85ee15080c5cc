#pragma once

// The history as one self-contained HTML page: charts drawn as inline SVG, no script and no
// outside resource (its content security policy forbids both). Every text from the history
// file is HTML-escaped.

#include "history/HistoryReader.h"
#include "history/YieldTally.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kp {

struct ReportInput {
    std::string historyPath;
    int64_t fromMs = 0;
    int64_t toMs = 0;
    int64_t generatedMs = 0;
    std::vector<HistoryRow> events; // the range's events in time order
    YieldResult yield;              // over the whole range
    std::vector<StoredFailingChannel> failing;
};

std::string BuildHtmlReport(const ReportInput& input);
// Text for HTML content and attribute values; bytes that are no UTF-8 become U+FFFD.
std::string HtmlEscape(std::string_view text);

} // namespace kp
