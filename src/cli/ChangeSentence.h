#pragma once

// A change of the station's history (an event of HtmlReportBuilder's change table) said in
// words with its figures, in the catalogue's language. The data is outside input: a field
// that is missing or of another type shows as "?", a kind not known here as its name, and
// nothing is escaped here (the caller escapes the sentence for where it goes).

#include "history/HistoryReader.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kp {

// The report page's texts, all of context "HtmlReport": a KP_TR_NOOP in the catalogue's
// language with %1.. filled from args (what an argument brings is never filled in again).
std::string ReportText(const char* source, std::initializer_list<std::string_view> args = {});
// A KP_TR_N_NOOP in its form for count, %n the count, %1.. filled from args.
std::string ReportCount(const char* source, int64_t count,
                        std::initializer_list<std::string_view> args = {});
// The same for a count read from a file: a text that is no integer shows as "?", in the form
// of a count other than one.
std::string ReportCount(const char* source, std::string_view count,
                        std::initializer_list<std::string_view> args = {});

std::string ChangeSentence(const HistoryRow& e);

// How many of the operator's actions the event stands for: a marks_cleared event's `count`
// (at least 1), 1 for every other event. The report counts a row's repeats with it.
int64_t ChangeActions(const HistoryRow& e);

} // namespace kp
