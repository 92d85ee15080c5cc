#pragma once

// The one home of UTF-8 and of every escaping: what comes from outside (a board, a file, a
// peer, the command line) reaches a terminal, a log line, a JSON text, a page or a CSV cell
// only through the escaper of that target, each with one rule for what is no text and one
// hex case (upper) wherever a unit is written as hex.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kp {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// What starts at text[i] (i < text.size()): a character of `length` bytes, or, when `valid`
// is false, `length` bytes that are no UTF-8: the longest start of a well-formed sequence
// there, at least one byte. Overlong forms, surrogates, code points past U+10FFFF and
// sequences cut short are never valid. Counting a bad run so gives one U+FFFD per run, as
// Unicode recommends, wherever bad bytes are replaced.
struct Utf8Char {
    char32_t codePoint = 0;
    size_t length = 1;
    bool valid = false;
};
Utf8Char DecodeUtf8(std::string_view text, size_t i);

// The validators' form of DecodeUtf8: the character's length, or 0 when the bytes at text[i]
// are no UTF-8.
inline size_t Utf8SequenceAt(std::string_view text, size_t i, char32_t& codePoint) {
    const Utf8Char c = DecodeUtf8(text, i);
    if (!c.valid)
        return 0;
    codePoint = c.codePoint;
    return c.length;
}

// The longest start of text of at most maxBytes that splits no character (a bad byte is a
// character of its own here), for a text cut to a bound.
std::string_view Utf8Prefix(std::string_view text, size_t maxBytes);

// Appends one Unicode scalar value; the caller passes only scalar values (no surrogates,
// nothing above U+10FFFF).
void AppendUtf8(std::string& out, char32_t c);
// Appends one scalar value as UTF-16, a surrogate pair above U+FFFF.
void AppendUtf16(std::u16string& out, char32_t c);

// Conversions for the bus's strings and the command line. A bad run of UTF-8 (DecodeUtf8)
// and a lone surrogate each become one U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// A zero-ended wide text as UTF-16, whichever width the platform's wchar_t has: 32-bit units
// are code points, 16-bit units are UTF-16 whose surrogate pairs are kept together. What is
// no scalar value (a lone surrogate, a unit beyond U+10FFFF) becomes U+FFFD; NULL gives "".
template <class Unit> std::u16string WideTextToUtf16(const Unit* text) {
    static_assert(sizeof(Unit) == 2 || sizeof(Unit) == 4);
    std::u16string out;
    if (text == nullptr)
        return out;
    for (; *text; ++text) {
        auto c = static_cast<char32_t>(*text);
        if constexpr (sizeof(Unit) == 2) {
            c &= 0xFFFF;
            if (c >= 0xD800 && c <= 0xDBFF) {
                const auto low = static_cast<char32_t>(text[1]) & 0xFFFF;
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    ++text;
                }
            }
        }
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = kReplacementCharacter;
        AppendUtf16(out, c);
    }
    return out;
}

// The one table of characters that steer a terminal or a line-by-line reader rather than
// show: C0 and C1 controls, DEL, the line and paragraph separators, the bidirectional marks,
// embeddings, overrides and isolates (they reorder what follows them on screen), the
// deprecated format characters that change how digits and mirrored signs show, and the
// interlinear annotation marks (a reader hides what stands between them). No escaper lets
// one pass raw, and no name the station keeps may hold one.
bool IsSteeringCharacter(char32_t codePoint);

// The escapers by target. Every one writes a steering character and bytes that are no UTF-8
// visibly, each byte as \xNN (upper-case hex), unless its own line says otherwise.

// A terminal or log line: a backslash doubled, so each escape reads back to its byte and
// nothing from outside can end the line, start a forged one or reorder it.
std::string EscapeForLine(std::string_view text);
// The program's one-line messages on standard error: as EscapeForLine, but a backslash kept
// single, so that a Windows path in a message reads as the user typed it.
std::string EscapeForMessage(std::string_view text);
// A board's 8-bit text (code page 936, not decoded here): printable ASCII as it is, a
// backslash doubled, every other byte as \xNN.
std::string EscapeBoardText(std::string_view bytes);
// A device string as hidapi gives it (UTF-16): converted by Utf16ToUtf8 (a lone surrogate
// becomes U+FFFD), then as EscapeForLine.
std::string EscapeDeviceText(std::u16string_view text);

// A JSON string literal, with its quotes. A quote and a backslash escaped, a steering
// character as \uNNNN; a NUL byte and bytes that are no UTF-8 as the text \xNN (written
// \\xNN: the history keeps them so, and PostgreSQL's jsonb refuses \u0000).
std::string JsonString(std::string_view text);
// A well-formed JSON value (from a history file) made as safe: inside its strings a steering
// character as \uNNNN and a bad byte as \\xNN, the escapes it has kept as they are; between
// its tokens (where only blanks can be) a steering character or a bad byte becomes a space.
std::string SafeJson(std::string_view json);
// Numbers as JSON, the same in every locale (std::to_chars never takes a decimal comma or
// digit grouping from it): a double to 15 significant digits, null when not finite.
std::string JsonNumber(int64_t number);
std::string JsonNumber(double number);

// Text for an HTML page (element or attribute): & < > " ' as entities; a steering character
// and bad bytes as \xNN, so they can neither hide nor reorder what the page shows around them.
std::string HtmlEscape(std::string_view text);

// Text for an XML 1.0 attribute or element: & < > " as entities, tab, line feed and return
// as character references (an attribute keeps them so); what XML cannot hold at all (the
// other C0 controls, U+FFFE, U+FFFF) and bad bytes as \xNN. The other steering characters
// stay: XML holds them, and a results file keeps the text as it was.
std::string XmlEscape(std::string_view text);

// One CSV field (RFC 4180) of a text from outside: steering characters and bad bytes as
// EscapeForLine writes them (a backslash doubled, so no cell spans lines), a leading
// = + - @ led by an apostrophe so that no spreadsheet takes the text for a formula, quoted
// when it holds a comma or a quote.
std::string CsvField(std::string_view text);
// RFC 4180 quoting alone, for a field that is already safe text (a column name, a number,
// a JSON value from SafeJson): quoted when it holds a comma, a quote, CR or LF.
std::string CsvQuoted(std::string_view text);

} // namespace kp
