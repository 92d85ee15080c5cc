/*
 * Talks to the single-station board in reports whose fields sit at fixed positions. A read sends
 * one command report and picks its field out of the answer, while a write fills a data report and
 * sends it behind a command report with the same code. Settings reads go through Query and writes
 * through Send, both thin layers over Exchange, and the Get and Put helpers turn report bytes into
 * values and back. Opening a board first looks up its identity row, then hands the row to the base
 * class. No setting is cached here, so each read is a new exchange.
 */
#include "board/hiddata_simple_runoff.h"

#include <algorithm>

namespace kp {

using namespace boardreport;

namespace {

// Command codes; a field takes the same position in the answer of its read and in the
// data report of its write.
enum Code : uint8_t {
    // A write code can't be computed from its read code. Up to 0x31 the write is the read plus one
    // (0x10 and 0x11), but from 0xD5 to 0xDC the write comes first (0xD5 writes, 0xD6 reads), and
    // the serial number is written with 0x41 and read with 0x50.
    kReadRefData = 0x01,
    kWriteRefData = 0x02,
    kReadThresholdHigh = 0x10,
    kWriteThresholdHigh = 0x11,
    kReadThresholdLow = 0x20,
    kWriteThresholdLow = 0x21,
    kReadMask = 0x30,
    kWriteMask = 0x31,
    kWriteSerialNumber = 0x41,
    kReadSerialAndDeviceId = 0x50, // one answer carries both texts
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
    kReadLogoKey = 0xE0,
    kWriteLogoKey = 0xE1,
    kReadLiveValues = 0xF0,
};

// Byte offsets into a report. A word takes two bytes, so the version fills 1 and 2, the year 3 and
// 4, and the month follows at 5. The two range limits fill 22 to 25 in the same way, right before
// the variant at 26.
enum Position : int {
    kFirmwareVersionAt = 1,
    kFirmwareYearAt = 3,
    kFirmwareMonthAt = 5,
    kFirmwareDayAt = 6,
    kFirmwareAuthorAt = 7,
    kOfflineDisplayAt = 21,
    kRangeMaxAt = 22,
    kRangeMinAt = 24,
    kDeviceVariantAt = 26,
    // Two names may share an offset because they belong to different commands: 33 is the serial
    // number under 0x50 but the LCD logo under 0xD0, and 49 is the device id under 0x50 but the
    // logo key under 0xE0. The bytes alone don't show which text they are.
    kSerialNumberAt = 33,
    kLcdLogoAt = 33,
    kDeviceIdAt = 49,
    kLogoKeyAt = 49,
};

// The widths fit the offsets: a serial number at 33 with 16 characters ends at 48, just before the
// device id at 49, which itself ends at 64. The author at 7 with 8 characters ends at 14. A wider
// field would run into its neighbour or need a longer report.
constexpr int kTextWidth = 16;
constexpr int kAuthorWidth = 8;

} // namespace

hiddata_simple_runoff::hiddata_simple_runoff(HidBus& bus) : hiddata(bus, "single") {}

// The lock is held over both the lookup and the opening. An unknown machine gives 1, the same
// result as a board that wasn't found, so the caller can't tell the two apart.
int32_t hiddata_simple_runoff::OpenIdentity(SingleFamily family, uint8_t machine) {
    ScopedLock lock(BoardLock());
    const std::optional<BoardIdentity> row = SingleStationIdentity(family, machine);
    if (!row) {
        return 1; // no such machine: no search, the held handle stays
    }
    // The product id goes before the vendor id here. Both are plain integers, so swapping them
    // would still compile but search for the wrong device.
    return OpenDevice(row->productId, row->vendorId, row->manufacturer, row->product);
}

// Takes no machine number from the caller; OpenIdentity gets a fixed 0, as in OpenDomain.
int32_t hiddata_simple_runoff::OpenDemo() {
    return OpenIdentity(SingleFamily::Demo, 0);
}
int32_t hiddata_simple_runoff::OpenBrisca(uint8_t machine) {
    return OpenIdentity(SingleFamily::Brisca, machine);
}
int32_t hiddata_simple_runoff::OpenPelmark(uint8_t machine) {
    return OpenIdentity(SingleFamily::Pelmark, machine);
}
int32_t hiddata_simple_runoff::OpenVorn(uint8_t machine) {
    return OpenIdentity(SingleFamily::Vorn, machine);
}
int32_t hiddata_simple_runoff::OpenDomain() {
    return OpenIdentity(SingleFamily::Domain, 0);
}
int32_t hiddata_simple_runoff::OpenVersion2(uint8_t machine) {
    return OpenIdentity(SingleFamily::Version2, machine);
}

// One command report out, one answer in. The whole report is returned by value, so the caller
// picks its field from its own copy, and fresh is passed on as it came, null included.
ReportBuffer hiddata_simple_runoff::Query(uint8_t code, bool* fresh) {
    return Exchange(*this, {CommandHeader(code)}, true, fresh);
}

// Both reports go out in one Exchange call, the command first. The answer is dropped and no fresh
// flag is asked for, so a write tells its caller nothing about the outcome; reading the field back
// is the way to check it.
void hiddata_simple_runoff::Send(uint8_t code, const ReportBuffer& data, bool readAnswer) {
    Exchange(*this, {CommandHeader(code), data}, readAnswer);
}

// Makes the same exchange as Query would with this code, but decodes the answer with GetLiveWords
// instead of the GetWords used for settings.
std::array<uint16_t, kBoardChannels> hiddata_simple_runoff::ReadLiveValues(bool* fresh) {
    return GetLiveWords(Exchange(*this, {CommandHeader(kReadLiveValues)}, true, fresh));
}
// The answer is parsed whether or not it is fresh, so a caller that stores or compares the values
// has to look at the flag first. The other settings reads follow the same pattern.
std::array<uint16_t, kBoardChannels> hiddata_simple_runoff::ReadRefData(bool* fresh) {
    return GetWords(Query(kReadRefData, fresh));
}
std::array<uint16_t, kBoardChannels> hiddata_simple_runoff::ReadThresholdHigh(bool* fresh) {
    return GetWords(Query(kReadThresholdHigh, fresh));
}
std::array<uint16_t, kBoardChannels> hiddata_simple_runoff::ReadThresholdLow(bool* fresh) {
    return GetWords(Query(kReadThresholdLow, fresh));
}
std::array<uint8_t, kBoardChannels> hiddata_simple_runoff::ReadMask(bool* fresh) {
    return GetMask(Query(kReadMask, fresh));
}

// The write code is used twice, at the head of the data report and in the command report that Send
// puts before it, and the two must stay equal. The values and count go to PutWords as given, so
// the caller has to keep them in agreement.
void hiddata_simple_runoff::WriteRefData(const uint16_t* values, int count) {
    ReportBuffer data = CommandHeader(kWriteRefData);
    PutWords(data, values, count);
    Send(kWriteRefData, data);
}
void hiddata_simple_runoff::WriteThresholdHigh(const uint16_t* values, int count) {
    ReportBuffer data = CommandHeader(kWriteThresholdHigh);
    PutWords(data, values, count);
    Send(kWriteThresholdHigh, data);
}
void hiddata_simple_runoff::WriteThresholdLow(const uint16_t* values, int count) {
    ReportBuffer data = CommandHeader(kWriteThresholdLow);
    PutWords(data, values, count);
    Send(kWriteThresholdLow, data);
}
void hiddata_simple_runoff::WriteMask(const uint8_t* bytes, int count) {
    ReportBuffer data = CommandHeader(kWriteMask);
    PutMask(data, bytes, count);
    Send(kWriteMask, data);
}

uint16_t hiddata_simple_runoff::ReadRangeMax(bool* fresh) {
    return GetWord(Query(kReadRangeMax, fresh), kRangeMaxAt);
}
uint16_t hiddata_simple_runoff::ReadRangeMin(bool* fresh) {
    return GetWord(Query(kReadRangeMin, fresh), kRangeMinAt);
}
// Each limit has its own command and position. Changing both takes two exchanges, and between them
// the new upper limit is paired with the old lower one.
void hiddata_simple_runoff::WriteRangeMax(uint16_t value) {
    ReportBuffer data = CommandHeader(kWriteRangeMax);
    PutWord(data, kRangeMaxAt, value);
    Send(kWriteRangeMax, data);
}
void hiddata_simple_runoff::WriteRangeMin(uint16_t value) {
    ReportBuffer data = CommandHeader(kWriteRangeMin);
    PutWord(data, kRangeMinAt, value);
    Send(kWriteRangeMin, data);
}

// Asks for the same answer as ReadDeviceId but takes its text from 33 instead of 49. Reading both
// texts therefore costs two exchanges, each with its own fresh flag.
std::string hiddata_simple_runoff::ReadSerialNumber(bool* fresh) {
    return GetText(Query(kReadSerialAndDeviceId, fresh), kSerialNumberAt, kTextWidth);
}
std::string hiddata_simple_runoff::ReadDeviceId(bool* fresh) {
    return GetText(Query(kReadSerialAndDeviceId, fresh), kDeviceIdAt, kTextWidth);
}
std::string hiddata_simple_runoff::ReadLcdLogo() {
    return GetText(Query(kReadLcdLogo), kLcdLogoAt, kTextWidth);
}
std::string hiddata_simple_runoff::ReadLogoKey() {
    return GetText(Query(kReadLogoKey), kLogoKeyAt, kTextWidth);
}
std::string hiddata_simple_runoff::ReadFirmwareAuthor() {
    return GetText(Query(kReadFirmwareAuthor), kFirmwareAuthorAt, kAuthorWidth);
}

// The caller's length goes to PutText together with the field width. Unlike WriteLogoKey, this and
// the other text writes neither look for a zero character nor work out the length themselves.
void hiddata_simple_runoff::WriteSerialNumber(std::string_view text, int length) {
    ReportBuffer data = CommandHeader(kWriteSerialNumber);
    PutText(data, kSerialNumberAt, text, length, kTextWidth);
    Send(kWriteSerialNumber, data);
}
void hiddata_simple_runoff::WriteDeviceId(std::string_view text, int length) {
    ReportBuffer data = CommandHeader(kWriteDeviceId);
    PutText(data, kDeviceIdAt, text, length, kTextWidth);
    Send(kWriteDeviceId, data);
}
void hiddata_simple_runoff::WriteLcdLogo(std::string_view text, int length) {
    ReportBuffer data = CommandHeader(kWriteLcdLogo);
    PutText(data, kLcdLogoAt, text, length, kTextWidth);
    Send(kWriteLcdLogo, data);
}
void hiddata_simple_runoff::WriteFirmwareAuthor(std::string_view text, int length) {
    ReportBuffer data = CommandHeader(kWriteFirmwareAuthor);
    PutText(data, kFirmwareAuthorAt, text, length, kAuthorWidth);
    Send(kWriteFirmwareAuthor, data);
}
void hiddata_simple_runoff::WriteLogoKey(std::string_view text) {
    // Without a zero character find gives npos, and substr then keeps the whole text, so that case
    // needs no branch. Five characters "AB\0CD" become "AB".
    text = text.substr(0, text.find('\0'));
    ReportBuffer data = CommandHeader(kWriteLogoKey);
    // The minimum is taken as size_t before the cast, so the int lies between 0 and 16: a text of
    // 20 characters gives 16, an empty one 0.
    PutText(data, kLogoKeyAt, text, static_cast<int>(std::min<size_t>(text.size(), kTextWidth)),
            kTextWidth);
    Send(kWriteLogoKey, data, false);
}

uint16_t hiddata_simple_runoff::ReadFirmwareVersion(bool* fresh) {
    return GetWord(Query(kReadFirmwareVersion, fresh), kFirmwareVersionAt);
}
uint16_t hiddata_simple_runoff::ReadFirmwareYear() {
    return GetWord(Query(kReadFirmwareYear), kFirmwareYearAt);
}
// The byte is copied out of the temporary report before that is destroyed. There is no fresh
// parameter here, so the caller can't tell an old value from a new one; the same holds for the
// other one-byte reads.
uint8_t hiddata_simple_runoff::ReadFirmwareMonth() {
    return Query(kReadFirmwareMonth)[kFirmwareMonthAt];
}
uint8_t hiddata_simple_runoff::ReadFirmwareDay() {
    return Query(kReadFirmwareDay)[kFirmwareDayAt];
}
uint8_t hiddata_simple_runoff::ReadOfflineChannelDisplay() {
    return Query(kReadOfflineChannelDisplay)[kOfflineDisplayAt];
}
uint8_t hiddata_simple_runoff::ReadDeviceVariant() {
    return Query(kReadDeviceVariant)[kDeviceVariantAt];
}

void hiddata_simple_runoff::WriteFirmwareVersion(uint16_t value) {
    ReportBuffer data = CommandHeader(kWriteFirmwareVersion);
    PutWord(data, kFirmwareVersionAt, value);
    Send(kWriteFirmwareVersion, data);
}
void hiddata_simple_runoff::WriteFirmwareYear(uint16_t value) {
    ReportBuffer data = CommandHeader(kWriteFirmwareYear);
    PutWord(data, kFirmwareYearAt, value);
    Send(kWriteFirmwareYear, data);
}
void hiddata_simple_runoff::WriteFirmwareMonth(uint8_t value) {
    ReportBuffer data = CommandHeader(kWriteFirmwareMonth);
    data[kFirmwareMonthAt] = value;
    Send(kWriteFirmwareMonth, data);
}
void hiddata_simple_runoff::WriteFirmwareDay(uint8_t value) {
    ReportBuffer data = CommandHeader(kWriteFirmwareDay);
    data[kFirmwareDayAt] = value;
    Send(kWriteFirmwareDay, data);
}
// The command code reaches the board only in the report that Send puts first; in the data report,
// the byte at 21 is the only one that can differ from zero.
void hiddata_simple_runoff::WriteOfflineChannelDisplay(uint8_t flag) {
    ReportBuffer data{}; // cleared: no command header bytes in this data report
    data[kOfflineDisplayAt] = flag;
    Send(kWriteOfflineChannelDisplay, data);
}
void hiddata_simple_runoff::WriteDeviceVariant(uint8_t value) {
    ReportBuffer data = CommandHeader(kWriteDeviceVariant);
    data[kDeviceVariantAt] = value;
    Send(kWriteDeviceVariant, data);
}

// The three values take bytes 1 to 3, so (1, 0, 0) makes a data report that starts 0, 1, 0, 0.
// These positions overlap the firmware version and year, which does no harm because the command
// code decides how the bytes are read.
void hiddata_simple_runoff::SetResultOutput(uint8_t first, uint8_t second, uint8_t third) {
    ReportBuffer data{}; // cleared: no command header bytes in this data report
    data[1] = first;
    data[2] = second;
    data[3] = third;
    Send(kSetResultOutput, data);
}

// Takes bytes 1 to 3 in the order SetResultOutput writes them. No fresh flag is passed on, so
// leftover bytes look just like an answer.
std::array<uint8_t, 3> hiddata_simple_runoff::ReadResultOutput() {
    const ReportBuffer answer = Query(kReadResultOutput);
    return {answer[1], answer[2], answer[3]};
}

} // namespace kp
