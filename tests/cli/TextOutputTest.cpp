/*
 * Checks the conversions between UTF-8 and UTF-16 and the escaping of texts that come from a board
 * or a device. Board text is taken as raw bytes, so whatever is not printable ASCII is escaped;
 * device text is UTF-16, so its readable characters survive and only controls and backslashes
 * change.
 */
#include "cli/TextOutput.h"

#include <gtest/gtest.h>

namespace kp {
namespace {

TEST(CliText, BoardTextKeepsPrintableAsciiAndEscapesEveryOtherByte) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"SN-0001 ok", "SN-0001 ok"},
        {"\xb2\xe2\xca\xd4", "\\xb2\\xe2\\xca\\xd4"}, // two GBK characters
        {"a\\b", "a\\\\b"},                           // a backslash cannot pass for an escape
        {std::string("\t\n\x7f\x00", 4), "\\x09\\x0a\\x7f\\x00"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EscapeBoardText(c.in), c.out) << c.in;
}

TEST(CliText, Utf8AndUtf16ConvertBothWaysAndReplaceBrokenSequences) {
    EXPECT_EQ(Utf8ToUtf16("BRISCA_DEV3"), u"BRISCA_DEV3");
    EXPECT_EQ(Utf8ToUtf16("测试"), u"测试");
    EXPECT_EQ(Utf8ToUtf16("\xf0\x9f\x98\x80"), u"\U0001F600");
    EXPECT_EQ(Utf16ToUtf8(u"测试\U0001F600"), "测试\xf0\x9f\x98\x80");

    struct Case {
        std::string in;
        std::u16string out;
    };
    // A broken sequence gives one U+FFFD however many bytes it has: the four bytes f4 90 80 80
    // become a single mark. The byte that cuts a sequence short is kept, as the a after e6 shows.
    const Case broken[] = {
        {"a\xff"
         "b",
         u"a\uFFFDb"},           // no lead byte
        {"\xe6\xb5", u"\uFFFD"}, // cut short at the end
        {"\xe6"
         "a",
         u"\uFFFDa"},                    // cut short by an ASCII byte
        {"\xc0\xaf", u"\uFFFD"},         // overlong
        {"\xed\xa0\x80", u"\uFFFD"},     // a surrogate
        {"\xf4\x90\x80\x80", u"\uFFFD"}, // beyond U+10FFFF
    };
    for (const Case& c : broken)
        EXPECT_EQ(Utf8ToUtf16(c.in), c.out);
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xef\xbf\xbdx");
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xDC00))), "\xef\xbf\xbd");
}

TEST(CliText, DeviceStringsCannotReachTheTerminalAsControlCharacters) {
    struct Case {
        std::u16string in;
        std::string out;
    };
    const Case cases[] = {
        {u"Kelvane Instruments", "Kelvane Instruments"},
        {u"测试\U0001F600", "测试\xf0\x9f\x98\x80"}, // a surrogate pair stays one character
        {u"\x1b[2Jevil\r\n", "\\x1b[2Jevil\\x0d\\x0a"},
        {u"a\x7f\x9b"
         u"b",
         "a\\x7f\\u009bb"},
        {u"C:\\dev", "C:\\\\dev"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EscapeDeviceText(c.in), c.out) << c.out;
}

} // namespace
} // namespace kp
