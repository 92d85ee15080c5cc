// Feeds any bytes to the raw-data reader as a whole file: every line must parse without
// touching memory outside its arrays, and what a line yields must survive being written
// and read again unchanged.
#include "settings/RawDataFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Require(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> lines = kp::SplitRawDataLines(text);
    size_t slot = 0;
    for (const std::string& line : lines) {
        if (slot++ == static_cast<size_t>(kp::kMaxReadings))
            break;
        const kp::ParsedReading parsed = kp::ParseReadingLine(line);
        Require(parsed.valueCount >= 0 && parsed.valueCount <= kp::kChannels);
        for (int ch = parsed.valueCount; ch < kp::kChannels; ++ch)
            Require(parsed.values[static_cast<size_t>(ch)] == 0);
        Require(parsed.itemText.size() <= line.size());

        kp::RawReading again;
        again.slot = kp::ParseLeadingInt(parsed.itemText);
        again.checked = parsed.checked;
        again.values = parsed.values;
        std::string written = kp::FormatReadingLine(again);
        Require(written.size() >= 2 && written.substr(written.size() - 2) == "\r\n");
        written.resize(written.size() - 2);
        const kp::ParsedReading reread = kp::ParseReadingLine(written);
        Require(reread.itemText == std::to_string(again.slot));
        Require(reread.checked == parsed.checked);
        Require(reread.values == parsed.values);
        Require(reread.valueCount == kp::kChannels);
    }
    return 0;
}
