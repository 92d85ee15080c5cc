#pragma once

// A change of the station's history (an event of HtmlReportBuilder's change table) said in
// words with its figures, in the catalogue's language. The data is outside input: a field
// that is missing or of another type shows as "?", a kind not known here as its name, and
// nothing is escaped here (the caller escapes the sentence for where it goes).

#include "history/HistoryReader.h"

#include <cstdint>
#include <string>

namespace kp {

std::string ChangeSentence(const HistoryRow& e);

// How many of the operator's actions the event stands for: a marks_cleared event's `count`
// (at least 1), 1 for every other event. The report counts a row's repeats with it.
int64_t ChangeActions(const HistoryRow& e);

} // namespace kp
