/*
 * Decodes, converts and escapes text, with DecodeUtf8 as the step most of it rests on. The UTF-8
 * loops here take one character or one bad run at a time, choose an output form for it and advance
 * by the decoded length, which is at least 1, so they always end. IsSteeringCharacter supplies the
 * shared test for characters that must be written visibly, while the XML escaper applies its own
 * narrower one. The CSV field builder stacks line escaping, a formula guard and quoting in that
 * order.
 */
#include "common/Text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace kp {

namespace {

// Goes through unsigned char because plain char may be signed, and a byte such as 0xE2 would then
// compare as negative against the ranges used here.
unsigned char ByteAt(std::string_view text, size_t i) {
    return static_cast<unsigned char>(text[i]);
}

// Each byte as \xNN; `lead` is written before each (a second backslash in JSON).
void AppendHexBytes(std::string& out, std::string_view bytes, const char* lead = "") {
    // Holds the four characters of one \xNN and the ending zero.
    char hex[8];
    for (const char b : bytes) {
        std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(b));
        out += lead;
        out += hex;
    }
}

// Only for the steering characters, all of them below U+10000.
void AppendUnicodeEscape(std::string& out, char32_t c) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned>(c));
    out += hex;
}

// The line escapers' one loop: `utf8` false takes no byte above 0x7F for UTF-8.
std::string EscapeLine(std::string_view text, bool doubleBackslash, bool utf8) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        // With utf8 false each byte stands alone, and one from 0x80 up counts as invalid, so it
        // comes out as hex even where it would form good UTF-8 with its neighbours.
        const Utf8Char c =
            utf8 ? DecodeUtf8(text, i) : Utf8Char{ByteAt(text, i), 1, ByteAt(text, i) < 0x80};
        const std::string_view bytes = text.substr(i, c.length);
        // A steering character is written by its bytes, not its code point: U+202E becomes
        // \xE2\x80\xAE.
        if (!c.valid || IsSteeringCharacter(c.codePoint))
            AppendHexBytes(out, bytes);
        else if (c.codePoint == '\\' && doubleBackslash)
            out += "\\\\";
        else
            out.append(bytes);
        i += c.length;
    }
    return out;
}

} // namespace

Utf8Char DecodeUtf8(std::string_view text, size_t i) {
    const unsigned char lead = ByteAt(text, i);
    if (lead < 0x80)
        return {lead, 1, true};
    // The second byte's range narrows where a wider one would allow an overlong form, a
    // surrogate or a code point past U+10FFFF; every later byte is 80..BF.
    size_t n = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 are left out because they could only begin overlong forms; they fall to the last
    // branch with stray continuation bytes and F5 to FF, as bad runs of one byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {0, 1, false};
    }
    // Keeps the lead byte's payload: the mask is 0x1F for two bytes, 0x0F for three and 0x07 for
    // four.
    char32_t cp = lead & (0x7F >> n);
    // A failure at byte k reports the k bytes accepted so far and leaves the offending byte for
    // the next call: E2 82 41 gives a bad run of 2, then "A".
    for (size_t k = 1; k < n; ++k) {
        if (i + k >= text.size())
            return {0, k, false};
        const unsigned char b = ByteAt(text, i + k);
        if (b < low || b > high)
            return {0, k, false};
        // The narrowed range holds for the second byte only.
        low = 0x80;
        high = 0xBF;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, n, true};
}

std::string_view Utf8Prefix(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes)
        return text;
    // Only the character the bound falls in can be split: it starts at most 3 bytes before.
    for (size_t start = maxBytes; start > 0 && maxBytes - start < 3;) {
        --start;
        const Utf8Char c = DecodeUtf8(text, start);
        if (c.valid && c.length > 1) {
            return text.substr(0, start + c.length <= maxBytes ? maxBytes : start);
        }
    }
    // No multi-byte character was found near the bound, so cutting exactly there splits none.
    return text.substr(0, maxBytes);
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void AppendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        // Leaves 20 bits, ten for each half: U+1F600 becomes 0xF600, giving D83D and DE00.
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const Utf8Char c = DecodeUtf8(text, i);
        AppendUtf16(out, c.valid ? c.codePoint : kReplacementCharacter);
        i += c.length;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        const bool high = c >= 0xD800 && c <= 0xDBFF;
        // The bounds test comes before the read of the next unit, so a high surrogate at the end
        // of the text falls through to the replacement below.
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacementCharacter;
        }
        AppendUtf8(out, c);
    }
    return out;
}

// A range added here changes the output of the line, JSON, HTML and CSV field escapers together;
// XmlEscape does not consult it.
bool IsSteeringCharacter(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x061C || cp == 0x200E ||
           cp == 0x200F || cp == 0x2028 || cp == 0x2029 || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x206F) || (cp >= 0xFFF9 && cp <= 0xFFFB);
}

std::string EscapeForLine(std::string_view text) {
    return EscapeLine(text, true, true);
}

std::string EscapeForMessage(std::string_view text) {
    return EscapeLine(text, false, true);
}

std::string EscapeBoardText(std::string_view bytes) {
    return EscapeLine(bytes, true, false);
}

std::string EscapeDeviceText(std::u16string_view text) {
    return EscapeForLine(Utf16ToUtf8(text));
}

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    for (size_t i = 0; i < text.size();) {
        const Utf8Char c = DecodeUtf8(text, i);
        const std::string_view bytes = text.substr(i, c.length);
        if (!c.valid || c.codePoint == 0)
            AppendHexBytes(out, bytes, "\\");
        else if (c.codePoint == '"' || c.codePoint == '\\')
            out.append("\\").append(bytes);
        else if (IsSteeringCharacter(c.codePoint))
            AppendUnicodeEscape(out, c.codePoint);
        else
            out.append(bytes);
        i += c.length;
    }
    return out + '"';
}

std::string SafeJson(std::string_view json) {
    std::string out;
    out.reserve(json.size());
    bool inString = false;
    for (size_t i = 0; i < json.size();) {
        const unsigned char b = ByteAt(json, i);
        // Well-formed input: what follows a backslash is an escape letter, copied as it is.
        if (inString && b == '\\' && i + 1 < json.size() && ByteAt(json, i + 1) >= 0x20 &&
            ByteAt(json, i + 1) < 0x7F) {
            out.append(json.substr(i, 2));
            i += 2;
            continue;
        }
        if (b == '"')
            inString = !inString;
        const Utf8Char c = DecodeUtf8(json, i);
        const std::string_view bytes = json.substr(i, c.length);
        // Decided after the quote toggle, so inString already describes the text that follows an
        // opening quote.
        const bool steering = c.valid && IsSteeringCharacter(c.codePoint);
        // Between tokens only blanks can be: a space serves as well and keeps lines whole.
        if ((steering || !c.valid) && !inString)
            out += ' ';
        else if (steering)
            AppendUnicodeEscape(out, c.codePoint);
        else if (!c.valid)
            AppendHexBytes(out, bytes, "\\");
        else
            out.append(bytes);
        i += c.length;
    }
    return out;
}

std::string JsonNumber(int64_t number) {
    // The longest value, the lowest int64_t, takes 20 characters. to_chars writes no ending zero,
    // so the returned pointer marks the end.
    char buf[24];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, number).ptr);
}

std::string JsonNumber(double number) {
    if (!std::isfinite(number))
        return "null";
    char buf[32];
    // Fifteen digits drop binary rounding noise: 0.1 + 0.2 is written as 0.3.
    return std::string(
        buf, std::to_chars(buf, buf + sizeof buf, number, std::chars_format::general, 15).ptr);
}

namespace {

// The four characters both markups must never hold raw in text or in a quoted attribute.
const char* MarkupEntity(char32_t codePoint) {
    // The apostrophe is absent because the callers differ: HtmlEscape writes it as an entity and
    // XmlEscape leaves it raw. nullptr hands the character back to the caller's own rules.
    switch (codePoint) {
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '"':
        return "&quot;";
    default:
        return nullptr;
    }
}

} // namespace

std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const Utf8Char c = DecodeUtf8(text, i);
        const std::string_view bytes = text.substr(i, c.length);
        i += c.length;
        if (!c.valid || IsSteeringCharacter(c.codePoint))
            AppendHexBytes(out, bytes);
        else if (const char* entity = MarkupEntity(c.codePoint))
            out += entity;
        else if (c.codePoint == '\'')
            out += "&#39;";
        else
            out.append(bytes);
    }
    return out;
}

std::string XmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const Utf8Char c = DecodeUtf8(text, i);
        const std::string_view bytes = text.substr(i, c.length);
        // Advances before the branches, since the continue statements below would skip a step at
        // the loop's end.
        i += c.length;
        if (!c.valid) {
            AppendHexBytes(out, bytes);
            continue;
        }
        if (const char* entity = MarkupEntity(c.codePoint)) {
            out += entity;
            continue;
        }
        switch (c.codePoint) {
        case '\t':
            out += "&#x9;";
            break;
        case '\n':
            out += "&#xA;";
            break;
        case '\r':
            out += "&#xD;";
            break;
        default:
            // DecodeUtf8 accepts U+FFFE and U+FFFF as valid, so they have to be caught here;
            // U+FFFE becomes \xEF\xBF\xBE. Tab, line feed and return never get this far.
            if (c.codePoint < 0x20 || c.codePoint == 0xFFFE || c.codePoint == 0xFFFF)
                AppendHexBytes(out, bytes);
            else
                out.append(bytes);
        }
    }
    return out;
}

std::string CsvField(std::string_view text) {
    // Escaping comes first, so the test below sees the character the cell will really start with:
    // a leading tab is already \x09. The text =1,2 gains its apostrophe and is then quoted as a
    // whole, giving "'=1,2".
    std::string field = EscapeForLine(text);
    if (!field.empty() && std::string_view("=+-@").find(field[0]) != std::string_view::npos)
        field.insert(0, 1, '\'');
    return CsvQuoted(field);
}

std::string CsvQuoted(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    // Encloses the whole field and doubles each inner quote: a"b becomes "a""b".
    std::string quoted = "\"";
    for (const char c : text)
        quoted += c == '"' ? std::string_view("\"\"") : std::string_view(&c, 1);
    return quoted + "\"";
}

} // namespace kp
