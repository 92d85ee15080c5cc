/*
 * Checks three decisions that need no socket: whether a request is served or refused, where one
 * frame ends in a byte stream, and which address texts are accepted. Both request tests run a
 * table of rows through the same helper and differ in how many coils the map has. The frame test
 * gives one buffer at growing lengths, then headers that must be rejected at once. The address
 * test pairs each text with the host and port it yields, or with a refusal. No state passes from
 * one test to another.
 */
#include "line/LineRequest.h"
#include "line/LineAddress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kp;

namespace {

// Rows fill this by position, so reordering the fields would silently change what the tables mean
// wherever the types still convert.
struct RequestCase {
    const char* what;
    // Starts at the function code, with no frame header or unit id. Addresses and counts are two
    // bytes, high byte first: {0x04, 0x10, 0x03, 0, 1} asks for one register at 0x1003, which is
    // 4099.
    std::vector<uint8_t> pdu;
    bool control;
    LineAction action;
    // 0 when the request is served. Otherwise 1 for a function that is not available, 2 for an
    // address outside the map, 3 for a malformed PDU or a bad count or value.
    uint8_t exception;
    uint16_t address;
    uint16_t count;
    // The bit follows the coil's own number, not its place in the write: a write that starts at
    // coil 1 with data bit 0 set gives 2, not 1.
    uint8_t coilsOn; // bit c: coil c written 1
};

// What a map of coilCount coils decides for the case's request.
void ExpectDecided(const RequestCase& c, int coilCount) {
    // For the empty PDU the size is 0 and data() may be null, so the decision has to rest on the
    // size before any byte is read.
    const LineDecision d = DecideLineRequest(c.pdu.data(), c.pdu.size(), c.control, coilCount);
    EXPECT_EQ(d.action, c.action) << c.what;
    EXPECT_EQ(d.exception, c.exception) << c.what;
    // A refusal carries only its exception code. The zeros that refused rows hold for address,
    // count and coils are filler and are not compared.
    if (c.action != LineAction::Exception) {
        EXPECT_EQ(d.address, c.address) << c.what;
        EXPECT_EQ(d.count, c.count) << c.what;
        EXPECT_EQ(d.coilsOn, c.coilsOn) << c.what;
    }
}

} // namespace

TEST(LineRequest, EachRequestIsServedOrRefusedWithTheRightException) {
    using A = LineAction;
    // The register rows sit on both sides of each limit: 125 registers pass and 126 do not; 4099 +
    // 1 = 4100 fits, 4099 + 2 = 4101 does not. For 0xFFFF with count 2 the end is 65537, which cut
    // to 16 bits would be 1 and look valid, so the sum needs a wider type.
    const RequestCase cases[] = {
        {"input registers, the whole first read",
         {0x04, 0, 0, 0, 125},
         false,
         A::ReadRegisters,
         0,
         0,
         125,
         false},
        {"holding registers answer the same map",
         {0x03, 0x10, 0x00, 0, 4},
         false,
         A::ReadRegisters,
         0,
         4096,
         4,
         false},
        {"the last register", {0x04, 0x10, 0x03, 0, 1}, false, A::ReadRegisters, 0, 4099, 1, false},
        {"past the map's end", {0x04, 0x10, 0x03, 0, 2}, false, A::Exception, 2, 0, 0, false},
        {"from 4100 on", {0x03, 0x10, 0x04, 0, 1}, false, A::Exception, 2, 0, 0, false},
        {"an address that wraps 16 bits",
         {0x04, 0xFF, 0xFF, 0, 2},
         false,
         A::Exception,
         2,
         0,
         0,
         false},
        {"no register", {0x04, 0, 0, 0, 0}, false, A::Exception, 3, 0, 0, false},
        {"126 registers", {0x04, 0, 0, 0, 126}, false, A::Exception, 3, 0, 0, false},
        {"a read cut short", {0x04, 0, 0, 0}, false, A::Exception, 3, 0, 0, false},
        {"a read with a byte too many", {0x03, 0, 0, 0, 1, 9}, false, A::Exception, 3, 0, 0, false},
        {"coil 0 reads", {0x01, 0, 0, 0, 1}, false, A::ReadCoils, 0, 0, 1, false},
        {"coil 1 does not exist outside unit mode",
         {0x01, 0, 1, 0, 1},
         false,
         A::Exception,
         2,
         0,
         0,
         false},
        {"write coil without control", {0x05, 0, 0, 0xFF, 0}, false, A::Exception, 1, 0, 0, false},
        {"write coils without control",
         {0x0F, 0, 0, 0, 1, 1, 1},
         false,
         A::Exception,
         1,
         0,
         0,
         false},
        {"write coil 0 on", {0x05, 0, 0, 0xFF, 0}, true, A::WriteCoil, 0, 0, 1, 1},
        {"write coil 0 off", {0x05, 0, 0, 0, 0}, true, A::WriteCoil, 0, 0, 1, false},
        {"write coil with a value no coil has",
         {0x05, 0, 0, 0x12, 0x34},
         true,
         A::Exception,
         3,
         0,
         0,
         false},
        {"write coil 1 outside unit mode",
         {0x05, 0, 1, 0xFF, 0},
         true,
         A::Exception,
         2,
         0,
         0,
         false},
        {"write coils: coil 0 on", {0x0F, 0, 0, 0, 1, 1, 1}, true, A::WriteCoil, 0, 0, 1, 1},
        {"write coils: byte count that lies",
         {0x0F, 0, 0, 0, 1, 2, 1},
         true,
         A::Exception,
         3,
         0,
         0,
         false},
        {"write coils: data missing", {0x0F, 0, 0, 0, 1, 1}, true, A::Exception, 3, 0, 0, false},
        {"write coils: two coils", {0x0F, 0, 0, 0, 2, 1, 3}, true, A::Exception, 2, 0, 0, false},
        {"write register, even with control",
         {0x06, 0, 0, 0, 1},
         true,
         A::Exception,
         1,
         0,
         0,
         false},
        {"write registers", {0x10, 0, 0, 0, 1, 2, 0, 1}, false, A::Exception, 1, 0, 0, false},
        {"read/write registers",
         {0x17, 0, 0, 0, 1, 0, 0, 0, 1, 2, 0, 0},
         true,
         A::Exception,
         1,
         0,
         0,
         false},
        {"discrete inputs are not served", {0x02, 0, 0, 0, 1}, false, A::Exception, 1, 0, 0, false},
        {"report server id is not served", {0x11}, false, A::Exception, 1, 0, 0, false},
        {"an exception code as function", {0x84, 0, 0, 0, 1}, false, A::Exception, 1, 0, 0, false},
        {"nothing at all", {}, false, A::Exception, 3, 0, 0, false},
    };
    for (const RequestCase& c : cases)
        ExpectDecided(c, kLineCoilsWithoutUnits);
}

// In unit mode coil 1 completes the open records: it reads and is written as coil 0 is, under
// the same control, and a write of several coils sets exactly those written 1.
TEST(LineRequest, InUnitModeCoilOneIsServedLikeCoilZeroAndNothingBeyondIt) {
    using A = LineAction;
    // Data bit i belongs to coil address + i. From coil 1 with count 1, data 0xFE has bit 0 clear
    // and its other bits lie past the count, so no coil is set. A range that reaches coil 2 is
    // refused whole, even though coil 1 exists.
    const RequestCase cases[] = {
        {"coils 0..1 read", {0x01, 0, 0, 0, 2}, false, A::ReadCoils, 0, 0, 2, 0},
        {"coil 1 reads", {0x01, 0, 1, 0, 1}, false, A::ReadCoils, 0, 1, 1, 0},
        {"coil 2 does not exist", {0x01, 0, 2, 0, 1}, false, A::Exception, 2, 0, 0, 0},
        {"coils 0..2 do not exist", {0x01, 0, 0, 0, 3}, false, A::Exception, 2, 0, 0, 0},
        {"coil 1 without control", {0x05, 0, 1, 0xFF, 0}, false, A::Exception, 1, 0, 0, 0},
        {"coil 1 on", {0x05, 0, 1, 0xFF, 0}, true, A::WriteCoil, 0, 1, 1, 2},
        {"coil 1 off", {0x05, 0, 1, 0, 0}, true, A::WriteCoil, 0, 1, 1, 0},
        {"coil 0 on", {0x05, 0, 0, 0xFF, 0}, true, A::WriteCoil, 0, 0, 1, 1},
        {"coil 2", {0x05, 0, 2, 0xFF, 0}, true, A::Exception, 2, 0, 0, 0},
        {"write coils: 1 on", {0x0F, 0, 1, 0, 1, 1, 1}, true, A::WriteCoil, 0, 1, 1, 2},
        {"write coils: 0 off, 1 on", {0x0F, 0, 0, 0, 2, 1, 2}, true, A::WriteCoil, 0, 0, 2, 2},
        {"write coils: both on", {0x0F, 0, 0, 0, 2, 1, 3}, true, A::WriteCoil, 0, 0, 2, 3},
        {"write coils: bits past the count are no coils",
         {0x0F, 0, 1, 0, 1, 1, 0xFE},
         true,
         A::WriteCoil,
         0,
         1,
         1,
         0},
        {"write coils: 1..2", {0x0F, 0, 1, 0, 2, 1, 3}, true, A::Exception, 2, 0, 0, 0},
        {"write coils without control", {0x0F, 0, 1, 0, 1, 1, 1}, false, A::Exception, 1, 0, 0, 0},
    };
    for (const RequestCase& c : cases)
        ExpectDecided(c, kLineCoilsWithUnits);
}

// The header's length field counts what follows it, unit id included, so a whole frame is 6 bytes
// more than that field says.
TEST(LineRequest, FramesAreCutByTheirHeaderAndForeignHeadersBreakTheConnection) {
    // Transaction 0x1234, protocol 0, length 6 (unit + a 5-byte read), then a second frame.
    const std::vector<uint8_t> two = {0x12, 0x34, 0, 0, 0, 6, 1, 4, 0, 0, 0, 1,
                                      0x12, 0x35, 0, 0, 0, 6, 1, 4, 0, 0, 0, 2};
    // A start value that matches no frame here, so the 12 expected below has to come from the
    // check itself.
    size_t length = 99;
    // Tries every prefix from empty to one byte short. The later bytes are in the buffer, but the
    // check must go by the size it is given.
    for (size_t have = 0; have < 12; ++have)
        EXPECT_EQ(CheckLineFrame(two.data(), have, length), LineFrameStatus::NeedMore) << have;
    EXPECT_EQ(CheckLineFrame(two.data(), two.size(), length), LineFrameStatus::Complete);
    // 6 + 6 = 12 although 24 bytes were passed: only the first frame is measured, and the second
    // begins at that offset.
    EXPECT_EQ(length, 12u);

    // The last row and the HTTP row hold just six bytes, so a bad header is rejected without
    // waiting for more. In the HTTP row the protocol field is 'T' and a space, which is not 0.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } broken[] = {
        {"another protocol", {0, 1, 0, 1, 0, 6, 1, 4}},
        {"an HTTP request", {'G', 'E', 'T', ' ', '/', ' '}},
        {"length 1: no function", {0, 1, 0, 0, 0, 1, 1}},
        {"longer than any frame", {0, 1, 0, 0, 0, 255}},
    };
    for (const auto& b : broken)
        EXPECT_EQ(CheckLineFrame(b.bytes.data(), b.bytes.size(), length), LineFrameStatus::Broken)
            << b.what;
    // The largest length accepted, 254, makes a frame of 260 bytes. With only the header present
    // it is incomplete, while 255 above is broken.
    const std::vector<uint8_t> longest = {0, 1, 0, 0, 0, 254};
    EXPECT_EQ(CheckLineFrame(longest.data(), longest.size(), length), LineFrameStatus::NeedMore);
}

TEST(LineAddress, HostDefaultsToTheLoopbackAndOnlyNumericAddressesAreTaken) {
    const struct {
        const char* text;
        const char* host; // nullptr: refused
        uint16_t port;
    } cases[] = {
        {"502", "127.0.0.1", 502},
        {"0.0.0.0:502", "0.0.0.0", 502},
        {"192.168.10.7:1502", "192.168.10.7", 1502},
        {"0", "127.0.0.1", 0},
        {"65535", "127.0.0.1", 65535},
        {"65536", nullptr, 0},
        {"-1", nullptr, 0},
        {"", nullptr, 0},
        {"plc.local:502", nullptr, 0},
        {"localhost:502", nullptr, 0},
        {"10.0.0:502", nullptr, 0},
        {"10.0.0.256:502", nullptr, 0},
        {"010.0.0.1:502", nullptr, 0},
        {"0.1.2.3:502", nullptr, 0},
        {":502", nullptr, 0},
        {"127.0.0.1:", nullptr, 0},
        {"127.0.0.1:5 02", nullptr, 0},
        {"[::1]:502", nullptr, 0},
    };
    for (const auto& c : cases) {
        // Fresh for each row, so a message left by an earlier refusal cannot satisfy the search
        // below.
        std::string error;
        const auto address = ParseLineAddress(c.text, error);
        if (c.host == nullptr) {
            EXPECT_FALSE(address) << c.text;
            EXPECT_NE(error.find("--modbus"), std::string::npos) << c.text;
            // A refused row has no host or port to compare, and its null host must not reach the
            // checks below.
            continue;
        }
        // Must be an ASSERT: the lines below dereference the result, which is undefined when it is
        // empty. A failure here ends the test, so later rows do not run.
        ASSERT_TRUE(address) << c.text << ": " << error;
        EXPECT_EQ(address->host, c.host) << c.text;
        EXPECT_EQ(address->port, c.port) << c.text;
    }
}
