/*
 * Turns rows of cells into a terminal table, CSV or JSON, one piece of text at a time. TableWriter
 * hands out the header, then the rows, then the end, and the caller joins or prints them in that
 * order. A terminal table also needs its rows measured before the header, because padding depends
 * on the widest cell. Cells pass through an escaper chosen by format and by their json flag, and
 * widths are taken from the escaped text.
 */
#include "cli/TableFormat.h"

#include "common/Text.h"

#include <algorithm>
#include <cctype>

namespace kp {

namespace {

// Code point ranges drawn two columns wide; U+303F lies inside the second range but takes one
// column, so it is cut out.
bool IsWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
           (c >= 0x20000 && c <= 0x3FFFD);
}

// Makes "first_pass_yield" into "FIRST PASS YIELD". The cast to unsigned char is needed because
// toupper is undefined for negative char values, which UTF-8 bytes can be.
std::string Upper(std::string text) {
    for (char& c : text)
        c = c == '_' ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// JSON values stay JSON (their strings escaped, not their backslashes doubled).
std::string CellText(const OutputCell& cell) {
    return cell.json ? SafeJson(cell.text) : EscapeForLine(cell.text);
}

std::vector<std::string> CellTexts(const std::vector<OutputCell>& row) {
    std::vector<std::string> texts;
    for (const OutputCell& cell : row)
        texts.push_back(CellText(cell));
    return texts;
}

// A text cell may look like a formula to a spreadsheet (CsvField leads it with an
// apostrophe); numbers and JSON values stay as they are.
std::vector<std::string> CsvTexts(const std::vector<OutputCell>& row) {
    std::vector<std::string> texts;
    for (const OutputCell& cell : row)
        texts.push_back(cell.json ? CsvQuoted(SafeJson(cell.text)) : CsvField(cell.text));
    return texts;
}

std::vector<std::string> CsvHeader(const std::vector<std::string>& columns) {
    std::vector<std::string> fields;
    for (const std::string& c : columns)
        fields.push_back(CsvQuoted(c));
    return fields;
}

std::string CsvLine(const std::vector<std::string>& fields) {
    std::string out;
    for (size_t i = 0; i < fields.size(); ++i)
        out += (i ? "," : "") + fields[i];
    return out + "\r\n";
}

} // namespace

TableWriter::TableWriter(std::vector<std::string> columns, OutputFormat format)
    : m_columns(std::move(columns)), m_format(format) {
    for (const std::string& c : m_columns)
        m_widths.push_back(DisplayWidth(Upper(c)));
}

// Widths start at the headers' own widths and only grow. The text measured is the one Row prints,
// so escapes count towards the width.
void TableWriter::Measure(const std::vector<OutputCell>& row) {
    if (m_format != OutputFormat::Table)
        return;
    for (size_t i = 0; i < row.size() && i < m_widths.size(); ++i)
        m_widths[i] = std::max(m_widths[i], DisplayWidth(CellText(row[i])));
}

std::string TableWriter::TextLine(const std::vector<std::string>& cells) const {
    std::string text;
    for (size_t i = 0; i < cells.size(); ++i) {
        text += cells[i];
        const size_t width = DisplayWidth(cells[i]);
        // Pads to the column's width plus a gap of two: with a width of 6, a cell of 2 gets 6
        // spaces. A cell wider than its column, such as one not measured, still gets the gap of
        // two. The comparison keeps the unsigned subtraction from wrapping.
        if (i + 1 < cells.size() && i < m_widths.size())
            text += std::string(m_widths[i] > width ? m_widths[i] - width + 2 : 2, ' ');
    }
    // Empty last cells would otherwise leave the padding of the cells before them at the line's
    // end.
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text + "\n";
}

std::string TableWriter::Header() const {
    switch (m_format) {
    case OutputFormat::Csv:
        return CsvLine(CsvHeader(m_columns));
    case OutputFormat::Json:
        return "[";
    case OutputFormat::Table:
        break;
    }
    std::vector<std::string> header;
    for (const std::string& c : m_columns)
        header.push_back(Upper(c));
    return TextLine(header);
}

std::string TableWriter::Row(const std::vector<OutputCell>& row) {
    ++m_rows;
    switch (m_format) {
    case OutputFormat::Csv:
        return CsvLine(CsvTexts(row));
    case OutputFormat::Json: {
        // The comma leads every object but the first, so no row needs to know whether another
        // follows.
        std::string out = m_rows > 1 ? ",\n {" : "\n {";
        for (size_t i = 0; i < row.size() && i < m_columns.size(); ++i) {
            out += (i ? ", " : "") + JsonString(m_columns[i]) + ": ";
            out += row[i].json ? SafeJson(row[i].text) : JsonString(row[i].text);
        }
        return out + "}";
    }
    case OutputFormat::Table:
        break;
    }
    return TextLine(CellTexts(row));
}

std::string TableWriter::End() const {
    // With no rows the array closes on the same line as "[", giving "[]".
    return m_format != OutputFormat::Json ? std::string() : m_rows == 0 ? "]\n" : "\n]\n";
}

std::string RenderTable(const OutputTable& table, OutputFormat format) {
    // Two passes over the rows: all are measured before the header is made. For CSV and JSON the
    // first pass does nothing.
    TableWriter writer(table.columns, format);
    for (const auto& row : table.rows)
        writer.Measure(row);
    std::string out = writer.Header();
    for (const auto& row : table.rows)
        out += writer.Row(row);
    return out + writer.End();
}

size_t DisplayWidth(std::string_view utf8) {
    size_t width = 0;
    for (size_t i = 0; i < utf8.size();) {
        const Utf8Char c = DecodeUtf8(utf8, i);
        width += c.valid && IsWide(c.codePoint) ? 2 : 1;
        // Steps by the decoded length, so a bad run counts as one column however many bytes it
        // has. "通道A" gives 2 + 2 + 1 = 5.
        i += c.length;
    }
    return width;
}

} // namespace kp
