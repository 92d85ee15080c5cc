#pragma once

// Tables of the history commands as a terminal table, CSV or JSON. Every text may come from
// a history file, which is outside input: none of its control characters reaches the output raw.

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

// UTF-8 text for the terminal: control characters as \xNN or \u00NN, bidirectional controls
// as \uNNNN, a backslash doubled, bytes that are no UTF-8 as U+FFFD.
std::string TerminalText(std::string_view utf8);
// A JSON string literal that stays plain text anywhere: controls (C0, DEL, C1, bidirectional)
// escaped, bytes that are no UTF-8 as U+FFFD.
std::string JsonText(std::string_view utf8);
// Well-formed JSON with the controls inside its strings escaped as JsonText does and those
// between its tokens (blanks) made spaces.
std::string SafeJson(std::string_view json);
// Columns a terminal gives the text (East Asian wide characters take two).
size_t DisplayWidth(std::string_view utf8);

} // namespace kp
