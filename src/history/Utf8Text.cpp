/*
 * Decodes UTF-8 strictly and uses that to make text fit for a single line. EscapeForLine walks the
 * input, asking Utf8SequenceAt for each sequence and IsSteeringCharacter whether it may be shown
 * as it is.
 */
#include "history/Utf8Text.h"

#include <cstdint>
#include <cstdio>

namespace kp {

size_t Utf8SequenceAt(std::string_view text, size_t i, char32_t& codePoint) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    size_t n = 0;
    // The smallest code point that needs n bytes; anything below it is an overlong form, as E0 80
    // 80, which decodes to 0.
    char32_t low = 0;
    if (c < 0x80) {
        codePoint = c;
        return 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        low = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        low = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        low = 0x10000;
    } else {
        return 0;
    }
    if (i + n > text.size())
        return 0;
    // The shift keeps the lead byte's payload bits: for E2 82 AC, 0xE2 & 0x0F is 2, and the two
    // continuation bytes make it 0x82, then 0x20AC.
    char32_t cp = c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    if (cp < low || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    codePoint = cp;
    return n;
}

bool IsSteeringCharacter(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x061C || cp == 0x200E ||
           cp == 0x200F || cp == 0x2028 || cp == 0x2029 || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

std::string EscapeForLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char buf[8];
    for (size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        size_t n = Utf8SequenceAt(text, i, cp);
        const bool plain = n > 0 && !IsSteeringCharacter(cp);
        // Consuming one bad byte keeps the loop moving and lets a valid sequence right after it
        // still be decoded.
        if (n == 0)
            n = 1;
        if (plain && cp == '\\') {
            out += "\\\\";
        } else if (plain) {
            out.append(text.substr(i, n));
        } else {
            for (size_t k = 0; k < n; ++k) {
                std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned char>(text[i + k]));
                out += buf;
            }
        }
        i += n;
    }
    return out;
}

} // namespace kp
