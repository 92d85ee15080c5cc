#pragma once

#include <filesystem>
#include <string>

namespace kp {

// Paths travel through the program as UTF-8 texts; std::filesystem would read a plain
// std::string in the ANSI code page on Windows, so the conversions name the encoding.
inline std::filesystem::path Utf8ToPath(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string PathToUtf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace kp
