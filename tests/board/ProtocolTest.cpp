/*
 * Runs board commands against a simulated device and compares the exact reports sent, the number
 * of answers read and the parsed result. Each table row names an operation with its expected
 * traffic; RunRows plays it on a fresh bus where RecordingFirmware notes the reports and queues a
 * crafted answer. The expected reports are put together from small builders over a zero report
 * whose byte 0 is the report id. Two closing tests cover byte order and what a read returns when
 * no answer arrives.
 */
#include "board/hiddata_quadrel5.h"
#include "board/hiddata_simple_runoff.h"
#include "sim/SimulatedBus.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kp {
namespace {

using Rep = Report;

// ---- building expected reports ------------------------------------------------------------

Rep Header(uint8_t code) {
    // Each command starts with such a report: zero at byte 0, two fixed bytes, the command code at
    // byte 3 and zeros after it.
    Rep r{};
    r[1] = 0x01;
    r[2] = 0x29;
    r[3] = code;
    return r;
}

// A copy of r with bytes written from pos on.
Rep Set(Rep r, int pos, std::initializer_list<int> bytes) {
    // Works on a copy, so calls can be nested. Positions count from the report id at byte 0, so
    // the payload starts at 1; the caller must keep the bytes inside the report. Set(Header(0x71),
    // 3, {0x07, 0xE8}) replaces the code at byte 3 and fills byte 4.
    for (int b : bytes) {
        r[static_cast<size_t>(pos++)] = static_cast<uint8_t>(b);
    }
    return r;
}

// Writes no ending zero: what follows the text keeps the base report's bytes. Zeros inside the
// view are copied like other characters.
Rep SetText(Rep r, int pos, std::string_view text) {
    for (char c : text) {
        r[static_cast<size_t>(pos++)] = static_cast<uint8_t>(c);
    }
    return r;
}

Rep Filled(uint8_t v) {
    Rep r;
    // The fill reaches byte 0 as well, so the report id is set back to zero afterwards.
    r.fill(v);
    r[0] = 0;
    return r;
}

// The page number in each payload byte; the four-station board sends this for reads and for the
// range commands.
Rep FullPage(uint8_t page) {
    return Filled(page);
}
// The page number in bytes 1 to 3 with zeros behind, sent ahead of reference, threshold and mask
// writes.
Rep ShortPage(uint8_t page) {
    return Set(Rep{}, 1, {page, page, page});
}

// Payload byte i = i: every field position reads as a different value.
Rep Ramp() {
    // A parser that reads from the wrong offset therefore gives a wrong number, and the number
    // tells which byte it took.
    Rep r{};
    for (size_t i = 1; i < r.size(); ++i) {
        r[i] = static_cast<uint8_t>(i);
    }
    return r;
}

// Values that travel high byte first as the ramp: 0x0102, 0x0304, ..., 0x3F40.
std::array<uint16_t, kBoardChannels> RampWords() {
    // Channel i takes bytes 2i+1 and 2i+2: channel 0 is 0x0102 or 258, channel 31 is 0x3F40.
    // Written high byte first, these values produce the ramp report again.
    std::array<uint16_t, kBoardChannels> v{};
    for (int i = 0; i < kBoardChannels; ++i) {
        v[static_cast<size_t>(i)] = static_cast<uint16_t>((2 * i + 1) << 8 | (2 * i + 2));
    }
    return v;
}

// The ramp read low byte first, as live values travel: 0x0201, 0x0403, ...
std::array<uint16_t, kBoardChannels> RampLiveWords() {
    // Channel 0 covers the same bytes 1 and 2 but gives 0x0201, or 513.
    std::array<uint16_t, kBoardChannels> v{};
    for (int i = 0; i < kBoardChannels; ++i) {
        v[static_cast<size_t>(i)] = static_cast<uint16_t>((2 * i + 2) << 8 | (2 * i + 1));
    }
    return v;
}

// The values are spread irregularly, so a mask shifted by a channel or written backwards differs
// from it.
const std::array<uint8_t, kBoardChannels> kMask = {0, 1, 2, 0, 0, 1, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0,
                                                   0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 0, 1};

// One byte for each channel from byte 1 on. The 32 values cover the command bytes of a header
// base; bytes from 33 up keep what the base holds.
Rep MaskReport(Rep base) {
    for (size_t i = 0; i < kMask.size(); ++i) {
        base[1 + i] = kMask[i];
    }
    return base;
}

// ---- formatting results ---------------------------------------------------------------------

template <class Array> std::string Join(const Array& values) {
    // Byte values are promoted to int by to_string, so a mask prints as "0,1,2" and not as control
    // characters.
    std::string s;
    for (auto v : values) {
        s += (s.empty() ? "" : ",") + std::to_string(v);
    }
    return s;
}

// Two digits for each byte, the report id included, so a failed comparison prints text in which
// the differing byte can be counted out.
std::string Hex(const Rep& r) {
    std::string s;
    char byte[4];
    for (uint8_t b : r) {
        std::snprintf(byte, sizeof byte, "%02x", b);
        s += byte;
    }
    return s;
}

// Keeps the reports separate and in order, so a missing, extra or swapped report shows as such.
std::vector<std::string> Hex(const std::vector<Rep>& reports) {
    std::vector<std::string> out;
    for (const Rep& r : reports) {
        out.push_back(Hex(r));
    }
    return out;
}

// ---- the board stand-in ---------------------------------------------------------------------

const Rep kStale = Filled(0x77);    // left over from an earlier, abandoned command
// Different fills for the three reports let the test tell from one later read which of them is
// still waiting.
const Rep kSentinel = Filled(0xEE); // queued right behind the crafted answer
const Rep kAck = Filled(0x5A);      // crafted answer of the rows that ignore it

// Records every report it is sent. After the row's last report it queues the crafted answer
// and a sentinel behind it: a command that reads one answer leaves the sentinel to be read
// next, one that reads none leaves the crafted answer.
class RecordingFirmware : public DeviceFirmware {
public:
    // Starts a new count: reports seen before this call are forgotten, so opening the board does
    // not count towards the row. It must be called before the operation runs.
    void Expect(size_t reportCount, const Rep& answer) {
        std::lock_guard lock(m_mutex);
        m_answerAfter = reportCount;
        m_answer = answer;
        m_sent.clear();
    }
    void OnOutputReport(const Report& report, std::vector<Report>& answers) override {
        // The lock keeps the recording whole if reports are delivered on another thread than the
        // one that reads Sent.
        std::lock_guard lock(m_mutex);
        m_sent.push_back(report);
        // The exact comparison queues the pair once. A command that sends fewer reports than
        // expected gets no answer, and one that sends more gets no second pair.
        if (m_sent.size() == m_answerAfter) {
            answers.push_back(m_answer);
            answers.push_back(kSentinel);
        }
    }
    // Returns a copy made under the lock, so the caller can compare it while the firmware goes on
    // recording.
    std::vector<Rep> Sent() const {
        std::lock_guard lock(m_mutex);
        return m_sent;
    }

private:
    mutable std::mutex m_mutex;
    // Zero never equals the count, which is at least one after a report is stored, so nothing is
    // answered before Expect is called.
    size_t m_answerAfter = 0;
    Rep m_answer{};
    std::vector<Rep> m_sent;
};

// One command with everything to be observed about it; the board type is a parameter so both
// classes use the same runner.
template <class Board> struct Row {
    const char* name;
    std::function<std::string(Board&)> op; // runs the operation, returns its result as text
    // The expected reports in order. Their number also decides after which report the answer is
    // queued.
    std::vector<Rep> sent;
    // Whether the command must take exactly one answer off the queue or leave it there.
    bool readsAnswer;
    // Also needed where it is not read: it is then the report the check after the command must
    // find.
    Rep answer;
    // Empty for writes, which return nothing.
    std::string result;
};

template <class Board>
void RunRows(const std::vector<Row<Board>>& rows, const SimDeviceSpec& identity,
             const std::function<int32_t(Board&)>& open) {
    for (const Row<Board>& row : rows) {
        SCOPED_TRACE(row.name);
        // A new bus, firmware and board for each row, so no buffer content or queued report
        // carries over from the row before.
        SimulatedBus bus;
        // Held here as well as by the device, so the recorded reports can be read after the
        // command.
        auto firmware = std::make_shared<RecordingFirmware>();
        SimDeviceSpec spec = identity;
        spec.firmware = firmware;
        const int id = bus.AddDevice(spec);
        Board board(bus);
        // The board has to be open before input is queued for it. A failure here ends the whole
        // run, not just this row.
        ASSERT_EQ(open(board), 0);

        // Waits in the queue before the command starts, so the command has to discard it. If it
        // did not, a read would parse 0x77 bytes, and even a write that ignores its answer would
        // leave the wrong report to be read next.
        bus.SendInput(id, kStale);
        firmware->Expect(row.sent.size(), row.answer);
        const std::string result = row.op(board);

        // Compares the full 65-byte contents, so bytes left over in the send buffer count as well
        // as the intended fields.
        EXPECT_EQ(Hex(firmware->Sent()), Hex(row.sent));
        Rep next;
        const uint8_t* received = board.ReadReport();
        // Copied out of the memory the board returns a pointer to, so the comparison has its own
        // report.
        std::copy(received, received + kReportSize, next.begin());
        // The queue now holds the answer and the sentinel, less what the command read. Finding the
        // sentinel proves one answer was taken; finding the answer proves none was.
        EXPECT_EQ(Hex(next), Hex(row.readsAnswer ? kSentinel : row.answer))
            << (row.readsAnswer ? "expected one answer to be read" : "expected no read");
        EXPECT_EQ(result, row.result);
    }
}

// A device OpenDemo accepts; RunRows puts the firmware in its empty slot.
SimDeviceSpec SingleIdentity() {
    return {0x16A0, 0x05DF, u"marlo-demo", u"Kelvane", nullptr, true};
}

// A device OpenDomain of the four-station class accepts, with the manufacturer widened from the
// function's own text so the two cannot drift apart.
SimDeviceSpec QuadIdentity() {
    std::u16string manufacturer(DomainManufacturer().begin(), DomainManufacturer().end());
    return {0xDEFE, 0x12EF, manufacturer, u"Quadrel5", nullptr, true};
}

// Lets a void write stand in a row: the comma operator runs the write and then yields this empty
// result.
std::string None() {
    return "";
}

// ---- single-station board -------------------------------------------------------------------

TEST(ProtocolSingle, EveryCommandSendsItsReportsAndParsesItsAnswer) {
    using B = hiddata_simple_runoff;
    // The write rows capture this array by reference and pass its address on, so it has to outlive
    // RunRows.
    const auto ramp = RampWords();
    const std::string rampText = Join(ramp);
    const std::string maskText = Join(kMask);
    const std::array<uint16_t, 40> longValues{}; // count above 32 must not read past 32
    const Rep rampWrite = Ramp();                // the data report of the ramp values

    // With the ramp as answer, an expected value spells out its position: the maximum range is
    // bytes 22 and 23, or 22 * 256 + 23 = 5655, and the text "123456789:;<=>?@" is bytes 49 to 64.
    // Most writes put their data over the command report just sent, so uncovered bytes still show
    // the header; the rows that say "clears the buffer" start from zeros instead. Writes read one
    // acknowledgement, except WriteLogoKey, which must leave it queued.
    const std::vector<Row<B>> rows = {
        {"ReadLiveValues",
         [](B& b) { return Join(b.ReadLiveValues()); },
         {Header(0xF0)},
         true,
         Ramp(),
         Join(RampLiveWords())},
        {"ReadRefData",
         [](B& b) { return Join(b.ReadRefData()); },
         {Header(0x01)},
         true,
         Ramp(),
         rampText},
        {"ReadThresholdHigh",
         [](B& b) { return Join(b.ReadThresholdHigh()); },
         {Header(0x10)},
         true,
         Ramp(),
         rampText},
        {"ReadThresholdLow",
         [](B& b) { return Join(b.ReadThresholdLow()); },
         {Header(0x20)},
         true,
         Ramp(),
         rampText},
        {"ReadMask",
         [](B& b) { return Join(b.ReadMask()); },
         {Header(0x30)},
         true,
         Ramp(),
         "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32"},
        {"WriteRefData 32",
         [&](B& b) { return b.WriteRefData(ramp.data(), 32), None(); },
         {Header(0x02), rampWrite},
         true,
         kAck,
         ""},
        {"WriteThresholdHigh 32",
         [&](B& b) { return b.WriteThresholdHigh(ramp.data(), 32), None(); },
         {Header(0x11), rampWrite},
         true,
         kAck,
         ""},
        {"WriteThresholdLow 32",
         [&](B& b) { return b.WriteThresholdLow(ramp.data(), 32), None(); },
         {Header(0x21), rampWrite},
         true,
         kAck,
         ""},
        // Bytes the values do not cover keep the command report's: byte 3 still the code.
        {"WriteRefData 1",
         [&](B& b) { return b.WriteRefData(ramp.data(), 1), None(); },
         {Header(0x02), Set(Header(0x02), 1, {0x01, 0x02})},
         true,
         kAck,
         ""},
        {"WriteRefData count above 32",
         [&](B& b) { return b.WriteRefData(longValues.data(), 40), None(); },
         {Header(0x02), Rep{}},
         true,
         kAck,
         ""},
        {"WriteThresholdLow negative count",
         [&](B& b) { return b.WriteThresholdLow(ramp.data(), -4), None(); },
         {Header(0x21), Header(0x21)},
         true,
         kAck,
         ""},
        {"WriteMask 32",
         [](B& b) { return b.WriteMask(kMask.data(), 32), None(); },
         {Header(0x31), MaskReport(Header(0x31))},
         true,
         kAck,
         ""},
        {"WriteMask 2",
         [](B& b) { return b.WriteMask(kMask.data(), 2), None(); },
         {Header(0x31), Set(Header(0x31), 1, {0, 1})},
         true,
         kAck,
         ""},
        {"ReadRangeMax",
         [](B& b) { return std::to_string(b.ReadRangeMax()); },
         {Header(0xD8)},
         true,
         Ramp(),
         std::to_string(22 * 256 + 23)},
        {"ReadRangeMin",
         [](B& b) { return std::to_string(b.ReadRangeMin()); },
         {Header(0xDA)},
         true,
         Ramp(),
         std::to_string(24 * 256 + 25)},
        {"WriteRangeMax",
         [](B& b) { return b.WriteRangeMax(0x1234), None(); },
         {Header(0xD7), Set(Header(0xD7), 22, {0x12, 0x34})},
         true,
         kAck,
         ""},
        {"WriteRangeMin",
         [](B& b) { return b.WriteRangeMin(0xABCD), None(); },
         {Header(0xD9), Set(Header(0xD9), 24, {0xAB, 0xCD})},
         true,
         kAck,
         ""},
        // Serial number and device identification share code 0x50, each its own bytes.
        {"ReadSerialNumber 16 characters",
         [](B& b) { return b.ReadSerialNumber(); },
         {Header(0x50)},
         true,
         Ramp(),
         "!\"#$%&'()*+,-./0"},
        {"ReadDeviceId",
         [](B& b) { return b.ReadDeviceId(); },
         {Header(0x50)},
         true,
         Ramp(),
         "123456789:;<=>?@"},
        {"ReadDeviceId ends at zero",
         [](B& b) { return b.ReadDeviceId(); },
         {Header(0x50)},
         true,
         SetText(Ramp(), 49, std::string_view("DEV\0XYZ", 7)),
         "DEV"},
        {"ReadLcdLogo",
         [](B& b) { return b.ReadLcdLogo(); },
         {Header(0xD0)},
         true,
         SetText(Rep{}, 33, "LCD TEXT"),
         "LCD TEXT"},
        {"ReadLogoKey",
         [](B& b) { return b.ReadLogoKey(); },
         {Header(0xE0)},
         true,
         Ramp(),
         "123456789:;<=>?@"},
        {"ReadFirmwareAuthor 8 characters",
         [](B& b) { return b.ReadFirmwareAuthor(); },
         {Header(0xA0)},
         true,
         SetText(Rep{}, 7, "AUTHORXYZ"),
         "AUTHORXY"},
        {"WriteSerialNumber cut to 16",
         [](B& b) { return b.WriteSerialNumber("SERIAL-NUMBER-0123", 18), None(); },
         {Header(0x41), SetText(Header(0x41), 33, "SERIAL-NUMBER-01")},
         true,
         kAck,
         ""},
        // A length beyond the text never reads past it.
        {"WriteDeviceId length beyond text",
         [](B& b) { return b.WriteDeviceId("ID", 10), None(); },
         {Header(0x51), SetText(Header(0x51), 49, "ID")},
         true,
         kAck,
         ""},
        {"WriteLcdLogo",
         [](B& b) { return b.WriteLcdLogo("HELLO WORLD", 5), None(); },
         {Header(0xD1), SetText(Header(0xD1), 33, "HELLO")},
         true,
         kAck,
         ""},
        {"WriteFirmwareAuthor cut to 8",
         [](B& b) { return b.WriteFirmwareAuthor("AUTHORXYZ", 9), None(); },
         {Header(0xA1), SetText(Header(0xA1), 7, "AUTHORXY")},
         true,
         kAck,
         ""},
        {"WriteLogoKey 20 characters, no answer",
         [](B& b) { return b.WriteLogoKey("ABCDEFGHIJKLMNOPQRST"), None(); },
         {Header(0xE1), SetText(Header(0xE1), 49, "ABCDEFGHIJKLMNOP")},
         false,
         kAck,
         ""},
        {"WriteLogoKey ends at zero",
         [](B& b) { return b.WriteLogoKey(std::string_view("KEY\0MORE", 8)), None(); },
         {Header(0xE1), SetText(Header(0xE1), 49, "KEY")},
         false,
         kAck,
         ""},
        {"ReadFirmwareVersion",
         [](B& b) { return std::to_string(b.ReadFirmwareVersion()); },
         {Header(0x60)},
         true,
         Ramp(),
         std::to_string(0x0102)},
        {"ReadFirmwareYear",
         [](B& b) { return std::to_string(b.ReadFirmwareYear()); },
         {Header(0x70)},
         true,
         Ramp(),
         std::to_string(0x0304)},
        {"ReadFirmwareMonth",
         [](B& b) { return std::to_string(b.ReadFirmwareMonth()); },
         {Header(0x80)},
         true,
         Ramp(),
         "5"},
        {"ReadFirmwareDay",
         [](B& b) { return std::to_string(b.ReadFirmwareDay()); },
         {Header(0x90)},
         true,
         Ramp(),
         "6"},
        {"ReadOfflineChannelDisplay",
         [](B& b) { return std::to_string(b.ReadOfflineChannelDisplay()); },
         {Header(0xD6)},
         true,
         Ramp(),
         "21"},
        {"ReadDeviceVariant",
         [](B& b) { return std::to_string(b.ReadDeviceVariant()); },
         {Header(0xDC)},
         true,
         Ramp(),
         "26"},
        {"WriteFirmwareVersion",
         [](B& b) { return b.WriteFirmwareVersion(0x0A0B), None(); },
         {Header(0x61), Set(Header(0x61), 1, {0x0A, 0x0B})},
         true,
         kAck,
         ""},
        {"WriteFirmwareYear",
         [](B& b) { return b.WriteFirmwareYear(2024), None(); },
         {Header(0x71), Set(Header(0x71), 3, {0x07, 0xE8})},
         true,
         kAck,
         ""},
        {"WriteFirmwareMonth",
         [](B& b) { return b.WriteFirmwareMonth(12), None(); },
         {Header(0x81), Set(Header(0x81), 5, {12})},
         true,
         kAck,
         ""},
        {"WriteFirmwareDay",
         [](B& b) { return b.WriteFirmwareDay(31), None(); },
         {Header(0x91), Set(Header(0x91), 6, {31})},
         true,
         kAck,
         ""},
        {"WriteOfflineChannelDisplay clears the buffer",
         [](B& b) { return b.WriteOfflineChannelDisplay(1), None(); },
         {Header(0xD5), Set(Rep{}, 21, {1})},
         true,
         kAck,
         ""},
        {"WriteDeviceVariant",
         [](B& b) { return b.WriteDeviceVariant(4), None(); },
         {Header(0xDB), Set(Header(0xDB), 26, {4})},
         true,
         kAck,
         ""},
        {"SetResultOutput(1, 0, 0) clears the buffer",
         [](B& b) { return b.SetResultOutput(1, 0, 0), None(); },
         {Header(0xD3), Set(Rep{}, 1, {1})},
         true,
         kAck,
         ""},
        {"SetResultOutput(7, 8, 9)",
         [](B& b) { return b.SetResultOutput(7, 8, 9), None(); },
         {Header(0xD3), Set(Rep{}, 1, {7, 8, 9})},
         true,
         kAck,
         ""},
        {"ReadResultOutput",
         [](B& b) { return Join(b.ReadResultOutput()); },
         {Header(0xD4)},
         true,
         Ramp(),
         "1,2,3"},
    };
    // OpenDemo is the check that fits the identity passed beside it; with another one each row
    // would stop at opening.
    RunRows<B>(rows, SingleIdentity(), [](B& b) { return b.OpenDemo(); });
}

// ---- four-station board ---------------------------------------------------------------------

TEST(ProtocolQuad, EveryCommandSendsItsReportsAndParsesItsAnswer) {
    using B = hiddata_quadrel5;
    // The same ramp as for the single board, because values keep their byte order here; what
    // differs is the page reports and the answers.
    const auto ramp = RampWords();
    const std::string rampText = Join(ramp);
    // The row using it passes a count of 99, so the count must be cut to 32 or the write would
    // read past these 40 values.
    const std::array<uint16_t, 40> longValues{};

    // Here no write reads an answer. Paged commands send the header, then the page, then any data;
    // live values instead carry the page in byte 4 of the header and need one report. Data goes
    // over the page report, so WriteRefData(6) with one value leaves 6 in byte 3. Both range
    // limits sit in bytes 1 and 2, giving 0x0102 from the ramp, as the page and command tell them
    // apart. Codes are not shared by meaning: 0x41 writes the logo key here but the serial number
    // on the single board.
    const std::vector<Row<B>> rows = {
        {"ReadLiveValues(2)",
         [](B& b) { return Join(b.ReadLiveValues(2)); },
         {Set(Header(0xF0), 4, {2})},
         true,
         Ramp(),
         Join(RampLiveWords())},
        {"ReadRefData(3)",
         [](B& b) { return Join(b.ReadRefData(3)); },
         {Header(0x01), FullPage(3)},
         true,
         Ramp(),
         rampText},
        {"ReadThresholdHigh(4)",
         [](B& b) { return Join(b.ReadThresholdHigh(4)); },
         {Header(0x10), FullPage(4)},
         true,
         Ramp(),
         rampText},
        {"ReadThresholdLow(5)",
         [](B& b) { return Join(b.ReadThresholdLow(5)); },
         {Header(0x20), FullPage(5)},
         true,
         Ramp(),
         rampText},
        {"ReadMask(3)",
         [](B& b) { return Join(b.ReadMask(3)); },
         {Header(0x30), FullPage(3)},
         true,
         Ramp(),
         "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32"},
        {"WriteRefData(2) 32",
         [&](B& b) { return b.WriteRefData(2, ramp.data(), 32), None(); },
         {Header(0x02), ShortPage(2), Ramp()},
         false,
         kAck,
         ""},
        {"WriteThresholdHigh(3) 32",
         [&](B& b) { return b.WriteThresholdHigh(3, ramp.data(), 32), None(); },
         {Header(0x11), ShortPage(3), Ramp()},
         false,
         kAck,
         ""},
        {"WriteThresholdLow(4) 32",
         [&](B& b) { return b.WriteThresholdLow(4, ramp.data(), 32), None(); },
         {Header(0x21), ShortPage(4), Ramp()},
         false,
         kAck,
         ""},
        // Bytes the value does not cover keep the short page report's: byte 3 still the page.
        {"WriteRefData(6) 1",
         [&](B& b) { return b.WriteRefData(6, ramp.data(), 1), None(); },
         {Header(0x02), ShortPage(6), Set(ShortPage(6), 1, {0x01, 0x02})},
         false,
         kAck,
         ""},
        {"WriteThresholdHigh count above 32",
         [&](B& b) { return b.WriteThresholdHigh(2, longValues.data(), 99), None(); },
         {Header(0x11), ShortPage(2), Rep{}},
         false,
         kAck,
         ""},
        {"WriteMask(3) 32",
         [](B& b) { return b.WriteMask(3, kMask.data(), 32), None(); },
         {Header(0x31), ShortPage(3), MaskReport(Rep{})},
         false,
         kAck,
         ""},
        {"WriteMask(5) negative count",
         [](B& b) { return b.WriteMask(5, kMask.data(), -1), None(); },
         {Header(0x31), ShortPage(5), ShortPage(5)},
         false,
         kAck,
         ""},
        {"ReadRangeMax(5)",
         [](B& b) { return std::to_string(b.ReadRangeMax(5)); },
         {Header(0xD8), FullPage(5)},
         true,
         Ramp(),
         std::to_string(0x0102)},
        {"ReadRangeMin(2)",
         [](B& b) { return std::to_string(b.ReadRangeMin(2)); },
         {Header(0xDA), FullPage(2)},
         true,
         Ramp(),
         std::to_string(0x0102)},
        {"WriteRangeMax(2, 0x1234)",
         [](B& b) { return b.WriteRangeMax(2, 0x1234), None(); },
         {Header(0xD7), FullPage(2), Set(FullPage(2), 1, {0x12, 0x34})},
         false,
         kAck,
         ""},
        {"WriteRangeMin(4, 10)",
         [](B& b) { return b.WriteRangeMin(4, 10), None(); },
         {Header(0xD9), FullPage(4), Set(FullPage(4), 1, {0x00, 0x0A})},
         false,
         kAck,
         ""},
        {"ReadLogoKey",
         [](B& b) { return b.ReadLogoKey(); },
         {Header(0x40)},
         true,
         SetText(Ramp(), 1, "LOGO-KEY-QUADREL"),
         "LOGO-KEY-QUADREL"},
        {"ReadDeviceId ends at zero",
         [](B& b) { return b.ReadDeviceId(); },
         {Header(0x50)},
         true,
         SetText(Ramp(), 1, std::string_view("QD-7\0", 5)),
         "QD-7"},
        {"ReadLcdLogo",
         [](B& b) { return b.ReadLcdLogo(); },
         {Header(0xD0)},
         true,
         Ramp(),
         "!\"#$%&'()*+,-./0"},
        {"ReadFirmwareAuthor",
         [](B& b) { return b.ReadFirmwareAuthor(); },
         {Header(0xA0)},
         true,
         SetText(Rep{}, 7, "AUTHORXYZ"),
         "AUTHORXY"},
        // Code 0x41 is the logo key here; the text overwrites the command bytes 1..3.
        {"WriteLogoKey cut to 16",
         [](B& b) { return b.WriteLogoKey("QUADREL5-LOGO-KEY!", 18), None(); },
         {Header(0x41), SetText(Header(0x41), 1, "QUADREL5-LOGO-KE")},
         false,
         kAck,
         ""},
        {"WriteDeviceId 2",
         [](B& b) { return b.WriteDeviceId("QD", 2), None(); },
         {Header(0x51), SetText(Header(0x51), 1, "QD")},
         false,
         kAck,
         ""},
        {"WriteLcdLogo",
         [](B& b) { return b.WriteLcdLogo("STATION FOUR", 12), None(); },
         {Header(0xD1), SetText(Header(0xD1), 33, "STATION FOUR")},
         false,
         kAck,
         ""},
        {"WriteFirmwareAuthor cut to 8",
         [](B& b) { return b.WriteFirmwareAuthor("AUTHORXYZ", 20), None(); },
         {Header(0xA1), SetText(Header(0xA1), 7, "AUTHORXY")},
         false,
         kAck,
         ""},
        {"ReadFirmwareVersion",
         [](B& b) { return std::to_string(b.ReadFirmwareVersion()); },
         {Header(0x60)},
         true,
         Ramp(),
         std::to_string(0x0102)},
        {"ReadFirmwareYear",
         [](B& b) { return std::to_string(b.ReadFirmwareYear()); },
         {Header(0x70)},
         true,
         Ramp(),
         std::to_string(0x0304)},
        {"ReadFirmwareMonth",
         [](B& b) { return std::to_string(b.ReadFirmwareMonth()); },
         {Header(0x80)},
         true,
         Ramp(),
         "5"},
        {"ReadFirmwareDay",
         [](B& b) { return std::to_string(b.ReadFirmwareDay()); },
         {Header(0x90)},
         true,
         Ramp(),
         "6"},
        {"ReadOfflineChannelDisplay",
         [](B& b) { return std::to_string(b.ReadOfflineChannelDisplay()); },
         {Header(0xD6)},
         true,
         Ramp(),
         "21"},
        {"ReadDeviceVariant",
         [](B& b) { return std::to_string(b.ReadDeviceVariant()); },
         {Header(0xDC)},
         true,
         Ramp(),
         "26"},
        {"WriteFirmwareVersion",
         [](B& b) { return b.WriteFirmwareVersion(0x0A0B), None(); },
         {Header(0x61), Set(Header(0x61), 1, {0x0A, 0x0B})},
         false,
         kAck,
         ""},
        {"WriteFirmwareYear",
         [](B& b) { return b.WriteFirmwareYear(2024), None(); },
         {Header(0x71), Set(Header(0x71), 3, {0x07, 0xE8})},
         false,
         kAck,
         ""},
        {"WriteFirmwareMonth",
         [](B& b) { return b.WriteFirmwareMonth(12), None(); },
         {Header(0x81), Set(Header(0x81), 5, {12})},
         false,
         kAck,
         ""},
        {"WriteFirmwareDay",
         [](B& b) { return b.WriteFirmwareDay(31), None(); },
         {Header(0x91), Set(Header(0x91), 6, {31})},
         false,
         kAck,
         ""},
        {"WriteOfflineChannelDisplay clears the buffer",
         [](B& b) { return b.WriteOfflineChannelDisplay(1), None(); },
         {Header(0xD5), Set(Rep{}, 21, {1})},
         false,
         kAck,
         ""},
        {"WriteDeviceVariant",
         [](B& b) { return b.WriteDeviceVariant(3), None(); },
         {Header(0xDB), Set(Header(0xDB), 26, {3})},
         false,
         kAck,
         ""},
        {"SetResultOutput(0, 1) clears the buffer",
         [](B& b) { return b.SetResultOutput(0, 1), None(); },
         {Header(0xD3), Set(Rep{}, 2, {1})},
         false,
         kAck,
         ""},
        {"SetResultOutput(1, 0)",
         [](B& b) { return b.SetResultOutput(1, 0), None(); },
         {Header(0xD3), Set(Rep{}, 1, {1})},
         false,
         kAck,
         ""},
        {"ReadResultOutput",
         [](B& b) { return Join(b.ReadResultOutput()); },
         {Header(0xD4)},
         true,
         Ramp(),
         "1,2"},
    };
    // OpenDomain fits the identity; the vendor and product ids differ from the single board's, so
    // the other class's checks would not find it.
    RunRows<B>(rows, QuadIdentity(), [](B& b) { return b.OpenDomain(); });
}

// ---- byte order, and what a read returns without an answer ----------------------------------

// Answers every command report with the same fixed report.
class FixedAnswerFirmware : public DeviceFirmware {
public:
    // Unlike RecordingFirmware it needs no preparation before each command, which suits tests that
    // issue several commands in a row.
    explicit FixedAnswerFirmware(Rep answer) : m_answer(answer) {}
    void OnOutputReport(const Report&, std::vector<Report>& answers) override {
        // A paged read sends two reports and so gets two answers; being identical, it does not
        // matter which one is parsed.
        answers.push_back(m_answer);
    }

private:
    Rep m_answer;
};

// The same two bytes, 0x04 and 0x4C, are read both ways: high byte first they are 0x044C or 1100,
// low byte first 0x4C04 or 19460.
TEST(ProtocolByteOrder, LiveValuesComeLowByteFirstEverythingElseHighByteFirst) {
    SimulatedBus bus;
    SimDeviceSpec spec = SingleIdentity();
    spec.firmware = std::make_shared<FixedAnswerFirmware>(Set(Rep{}, 1, {0x04, 0x4C}));
    bus.AddDevice(spec);
    hiddata_simple_runoff single(bus);
    ASSERT_EQ(single.OpenDemo(), 0);
    EXPECT_EQ(single.ReadRefData()[0], 1100);
    EXPECT_EQ(single.ReadThresholdHigh()[0], 1100);
    EXPECT_EQ(single.ReadLiveValues()[0], 19460);

    SimDeviceSpec quadSpec = QuadIdentity();
    quadSpec.firmware = std::make_shared<FixedAnswerFirmware>(Set(Rep{}, 1, {0x04, 0x4C}));
    // Both devices sit on the same bus, and each board finds its own by ids and strings.
    bus.AddDevice(quadSpec);
    hiddata_quadrel5 quad(bus);
    ASSERT_EQ(quad.OpenDomain(), 0);
    EXPECT_EQ(quad.ReadLiveValues(2)[0], 19460);
    // Shows that the four-station board also keeps high byte first outside the live values.
    EXPECT_EQ(quad.ReadRangeMax(2), 1100);
}

// Reads report no failure of their own: without an answer they parse the buffer as it is. A caller
// that needs to know whether a value is fresh has to look at IsOpen.
TEST(ProtocolNoAnswer, AReadParsesWhatTheReceiveBufferStillHolds) {
    SimulatedBus bus;
    SimDeviceSpec spec = SingleIdentity();
    spec.firmware = std::make_shared<FixedAnswerFirmware>(Set(Rep{}, 1, {0x04, 0x4C}));
    const int id = bus.AddDevice(spec);
    hiddata_simple_runoff board(bus);

    // Before the first answer the buffer is all zero; without a handle nothing is sent.
    EXPECT_EQ(board.ReadRefData()[0], 0);
    // Opening must succeed here, because the earlier read of zeros was made without a handle and
    // sent nothing.
    ASSERT_EQ(board.OpenDemo(), 0);
    EXPECT_EQ(board.ReadRefData()[0], 1100);

    // Pulled mid-run: the write fails, the read returns at once with the previous answer.
    bus.Pull(id);
    EXPECT_EQ(board.ReadRefData()[0], 1100);
    // A different command parses the same leftover bytes in its own way: the mask's first channel
    // is byte 1, the 0x04 of the old answer.
    EXPECT_EQ(board.ReadMask()[0], 0x04);
    // The failed exchange has closed the board, and this is the only sign that the two values
    // above are old.
    EXPECT_FALSE(board.IsOpen());
}

} // namespace
} // namespace kp
