#pragma once

#include "board/HidBus.h"
#include "common/CriticalSection.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace kp {

class ReportTrace;

// Base of both board classes: finds one board on the bus, keeps one open handle to it and
// moves single 65-byte reports. Takes no lock itself; the board operations hold BoardLock
// around every sequence of reports.
class hiddata {
public:
    static constexpr int kReadTimeoutMs = 200;
    static constexpr size_t kReceiveBufferSize = 256;

    // boardName names the board in the report trace: "single" or "quad".
    hiddata(HidBus& bus, std::string boardName);
    virtual ~hiddata();
    hiddata(const hiddata&) = delete;
    hiddata& operator=(const hiddata&) = delete;

    // Releases the held handle, then opens the first present device in enumeration order
    // whose ids and whole manufacturer and product texts match and that can be opened.
    // 0 = found and opened, 1 = none (no handle held afterwards).
    int32_t OpenDevice(uint16_t productId, uint16_t vendorId, const std::string& manufacturer,
                       const std::string& product);

    // One output report; a failed write is ignored (an error drops the handle).
    void WriteReport(const uint8_t report[kReportSize]);
    // One input report into the receive buffer, waiting at most 200 ms. On time-out, error
    // or without a handle the buffer keeps the previous answer (all zero before the first).
    const uint8_t* ReadReport();
    // Drops input reports that arrived after their command gave up on them, so a late
    // answer is never taken as the answer of the next command. Call at a command's start.
    void DiscardQueuedInput();

    bool IsOpen() const;
    CriticalSection& BoardLock() { return m_boardLock; }
    // Every report written or read is appended to the trace while one is set.
    void SetTrace(ReportTrace* trace) { m_trace = trace; }

    // UTF-16 to 8-bit: units below 256 keep their value, every other unit becomes one '?'
    // (a character beyond U+FFFF is two units, so two '?'); stops at the first zero unit.
    static std::string ToNarrowText(const std::u16string& text);

protected:
    HidBus& m_bus;

private:
    std::string m_boardName;
    std::unique_ptr<HidDevice> m_device;
    std::array<uint8_t, kReceiveBufferSize> m_receive{};
    CriticalSection m_boardLock;
    ReportTrace* m_trace = nullptr;
};

} // namespace kp
