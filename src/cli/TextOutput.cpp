/*
 * Converts text between UTF-8 and UTF-16 and makes it printable on a terminal. Messages and device
 * strings share EscapeText, which works on UTF-16 units, so UTF-8 input is decoded first and the
 * result encoded again; board text is escaped byte by byte without decoding. Malformed input
 * becomes U+FFFD instead of stopping the conversion.
 */
#include "cli/TextOutput.h"
#include "common/Utf8.h"

#include <cstdint>
#include <cstdio>

namespace kp {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

std::string EscapeText(const std::u16string& text, bool doubleBackslash) {
    std::string out;
    std::u16string run; // converted together so surrogate pairs stay whole
    for (const char16_t c : text) {
        if (!IsTerminalControl(c) && (c != u'\\' || !doubleBackslash)) {
            run += c;
            continue;
        }
        out += Utf16ToUtf8(run);
        run.clear();
        char escaped[8];
        if (c == u'\\')
            std::snprintf(escaped, sizeof escaped, "\\\\");
        else if (c < 0x80)
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned>(c));
        else
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
        out += escaped;
    }
    return out + Utf16ToUtf8(run);
}

} // namespace

bool IsTerminalControl(char16_t c) {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E ||
           c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void PrintMessage(const std::string& text) {
    // The line end is added after the escaping, so a line feed inside the text shows as \x0a and
    // the message stays on one line.
    const std::string line = "kelvaneplus-cli: " + EscapeText(Utf8ToUtf16(text), false) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

std::string Utf16ToUtf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // Only a high surrogate directly followed by a low one is joined. Otherwise just the
        // current unit is replaced, and the next is examined on its own.
        if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            c = kReplacement;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::string EscapeDeviceText(const std::u16string& text) {
    return EscapeText(text, true);
}

std::u16string Utf8ToUtf16(const std::string& text) {
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<uint8_t>(text[i]);
        int extra = 0;
        char32_t c = 0;
        // The smallest code point that needs this sequence length; a lower value is overlong. C0
        // 80 decodes to 0, below 0x80, and is replaced.
        char32_t least = 0;
        if (lead < 0x80) {
            c = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, c = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, c = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, c = lead & 0x07, least = 0x10000;
        } else {
            // A stray continuation byte or a lead of 0xF8 and above: one byte is skipped.
            AppendUtf16(out, kReplacement);
            ++i;
            continue;
        }
        int taken = 0;
        while (taken < extra && i + 1 + static_cast<size_t>(taken) < text.size() &&
               (static_cast<uint8_t>(text[i + 1 + static_cast<size_t>(taken)]) & 0xC0) == 0x80) {
            c = (c << 6) | (static_cast<uint8_t>(text[i + 1 + static_cast<size_t>(taken)]) & 0x3F);
            ++taken;
        }
        // Truncated, overlong, surrogate or out-of-range sequences: one replacement each.
        if (taken < extra || c < least || c > 0x10FFFF || IsHighSurrogate(c) || IsLowSurrogate(c))
            c = kReplacement;
        AppendUtf16(out, c);
        // Skips only the bytes that belonged to the sequence, so a broken one does not swallow
        // what follows: E2 82 41 gives U+FFFD and then A.
        i += 1 + static_cast<size_t>(taken);
    }
    return out;
}

std::string EscapeBoardText(const std::string& text) {
    std::string out;
    for (const char ch : text) {
        const auto b = static_cast<uint8_t>(ch);
        if (b == '\\') {
            out += "\\\\";
        } else if (b >= 0x20 && b < 0x7F) {
            out += ch;
        } else {
            // Exactly enough for \x, two hex digits and the terminating zero; b is unsigned, so it
            // never prints wider.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", b);
            out += hex;
        }
    }
    return out;
}

} // namespace kp
