#pragma once

// Tables of the history commands as a terminal table, CSV or JSON. Every text may come from
// a history file, which is outside input: none of its control characters reaches the output raw.

#include "common/Text.h"

#include <string>
#include <string_view>
#include <vector>

namespace kp {

enum class OutputFormat { Table, Csv, Json };

struct OutputCell {
    std::string text;
    bool json = false; // text is already a JSON value (a number, null, an object)
};

struct OutputTable {
    std::vector<std::string> columns; // the JSON keys; upper-cased as table and CSV headers
    std::vector<std::vector<OutputCell>> rows;
};

// Writes a table a row at a time. A terminal table must know its column widths first: give
// it every row to Measure before the Header.
class TableWriter {
public:
    TableWriter(std::vector<std::string> columns, OutputFormat format);
    void Measure(const std::vector<OutputCell>& row);
    std::string Header() const;
    std::string Row(const std::vector<OutputCell>& row);
    std::string End() const;

private:
    std::string TextLine(const std::vector<std::string>& cells) const;

    std::vector<std::string> m_columns;
    OutputFormat m_format;
    std::vector<size_t> m_widths;
    size_t m_rows = 0;
};

// Table: columns aligned to their display width, the last one not padded. CSV: RFC 4180
// quoting, CRLF line ends, a text cell beginning with = + - @ led by an apostrophe so that no
// spreadsheet takes it for a formula. JSON: an array of one object per row. JSON cells show as
// JSON in all three.
std::string RenderTable(const OutputTable& table, OutputFormat format);

// Cells reach the output through the text module's escapers: EscapeForLine (table), CsvField
// (CSV), JsonString (JSON), and SafeJson for JSON cells in all three.
// Columns a terminal gives the text (East Asian wide characters take two, a bad run of UTF-8
// one, as U+FFFD would).
size_t DisplayWidth(std::string_view utf8);

} // namespace kp
