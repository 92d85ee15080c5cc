// Feeds arbitrary bytes to the INI reader and writer. Input: the file's bytes, then
// optionally a zero byte and a script of writes, one per line: section TAB key TAB value.
// Besides crashes it stops on any broken promise of the module: parsing changes no byte,
// a written value reads back, and writes applied in memory give the bytes of the same
// writes applied one by one to the file.
#include "settings/PrivateProfile.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

bool ReadsBackAsWritten(std::string_view value) {
    if (value.empty())
        return true;
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    if (blank(value.front()) || blank(value.back()))
        return false;
    const bool quoted = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                        value.back() == value.front();
    return !quoted;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::string_view text = input.substr(0, split);
    std::string_view script =
        split == std::string_view::npos ? std::string_view{} : input.substr(split + 1);

    kp::ProfileFile batch(text);
    Check(batch.Bytes() == text);
    Check(batch.GetString("GLOBAL", "COL").size() < kp::kProfileValueBuffer);

    std::string oneByOne(text);
    for (int writes = 0; !script.empty() && writes < 64; ++writes) {
        const size_t end = script.find('\n');
        const std::string_view line = script.substr(0, end);
        script = end == std::string_view::npos ? std::string_view{} : script.substr(end + 1);
        const size_t tab1 = line.find('\t');
        const size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
        if (tab2 == std::string_view::npos) {
            // A line without two tabs only reads: section TAB key, or a section.
            const std::string_view section = line.substr(0, tab1);
            const std::string_view key =
                tab1 == std::string_view::npos ? "" : line.substr(tab1 + 1);
            Check(batch.GetString(section, key).size() < kp::kProfileValueBuffer);
            (void)batch.HasSection(section);
            continue;
        }
        const std::string_view section = line.substr(0, tab1);
        const std::string_view key = line.substr(tab1 + 1, tab2 - tab1 - 1);
        const std::string_view value = line.substr(tab2 + 1);

        const bool written = batch.WriteString(section, key, value);
        kp::ProfileFile onDisk(oneByOne);
        Check(onDisk.WriteString(section, key, value) == written);
        oneByOne = onDisk.Bytes();
        if (written && ReadsBackAsWritten(value)) {
            Check(batch.GetString(section, key) == value.substr(0, kp::kProfileValueBuffer - 1));
            Check(batch.HasSection(section));
        }
    }
    Check(batch.Bytes() == oneByOne);
    return 0;
}
