/*
 * Turns rows of cells into a terminal table, CSV or JSON, escaping control characters in the cells
 * on the way. TableWriter hands out the text in pieces: Header, then Row for each row, then End; a
 * terminal table also needs Measure on the rows first, because Header already pads to the widths.
 * RenderTable runs that sequence over a table held in memory. Cells marked json go through
 * SafeJson, other cells through TerminalText or, in JSON output, JsonText.
 */
#include "cli/TableFormat.h"

#include "cli/TextOutput.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace kp {

namespace {

// Bidirectional controls too: escaped, a JSON text reads back the same and cannot reorder
// what a terminal shows around it.
bool IsControl(char16_t c) {
    return IsTerminalControl(c);
}

std::string UnicodeEscape(char16_t c) {
    // Six characters and the terminating zero fit: a char16_t never needs more than four hex
    // digits.
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
    return escaped;
}

// Takes a whole code point, not a UTF-16 unit, since the last two ranges lie above 0xFFFF.
bool IsWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
           (c >= 0x20000 && c <= 0x3FFFD);
}

std::string Upper(std::string text) {
    for (char& c : text)
        c = c == '_' ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Quotes a field only when it holds a comma, a quote or a line break, doubling inner quotes: a"b
// becomes "a""b".
std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// JSON values stay JSON (their strings escaped, not their backslashes doubled).
std::string CellText(const OutputCell& cell) {
    return cell.json ? SafeJson(cell.text) : TerminalText(cell.text);
}

std::vector<std::string> CellTexts(const std::vector<OutputCell>& row) {
    std::vector<std::string> texts;
    for (const OutputCell& cell : row)
        texts.push_back(CellText(cell));
    return texts;
}

// A spreadsheet takes a text cell that begins like a formula for one: such a text gets a
// leading apostrophe, which shows it as text. Numbers and JSON values stay as they are.
std::vector<std::string> CsvTexts(const std::vector<OutputCell>& row) {
    std::vector<std::string> texts;
    for (const OutputCell& cell : row) {
        std::string text = CellText(cell);
        // The test sees the escaped text, so a leading tab is already \x09 here. A text cell -5
        // becomes '-5, while a json cell -5 stays a number.
        if (!cell.json && !text.empty() &&
            std::string_view("=+-@").find(text[0]) != std::string_view::npos)
            text.insert(0, 1, '\'');
        texts.push_back(std::move(text));
    }
    return texts;
}

std::string CsvLine(const std::vector<std::string>& fields) {
    std::string out;
    for (size_t i = 0; i < fields.size(); ++i)
        out += (i ? "," : "") + CsvField(fields[i]);
    return out + "\r\n";
}

} // namespace

// Widths start at those of the upper-cased headers, so Measure can only widen a column and a table
// without rows still lines up.
TableWriter::TableWriter(std::vector<std::string> columns, OutputFormat format)
    : m_columns(std::move(columns)), m_format(format) {
    for (const std::string& c : m_columns)
        m_widths.push_back(DisplayWidth(Upper(c)));
}

void TableWriter::Measure(const std::vector<OutputCell>& row) {
    if (m_format != OutputFormat::Table)
        return;
    // Measures the same escaped text that Row prints; cells beyond the last column have no width
    // to update.
    for (size_t i = 0; i < row.size() && i < m_widths.size(); ++i)
        m_widths[i] = std::max(m_widths[i], DisplayWidth(CellText(row[i])));
}

std::string TableWriter::TextLine(const std::vector<std::string>& cells) const {
    std::string text;
    for (size_t i = 0; i < cells.size(); ++i) {
        text += cells[i];
        const size_t width = DisplayWidth(cells[i]);
        // Two blanks separate columns: a cell 5 wide in a column of 8 gets 5 blanks. A cell wider
        // than its column, as when its row was not measured, still gets two.
        if (i + 1 < cells.size() && i < m_widths.size())
            text += std::string(m_widths[i] > width ? m_widths[i] - width + 2 : 2, ' ');
    }
    // Empty cells at the end of a row would otherwise leave their padding behind.
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text + "\n";
}

std::string TableWriter::Header() const {
    switch (m_format) {
    case OutputFormat::Csv:
        return CsvLine(m_columns);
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
    // Counted before the text is built, so 1 means the first row below, and End can tell an empty
    // array from a filled one.
    ++m_rows;
    switch (m_format) {
    case OutputFormat::Csv:
        return CsvLine(CsvTexts(row));
    case OutputFormat::Json: {
        // The comma leads each object after the first, so no row needs to know whether another
        // follows.
        std::string out = m_rows > 1 ? ",\n {" : "\n {";
        for (size_t i = 0; i < row.size() && i < m_columns.size(); ++i) {
            out += (i ? ", " : "") + JsonText(m_columns[i]) + ": ";
            out += row[i].json ? SafeJson(row[i].text) : JsonText(row[i].text);
        }
        return out + "}";
    }
    case OutputFormat::Table:
        break;
    }
    return TextLine(CellTexts(row));
}

// No rows give "[]"; otherwise the bracket goes on its own line, as Row leaves the last one open.
std::string TableWriter::End() const {
    return m_format != OutputFormat::Json ? std::string() : m_rows == 0 ? "]\n" : "\n]\n";
}

std::string RenderTable(const OutputTable& table, OutputFormat format) {
    TableWriter writer(table.columns, format);
    for (const auto& row : table.rows)
        writer.Measure(row);
    std::string out = writer.Header();
    for (const auto& row : table.rows)
        out += writer.Row(row);
    return out + writer.End();
}

std::string TerminalText(std::string_view utf8) {
    return EscapeDeviceText(Utf8ToUtf16(std::string(utf8)));
}

std::string JsonText(std::string_view utf8) {
    const std::u16string text = Utf8ToUtf16(std::string(utf8));
    std::string out = "\"";
    // Plain characters collect here and are converted together, because converting the halves of a
    // surrogate pair separately would turn both into U+FFFD.
    std::u16string run;
    for (const char16_t c : text) {
        if (!IsControl(c) && c != u'"' && c != u'\\') {
            run += c;
            continue;
        }
        out += Utf16ToUtf8(run);
        run.clear();
        out += c == u'"' ? "\\\"" : c == u'\\' ? "\\\\" : UnicodeEscape(c);
    }
    return out + Utf16ToUtf8(run) + "\"";
}

std::string SafeJson(std::string_view json) {
    const std::u16string text = Utf8ToUtf16(std::string(json));
    std::u16string out;
    // Flips at each unescaped quote. In "a\"b" the backslash branch copies the inner quote before
    // the flip is reached, so the string stays open until the last quote.
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // Well-formed input: what follows a backslash is an escape letter, copied as it is.
        if (inString && c == u'\\' && i + 1 < text.size()) {
            out += c;
            out += text[++i];
            continue;
        }
        if (c == u'"')
            inString = !inString;
        if (inString && IsControl(c)) {
            for (const char ch : UnicodeEscape(c))
                out += static_cast<char16_t>(ch);
            continue;
        }
        // Between tokens only blanks can be: a space serves as well and keeps lines whole.
        if (!inString && IsControl(c)) {
            out += u' ';
            continue;
        }
        out += c;
    }
    return Utf16ToUtf8(out);
}

size_t DisplayWidth(std::string_view utf8) {
    size_t width = 0;
    const std::u16string text = Utf8ToUtf16(std::string(utf8));
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
            // Joins a surrogate pair so that it counts as one character: D83D DE00 gives 0x1F600,
            // which is wide and adds 2 rather than one per unit.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        width += IsWide(c) ? 2 : 1;
    }
    return width;
}

} // namespace kp
