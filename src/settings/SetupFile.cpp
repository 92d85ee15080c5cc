#include "settings/SetupFile.h"

#include "settings/PrivateProfile.h"

#include <cstdio>

namespace kp {

namespace {

const char* const kGlobal = "GLOBAL";
const char* const kUnitSection = "UNIT";

// The members are of two kinds. offset and the members from refData on are section names, while
// offsetType, percentage, offsetUpper and offsetLower are keys inside the offset section.
struct PageSections {
    std::string offset, offsetType, percentage, offsetUpper, offsetLower;
    std::string refData, thresholdHigh, thresholdLow, rangeMax, rangeMin, mask;
};

// Page 3 gets the prefix PAGE03_, so its offset type is the key PAGE03_OFFSETTYPE in the section
// PAGE03_OFFSET. The keys of that section repeat the page prefix, unlike the CHnn, MAX and MIN
// keys of the others.
PageSections SectionsOf(int page) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "PAGE%02d_", page);
    const std::string p = prefix;
    PageSections s;
    s.offset = p + "OFFSET";
    s.offsetType = p + "OFFSETTYPE";
    s.percentage = p + "PERCENTAGE";
    s.offsetUpper = p + "OFFSETUPPER";
    s.offsetLower = p + "OFFSETLOWER";
    s.refData = p + "REFDATA";
    s.thresholdHigh = p + "THRESHOLDHIGH";
    s.thresholdLow = p + "THRESHOLDLOW";
    // The range ends live in two sections that differ by the final E.
    s.rangeMax = p + "DATARANG";
    s.rangeMin = p + "DATARANGE";
    s.mask = p + "MASK";
    return s;
}

// The names CH00, CH01 and so on are built once, on the first call, and shared from then on; the
// returned reference stays valid because the array is static.
const std::array<std::string, kChannels>& ChannelKeys() {
    static const std::array<std::string, kChannels> keys = [] {
        std::array<std::string, kChannels> k;
        for (int ch = 0; ch < kChannels; ++ch) {
            char name[32];
            std::snprintf(name, sizeof name, "CH%02d", ch);
            k[static_cast<size_t>(ch)] = name;
        }
        return k;
    }();
    return keys;
}

int32_t ReadInt(const ProfileFile& file, const std::string& section, const std::string& key) {
    return ParseProfileInt(file.GetString(section, key));
}

void ReadChannels(const ProfileFile& file, const std::string& section,
                  std::array<int32_t, kChannels>& out) {
    const auto& keys = ChannelKeys();
    for (size_t ch = 0; ch < keys.size(); ++ch)
        out[ch] = ReadInt(file, section, keys[ch]);
}

// The same for values that go to a board as 16-bit words.
void ReadBoardChannels(const ProfileFile& file, int page, const std::string& section,
                       std::array<int32_t, kChannels>& out, std::vector<HeldDifferently>& held) {
    ReadChannels(file, section, out);
    const auto& keys = ChannelKeys();
    for (size_t ch = 0; ch < keys.size(); ++ch)
        NoteBoardWord(held, page, section, keys[ch], out[ch]);
}

void WriteChannels(ProfileFile& file, const std::string& section,
                   const std::array<int32_t, kChannels>& values) {
    const auto& keys = ChannelKeys();
    for (size_t ch = 0; ch < keys.size(); ++ch)
        file.WriteString(section, keys[ch], FormatProfileInt(values[ch]));
}

// Each side is bounded before the product is formed, so the multiplication can't overflow on
// numbers from a file. With 20 pages, 5 x 4 fits and 6 x 4 does not, though both sides are within
// 10. Zero is accepted and means a set-up without pages.
bool ShapeFits(int32_t columns, int32_t rows) {
    return columns >= 0 && columns <= kSetupMaxColumns && rows >= 0 && rows <= kSetupMaxRows &&
           columns * rows <= kPageCount;
}

} // namespace

void NoteBoardWord(std::vector<HeldDifferently>& list, int page, const std::string& section,
                   const std::string& key, int32_t value) {
    if (value < 0 || value > 0xFFFF)
        list.push_back({page, section, key, value, ZeroExtend16(Low16(value))});
}

void NoteBoardMaskByte(std::vector<HeldDifferently>& list, int page, const std::string& section,
                       const std::string& key, int32_t value) {
    if (value < 0 || value > 0xFF)
        list.push_back({page, section, key, value, static_cast<int32_t>(value & 0xFF)});
}

// Copied field by field so that the destination keeps its own liveValue. A new setting has to be
// added here as well as in ReadSetup and WriteSetup, or it is lost on the way to the page table.
void CopyPageSettings(const TestPage& from, TestPage& to) {
    to.thresholdHigh = from.thresholdHigh;
    to.thresholdLow = from.thresholdLow;
    to.mask = from.mask;
    to.refData = from.refData;
    to.rangeMax = from.rangeMax;
    to.rangeMin = from.rangeMin;
    to.offsetType = from.offsetType;
    to.offsetPercent = from.offsetPercent;
    to.offsetUpper = from.offsetUpper;
    to.offsetLower = from.offsetLower;
}

SetupStatus ReadSetup(const ProfileFile& file, StationSetup& out) {
    out = StationSetup{};
    if (!file.HasSection(kGlobal))
        return SetupStatus::NotASetupFile;
    out.fpcTest = ReadInt(file, kGlobal, "FPCTEST");
    out.columns = ReadInt(file, kGlobal, "COL");
    out.rows = ReadInt(file, kGlobal, "ROW");
    if (!ShapeFits(out.columns, out.rows))
        return SetupStatus::BadShape;
    out.partNumber = file.GetString(kUnitSection, "PARTNUMBER");

    const int count = out.columns * out.rows;
    out.pages.resize(static_cast<size_t>(count));
    for (int p = 0; p < count; ++p) {
        TestPage& page = out.pages[static_cast<size_t>(p)];
        const PageSections s = SectionsOf(p);
        page.offsetType = ReadInt(file, s.offset, s.offsetType) != 0 ? 1 : 0;
        page.offsetPercent = ParseProfileFloat(file.GetString(s.offset, s.percentage));
        page.offsetUpper = ReadInt(file, s.offset, s.offsetUpper);
        page.offsetLower = ReadInt(file, s.offset, s.offsetLower);
        std::vector<HeldDifferently>& held = out.heldDifferently;
        ReadBoardChannels(file, p, s.refData, page.refData, held);
        ReadBoardChannels(file, p, s.thresholdHigh, page.thresholdHigh, held);
        ReadBoardChannels(file, p, s.thresholdLow, page.thresholdLow, held);
        page.rangeMax = ReadInt(file, s.rangeMax, "MAX");
        NoteBoardWord(held, p, s.rangeMax, "MAX", page.rangeMax);
        page.rangeMin = ReadInt(file, s.rangeMin, "MIN");
        NoteBoardWord(held, p, s.rangeMin, "MIN", page.rangeMin);
        std::array<int32_t, kChannels> mask{};
        ReadChannels(file, s.mask, mask);
        for (size_t ch = 0; ch < mask.size(); ++ch) {
            // With FPC test on the file holds the mask byte, otherwise "channel tested".
            page.mask[ch] = out.fpcTest != 0 ? static_cast<uint8_t>(mask[ch] & 0xFF)
                                             : static_cast<uint8_t>(mask[ch] == 0 ? 1 : 0);
            if (out.fpcTest != 0)
                NoteBoardMaskByte(held, p, s.mask, ChannelKeys()[ch], mask[ch]);
        }
    }
    return SetupStatus::Ok;
}

SetupStatus SetupStatusOfLoad(ProfileIo loaded) {
    switch (loaded) {
    case ProfileIo::Ok:
        return SetupStatus::Ok;
    case ProfileIo::NotAFile:
        return SetupStatus::NotAFile;
    case ProfileIo::TooLarge:
        return SetupStatus::TooLarge;
    // Every other failure, a missing file included, is reported as one that can't be opened.
    default:
        return SetupStatus::CannotOpen;
    }
}

SetupStatus LoadSetupFile(const std::string& path, StationSetup& out) {
    // Cleared before the load, so a file that fails to open leaves a 0 x 0 shape and no pages from
    // an earlier use of out.
    out = StationSetup{};
    ProfileFile file;
    const SetupStatus loaded = SetupStatusOfLoad(file.Load(path));
    if (loaded != SetupStatus::Ok)
        return loaded;
    return ReadSetup(file, out);
}

// The shape is not checked here; SaveSetupFile does that first. Pages beyond the new shape keep
// their old keys: saving 2 x 2 over a 3 x 2 file leaves the sections of PAGE04 and PAGE05 in
// place, and ReadSetup ignores them because it stops after COL x ROW pages.
void WriteSetup(ProfileFile& file, int32_t fpcTest, int32_t columns, int32_t rows,
                const TestPage* pages) {
    file.WriteString(kGlobal, "FPCTEST", FormatProfileInt(fpcTest));
    file.WriteString(kGlobal, "COL", FormatProfileInt(columns));
    file.WriteString(kGlobal, "ROW", FormatProfileInt(rows));
    const int count = columns * rows;
    const auto& keys = ChannelKeys();
    for (int p = 0; p < count; ++p) {
        const TestPage& page = pages[p];
        const PageSections s = SectionsOf(p);
        file.WriteString(s.offset, s.offsetType, FormatProfileInt(page.offsetType));
        file.WriteString(s.offset, s.percentage, FormatProfileFloat(page.offsetPercent));
        file.WriteString(s.offset, s.offsetUpper, FormatProfileInt(page.offsetUpper));
        file.WriteString(s.offset, s.offsetLower, FormatProfileInt(page.offsetLower));
        WriteChannels(file, s.refData, page.refData);
        WriteChannels(file, s.thresholdHigh, page.thresholdHigh);
        WriteChannels(file, s.thresholdLow, page.thresholdLow);
        file.WriteString(s.rangeMax, "MAX", FormatProfileInt(page.rangeMax));
        file.WriteString(s.rangeMin, "MIN", FormatProfileInt(page.rangeMin));
        for (size_t ch = 0; ch < keys.size(); ++ch) {
            const uint8_t m = page.mask[ch];
            // The coding must match the FPCTEST value written above, because ReadSetup picks its
            // decoding by that key. With the flag off only "MaskOn or not" is kept: any other byte
            // is written as 0 and comes back as 1.
            const int32_t coded = fpcTest != 0 ? m : (m == MaskOn ? 1 : 0);
            file.WriteString(s.mask, keys[ch], FormatProfileInt(coded));
        }
    }
}

SetupStatus SaveSetupFile(const std::string& path, int32_t fpcTest, int32_t columns, int32_t rows,
                          const TestPage* pages) {
    // Refused before the file is touched or pages is read, so a caller may pass an array too small
    // for an oversized shape.
    if (!ShapeFits(columns, rows))
        return SetupStatus::ShapeTooLarge;
    ProfileFile file;
    // The present content is loaded first so that WriteSetup changes only its own keys. A missing
    // file is no error: the save then starts from an empty profile.
    switch (const ProfileIo loaded = file.Load(path)) {
    case ProfileIo::Ok:
    case ProfileIo::NotFound:
        break;
    case ProfileIo::NotAFile:
    case ProfileIo::TooLarge:
        return SetupStatusOfLoad(loaded);
    default:
        // Saving over a file we cannot read would throw away whatever else it holds.
        return SetupStatus::CannotWrite;
    }
    WriteSetup(file, fpcTest, columns, rows, pages);
    switch (file.Save(path)) {
    case ProfileIo::Ok:
        return SetupStatus::Ok;
    case ProfileIo::ReadOnly:
        return SetupStatus::ReadOnly;
    default:
        return SetupStatus::CannotWrite;
    }
}

} // namespace kp
