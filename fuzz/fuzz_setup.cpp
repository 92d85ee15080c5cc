// Feeds arbitrary bytes, as the contents of a chosen file, to the set-up reader and the
// legacy import. Besides crashes it stops when an accepted set-up breaks the page table's
// bounds, or when writing an accepted set-up back and reading it again changes it.
#include "settings/LegacyImport.h"
#include "settings/PrivateProfile.h"
#include "settings/SetupFile.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

bool SameSettings(const kp::TestPage& a, const kp::TestPage& b) {
    return a.thresholdHigh == b.thresholdHigh && a.thresholdLow == b.thresholdLow &&
           a.mask == b.mask && a.refData == b.refData && a.rangeMax == b.rangeMax &&
           a.rangeMin == b.rangeMin && a.offsetType == b.offsetType &&
           a.offsetPercent == b.offsetPercent && a.offsetUpper == b.offsetUpper &&
           a.offsetLower == b.offsetLower;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    kp::ProfileFile file(text);

    kp::StationSetup setup;
    if (kp::ReadSetup(file, setup) == kp::SetupStatus::Ok) {
        Check(setup.columns >= 0 && setup.columns <= kp::kSetupMaxColumns);
        Check(setup.rows >= 0 && setup.rows <= kp::kSetupMaxRows);
        Check(setup.pages.size() == static_cast<size_t>(setup.columns * setup.rows));
        Check(setup.pages.size() <= static_cast<size_t>(kp::kPageCount));
        for (const kp::TestPage& page : setup.pages)
            Check(page.offsetType <= 1);

        // The set-up written back over the same file reads back the same, the percentage
        // after its six-decimal text.
        kp::WriteSetup(file, setup.fpcTest, setup.columns, setup.rows, setup.pages.data());
        kp::StationSetup again;
        Check(kp::ReadSetup(file, again) == kp::SetupStatus::Ok);
        Check(again.fpcTest == setup.fpcTest && again.columns == setup.columns &&
              again.rows == setup.rows && again.pages.size() == setup.pages.size());
        for (size_t p = 0; p < setup.pages.size(); ++p) {
            kp::TestPage want = setup.pages[p];
            want.offsetPercent = kp::ParseProfileFloat(kp::FormatProfileFloat(want.offsetPercent));
            Check(SameSettings(again.pages[p], want));
        }
    }

    kp::TestPage page;
    page.SetDefaults();
    const kp::TestPage before = page;
    const kp::SetupStatus legacy = kp::ReadLegacySettings(kp::ProfileFile(text), page);
    if (legacy != kp::SetupStatus::Ok)
        Check(SameSettings(page, before));
    for (uint8_t m : page.mask)
        Check(m <= 1);
    return 0;
}
