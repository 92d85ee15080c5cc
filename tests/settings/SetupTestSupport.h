#pragma once

#include "app/TestPage.h"
#include "common/UserPrompts.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace kp::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kp-setup-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr)
            m_path = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::string File(const std::string& name) const { return (m_path / name).string(); }
    // Names of everything in the folder, sorted.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(m_path))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path m_path;
};

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string DataFile(const std::string& name) {
    return std::string(KP_TEST_DATA_DIR) + "/data/" + name;
}

// Pages whose every field differs from channel to channel and page to page.
inline std::vector<TestPage> VariedPages(int count, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<TestPage> pages(static_cast<size_t>(count));
    for (TestPage& p : pages) {
        for (size_t ch = 0; ch < kChannels; ++ch) {
            p.thresholdHigh[ch] = static_cast<int32_t>(random() % 200000) - 50000;
            p.thresholdLow[ch] = static_cast<int32_t>(random() % 70000);
            p.refData[ch] = static_cast<int32_t>(random());
            p.mask[ch] = static_cast<uint8_t>(random() % 256);
            p.liveValue[ch] = 4242;
        }
        p.rangeMax = static_cast<int32_t>(random() % 70000);
        p.rangeMin = -static_cast<int32_t>(random() % 100);
        p.offsetType = static_cast<uint8_t>(random() % 4);
        p.offsetPercent = static_cast<float>(random() % 100000) / 997.0f;
        p.offsetUpper = static_cast<int32_t>(random() % 500) - 100;
        p.offsetLower = static_cast<int32_t>(random() % 500);
    }
    return pages;
}

// Answers the commands' choosers from a script and keeps every message shown.
class ScriptedPrompts : public UserPrompts {
public:
    // nullopt = the operator cancels.
    std::deque<std::optional<std::string>> files;
    std::vector<std::string> messages;
    std::vector<std::string> filters;
    std::vector<std::string> suffixes;
    int saveChoosers = 0;

    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    bool Confirm(const std::string&) override { return true; }
    std::optional<std::string> ChooseFileToOpen(const std::string& filter,
                                                const std::string& defaultSuffix) override {
        return Next(filter, defaultSuffix);
    }
    std::optional<std::string> ChooseFileToSave(const std::string& filter,
                                                const std::string& defaultSuffix) override {
        ++saveChoosers;
        return Next(filter, defaultSuffix);
    }

private:
    std::optional<std::string> Next(const std::string& filter, const std::string& suffix) {
        filters.push_back(filter);
        suffixes.push_back(suffix);
        if (files.empty())
            return std::nullopt;
        auto next = files.front();
        files.pop_front();
        return next;
    }
};

} // namespace kp::testing
