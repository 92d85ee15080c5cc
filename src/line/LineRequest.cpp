/*
 * Cuts a client's byte stream into Modbus TCP frames and judges each request before the library
 * replies to it. CheckLineFrame measures the frame at the front of the buffer, DecideLineRequest
 * turns its PDU into a LineDecision, and Consume then drops the frame. A decision starts out as an
 * exception and gets another action after its checks have passed, so an early return cannot let a
 * request through.
 */
#include "line/LineRequest.h"

#include "line/LineMap.h"

#include <cstring>

namespace kp {

namespace {

constexpr uint8_t kReadCoils = 0x01;
constexpr uint8_t kReadHoldingRegisters = 0x03;
constexpr uint8_t kReadInputRegisters = 0x04;
constexpr uint8_t kWriteSingleCoil = 0x05;
constexpr uint8_t kWriteMultipleCoils = 0x0F;

constexpr int kMaxReadBits = 2000;
constexpr int kMaxReadRegisters = 125;
constexpr int kMaxWriteBits = 1968;

// High byte first, as Modbus sends it: 0x01 0x2C gives 300. It checks no bounds, so callers make
// sure that both bytes are there.
uint16_t Word(const uint8_t* at) {
    return static_cast<uint16_t>((at[0] << 8) | at[1]);
}

LineDecision Refuse(uint8_t code) {
    LineDecision d;
    d.exception = code;
    return d;
}

// Function, then quantity, then address: the order in which Modbus servers check a request.
LineDecision Read(LineAction action, const uint8_t* pdu, size_t length, int maxCount, int size) {
    if (length != 5)
        return Refuse(kLineIllegalValue);
    LineDecision d;
    d.address = Word(pdu + 1);
    d.count = Word(pdu + 3);
    if (d.count < 1 || d.count > maxCount)
        return Refuse(kLineIllegalValue);
    // The sum is an int and cannot wrap at 16 bits: address 65535 with count 1 gives 65536 and is
    // refused. With 4100 registers, address 4099 may be read with count 1 but not 2.
    if (d.address + d.count > size)
        return Refuse(kLineIllegalAddress);
    d.action = action;
    return d;
}

} // namespace

LineFrameStatus CheckLineFrame(const uint8_t* data, size_t size, size_t& frameLength) {
    frameLength = 0;
    // The protocol and length fields alone tell a broken header.
    if (size >= 4 && Word(data + 2) != 0)
        return LineFrameStatus::Broken;
    if (size < 6)
        return LineFrameStatus::NeedMore;
    const size_t length = Word(data + 4); // unit id and PDU
    // The least is a unit id and a function code. A longer frame than the limit has to fail here:
    // it would never fit the buffer, and the client would stay at NeedMore.
    if (length < 2 || 6 + length > kLineMaxFrame)
        return LineFrameStatus::Broken;
    if (size < 6 + length)
        return LineFrameStatus::NeedMore;
    frameLength = 6 + length;
    return LineFrameStatus::Complete;
}

void LineFrameBuffer::Consume(size_t length) {
    if (length > m_size)
        length = m_size;
    // The ranges may overlap, hence memmove. Requests already received behind this frame move to
    // the front, so a frame pointer from Next no longer shows the old frame.
    std::memmove(m_data, m_data + length, m_size - length);
    m_size -= length;
}

LineDecision DecideLineRequest(const uint8_t* pdu, size_t length, bool controlAllowed, int coils) {
    coils = coils == kLineCoilsWithUnits ? kLineCoilsWithUnits : kLineCoilsWithoutUnits;
    if (length < 1)
        return Refuse(kLineIllegalValue);
    switch (pdu[0]) {
    case kReadCoils:
        return Read(LineAction::ReadCoils, pdu, length, kMaxReadBits, coils);
    case kReadHoldingRegisters:
    case kReadInputRegisters:
        return Read(LineAction::ReadRegisters, pdu, length, kMaxReadRegisters, kLineRegisterCount);
    case kWriteSingleCoil: {
        if (!controlAllowed)
            return Refuse(kLineIllegalFunction);
        if (length != 5)
            return Refuse(kLineIllegalValue);
        const uint16_t value = Word(pdu + 3);
        if (value != 0x0000 && value != 0xFF00)
            return Refuse(kLineIllegalValue);
        LineDecision d;
        d.address = Word(pdu + 1);
        d.count = 1;
        if (d.address >= coils)
            return Refuse(kLineIllegalAddress);
        d.action = LineAction::WriteCoil;
        d.coilsOn = value == 0xFF00 ? static_cast<uint8_t>(1u << d.address) : 0;
        return d;
    }
    case kWriteMultipleCoils: {
        if (!controlAllowed)
            return Refuse(kLineIllegalFunction);
        if (length < 6)
            return Refuse(kLineIllegalValue);
        LineDecision d;
        d.address = Word(pdu + 1);
        d.count = Word(pdu + 3);
        const size_t bytes = pdu[5];
        // Two coils need (2 + 7) / 8 = 1 data byte, a PDU of 7 bytes. As count is at least 1, this
        // also proves that pdu[6] exists.
        if (d.count < 1 || d.count > kMaxWriteBits || bytes != (d.count + 7u) / 8u ||
            length != 6 + bytes)
            return Refuse(kLineIllegalValue);
        if (d.address + d.count > coils)
            return Refuse(kLineIllegalAddress);
        d.action = LineAction::WriteCoil;
        // At most two coils: their values are the low bits of the first data byte.
        const unsigned written = pdu[6] & ((1u << d.count) - 1u);
        // Coil 1 alone, with data byte 0x01: the mask is 1, written is 1, and shifted by address 1
        // it gives 2, the bit of coil 1.
        d.coilsOn = static_cast<uint8_t>(written << d.address);
        return d;
    }
    default:
        // Register writes included: the registers are the station's state, never set from outside.
        return Refuse(kLineIllegalFunction);
    }
}

} // namespace kp
