#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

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

// Makes room for a new file at path as the bounded logs do: path becomes path.1, path.1
// becomes path.2, ..., and only `files` files are kept (path itself counted), the oldest
// dropped. With one file kept, the full file itself is the oldest. What cannot be moved stays.
inline void ShiftNumberedFiles(const std::string& path, int files) {
    std::error_code ec;
    files = std::max(files, 1);
    const auto numbered = [&](int n) {
        return Utf8ToPath(n == 0 ? path : path + "." + std::to_string(n));
    };
    std::filesystem::remove(numbered(files - 1), ec);
    for (int n = files - 2; n >= 0; --n)
        std::filesystem::rename(numbered(n), numbered(n + 1), ec);
    if (files == 1)
        std::filesystem::remove(numbered(0), ec);
}

} // namespace kp
