// Feeds any bytes to the unit record reader as a unit_result's (and a unit_started's) data:
// besides crashes it stops when an accepted record holds more than a record can, or when what
// the writer makes of it does not read back the same.
#include "history/UnitRecord.h"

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

void CheckBounds(const kp::UnitRecord& record) {
    Require(record.serial.size() <= kp::kMaxUnitText);
    Require(record.part.size() <= kp::kMaxUnitText);
    Require(record.operatorName.size() <= kp::kMaxUnitText);
    Require(record.setupPath.size() <= 4096 && record.deviceId.size() <= 4096);
    Require(record.attempt >= 1 && record.page >= 0);
    Require(record.failing.size() <= kp::kUnitChannels);
    Require(record.neverMarked.size() <= kp::kUnitChannels);
    for (const int channel : record.failing)
        Require(channel >= 0 && channel < kp::kUnitChannels);
    for (const int channel : record.neverMarked)
        Require(channel >= 0 && channel < kp::kUnitChannels);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto record = kp::ParseUnitResult(text)) {
        Require(record->outcome != kp::UnitOutcome::None);
        CheckBounds(*record);
        // A text's NUL is written as the four characters \x00, so a long one may no longer
        // fit; what does fit must come back as written.
        const std::string written = kp::UnitResultJson(*record);
        if (const auto again = kp::ParseUnitResult(written))
            Require(kp::UnitResultJson(*again) == written);
    }
    if (const auto started = kp::ParseUnitStarted(text)) {
        Require(started->outcome == kp::UnitOutcome::None);
        CheckBounds(*started);
    }
    return 0;
}
