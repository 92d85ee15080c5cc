/*
 * Plays a single-station board in memory: OnOutputReport takes the host's reports one by one and
 * puts any answers into the caller's list. A read command is answered at once by Answer from the
 * stored state. A write takes two reports, a command header and then a data report, which Apply
 * compares with what the header calls for before it stores the field. m_awaitingData,
 * m_pendingCode and m_previous carry that sequence from one call to the next, under the same mutex
 * as the settings. The functions at the end wrap the firmware in a device spec and fill it with
 * demo values.
 */
#include "sim/SingleStationFirmware.h"

#include "board/BoardIdentities.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace kp {

namespace firmwarereport {

// Byte 3, the command code, is not judged here with the default firstFree of 4; OnOutputReport
// looks it up afterwards. firstFree must not exceed the report's size, since it is added to
// begin() unchecked.
bool IsCommandReport(const Report& report, int firstFree) {
    if (report[0] != 0 || report[1] != 0x01 || report[2] != 0x29) {
        return false;
    }
    return std::all_of(report.begin() + firstFree, report.end(), [](uint8_t b) { return b == 0; });
}

// Both ends of first..last are inclusive, as in kWrites, so a one-byte field has first equal to
// last.
bool SameOutside(const Report& report, const Report& expected, int first, int last) {
    for (int i = 0; i < static_cast<int>(report.size()); ++i) {
        if ((i < first || i > last) &&
            report[static_cast<size_t>(i)] != expected[static_cast<size_t>(i)]) {
            return false;
        }
    }
    return true;
}

// Bytes 0x06 0x40 give 0x0640, which is 1600. The caller keeps pos + 1 inside the report.
uint16_t GetWord(const Report& report, int pos) {
    const auto p = static_cast<size_t>(pos);
    return static_cast<uint16_t>(report[p] << 8 | report[p + 1]);
}

void PutWord(Report& report, int pos, uint16_t value) {
    const auto p = static_cast<size_t>(pos);
    report[p] = static_cast<uint8_t>(value >> 8);
    report[p + 1] = static_cast<uint8_t>(value);
}

// Channel i sits in bytes 1 + 2i and 2 + 2i because byte 0 stays outside the payload: channel 0
// uses bytes 1 and 2, channel 31 bytes 63 and 64.
std::array<uint16_t, kSimChannels> GetWords(const Report& report) {
    std::array<uint16_t, kSimChannels> values{};
    for (int i = 0; i < kSimChannels; ++i) {
        values[static_cast<size_t>(i)] = GetWord(report, 1 + 2 * i);
    }
    return values;
}

void PutWords(Report& report, const std::array<uint16_t, kSimChannels>& values) {
    for (int i = 0; i < kSimChannels; ++i) {
        PutWord(report, 1 + 2 * i, values[static_cast<size_t>(i)]);
    }
}

// Live values go low byte first, the reverse of PutWords: 900 (0x0384) is sent as 0x84 0x03.
// Swapping the two helpers would garble every reading whose two bytes differ.
void PutLiveWords(Report& report, const std::array<uint16_t, kSimChannels>& values) {
    for (size_t i = 0; i < values.size(); ++i) {
        report[1 + 2 * i] = static_cast<uint8_t>(values[i]);
        report[2 + 2 * i] = static_cast<uint8_t>(values[i] >> 8);
    }
}

// Ends at the first zero byte or after width bytes, so a text that fills its field needs no
// terminator.
std::string GetText(const Report& report, int pos, int width) {
    const auto first = report.begin() + pos;
    return std::string(first, std::find(first, first + width, uint8_t{0}));
}

// Cuts a longer text to width and writes no padding after a shorter one. The zeros that GetText
// stops at must already be in the report, which Answer ensures by starting from a cleared one.
void PutText(Report& report, int pos, const std::string& text, int width) {
    const auto count = std::min<size_t>(text.size(), static_cast<size_t>(width));
    std::copy_n(text.begin(), count, report.begin() + pos);
}

} // namespace firmwarereport

using namespace firmwarereport;

namespace {

constexpr int kTextWidth = 16;
constexpr int kAuthorWidth = 8;

// Where a write command's data report carries its field. A cleared data report is built on
// a zeroed buffer, every other one on the command report.
struct WriteField {
    uint8_t code;
    int first;
    int last;
    bool cleared;
    bool answered;
};

// Each range must match the position and width that Apply reads for the same code: 33..48 for 0x41
// is GetText at 33 with 16 bytes. A row without a case in Apply would be accepted and echoed but
// store nothing.
constexpr WriteField kWrites[] = {
    {0x02, 1, 64, false, true},   // reference values
    {0x11, 1, 64, false, true},   // upper limits
    {0x21, 1, 64, false, true},   // lower limits
    {0x31, 1, 32, false, true},   // mask
    {0x41, 33, 48, false, true},  // serial number
    {0x51, 49, 64, false, true},  // device identification
    {0x61, 1, 2, false, true},    // firmware version
    {0x71, 3, 4, false, true},    // firmware year
    {0x81, 5, 5, false, true},    // firmware month
    {0x91, 6, 6, false, true},    // firmware day
    {0xA1, 7, 14, false, true},   // firmware author
    {0xD1, 33, 48, false, true},  // LCD text
    {0xD3, 1, 3, true, true},     // result output
    {0xD5, 21, 21, true, true},   // offline channel display
    {0xD7, 22, 23, false, true},  // data range upper end
    {0xD9, 24, 25, false, true},  // data range lower end
    {0xDB, 26, 26, false, true},  // variant
    {0xE1, 49, 64, false, false}, // logo key
};

// Null means that the code is not a write command; OnOutputReport relies on this to refuse unknown
// codes.
const WriteField* FindWrite(uint8_t code) {
    for (const WriteField& w : kWrites) {
        if (w.code == code) {
            return &w;
        }
    }
    return nullptr;
}

// No code is in both this table and kWrites, so the order of the two lookups does not matter. A
// code added here needs a case in Answer, or the host gets an all-zero report.
constexpr uint8_t kReads[] = {0xF0, 0x01, 0x10, 0x20, 0x30, 0x50, 0x60, 0x70, 0x80,
                              0x90, 0xA0, 0xD0, 0xD4, 0xD6, 0xD8, 0xDA, 0xDC, 0xE0};

bool IsReadCode(uint8_t code) {
    return std::find(std::begin(kReads), std::end(kReads), code) != std::end(kReads);
}

} // namespace

SingleStationFirmware::SingleStationFirmware(const Config& config)
    : m_settings(config.settings), m_info(config.info), m_signal(config.seed, config.signal) {}

// To set the upper range end to 1600, the host sends a header with code 0xD7, then the same report
// with 0x06 0x40 in bytes 22 and 23. The first call only remembers the header; the second stores
// the value and echoes the report.
void SingleStationFirmware::OnOutputReport(const Report& report, std::vector<Report>& answers) {
    std::lock_guard lock(m_mutex);
    if (m_awaitingData) {
        // Cleared before the data report is judged, so a bad one ends the sequence too and the
        // next report is read as a header.
        m_awaitingData = false;
        // Not null here: m_pendingCode is set together with m_awaitingData, and only after
        // FindWrite has found the code.
        const WriteField* write = FindWrite(m_pendingCode);
        if (Apply(m_pendingCode, report)) {
            if (write->answered) {
                answers.push_back(report);
            }
            return;
        }
        // Not the data report that was due: the sequence is broken. The report may still be
        // the next command's header, so it is looked at once more below.
        ++m_malformed;
        // A host that abandons a write and starts a new command still gets that command handled;
        // only the abandoned write is counted.
        if (!IsCommandReport(report)) {
            return;
        }
    } else if (!IsCommandReport(report)) {
        ++m_malformed;
        return;
    }
    const uint8_t code = report[3];
    if (IsReadCode(code)) {
        answers.push_back(Answer(code));
    } else if (FindWrite(code) != nullptr) {
        m_awaitingData = true;
        m_pendingCode = code;
        // Kept whole because the data report of most writes must repeat this header outside its
        // field.
        m_previous = report;
    } else {
        ++m_malformed;
    }
}

// Needs m_mutex held by the caller. The report starts as zeros and does not carry the command
// code, so the host has to match answers to commands by their order. Stored fields sit at the same
// bytes that their write commands use.
Report SingleStationFirmware::Answer(uint8_t code) {
    Report a{};
    switch (code) {
    case 0xF0:
        ++m_liveReads;
        PutLiveWords(a, m_signal.Next(m_settings));
        break;
    case 0x01:
        PutWords(a, m_settings.refData);
        break;
    case 0x10:
        PutWords(a, m_settings.thresholdHigh);
        break;
    case 0x20:
        PutWords(a, m_settings.thresholdLow);
        break;
    case 0x30:
        std::copy(m_settings.mask.begin(), m_settings.mask.end(), a.begin() + 1);
        break;
    case 0x50:
        // One answer carries both texts, serial number in bytes 33..48 and device identification
        // in 49..64, although each has its own write command.
        PutText(a, 33, m_info.serialNumber, kTextWidth);
        PutText(a, 49, m_info.deviceId, kTextWidth);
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
    case 0xD8:
        PutWord(a, 22, m_settings.rangeMax);
        break;
    case 0xDA:
        PutWord(a, 24, m_settings.rangeMin);
        break;
    case 0xDC:
        a[26] = m_info.variant;
        break;
    case 0xE0:
        PutText(a, 49, m_info.logoKey, kTextWidth);
        break;
    default:
        break;
    }
    return a;
}

// Needs m_mutex held and a code from kWrites, since the looked-up row is used without a null test.
// On false nothing has been stored.
bool SingleStationFirmware::Apply(uint8_t code, const Report& data) {
    const WriteField* write = FindWrite(code);
    // For a cleared write such as 0xD5 only byte 21 may differ from zero, so a data report that
    // still carries the header's 0x01 0x29 is refused. For the others those bytes must still be
    // there unless the field covers them.
    const Report base = write->cleared ? Report{} : m_previous;
    // With a field of 1..64, as for the reference values, byte 0 is all that is left to compare.
    if (!SameOutside(data, base, write->first, write->last)) {
        return false;
    }
    switch (code) {
    case 0x02:
        m_settings.refData = GetWords(data);
        break;
    case 0x11:
        m_settings.thresholdHigh = GetWords(data);
        break;
    case 0x21:
        m_settings.thresholdLow = GetWords(data);
        break;
    case 0x31:
        std::copy_n(data.begin() + 1, kSimChannels, m_settings.mask.begin());
        break;
    case 0x41:
        m_info.serialNumber = GetText(data, 33, kTextWidth);
        break;
    case 0x51:
        m_info.deviceId = GetText(data, 49, kTextWidth);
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
        m_resultOutput = {data[1], data[2], data[3]};
        break;
    case 0xD5:
        m_info.offlineDisplay = data[21];
        break;
    case 0xD7:
        m_settings.rangeMax = GetWord(data, 22);
        break;
    case 0xD9:
        m_settings.rangeMin = GetWord(data, 24);
        break;
    case 0xDB:
        m_info.variant = data[26];
        break;
    case 0xE1:
        m_info.logoKey = GetText(data, 49, kTextWidth);
        break;
    default:
        break;
    }
    return true;
}

BoardSettings SingleStationFirmware::Settings() const {
    std::lock_guard lock(m_mutex);
    return m_settings;
}

// Replaces the whole set. A caller that changes one value through Settings and SetSettings
// overwrites whatever the host wrote in between, as the lock is released between the two calls.
void SingleStationFirmware::SetSettings(const BoardSettings& settings) {
    std::lock_guard lock(m_mutex);
    m_settings = settings;
}

BoardInfo SingleStationFirmware::Info() const {
    std::lock_guard lock(m_mutex);
    return m_info;
}

// Texts are stored at full length, so Info returns them uncut even where Answer sends only the
// first 16 or 8 bytes.
void SingleStationFirmware::SetInfo(const BoardInfo& info) {
    std::lock_guard lock(m_mutex);
    m_info = info;
}

std::array<uint8_t, 3> SingleStationFirmware::ResultOutput() const {
    std::lock_guard lock(m_mutex);
    return m_resultOutput;
}

// Runs on across OnPowerUp, so a test that replugs the device should compare differences.
int SingleStationFirmware::MalformedCount() const {
    std::lock_guard lock(m_mutex);
    return m_malformed;
}

uint64_t SingleStationFirmware::LiveReadCount() const {
    std::lock_guard lock(m_mutex);
    return m_liveReads;
}

SimDeviceSpec MakeSingleBoardSpec(std::shared_ptr<SingleStationFirmware> firmware,
                                  std::u16string manufacturer, std::u16string product) {
    SimDeviceSpec spec;
    spec.vendorId = kSingleVendorId;
    spec.productId = kSingleProductId;
    spec.manufacturer = std::move(manufacturer);
    spec.product = std::move(product);
    spec.firmware = std::move(firmware);
    return spec;
}

SingleStationFirmware::Config DemoSingleBoardConfig(uint32_t seed) {
    SingleStationFirmware::Config config;
    config.seed = seed;
    BoardSettings& s = config.settings;
    for (size_t ch = 0; ch < kSimChannels; ++ch) {
        // References spread over the range so the bars differ; limits 8 % either side.
        const auto ref = static_cast<uint16_t>(900 + (ch * 37) % 400);
        // Channel 10 gets 900 + 370 = 1270; 8 % of it is 101 after integer division, giving limits
        // of 1371 and 1169. References stay below 1300, so the limits lie inside the 600..1600
        // range set below.
        s.refData[ch] = ref;
        s.thresholdHigh[ch] = static_cast<uint16_t>(ref + ref * 8 / 100);
        s.thresholdLow[ch] = static_cast<uint16_t>(ref - ref * 8 / 100);
        s.mask[ch] = 0; // tested
    }
    // Set after the loop, which would otherwise reset both channels to 0.
    s.mask[30] = 2; // not tested, live bar shown grey
    s.mask[31] = 1; // not tested, hatched
    s.rangeMax = 1600;
    s.rangeMin = 600;

    BoardInfo& info = config.info;
    info.firmwareVersion = 0x0203;
    info.firmwareYear = 2024;
    info.firmwareMonth = 5;
    info.firmwareDay = 17;
    info.firmwareAuthor = "KPLAB";
    info.serialNumber = "SN2405170001";
    info.deviceId = "SOLOBAR-SIM";
    info.lcdText = "KelvanePlus Demo";
    info.logoKey = DomainLogoKey();
    return config;
}

SimDeviceSpec MakeDemoSingleBoard(std::u16string manufacturer, uint32_t seed) {
    SingleStationFirmware::Config config = DemoSingleBoardConfig(seed);
    // A machine board ("..._DEV3", "VERSION2-3") reports itself as variant machine + 1.
    if (!manufacturer.empty()) {
        const char16_t last = manufacturer.back();
        // The size test comes first because size() - 2 would wrap around for a single character.
        // The character before the digit must be '-' or 'V', so "VERSION2" alone keeps variant 0
        // while "VERSION2-3" gets 4.
        const bool numbered = manufacturer.size() >= 2 && last >= u'1' && last <= u'5' &&
                              (manufacturer[manufacturer.size() - 2] == u'-' ||
                               manufacturer[manufacturer.size() - 2] == u'V');
        if (numbered) {
            config.info.variant = static_cast<uint8_t>(last - u'0' + 1);
        }
    }
    return MakeSingleBoardSpec(std::make_shared<SingleStationFirmware>(config),
                               std::move(manufacturer));
}

// Drops a half-finished write, so the first report after power-up is read as a header. Settings,
// information, result output and counters survive. m_previous needs no reset, as the next write
// header replaces it before Apply reads it.
void SingleStationFirmware::OnPowerUp() {
    std::lock_guard lock(m_mutex);
    m_awaitingData = false;
    m_pendingCode = 0;
}

} // namespace kp
