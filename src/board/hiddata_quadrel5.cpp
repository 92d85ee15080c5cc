/*
 * Implements the four-station board's commands on top of the shared report helpers. A read sends a
 * command header, usually followed by a page report for paged data, and decodes one answer; a
 * write sends the header, a page report if the data is paged, and a data report, and reads nothing
 * back. Query, QueryPage, Send and SendPage each make one Exchange, so another command cannot slip
 * between the reports of one. A board must first be opened by OpenDomain or OpenVersion2; without
 * a handle, writes do nothing and reads decode the old buffer.
 */
#include "board/hiddata_quadrel5.h"

namespace kp {

using namespace boardreport;

namespace {

// Each code goes into byte 3 of the command header. Up to 0xD1 the read code comes just before its
// write code; from 0xD3 to 0xDC the order is reversed, so a code cannot be derived from its
// partner by one fixed step.
enum Code : uint8_t {
    kReadRefData = 0x01,
    kWriteRefData = 0x02,
    kReadThresholdHigh = 0x10,
    kWriteThresholdHigh = 0x11,
    kReadThresholdLow = 0x20,
    kWriteThresholdLow = 0x21,
    kReadMask = 0x30,
    kWriteMask = 0x31,
    kReadLogoKey = 0x40,
    kWriteLogoKey = 0x41,
    kReadDeviceId = 0x50,
    kWriteDeviceId = 0x51,
    kReadFirmwareVersion = 0x60,
    kWriteFirmwareVersion = 0x61,
    kReadFirmwareYear = 0x70,
    kWriteFirmwareYear = 0x71,
    kReadFirmwareMonth = 0x80,
    kWriteFirmwareMonth = 0x81,
    kReadFirmwareDay = 0x90,
    kWriteFirmwareDay = 0x91,
    kReadFirmwareAuthor = 0xA0,
    kWriteFirmwareAuthor = 0xA1,
    kReadLcdLogo = 0xD0,
    kWriteLcdLogo = 0xD1,
    kSetResultOutput = 0xD3,
    kReadResultOutput = 0xD4,
    kWriteOfflineChannelDisplay = 0xD5,
    kReadOfflineChannelDisplay = 0xD6,
    kWriteRangeMax = 0xD7,
    kReadRangeMax = 0xD8,
    kWriteRangeMin = 0xD9,
    kReadRangeMin = 0xDA,
    kWriteDeviceVariant = 0xDB,
    kReadDeviceVariant = 0xDC,
    kReadLiveValues = 0xF0,
};

// A read and its write share a position. Several fields start at byte 1 because each travels under
// its own code. The firmware fields do not overlap: version 1..2, year 3..4, month 5, day 6,
// author 7..14.
enum Position : int {
    kRangeAt = 1,
    kLogoKeyAt = 1,
    kDeviceIdAt = 1,
    kFirmwareVersionAt = 1,
    kFirmwareYearAt = 3,
    kFirmwareMonthAt = 5,
    kFirmwareDayAt = 6,
    kFirmwareAuthorAt = 7,
    kOfflineDisplayAt = 21,
    kDeviceVariantAt = 26,
    kLcdLogoAt = 33,
    kLiveValuesPageAt = 4, // in the command report itself
};

// The furthest text field, the LCD logo, ends at byte 33 + 16 - 1 = 48, well inside the 65-byte
// report.
constexpr int kTextWidth = 16;
constexpr int kAuthorWidth = 8;

} // namespace

hiddata_quadrel5::hiddata_quadrel5(HidBus& bus) : hiddata(bus, "quad") {}

int32_t hiddata_quadrel5::OpenIdentity(const BoardIdentity& identity) {
    // Releasing the old handle and storing the new one happen under the board lock, so no Exchange
    // runs on a handle that is being replaced.
    ScopedLock lock(BoardLock());
    // OpenDevice takes the product id first, while the bus calls take the vendor id first. Both
    // are uint16_t, so the compiler would not notice a swap.
    return OpenDevice(identity.productId, identity.vendorId, identity.manufacturer,
                      identity.product);
}

int32_t hiddata_quadrel5::OpenDomain() {
    return OpenIdentity(QuadDomainIdentity());
}
int32_t hiddata_quadrel5::OpenVersion2() {
    return OpenIdentity(QuadVersion2Identity());
}

// For values without a page. When no answer comes, the result is the previous answer, possibly to
// another command; only fresh tells the caller, and callers that pass none cannot see the
// difference.
ReportBuffer hiddata_quadrel5::Query(uint8_t code, bool* fresh) {
    return Exchange(*this, {CommandHeader(code)}, true, fresh);
}

// The page travels in a second report with all 64 payload bytes set to it, unlike the short page
// report the channel writes use.
ReportBuffer hiddata_quadrel5::QueryPage(uint8_t code, uint8_t page, bool* fresh) {
    return Exchange(*this, {CommandHeader(code), FullPageReport(page)}, true, fresh);
}

// Reads no answer, so the caller gets no confirmation. A write error shows only as a dropped
// handle.
void hiddata_quadrel5::Send(uint8_t code, const ReportBuffer& data) {
    Exchange(*this, {CommandHeader(code), data}, false);
}

// The order is fixed: command, page, data. All three go out under one lock, so the data cannot be
// paired with another caller's page.
void hiddata_quadrel5::SendPage(uint8_t code, const ReportBuffer& pageReport,
                                const ReportBuffer& data) {
    Exchange(*this, {CommandHeader(code), pageReport, data}, false);
}

std::array<uint16_t, kBoardChannels> hiddata_quadrel5::ReadLiveValues(uint8_t page, bool* fresh) {
    ReportBuffer command = CommandHeader(kReadLiveValues);
    // The page goes into the command itself, in the byte after the code, so this read needs only
    // one report.
    command[kLiveValuesPageAt] = page;
    // Live words arrive low byte first; the GetWords used for the stored values would swap their
    // bytes.
    return GetLiveWords(Exchange(*this, {command}, true, fresh));
}
std::array<uint16_t, kBoardChannels> hiddata_quadrel5::ReadRefData(uint8_t page, bool* fresh) {
    // The answer does not pass on which page it belongs to, so with fresh false the 32 values may
    // be those of an earlier page.
    return GetWords(QueryPage(kReadRefData, page, fresh));
}
std::array<uint16_t, kBoardChannels> hiddata_quadrel5::ReadThresholdHigh(uint8_t page,
                                                                         bool* fresh) {
    return GetWords(QueryPage(kReadThresholdHigh, page, fresh));
}
std::array<uint16_t, kBoardChannels> hiddata_quadrel5::ReadThresholdLow(uint8_t page, bool* fresh) {
    return GetWords(QueryPage(kReadThresholdLow, page, fresh));
}
std::array<uint8_t, kBoardChannels> hiddata_quadrel5::ReadMask(uint8_t page, bool* fresh) {
    // One byte per channel, so only bytes 1..32 of the answer are used.
    return GetMask(QueryPage(kReadMask, page, fresh));
}

void hiddata_quadrel5::WriteRefData(uint8_t page, const uint16_t* values, int count) {
    const ReportBuffer pageReport = ShortPageReport(page);
    // The data report starts as a copy of the page report, and the values overwrite it from byte
    // 1. Page 2 with the single value 0x0102 gives bytes 01 02 02, then zeros; two or more values
    // cover all three page bytes.
    ReportBuffer data = pageReport;
    PutWords(data, values, count);
    SendPage(kWriteRefData, pageReport, data);
}
void hiddata_quadrel5::WriteThresholdHigh(uint8_t page, const uint16_t* values, int count) {
    const ReportBuffer pageReport = ShortPageReport(page);
    // Same layout as WriteRefData: channel i goes to bytes 1 + 2i and 2 + 2i, high byte first.
    ReportBuffer data = pageReport;
    PutWords(data, values, count);
    SendPage(kWriteThresholdHigh, pageReport, data);
}
void hiddata_quadrel5::WriteThresholdLow(uint8_t page, const uint16_t* values, int count) {
    const ReportBuffer pageReport = ShortPageReport(page);
    // Channels beyond count are sent as zero once the page bytes are covered, so pass all 32 to
    // keep the others from going out as zero.
    ReportBuffer data = pageReport;
    PutWords(data, values, count);
    SendPage(kWriteThresholdLow, pageReport, data);
}
void hiddata_quadrel5::WriteMask(uint8_t page, const uint8_t* bytes, int count) {
    const ReportBuffer pageReport = ShortPageReport(page);
    ReportBuffer data = pageReport;
    // One byte per channel: a full mask fills bytes 1..32 and the rest stays zero.
    PutMask(data, bytes, count);
    SendPage(kWriteMask, pageReport, data);
}

uint16_t hiddata_quadrel5::ReadRangeMax(uint8_t page, bool* fresh) {
    // Only bytes 1..2 of the answer carry the limit.
    return GetWord(QueryPage(kReadRangeMax, page, fresh), kRangeAt);
}
uint16_t hiddata_quadrel5::ReadRangeMin(uint8_t page, bool* fresh) {
    return GetWord(QueryPage(kReadRangeMin, page, fresh), kRangeAt);
}
void hiddata_quadrel5::WriteRangeMax(uint8_t page, uint16_t value) {
    const ReportBuffer pageReport = FullPageReport(page);
    // Built on a full page report, so all bytes after the value repeat the page. Page 1 with 4000
    // (0x0FA0) sends 0F A0, then 01 in bytes 3..64.
    ReportBuffer data = pageReport;
    PutWord(data, kRangeAt, value);
    SendPage(kWriteRangeMax, pageReport, data);
}
void hiddata_quadrel5::WriteRangeMin(uint8_t page, uint16_t value) {
    const ReportBuffer pageReport = FullPageReport(page);
    // Uses the same full-page base as WriteRangeMax; starting from a short page report would
    // change bytes 3..64 on the wire.
    ReportBuffer data = pageReport;
    PutWord(data, kRangeAt, value);
    SendPage(kWriteRangeMin, pageReport, data);
}

std::string hiddata_quadrel5::ReadLogoKey() {
    // Takes at most 16 bytes, fewer if a zero byte comes first; a key of exactly 16 needs no
    // terminator.
    return GetText(Query(kReadLogoKey), kLogoKeyAt, kTextWidth);
}
std::string hiddata_quadrel5::ReadDeviceId(bool* fresh) {
    return GetText(Query(kReadDeviceId, fresh), kDeviceIdAt, kTextWidth);
}
std::string hiddata_quadrel5::ReadLcdLogo() {
    return GetText(Query(kReadLcdLogo), kLcdLogoAt, kTextWidth);
}
std::string hiddata_quadrel5::ReadFirmwareAuthor() {
    // This field is 8 bytes wide, half the width of the other texts.
    return GetText(Query(kReadFirmwareAuthor), kFirmwareAuthorAt, kAuthorWidth);
}

void hiddata_quadrel5::WriteLogoKey(std::string_view text, int length) {
    // The data report starts as a second header, and the text overwrites it from byte 1. "ABCD"
    // with length 4 replaces all three header bytes and leaves bytes 5..64 zero.
    ReportBuffer data = CommandHeader(kWriteLogoKey);
    PutText(data, kLogoKeyAt, text, length, kTextWidth);
    Send(kWriteLogoKey, data);
}
void hiddata_quadrel5::WriteDeviceId(std::string_view text, int length) {
    ReportBuffer data = CommandHeader(kWriteDeviceId);
    PutText(data, kDeviceIdAt, text, length, kTextWidth);
    Send(kWriteDeviceId, data);
}
void hiddata_quadrel5::WriteLcdLogo(std::string_view text, int length) {
    ReportBuffer data = CommandHeader(kWriteLcdLogo);
    // The text starts at byte 33, so the header bytes 1..3 also go out unchanged in the data
    // report.
    PutText(data, kLcdLogoAt, text, length, kTextWidth);
    Send(kWriteLcdLogo, data);
}
void hiddata_quadrel5::WriteFirmwareAuthor(std::string_view text, int length) {
    ReportBuffer data = CommandHeader(kWriteFirmwareAuthor);
    // Anything past 8 bytes is cut: length 12 with a 12-byte text sends the first 8, in bytes
    // 7..14.
    PutText(data, kFirmwareAuthorAt, text, length, kAuthorWidth);
    Send(kWriteFirmwareAuthor, data);
}

uint16_t hiddata_quadrel5::ReadFirmwareVersion(bool* fresh) {
    // The version is one 16-bit number, high byte first: bytes 0x01 0x05 give 0x0105 = 261.
    return GetWord(Query(kReadFirmwareVersion, fresh), kFirmwareVersionAt);
}
uint16_t hiddata_quadrel5::ReadFirmwareYear() {
    return GetWord(Query(kReadFirmwareYear), kFirmwareYearAt);
}
uint8_t hiddata_quadrel5::ReadFirmwareMonth() {
    return Query(kReadFirmwareMonth)[kFirmwareMonthAt];
}
uint8_t hiddata_quadrel5::ReadFirmwareDay() {
    return Query(kReadFirmwareDay)[kFirmwareDayAt];
}
uint8_t hiddata_quadrel5::ReadOfflineChannelDisplay() {
    return Query(kReadOfflineChannelDisplay)[kOfflineDisplayAt];
}
uint8_t hiddata_quadrel5::ReadDeviceVariant() {
    return Query(kReadDeviceVariant)[kDeviceVariantAt];
}

void hiddata_quadrel5::WriteFirmwareVersion(uint16_t value) {
    ReportBuffer data = CommandHeader(kWriteFirmwareVersion);
    // Replaces header bytes 1..2 and leaves the code in byte 3: version 0x0105 sends 01 05 61.
    PutWord(data, kFirmwareVersionAt, value);
    Send(kWriteFirmwareVersion, data);
}
void hiddata_quadrel5::WriteFirmwareYear(uint16_t value) {
    ReportBuffer data = CommandHeader(kWriteFirmwareYear);
    // The high byte lands on byte 3, over the code: 2024 (0x07E8) sends 01 29 07 E8.
    PutWord(data, kFirmwareYearAt, value);
    Send(kWriteFirmwareYear, data);
}
void hiddata_quadrel5::WriteFirmwareMonth(uint8_t value) {
    ReportBuffer data = CommandHeader(kWriteFirmwareMonth);
    // Sits past the header, so the data report reads 01 29 81 00 and then the month. The value is
    // not range-checked here.
    data[kFirmwareMonthAt] = value;
    Send(kWriteFirmwareMonth, data);
}
void hiddata_quadrel5::WriteFirmwareDay(uint8_t value) {
    ReportBuffer data = CommandHeader(kWriteFirmwareDay);
    data[kFirmwareDayAt] = value;
    Send(kWriteFirmwareDay, data);
}
void hiddata_quadrel5::WriteOfflineChannelDisplay(uint8_t flag) {
    ReportBuffer data{}; // cleared: no command header bytes in this data report
    data[kOfflineDisplayAt] = flag;
    Send(kWriteOfflineChannelDisplay, data);
}
void hiddata_quadrel5::WriteDeviceVariant(uint8_t value) {
    ReportBuffer data = CommandHeader(kWriteDeviceVariant);
    // Byte 26 lies beyond the header, so bytes 1..3 still hold 01 29 DB.
    data[kDeviceVariantAt] = value;
    Send(kWriteDeviceVariant, data);
}

void hiddata_quadrel5::SetResultOutput(uint8_t first, uint8_t second) {
    ReportBuffer data{}; // cleared: no command header bytes in this data report
    // Unlike the text and firmware writes, byte 3 is zero here, not a code.
    data[1] = first;
    data[2] = second;
    Send(kSetResultOutput, data);
}

std::array<uint8_t, 2> hiddata_quadrel5::ReadResultOutput() {
    const ReportBuffer answer = Query(kReadResultOutput);
    // Returned in the order SetResultOutput takes them, first then second.
    return {answer[1], answer[2]};
}

} // namespace kp
