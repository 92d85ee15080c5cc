/*
 * Checks the text layer mostly from tables: one row per input, with the exact output of the
 * decoder, the UTF-16 conversions, the prefix cutter, the escapers and the number writer. The last
 * test turns from fixed outputs to properties. It feeds the byte strings of HostileTexts through
 * the escapers and judges the results with DecodeUtf8 and IsSteeringCharacter, so its verdict is
 * worth no more than the earlier tests of those two. Expected escapes stand in source form, where
 * "\\x1B" means four visible characters.
 */
#include "common/Text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace kp {
namespace {

// The length of a bad run is what a caller steps over before it decodes again. A byte that can
// begin no valid sequence counts alone, so C0 AF gives 1. A good beginning that is cut short
// counts as a whole: E6 B5 at the end gives 2, and F0 9F before the new lead E4 gives 2, which
// leaves E4 to start the next character.
TEST(Utf8Decoder, TakesWellFormedCharactersAndMeasuresEachBadRun) {
    // Some literals are split, as in "\xE6" "a", because \x takes every hex digit that follows and
    // would swallow the a.
    const struct {
        const char* name;
        std::string in;
        bool valid;
        size_t length;
        // Compared only in valid rows; the 0 in the others is a filler.
        char32_t codePoint;
    } cases[] = {
        {"ascii", "A", true, 1, U'A'},
        {"two bytes", "\xC2\xA9", true, 2, 0xA9},
        {"three bytes", "\xE4\xB8\xAD", true, 3, 0x4E2D},
        {"four bytes", "\xF0\x9F\x98\x80", true, 4, 0x1F600},
        {"last scalar value", "\xF4\x8F\xBF\xBF", true, 4, 0x10FFFF},
        {"last before the surrogates", "\xED\x9F\xBF", true, 3, 0xD7FF},
        {"first after the surrogates", "\xEE\x80\x80", true, 3, 0xE000},
        {"overlong of two", "\xC0\xAF", false, 1, 0},
        {"overlong of three", "\xE0\x80\xAF", false, 1, 0},
        {"overlong of four", "\xF0\x8F\xBF\xBF", false, 1, 0},
        {"a surrogate", "\xED\xA0\x80", false, 1, 0},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false, 1, 0},
        {"no lead byte at all", "\xF5\x80\x80\x80", false, 1, 0},
        {"a stray continuation byte", "\x80", false, 1, 0},
        {"cut short at the end", "\xE6\xB5", false, 2, 0},
        {"four cut short at the end", "\xF0\x9F\x98", false, 3, 0},
        {"cut short by ASCII",
         "\xE6"
         "a",
         false, 1, 0},
        {"cut short by a new lead", "\xF0\x9F\xE4\xB8\xAD", false, 2, 0},
    };
    for (const auto& c : cases) {
        const Utf8Char got = DecodeUtf8(c.in, 0);
        EXPECT_EQ(got.valid, c.valid) << c.name;
        EXPECT_EQ(got.length, c.length) << c.name;
        if (c.valid) {
            EXPECT_EQ(static_cast<uint32_t>(got.codePoint), static_cast<uint32_t>(c.codePoint))
                << c.name;
        }
        char32_t cp = 0;
        // For a bad run this function returns 0, not the run's length, so its result cannot be
        // used to step over bad bytes as DecodeUtf8's length can.
        EXPECT_EQ(Utf8SequenceAt(c.in, 0, cp), c.valid ? c.length : 0u) << c.name;
    }
}

// One U+FFFD stands for one bad run, with runs measured as in the test above. E6 B5 is a single
// run of two bytes and gives one; C0 AF is two runs of one byte and gives two.
TEST(Utf8Decoder, ConversionsReplaceEachBadRunOnceAndKeepPairsWhole) {
    const struct {
        std::string in;
        std::u16string out;
    } cases[] = {
        {"BRISCA_DEV3", u"BRISCA_DEV3"},
        {"测试\xF0\x9F\x98\x80", u"测试\U0001F600"},
        {"a\xFF"
         "b",
         u"a\uFFFDb"},
        {"\xE6\xB5", u"\uFFFD"},                           // one cut-short character
        {"\xF0\x9F\x98!", u"\uFFFD!"},                     // one cut-short character
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                     // an overlong form: two bad bytes
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},           // a surrogate: three
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // past U+10FFFF: four
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8ToUtf16(c.in), c.out) << c.in;
    // U+1F600 is the pair D83D DE00 in UTF-16. The two halves must be joined before encoding, or
    // they would come out as two three-byte surrogate forms, which the decoder rejects.
    EXPECT_EQ(Utf16ToUtf8(u"测试\U0001F600"), "测试\xF0\x9F\x98\x80");
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");
    // Every scalar value goes out and back the same, at each length's edges.
    for (const char32_t c :
         {0x00u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xD7FFu, 0xE000u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
        // The list straddles each change of length: 0x7F is one byte and 0x80 two, 0xFFFF is one
        // UTF-16 unit and 0x10000 a pair. 0xD7FF and 0xE000 enclose the surrogates.
        std::string utf8;
        AppendUtf8(utf8, c);
        const Utf8Char back = DecodeUtf8(utf8, 0);
        // Asking that the decoded length equal the whole string shows that AppendUtf8 wrote one
        // sequence and nothing after it.
        EXPECT_TRUE(back.valid && back.length == utf8.size() && back.codePoint == c)
            << static_cast<uint32_t>(c);
        std::u16string utf16;
        AppendUtf16(utf16, c);
        EXPECT_EQ(Utf16ToUtf8(utf16), utf8) << static_cast<uint32_t>(c);
    }
}

// The bound is a maximum number of bytes, and a character that would cross it is dropped whole.
// With "ab" and a three-byte character, bounds 3 and 4 both give "ab", and 5 keeps everything. The
// result can be empty for a text that is not, as with a four-byte character and bound 3.
TEST(Utf8Decoder, APrefixCutToABoundSplitsNoCharacter) {
    const struct {
        std::string in;
        size_t bound;
        std::string out;
    } cases[] = {
        {"ab", 5, "ab"},
        {"ab\xE4\xB8\xAD", 3, "ab"}, // the bound falls in 中
        {"ab\xE4\xB8\xAD", 4, "ab"},
        {"ab\xE4\xB8\xAD", 5, "ab\xE4\xB8\xAD"},
        {"\xF0\x9F\x98\x80z", 3, ""}, // in a four-byte character
        {"\xE4\xB8\xAD"
         "a",
         3, "\xE4\xB8\xAD"},
        {"a\xFF\xFF\xFF", 2, "a\xFF"}, // bad bytes count one each
        {"\x80\x80\x80\x80", 2, "\x80\x80"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8Prefix(c.in, c.bound), c.out) << c.in << " " << c.bound;
}

// The two lists meet at the edges of the ranges: 0x1F against 0x20, 0x7F against 0x7E, 0x9F
// against 0xA0, 0x200E against 0x200D, 0x2028 against 0x2027, 0x202E against 0x202F, 0x206F
// against 0x2070 and 0xFFFB against 0xFFFC. Moving a range past one of these edges fails the
// second loop.
TEST(SteeringCharacters, ControlsReorderingAndHidingCharactersButNothingThatShows) {
    for (const char32_t c : {0x00u,   0x09u,   0x0Au,   0x1Bu,   0x1Fu,   0x7Fu,   0x80u,   0x85u,
                             0x9Bu,   0x9Fu,   0x061Cu, 0x200Eu, 0x200Fu, 0x2028u, 0x2029u, 0x202Au,
                             0x202Eu, 0x2066u, 0x2069u, 0x206Au, 0x206Fu, 0xFFF9u, 0xFFFBu})
        EXPECT_TRUE(IsSteeringCharacter(c)) << std::hex << static_cast<uint32_t>(c);
    // A joiner is part of how emoji and several scripts are written: it shows as intended.
    for (const char32_t c : {0x20u, 0x7Eu, 0xA0u, 0xA9u, 0x200Du, 0x2027u, 0x202Fu, 0x2070u,
                             0x4E2Du, 0xFFFCu, 0xFFFDu, 0x1F600u})
        EXPECT_FALSE(IsSteeringCharacter(c)) << std::hex << static_cast<uint32_t>(c);
}

// One row per text, one column per target: what each escaper makes of it.
TEST(Escapers, EachTargetHasOneRuleForSteeringCharactersAndBadBytes) {
    const struct {
        const char* name;
        // A std::string, because the NUL row needs an explicit length of 3; a C string would end
        // at the zero byte. The outputs can be C strings, since each escaper writes NUL visibly.
        std::string in;
        // The backslash is doubled here, so a text that already holds \x41 comes out as \\x41 and
        // cannot be taken for an escaped byte.
        const char* line;
        // Differs from the line column only in the backslash, which stays single, so this form
        // cannot be read back without doubt.
        const char* message;
        const char* json;
        const char* html;
        // Quotes go round the field only when it holds a comma or a quote, and inner quotes are
        // doubled. A leading formula sign gets an apostrophe. With a control in front, the
        // escape's backslash leads the field and no apostrophe is added.
        const char* csv;
    } cases[] = {
        {"plain", "plain", "plain", "plain", "\"plain\"", "plain", "plain"},
        {"UTF-8 kept", "产品 ok", "产品 ok", "产品 ok", "\"产品 ok\"", "产品 ok", "产品 ok"},
        {"a terminal escape", "a\x1B[2Jb", "a\\x1B[2Jb", "a\\x1B[2Jb", "\"a\\u001B[2Jb\"",
         "a\\x1B[2Jb", "a\\x1B[2Jb"},
        {"line ends", "a\r\nb", "a\\x0D\\x0Ab", "a\\x0D\\x0Ab", "\"a\\u000D\\u000Ab\"",
         "a\\x0D\\x0Ab", "a\\x0D\\x0Ab"},
        {"DEL and a C1 control", "\x7F\xC2\x9B", "\\x7F\\xC2\\x9B", "\\x7F\\xC2\\x9B",
         "\"\\u007F\\u009B\"", "\\x7F\\xC2\\x9B", "\\x7F\\xC2\\x9B"},
        {"NUL", std::string("a\0b", 3), "a\\x00b", "a\\x00b", "\"a\\\\x00b\"", "a\\x00b",
         "a\\x00b"},
        {"line and paragraph separators", "a\u2028b\u2029", "a\\xE2\\x80\\xA8b\\xE2\\x80\\xA9",
         "a\\xE2\\x80\\xA8b\\xE2\\x80\\xA9", "\"a\\u2028b\\u2029\"",
         "a\\xE2\\x80\\xA8b\\xE2\\x80\\xA9", "a\\xE2\\x80\\xA8b\\xE2\\x80\\xA9"},
        {"a right-to-left override", "cost \u202E1.0", "cost \\xE2\\x80\\xAE1.0",
         "cost \\xE2\\x80\\xAE1.0", "\"cost \\u202E1.0\"", "cost \\xE2\\x80\\xAE1.0",
         "cost \\xE2\\x80\\xAE1.0"},
        {"an isolate and an Arabic mark", "\u2067x\u061C", "\\xE2\\x81\\xA7x\\xD8\\x9C",
         "\\xE2\\x81\\xA7x\\xD8\\x9C", "\"\\u2067x\\u061C\"", "\\xE2\\x81\\xA7x\\xD8\\x9C",
         "\\xE2\\x81\\xA7x\\xD8\\x9C"},
        {"bytes that are no UTF-8", "bad \xFF\xC0\xAF\xE4\xB8", "bad \\xFF\\xC0\\xAF\\xE4\\xB8",
         "bad \\xFF\\xC0\\xAF\\xE4\\xB8", "\"bad \\\\xFF\\\\xC0\\\\xAF\\\\xE4\\\\xB8\"",
         "bad \\xFF\\xC0\\xAF\\xE4\\xB8", "bad \\xFF\\xC0\\xAF\\xE4\\xB8"},
        {"a backslash", "C:\\dev\\x41", "C:\\\\dev\\\\x41", "C:\\dev\\x41", "\"C:\\\\dev\\\\x41\"",
         "C:\\dev\\x41", "C:\\\\dev\\\\x41"},
        {"quotes", "q\"'", "q\"'", "q\"'", "\"q\\\"'\"", "q&quot;&#39;", "\"q\"\"'\""},
        {"markup", "<b>&amp;", "<b>&amp;", "<b>&amp;", "\"<b>&amp;\"", "&lt;b&gt;&amp;amp;",
         "<b>&amp;"},
        {"a comma", "a,b", "a,b", "a,b", "\"a,b\"", "a,b", "\"a,b\""},
        {"a formula", "=1+1", "=1+1", "=1+1", "\"=1+1\"", "=1+1", "'=1+1"},
        {"a formula led by a control", "\x01=1", "\\x01=1", "\\x01=1", "\"\\u0001=1\"", "\\x01=1",
         "\\x01=1"},
        {"empty", "", "", "", "\"\"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeForLine(c.in), c.line) << c.name;
        EXPECT_EQ(EscapeForMessage(c.in), c.message) << c.name;
        EXPECT_EQ(JsonString(c.in), c.json) << c.name;
        EXPECT_EQ(HtmlEscape(c.in), c.html) << c.name;
        EXPECT_EQ(CsvField(c.in), c.csv) << c.name;
    }
    // The other signs that open a formula in a spreadsheet, treated as the equals sign is in the
    // table.
    for (const char* formula : {"+cmd", "-2", "@SUM(A1)"})
        EXPECT_EQ(CsvField(formula), std::string("'") + formula);
    // CsvQuoted doubles and wraps quotes as CsvField does but adds no apostrophe: "-5" stays a
    // number here, whereas CsvField turned "-2" into "'-2".
    EXPECT_EQ(CsvQuoted("-5"), "-5");
    EXPECT_EQ(CsvQuoted("{\"a\":1}"), "\"{\"\"a\"\":1}\"");
}

// XML holds every character but most C0 controls and two noncharacters; the results file keeps
// the rest of the text as it was.
TEST(Escapers, XmlWritesWhatXmlCannotHoldVisibly) {
    // Tab, line feed and carriage return go out as character references, because a parser turns
    // raw ones in an attribute value into spaces. XML 1.0 allows no reference for 0x01, 0x1B or
    // NUL, so these become visible \xNN text. The apostrophe passes through, which suits element
    // text and attributes in double quotes.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"a<b>&\"c'", "a&lt;b&gt;&amp;&quot;c'"},
        {"t\tl\nr\r", "t&#x9;l&#xA;r&#xD;"},
        {std::string("\x01\x1B\x00", 3), "\\x01\\x1B\\x00"},
        {"\xEF\xBF\xBE\xEF\xBF\xBF", "\\xEF\\xBF\\xBE\\xEF\\xBF\\xBF"}, // U+FFFE, U+FFFF
        {"bad \xFF\xE4\xB8", "bad \\xFF\\xE4\\xB8"},
        {"产品 \u202E \xC2\x85", "产品 \u202E \xC2\x85"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XmlEscape(c.in), c.out) << c.in;
}

// Each byte is judged alone, with no decoding, so the result does not depend on the text's
// encoding: B2 E2 CA D4 gives four escapes, and a valid UTF-8 character is escaped byte by byte as
// well.
TEST(Escapers, BoardTextKeepsPrintableAsciiAndEscapesEveryOtherByte) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"SN-0001 ok", "SN-0001 ok"},
        {"\xB2\xE2\xCA\xD4", "\\xB2\\xE2\\xCA\\xD4"}, // two GBK characters
        {"\xE4\xB8\xAD", "\\xE4\\xB8\\xAD"},          // bytes that happen to be UTF-8 too
        {"a\\b", "a\\\\b"},                           // a backslash cannot pass for an escape
        {std::string("\t\n\x7F\x00", 4), "\\x09\\x0A\\x7F\\x00"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapeBoardText(c.in), c.out) << c.in;
}

// The rows agree with a conversion to UTF-8 followed by EscapeForLine: unit 0x9B becomes C2 9B and
// then \xC2\x9B. A lone surrogate is already U+FFFD by then, a character that shows, so it is kept
// and the original unit is lost.
TEST(Escapers, DeviceStringsReachTheTerminalAsTheLineEscaperWritesThem) {
    const struct {
        std::u16string in;
        std::string out;
    } cases[] = {
        {u"Kelvane Instruments", "Kelvane Instruments"},
        {u"测试\U0001F600", "测试\xF0\x9F\x98\x80"}, // a surrogate pair stays one character
        {u"\x1B[2Jevil\r\n", "\\x1B[2Jevil\\x0D\\x0A"},
        {u"a\x7F\x9B\u202E"
         u"b",
         "a\\x7F\\xC2\\x9B\\xE2\\x80\\xAEb"},
        {u"C:\\dev", "C:\\\\dev"},
        {std::u16string(u"a") + char16_t(0xDC00) + u"b", "a\xEF\xBF\xBD"
                                                         "b"}, // a lone surrogate
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapeDeviceText(c.in), c.out) << c.out;
}

TEST(Escapers, SafeJsonEscapesInsideStringsAndBlanksBetweenTokens) {
    const struct {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"controls in and between strings", "{\"a\":\"x\xC2\x9By\",\n\"b\":[1,\t2]}",
         "{\"a\":\"x\\u009By\", \"b\":[1, 2]}"},
        {"kept escapes", "{\"a\":\"\\\"\x1B\\\\x00\"}", "{\"a\":\"\\\"\\u001B\\\\x00\"}"},
        {"separators and overrides", "[\"\u2028\u202E\"]", "[\"\\u2028\\u202E\"]"},
        {"a bad byte in a string", "[\"a\xFF\"]", "[\"a\\\\xFF\"]"},
        {"a bad byte between tokens",
         "[1,\xFF"
         "2]",
         "[1, 2]"},
        {"UTF-8 kept", "{\"名\":\"产品\"}", "{\"名\":\"产品\"}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafeJson(c.in), c.out) << c.name;
}

// Fifteen digits are as many as a double gives back for any decimal, so 0.1 stays 0.1, while
// seventeen would write 0.10000000000000001. JSON has no form for NaN or infinity, hence null.
TEST(JsonNumbers, FifteenSignificantDigitsInEveryLocaleAndNullWhenNotFinite) {
    const struct {
        double in;
        const char* out;
    } doubles[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {2.5, "2.5"},
        {0.1, "0.1"},
        {123456.789, "123456.789"},       // six digits would give 123457
        {1.0 / 3.0, "0.333333333333333"}, // fifteen, not seventeen
        {1234567890123.25, "1234567890123.25"},
        {1e300, "1e+300"},
        {-2.5e-7, "-2.5e-07"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : doubles)
        EXPECT_EQ(JsonNumber(c.in), c.out) << c.out;
    // Integers keep all their digits. The largest int64_t has nineteen, so sending it through the
    // double form would change it.
    EXPECT_EQ(JsonNumber(int64_t{0}), "0");
    EXPECT_EQ(JsonNumber(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(JsonNumber(std::numeric_limits<int64_t>::max()), "9223372036854775807");
}

// Texts of bytes drawn mostly from the edges that matter (controls, lead and continuation
// bytes, the bytes of U+2028 and U+202E, quotes, backslashes), for the properties below.
std::vector<std::string> HostileTexts() {
    static constexpr unsigned char kBytes[] = {0x00, 0x09, 0x0A, 0x0D, 0x1B, 0x22, 0x27, 0x2C,
                                               0x3C, 0x3D, 0x5C, 0x61, 0x78, 0x7F, 0x80, 0x8F,
                                               0x9B, 0xA0, 0xA8, 0xAE, 0xBF, 0xC0, 0xC2, 0xDF,
                                               0xE0, 0xE2, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
    // The seed is fixed and the standard defines the sequence of mt19937, so each run tests the
    // same texts and a failure can be repeated.
    std::mt19937 random(20270102);
    std::vector<std::string> texts;
    for (int n = 0; n < 3000; ++n) {
        std::string text;
        // Gives 0 to 11 bytes, so empty texts can occur too.
        const size_t length = random() % 12;
        // About one byte in four comes from the full range and the rest from kBytes. With uniform
        // bytes alone, a given pair such as C2 9B would be expected less than once in all 3000
        // texts.
        for (size_t i = 0; i < length; ++i)
            text += static_cast<char>(random() % 4 == 0 ? random() % 256
                                                        : kBytes[random() % sizeof kBytes]);
        texts.push_back(std::move(text));
    }
    return texts;
}

// Walks the text character by character and stops at the first bad run or steering character; an
// empty text passes. The loop moves on by the decoded length, so it ends only because DecodeUtf8
// never reports 0 for a position inside the text.
bool IsCleanText(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const Utf8Char c = DecodeUtf8(text, i);
        if (!c.valid || IsSteeringCharacter(c.codePoint))
            return false;
        i += c.length;
    }
    return true;
}

// What EscapeForLine wrote, read back: \\ and \xNN are the only escapes it writes.
std::string Unescaped(std::string_view line) {
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\\') {
            out += line[i];
        } else if (i + 1 < line.size() && line[i + 1] == '\\') {
            // The doubled backslash has to be tried before \xNN. The escaped form \\x41 then reads
            // back as a backslash and x41, not as the letter A.
            out += '\\';
            ++i;
        } else {
            // Any other backslash is taken to start \xNN, which holds only for EscapeForLine's
            // output; on other text std::stoi or substr may throw.
            out += static_cast<char>(std::stoi(std::string(line.substr(i + 2, 2)), nullptr, 16));
            // Three here and one from the loop step over the four characters of \xNN.
            i += 3;
        }
    }
    return out;
}

// Only the line form is also read back to the original bytes. The message form cannot be, because
// it leaves a backslash as it is.
TEST(Escapers, NoTextGetsAnythingButCleanUtf8Through) {
    for (const std::string& text : HostileTexts()) {
        const std::string line = EscapeForLine(text);
        EXPECT_TRUE(IsCleanText(line)) << line;
        EXPECT_EQ(Unescaped(line), text) << line; // every escape reads back to its bytes
        EXPECT_TRUE(IsCleanText(EscapeForMessage(text)));
        EXPECT_TRUE(IsCleanText(EscapeBoardText(text)));
        EXPECT_TRUE(IsCleanText(HtmlEscape(text)));
        // XML keeps the steering characters it can hold; none it cannot.
        const std::string xml = XmlEscape(text);
        // The lower bound of 0x20 also rules out raw tabs and line ends, which XmlEscape writes as
        // references.
        for (size_t i = 0; i < xml.size();) {
            const Utf8Char c = DecodeUtf8(xml, i);
            EXPECT_TRUE(c.valid && c.codePoint >= 0x20 && c.codePoint != 0xFFFE &&
                        c.codePoint != 0xFFFF)
                << xml;
            i += c.length;
        }
        const std::string csv = CsvField(text);
        EXPECT_TRUE(IsCleanText(csv)) << csv;
        const std::string json = JsonString(text);
        EXPECT_TRUE(IsCleanText(json)) << json;
        EXPECT_EQ(SafeJson(json), json); // the escapers' own JSON is safe already
        // The brackets rarely make valid JSON of such a text, and its quotes open and close
        // strings anywhere. The output still has to be well-formed UTF-8 with no steering
        // character.
        EXPECT_TRUE(IsCleanText(SafeJson("[" + text + "]")));
        EXPECT_TRUE(IsCleanText(EscapeDeviceText(Utf8ToUtf16(text))));
        // The way through UTF-16 replaces bad runs but escapes nothing, so the result must be
        // valid UTF-8 yet may still hold controls. That is why only validity is checked in the
        // loop below.
        const std::string replaced = Utf16ToUtf8(Utf8ToUtf16(text));
        for (size_t i = 0; i < replaced.size();) {
            const Utf8Char c = DecodeUtf8(replaced, i);
            ASSERT_TRUE(c.valid) << replaced;
            i += c.length;
        }
        if (IsCleanText(text)) {
            EXPECT_EQ(replaced, text);
        }
        // Texts run up to 11 bytes, so a bound of 5 often falls inside one.
        EXPECT_LE(Utf8Prefix(text, 5).size(), 5u);
    }
}

} // namespace
} // namespace kp
