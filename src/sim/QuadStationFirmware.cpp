/*
 * Plays the board's side of the report protocol as a small state machine. A command takes one to
 * three output reports: m_stage says which is due, m_pendingCode which command is running, and
 * m_previous what the next report is compared with. OnOutputReport hands each report to
 * OnPageReport, OnData or OnCommand; reads end in Answer, writes end in a changed page,
 * information block or result output. The public methods take m_mutex and the private ones rely on
 * it being held, so a private method must not call a public one. The free functions at the end
 * wrap the firmware in a device spec and fill in demo settings.
 */
#include "sim/QuadStationFirmware.h"

#include "board/BoardIdentities.h"

#include <algorithm>
#include <utility>

namespace kp {

using namespace firmwarereport;

namespace {

// The text widths must agree with the field ranges in kCommands: 16 bytes for 1..16 and 33..48, 8
// bytes for 7..14.
constexpr int kTextWidth = 16;
constexpr int kAuthorWidth = 8;
// Kept out of kCommands because its command report already carries the page, in byte 4, so no page
// report follows.
constexpr uint8_t kReadLiveValues = 0xF0;

// The kind fixes how many reports the PC sends: one for Read, two for PageRead and Write, three
// for the two page writes.
enum class Kind {
    Read,           // command report, answer
    PageRead,       // command report, full page report, answer
    Write,          // command report, data report built on it (or on a cleared buffer)
    ShortPageWrite, // command report, short page report, data report built on it
    FullPageWrite,  // command report, full page report, data report built on it
};

struct Command {
    uint8_t code;
    Kind kind;
    // Byte positions in the whole report, both ends included; byte 0 is the report id, so a field
    // starts at 1 or later.
    int first = 0; // field of the data report
    int last = 0;
    // When set, the data report is compared with an all-zero report instead of the one before it.
    bool cleared = false;
};

// A new entry also needs its case in OnData (writes) or Answer (reads). Without one, a write is
// accepted but changes nothing, and a read is answered with zeros.
constexpr Command kCommands[] = {
    {0x01, Kind::PageRead},
    {0x02, Kind::ShortPageWrite, 1, 64},
    {0x10, Kind::PageRead},
    {0x11, Kind::ShortPageWrite, 1, 64},
    {0x20, Kind::PageRead},
    {0x21, Kind::ShortPageWrite, 1, 64},
    {0x30, Kind::PageRead},
    {0x31, Kind::ShortPageWrite, 1, 32},
    {0x40, Kind::Read},
    {0x41, Kind::Write, 1, 16}, // logo key
    {0x50, Kind::Read},
    {0x51, Kind::Write, 1, 16}, // device identification
    {0x60, Kind::Read},
    {0x61, Kind::Write, 1, 2},
    {0x70, Kind::Read},
    {0x71, Kind::Write, 3, 4},
    {0x80, Kind::Read},
    {0x81, Kind::Write, 5, 5},
    {0x90, Kind::Read},
    {0x91, Kind::Write, 6, 6},
    {0xA0, Kind::Read},
    {0xA1, Kind::Write, 7, 14},
    {0xD0, Kind::Read},
    {0xD1, Kind::Write, 33, 48},
    {0xD3, Kind::Write, 1, 2, true},
    {0xD4, Kind::Read},
    {0xD5, Kind::Write, 21, 21, true},
    {0xD6, Kind::Read},
    {0xD7, Kind::FullPageWrite, 1, 2},
    {0xD8, Kind::PageRead},
    {0xD9, Kind::FullPageWrite, 1, 2},
    {0xDA, Kind::PageRead},
    {0xDB, Kind::Write, 26, 26},
    {0xDC, Kind::Read},
};

// The pointer leads into the constant table, so it stays valid; null means an unknown code.
const Command* FindCommand(uint8_t code) {
    for (const Command& c : kCommands) {
        if (c.code == code) {
            return &c;
        }
    }
    return nullptr;
}

// The page number fills all 64 payload bytes: page 3 is a 0 followed by 64 threes.
bool IsFullPageReport(const Report& report) {
    return report[0] == 0 &&
           std::all_of(report.begin() + 1, report.end(), [&](uint8_t b) { return b == report[1]; });
}

// The page number stands three times and the rest is zero: page 3 is 0, 3, 3, 3, 0 and so on. For
// page 0 both shapes are the same all-zero report.
bool IsShortPageReport(const Report& report) {
    return report[0] == 0 && report[2] == report[1] && report[3] == report[1] &&
           std::all_of(report.begin() + 4, report.end(), [](uint8_t b) { return b == 0; });
}

} // namespace

QuadStationFirmware::QuadStationFirmware(const Config& config)
    : m_pages(config.pages), m_info(config.info) {
    m_signals.reserve(kPages);
    // The seed is widened to 64 bits before the multiplication so the product cannot wrap. The
    // factor is far larger than the 256 pages, so no two pairs of seed and page share a start:
    // seed 1 gives page 2 the value 1000005.
    for (uint64_t page = 0; page < kPages; ++page) {
        // Each page its own sequence, so reading one page never shifts another's.
        m_signals.emplace_back(uint64_t{config.seed} * 1000003u + page, config.signal);
    }
}

void QuadStationFirmware::OnOutputReport(const Report& report, std::vector<Report>& answers) {
    std::lock_guard lock(m_mutex);
    const Stage stage = m_stage;
    // Reset before the handlers run: they only move the stage forward, so a report that does not
    // fit leaves the board waiting for a command.
    m_stage = Stage::Command;
    if (stage == Stage::PageReport && OnPageReport(report, answers)) {
        return;
    }
    if (stage == Stage::Data && OnData(report)) {
        return;
    }
    // Otherwise the report was not the one that was due, or no command is running; a broken
    // sequence counts once, whether or not the report starts the next command.
    const bool broken = stage != Stage::Command;
    if (broken) {
        ++m_malformed;
    }
    // OnCommand must stay the left operand, so that it also runs after a broken sequence. If a
    // 0x40 command arrives while 0x02 awaits its page report, one malformed report is counted and
    // 0x40 is still answered.
    if (!OnCommand(report, answers) && !broken) {
        ++m_malformed;
    }
}

bool QuadStationFirmware::OnCommand(const Report& report, std::vector<Report>& answers) {
    const uint8_t code = report[3];
    // A live reading is complete in one report and leaves the pending command's fields alone. For
    // a silent page it still counts as understood, but Answer is not called, so neither the signal
    // nor m_liveReads advances.
    if (code == kReadLiveValues && IsCommandReport(report, 5)) {
        if (!m_silent[report[4]])
            answers.push_back(Answer(code, report[4]));
        return true;
    }
    const Command* command = FindCommand(code);
    if (command == nullptr || !IsCommandReport(report)) {
        return false;
    }
    m_pendingCode = code;
    // The data report of a plain write has to repeat this report outside its own field.
    m_previous = report;
    switch (command->kind) {
    case Kind::Read:
        // The page argument has no effect here: codes of kind Read are answered from m_info or
        // m_resultOutput.
        answers.push_back(Answer(code, 0));
        break;
    case Kind::Write:
        m_stage = Stage::Data;
        break;
    // All three kinds that name a page in a report of its own.
    default:
        m_stage = Stage::PageReport;
        break;
    }
    return true;
}

bool QuadStationFirmware::OnPageReport(const Report& report, std::vector<Report>& answers) {
    // Cannot be null: the stage reaches PageReport only after OnCommand has found this code in the
    // table.
    const Command* command = FindCommand(m_pendingCode);
    const bool fits = command->kind == Kind::ShortPageWrite ? IsShortPageReport(report)
                                                            : IsFullPageReport(report);
    if (!fits) {
        return false;
    }
    m_page = report[1];
    // From here the data report is compared with the page report, no longer with the command. A
    // 0xD7 write for page 3 thus carries the limit in bytes 1 and 2 and still 3 in bytes 3 to 64.
    m_previous = report;
    if (command->kind == Kind::PageRead) {
        answers.push_back(Answer(m_pendingCode, m_page));
    } else {
        m_stage = Stage::Data;
    }
    return true;
}

bool QuadStationFirmware::OnData(const Report& data) {
    const Command* command = FindCommand(m_pendingCode);
    // Checked before anything is stored, so a data report that does not fit changes no setting.
    if (!SameOutside(data, command->cleared ? Report{} : m_previous, command->first,
                     command->last)) {
        return false;
    }
    // For a plain write m_page is left over from an earlier command; only the cases of the page
    // writes use this reference.
    BoardSettings& page = m_pages[m_page];
    switch (m_pendingCode) {
    case 0x02:
        page.refData = GetWords(data);
        break;
    case 0x11:
        page.thresholdHigh = GetWords(data);
        break;
    case 0x21:
        page.thresholdLow = GetWords(data);
        break;
    case 0x31:
        std::copy_n(data.begin() + 1, kSimChannels, page.mask.begin());
        break;
    case 0xD7:
        page.rangeMax = GetWord(data, 1);
        break;
    case 0xD9:
        page.rangeMin = GetWord(data, 1);
        break;
    case 0x41:
        m_info.logoKey = GetText(data, 1, kTextWidth);
        break;
    case 0x51:
        m_info.deviceId = GetText(data, 1, kTextWidth);
        break;
    case 0x61:
        m_info.firmwareVersion = GetWord(data, 1);
        break;
    case 0x71:
        m_info.firmwareYear = GetWord(data, 3);
        break;
    case 0x81:
        m_info.firmwareMonth = data[5];
        break;
    case 0x91:
        m_info.firmwareDay = data[6];
        break;
    case 0xA1:
        m_info.firmwareAuthor = GetText(data, 7, kAuthorWidth);
        break;
    case 0xD1:
        m_info.lcdText = GetText(data, 33, kTextWidth);
        break;
    case 0xD3:
        m_resultOutput = {data[1], data[2]};
        break;
    case 0xD5:
        m_info.offlineDisplay = data[21];
        break;
    case 0xDB:
        m_info.variant = data[26];
        break;
    default:
        break;
    }
    return true;
}

// Starts from a zeroed report and puts each value where the matching write takes it from, such as
// the day in byte 6 for both 0x90 and 0x91. Any pageNumber is a valid index, since a byte cannot
// exceed the 256 pages.
Report QuadStationFirmware::Answer(uint8_t code, uint8_t pageNumber) {
    const BoardSettings& page = m_pages[pageNumber];
    Report a{};
    switch (code) {
    case kReadLiveValues:
        ++m_liveReads;
        // Each reading moves this page's signal on by one step, so a repeated read gives the next
        // values, not the same ones.
        PutLiveWords(a, m_signals[pageNumber].Next(page));
        break;
    case 0x01:
        PutWords(a, page.refData);
        break;
    case 0x10:
        PutWords(a, page.thresholdHigh);
        break;
    case 0x20:
        PutWords(a, page.thresholdLow);
        break;
    case 0x30:
        std::copy(page.mask.begin(), page.mask.end(), a.begin() + 1);
        break;
    case 0xD8:
        PutWord(a, 1, page.rangeMax);
        break;
    case 0xDA:
        PutWord(a, 1, page.rangeMin);
        break;
    case 0x40:
        PutText(a, 1, m_info.logoKey, kTextWidth);
        break;
    case 0x50:
        PutText(a, 1, m_info.deviceId, kTextWidth);
        break;
    case 0x60:
        PutWord(a, 1, m_info.firmwareVersion);
        break;
    case 0x70:
        PutWord(a, 3, m_info.firmwareYear);
        break;
    case 0x80:
        a[5] = m_info.firmwareMonth;
        break;
    case 0x90:
        a[6] = m_info.firmwareDay;
        break;
    case 0xA0:
        PutText(a, 7, m_info.firmwareAuthor, kAuthorWidth);
        break;
    case 0xD0:
        PutText(a, 33, m_info.lcdText, kTextWidth);
        break;
    case 0xD4:
        std::copy(m_resultOutput.begin(), m_resultOutput.end(), a.begin() + 1);
        break;
    case 0xD6:
        a[21] = m_info.offlineDisplay;
        break;
    case 0xDC:
        a[26] = m_info.variant;
        break;
    default:
        break;
    }
    return a;
}

BoardSettings QuadStationFirmware::Settings(uint8_t page) const {
    std::lock_guard lock(m_mutex);
    return m_pages[page];
}

// Used from the next live reading on, because the signal model is given the page's settings each
// time; an excursion already running continues under the new limits.
void QuadStationFirmware::SetSettings(uint8_t page, const BoardSettings& settings) {
    std::lock_guard lock(m_mutex);
    m_pages[page] = settings;
}

BoardInfo QuadStationFirmware::Info() const {
    std::lock_guard lock(m_mutex);
    return m_info;
}

void QuadStationFirmware::SetInfo(const BoardInfo& info) {
    std::lock_guard lock(m_mutex);
    m_info = info;
}

std::array<uint8_t, 2> QuadStationFirmware::ResultOutput() const {
    std::lock_guard lock(m_mutex);
    return m_resultOutput;
}

int QuadStationFirmware::MalformedCount() const {
    std::lock_guard lock(m_mutex);
    return m_malformed;
}

void QuadStationFirmware::SetStationSilent(uint8_t page, bool silent) {
    std::lock_guard lock(m_mutex);
    m_silent[page] = silent;
}

uint64_t QuadStationFirmware::LiveReadCount() const {
    std::lock_guard lock(m_mutex);
    return m_liveReads;
}

namespace {

std::u16string Widen(const std::string& text) {
    return std::u16string(text.begin(), text.end()); // 8-bit Latin-1 units
}

} // namespace

SimDeviceSpec MakeQuadBoardSpec(std::shared_ptr<QuadStationFirmware> firmware) {
    return MakeQuadBoardSpec(std::move(firmware), kQuadDomainVendorId, kQuadDomainProductId,
                             Widen(DomainManufacturer()), Widen(kQuadProductText));
}

// The spec shares ownership of the firmware, so a caller that keeps its own pointer can go on
// inspecting or changing the board while the bus runs it.
SimDeviceSpec MakeQuadBoardSpec(std::shared_ptr<QuadStationFirmware> firmware, uint16_t vendorId,
                                uint16_t productId, std::u16string manufacturer,
                                std::u16string product) {
    SimDeviceSpec spec;
    spec.vendorId = vendorId;
    spec.productId = productId;
    spec.manufacturer = std::move(manufacturer);
    spec.product = std::move(product);
    spec.firmware = std::move(firmware);
    return spec;
}

QuadStationFirmware::Config DemoQuadBoardConfig(uint32_t seed) {
    QuadStationFirmware::Config config;
    config.seed = seed;
    // The other pages keep their zero defaults.
    for (size_t page = 2; page <= 6; ++page) {
        BoardSettings& s = config.pages[page];
        for (size_t ch = 0; ch < kSimChannels; ++ch) {
            // Every station its own reference profile; limits 8 % either side.
            const auto ref = static_cast<uint16_t>(800 + (ch * 29 + page * 113) % 500);
            s.refData[ch] = ref;
            // Integer division rounds the 8 % down: channel 0 of page 2 has the reference 800 +
            // 226 = 1026, so its limits are 1026 + 82 = 1108 and 1026 - 82 = 944.
            s.thresholdHigh[ch] = static_cast<uint16_t>(ref + ref * 8 / 100);
            s.thresholdLow[ch] = static_cast<uint16_t>(ref - ref * 8 / 100);
        }
        // The remainder keeps the index inside the mask whatever the page; page 2 yields 14 here
        // and 22 on the next line before it is taken.
        s.mask[(page * 7) % kSimChannels] = 1;  // not tested, hatched
        s.mask[(page * 11) % kSimChannels] = 2; // not tested, live bar shown grey
        // References run from 800 to at most 1299, which keeps the limits between 736 and 1402 and
        // so inside this range.
        s.rangeMax = 1500;
        s.rangeMin = 500;
    }
    BoardInfo& info = config.info;
    info.firmwareVersion = 0x0105;
    info.firmwareYear = 2024;
    info.firmwareMonth = 9;
    info.firmwareDay = 2;
    info.firmwareAuthor = "KPLAB";
    info.deviceId = "QUADREL5-SIM";
    info.lcdText = "Quadrel5 Demo";
    info.logoKey = DomainLogoKey();
    return config;
}

SimDeviceSpec MakeDemoQuadBoard(uint32_t seed) {
    return MakeQuadBoardSpec(std::make_shared<QuadStationFirmware>(DemoQuadBoardConfig(seed)));
}

// Without the reset, the first command after plugging in would be taken for the missing rest of
// the old one and counted as malformed. m_previous and m_page may stay, since a new command sets
// them before they matter; the counters, the silent pages and the result output stay too.
void QuadStationFirmware::OnPowerUp() {
    std::lock_guard lock(m_mutex);
    m_stage = Stage::Command;
    m_pendingCode = 0;
}

} // namespace kp
