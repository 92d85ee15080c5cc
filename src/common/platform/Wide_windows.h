/*
 * Converts text between UTF-8 and UTF-16 by calling the system twice, first for the length and
 * then to fill a string of that length.
 */
#pragma once

#include <windows.h>

#include <string>

namespace kp {

// UTF-8 <-> UTF-16 through the system's conversion; invalid input becomes U+FFFD.
inline std::wstring Utf8ToWide(const std::string& text) {
    // A length of 0 is an error to MultiByteToWideChar, so empty text returns early.
    if (text.empty())
        return {};
    const int n =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

inline std::string WideToUtf8(const wchar_t* text) {
    if (text == nullptr || *text == 0)
        return {};
    // Length -1 means zero-ended text, so n counts the terminator: "é" gives 3, and 2 bytes
    // remain.
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.resize(out.size() - 1); // the terminator
    return out;
}

} // namespace kp
