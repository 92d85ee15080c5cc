/*
 * Renders small in-memory tables to terminal, JSON and CSV text and compares the results with
 * exact strings, so a change in spacing, escaping or line endings shows up here. Each cell pairs
 * its text with a flag that is true for numbers. That flag decides whether JSON quotes the cell
 * and whether CSV guards it against being read as a formula.
 */
#include "cli/TableFormat.h"

#include <gtest/gtest.h>

namespace kp {
namespace {

// Every text cell reaches the table and the JSON through the text module's escapers.
TEST(TableFormatTest, TextsStayTextInEveryForm) {
    const struct {
        const char* in;
        const char* terminal;
        const char* json;
    } cases[] = {
        {"plain", "plain", "\"plain\""},
        {"a\x1b[2Jb", "a\\x1B[2Jb", "\"a\\u001B[2Jb\""},
        {"csi \xc2\x9b", "csi \\xC2\\x9B", "\"csi \\u009B\""},
        {"del \x7f", "del \\x7F", "\"del \\u007F\""},
        {"q\"\\", "q\"\\\\", "\"q\\\"\\\\\""},
        {"bad \xff", "bad \\xFF", "\"bad \\\\xFF\""},
        {"产品 ok", "产品 ok", "\"产品 ok\""},
        // Bidirectional controls: a right-to-left override, an isolate, a mark.
        {"cost \u202e0.1\u202c", "cost \\xE2\\x80\\xAE0.1\\xE2\\x80\\xAC",
         "\"cost \\u202E0.1\\u202C\""},
        {"\u2067x\u2069 \u200f \u061c \u2028",
         "\\xE2\\x81\\xA7x\\xE2\\x81\\xA9 \\xE2\\x80\\x8F \\xD8\\x9C \\xE2\\x80\\xA8",
         "\"\\u2067x\\u2069 \\u200F \\u061C \\u2028\""},
    };
    for (const auto& c : cases) {
        OutputTable table;
        table.columns = {"t"};
        table.rows = {{{c.in, false}}};
        EXPECT_EQ(RenderTable(table, OutputFormat::Table), std::string("T\n") + c.terminal + "\n")
            << c.in;
        EXPECT_EQ(RenderTable(table, OutputFormat::Json),
                  std::string("[\n {\"t\": ") + c.json + "}\n]\n")
            << c.in;
    }
}

// A spreadsheet opening the CSV takes no text cell for a formula; numbers stay numbers.
TEST(TableFormatTest, CsvTextThatLooksLikeAFormulaStaysText) {
    OutputTable table;
    table.columns = {"text", "number"};
    for (const char* text : {"=1+1", "+cmd", "-2", "@SUM(A1)", "plain", "a=b"})
        table.rows.push_back({{text, false}, {"-5", true}});
    EXPECT_EQ(RenderTable(table, OutputFormat::Csv),
              "text,number\r\n'=1+1,-5\r\n'+cmd,-5\r\n'-2,-5\r\n'@SUM(A1),-5\r\nplain,-5\r\n"
              "a=b,-5\r\n");
    EXPECT_EQ(RenderTable(table, OutputFormat::Table).find('\''), std::string::npos);
}

TEST(TableFormatTest, AlignsWideCharactersAndQuotesCsv) {
    OutputTable table;
    table.columns = {"name", "n"};
    table.rows = {{{"产品", false}, {"1", true}}, {{"a,\"b\"\r\nc", false}, {"22", true}}};
    EXPECT_EQ(DisplayWidth("产品"), 4u);
    // Padding follows the escaped text: the last name is 5 + 4 + 4 + 1 = 14 columns wide, so with
    // a gap of two the numbers start at column 16. 产品 fills four columns and gets 12 spaces.
    EXPECT_EQ(RenderTable(table, OutputFormat::Table), "NAME            N\n"
                                                       "产品            1\n"
                                                       "a,\"b\"\\x0D\\x0Ac  22\n");
    EXPECT_EQ(RenderTable(table, OutputFormat::Csv),
              "name,n\r\n产品,1\r\n\"a,\"\"b\"\"\\x0D\\x0Ac\",22\r\n");
    EXPECT_EQ(
        RenderTable(table, OutputFormat::Json),
        "[\n {\"name\": \"产品\", \"n\": 1},\n {\"name\": \"a,\\\"b\\\"\\u000D\\u000Ac\", \"n\": "
        "22}\n]\n");
}

} // namespace
} // namespace kp
