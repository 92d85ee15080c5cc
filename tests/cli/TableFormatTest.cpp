#include "cli/TableFormat.h"

#include <gtest/gtest.h>

namespace kp {
namespace {

TEST(TableFormatTest, TextsStayTextInEveryForm) {
    const struct {
        const char* in;
        const char* terminal;
        const char* json;
    } cases[] = {
        {"plain", "plain", "\"plain\""},
        {"a\x1b[2Jb", "a\\x1b[2Jb", "\"a\\u001b[2Jb\""},
        {"csi \xc2\x9b", "csi \\u009b", "\"csi \\u009b\""},
        {"del \x7f", "del \\x7f", "\"del \\u007f\""},
        {"q\"\\", "q\"\\\\", "\"q\\\"\\\\\""},
        {"bad \xff", "bad \xef\xbf\xbd", "\"bad \xef\xbf\xbd\""}, // U+FFFD
        {"产品 ok", "产品 ok", "\"产品 ok\""},
        // Bidirectional controls: a right-to-left override, an isolate, a mark.
        {"cost \u202e0.1\u202c", "cost \\u202e0.1\\u202c", "\"cost \\u202e0.1\\u202c\""},
        {"\u2067x\u2069 \u200f \u061c", "\\u2067x\\u2069 \\u200f \\u061c",
         "\"\\u2067x\\u2069 \\u200f \\u061c\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TerminalText(c.in), c.terminal) << c.in;
        EXPECT_EQ(JsonText(c.in), c.json) << c.in;
    }
}

// A spreadsheet opening the CSV takes no text cell for a formula; numbers stay numbers.
TEST(TableFormatTest, CsvTextThatLooksLikeAFormulaStaysText) {
    OutputTable table;
    table.columns = {"text", "number"};
    // The flag beside the text decides, not the sign: the text -2 gains an apostrophe, the number
    // -5 does not.
    for (const char* text : {"=1+1", "+cmd", "-2", "@SUM(A1)", "plain", "a=b"})
        table.rows.push_back({{text, false}, {"-5", true}});
    EXPECT_EQ(RenderTable(table, OutputFormat::Csv),
              "text,number\r\n'=1+1,-5\r\n'+cmd,-5\r\n'-2,-5\r\n'@SUM(A1),-5\r\nplain,-5\r\n"
              "a=b,-5\r\n");
    EXPECT_EQ(RenderTable(table, OutputFormat::Table).find('\''), std::string::npos);
}

TEST(TableFormatTest, SafeJsonEscapesControlsInsideStringsOnly) {
    EXPECT_EQ(SafeJson("{\"a\":\"x\xc2\x9by\",\n\"b\":[1,\t2]}"),
              "{\"a\":\"x\\u009by\", \"b\":[1, 2]}");
    // The escaped quote must not end the string, or the 0x1b after it would count as lying between
    // tokens.
    EXPECT_EQ(SafeJson("{\"a\":\"\\\"\x1b\"}"), "{\"a\":\"\\\"\\u001b\"}");
}

TEST(TableFormatTest, AlignsWideCharactersAndQuotesCsv) {
    OutputTable table;
    table.columns = {"name", "n"};
    // The escaped second name is 14 columns wide, so the next column starts at 16 after a gap of
    // two; 产品 fills 4 and needs 12 spaces.
    table.rows = {{{"产品", false}, {"1", true}}, {{"a,\"b\"\r\nc", false}, {"22", true}}};
    EXPECT_EQ(DisplayWidth("产品"), 4u);
    EXPECT_EQ(RenderTable(table, OutputFormat::Table), "NAME            N\n"
                                                       "产品            1\n"
                                                       "a,\"b\"\\x0d\\x0ac  22\n");
    EXPECT_EQ(RenderTable(table, OutputFormat::Csv),
              "name,n\r\n产品,1\r\n\"a,\"\"b\"\"\\x0d\\x0ac\",22\r\n");
    EXPECT_EQ(
        RenderTable(table, OutputFormat::Json),
        "[\n {\"name\": \"产品\", \"n\": 1},\n {\"name\": \"a,\\\"b\\\"\\u000d\\u000ac\", \"n\": "
        "22}\n]\n");
}

} // namespace
} // namespace kp
