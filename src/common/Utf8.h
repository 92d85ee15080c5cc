#pragma once

#include <string>

namespace kp {

// Appends one Unicode scalar value to a UTF-8 text; the caller passes only scalar values
// (no surrogates, nothing above U+10FFFF).
inline void AppendUtf8(std::string& out, char32_t c) {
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

// Appends one Unicode scalar value to a UTF-16 text, as a surrogate pair above U+FFFF; the
// caller passes only scalar values.
inline void AppendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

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
            c = 0xFFFD;
        AppendUtf16(out, c);
    }
    return out;
}

} // namespace kp
