#pragma once

#include <cstddef>
#include <cstdint>

namespace kp {

// Modbus TCP framing: a 7-byte header (transaction, protocol 0, length, unit), then the PDU.
constexpr size_t kLineHeaderLength = 7;
constexpr size_t kLineMaxFrame = 260;

enum class LineFrameStatus { NeedMore, Complete, Broken };

// Whether data starts with a whole frame (its length in frameLength). Broken: the header
// cannot belong to Modbus TCP (another protocol, a length no frame has); the connection is
// closed, as nothing after it can be framed reliably.
LineFrameStatus CheckLineFrame(const uint8_t* data, size_t size, size_t& frameLength);

// One connection's bytes on their way to whole frames: room for exactly one frame, so a
// client can never make the server hold more than that.
class LineFrameBuffer {
public:
    uint8_t* Space() { return m_data + m_size; }
    size_t SpaceSize() const { return kLineMaxFrame - m_size; }
    void Received(size_t count) { m_size += count < SpaceSize() ? count : SpaceSize(); }
    // Complete: frame and length name the next whole frame, valid until Consume.
    LineFrameStatus Next(const uint8_t*& frame, size_t& length) const {
        frame = m_data;
        return CheckLineFrame(m_data, m_size, length);
    }
    void Consume(size_t length);

private:
    uint8_t m_data[kLineMaxFrame] = {};
    size_t m_size = 0;
};

enum class LineAction { Exception, ReadCoils, ReadRegisters, WriteCoil };

struct LineDecision {
    LineAction action = LineAction::Exception;
    uint8_t exception = 0; // Modbus exception code for LineAction::Exception
    uint16_t address = 0;
    uint16_t count = 0;
    // LineAction::WriteCoil: bit c set when coil c is written 1 (a write of 0 does nothing).
    uint8_t coilsOn = 0;
};

// Coil 0 clears the marks; coil 1, served only in unit mode, completes every open record.
constexpr uint16_t kLineCoilClearMarks = 0;
constexpr uint16_t kLineCoilCompleteUnits = 1;
constexpr int kLineCoilsWithoutUnits = 1;
constexpr int kLineCoilsWithUnits = 2;

constexpr uint8_t kLineIllegalFunction = 1;
constexpr uint8_t kLineIllegalAddress = 2;
constexpr uint8_t kLineIllegalValue = 3;
// Not decided from the request: the server answers it to a client over its coil write limit.
constexpr uint8_t kLineServerBusy = 6;

// What the server does with one request PDU (function code and data). Only what this decides
// to serve reaches the library's reply, and then exactly as long as its function needs:
// registers 0..4099 as input and holding registers (read only), coils 0..coils-1 (written
// only when control is allowed). Everything else is an exception: 01 for a function not
// served or a write not allowed, 03 for a malformed request or a quantity out of range, 02
// for an address.
LineDecision DecideLineRequest(const uint8_t* pdu, size_t length, bool controlAllowed,
                               int coils = kLineCoilsWithoutUnits);

} // namespace kp
