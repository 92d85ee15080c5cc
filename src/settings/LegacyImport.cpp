#include "settings/LegacyImport.h"

#include "settings/PrivateProfile.h"

namespace kp {

namespace {

// The old layout numbers its channel keys without leading zeros: ch0 .. ch31.
std::string ChannelKey(const char* prefix, int channel) {
    return prefix + std::to_string(channel);
}

// An absent key or section gives an empty string, which parses to 0, so every entry of out is
// overwritten.
void ReadChannels(const ProfileFile& file, const char* section,
                  std::array<int32_t, kChannels>& out) {
    for (int ch = 0; ch < kChannels; ++ch)
        out[static_cast<size_t>(ch)] =
            ParseProfileInt(file.GetString(section, ChannelKey("ch", ch)));
}

} // namespace

SetupStatus ReadLegacySettings(const ProfileFile& file, TestPage& out,
                               std::vector<HeldDifferently>* held) {
    static const char* const kSections[] = {"offset",     "baseline",  "upperlimit",
                                            "lowerlimit", "datarange", "channelenable"};
    bool any = false;
    for (const char* section : kSections)
        any = any || file.HasSection(section);
    if (!any)
        return SetupStatus::NotALegacyFile;

    TestPage page = out;
    const auto readInt = [&file](const char* section, const std::string& key) {
        return ParseProfileInt(file.GetString(section, key));
    };
    // Both flags are stored one after the other, so the second alone decides the rule.
    page.offsetType = readInt("offset", "offsetfunction1") != 0 ? 1 : 0;
    page.offsetType = readInt("offset", "offsetfunction2") != 0 ? 1 : 0;
    page.offsetPercent = ParseProfileFloat(file.GetString("offset", "offsetvalue1"));
    page.offsetUpper = readInt("offset", "offsetvalue_up");
    page.offsetLower = readInt("offset", "offsetvalue_down");
    ReadChannels(file, "baseline", page.refData);
    ReadChannels(file, "upperlimit", page.thresholdHigh);
    ReadChannels(file, "lowerlimit", page.thresholdLow);
    page.rangeMax = readInt("datarange", "maxvalue");
    page.rangeMin = readInt("datarange", "minvalue");
    if (held != nullptr) {
        held->clear();
        const auto note = [held](const char* section, const char* prefix,
                                 const std::array<int32_t, kChannels>& values) {
            for (int ch = 0; ch < kChannels; ++ch)
                NoteBoardWord(*held, 0, section, ChannelKey(prefix, ch),
                              values[static_cast<size_t>(ch)]);
        };
        note("baseline", "ch", page.refData);
        note("upperlimit", "ch", page.thresholdHigh);
        note("lowerlimit", "ch", page.thresholdLow);
        NoteBoardWord(*held, 0, "datarange", "maxvalue", page.rangeMax);
        NoteBoardWord(*held, 0, "datarange", "minvalue", page.rangeMin);
    }
    for (int ch = 0; ch < kChannels; ++ch) {
        // The old layout says which channels are enabled: the inverse of the mask.
        const bool enabled = readInt("channelenable", ChannelKey("ch_en", ch)) != 0;
        page.mask[static_cast<size_t>(ch)] = enabled ? MaskOn : MaskOff;
    }
    CopyPageSettings(page, out);
    return SetupStatus::Ok;
}

SetupStatus LoadLegacyFile(const std::string& path, TestPage& out,
                           std::vector<HeldDifferently>* held) {
    ProfileFile file;
    const SetupStatus loaded = SetupStatusOfLoad(file.Load(path));
    if (loaded != SetupStatus::Ok)
        return loaded;
    return ReadLegacySettings(file, out, held);
}

} // namespace kp
