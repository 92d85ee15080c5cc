#pragma once

#include "board/HidBus.h"
#include "common/CriticalSection.h"

#include <array>
#include <atomic>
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
    // Upper bound on the reports one DiscardQueuedInput drops, so a board that never stops
    // sending cannot hold a command forever (a hidraw handle queues at most 64).
    static constexpr int kMaxDiscardedReports = 256;

    // Outcome of one search of the bus; only Opened leaves OpenDevice as 0.
    enum class SearchStatus : int32_t {
        Opened = 0,
        StringsUnreadable = 2, // the last device with matching ids could not report a string
        NotFound = 3,
    };
    struct DeviceSearch {
        SearchStatus status = SearchStatus::NotFound;
        std::unique_ptr<HidDevice> device; // set only when status is Opened
    };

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
    // The search behind OpenDevice: the first device in enumeration order with these ids and
    // texts that can be opened. Strings come from the enumeration, so only the device taken
    // is opened; a device that cannot be opened leaves the status as it found it.
    static DeviceSearch FindDevice(HidBus& bus, uint16_t productId, uint16_t vendorId,
                                   const std::string& manufacturer, const std::string& product);

    // One output report; a failed write is ignored (an error drops the handle).
    void WriteReport(const uint8_t report[kReportSize]);
    // One input report into the receive buffer, waiting at most 200 ms. On time-out, error,
    // a short report (fewer than 64 payload bytes) or without a handle the buffer keeps the
    // previous answer (all zero before the first).
    const uint8_t* ReadReport();
    // Drops input reports that arrived after their command gave up on them, so a late
    // answer is never taken as the answer of the next command. Call inside BoardLock before
    // a command's first report. Dropped reports still go to the trace.
    void DiscardQueuedInput();

    // Whether a handle is held; ask under BoardLock for an answer that stays true.
    bool IsOpen() const;
    // Whether the last ReadReport brought a new answer (false after a time-out, an error, a
    // short report or without a handle); ask under BoardLock.
    bool LastReadFresh() const { return m_lastReadFresh; }
    CriticalSection& BoardLock() { return m_boardLock; }
    // Every report sent or received goes to the trace while one is set; may be called from
    // any thread. Set nullptr, and let running commands end, before destroying the trace.
    void SetTrace(ReportTrace* trace) { m_trace.store(trace, std::memory_order_release); }
    const std::string& BoardName() const { return m_boardName; }
    // The manufacturer and product texts the last successful OpenDevice matched (8-bit, as
    // the identity checks compare them); empty after a failed one. Ask from the thread that
    // opens the board.
    const std::string& OpenedManufacturer() const { return m_openedManufacturer; }
    const std::string& OpenedProduct() const { return m_openedProduct; }

    // UTF-16 to 8-bit: units below 256 keep their value, every other unit becomes one '?'
    // (a character beyond U+FFFF is two units, so two '?'); stops at the first zero unit.
    static std::string ToNarrowText(const std::u16string& text);

protected:
    HidBus& m_bus;

private:
    void TraceReport(bool incoming, const uint8_t report[kReportSize],
                     int payload = kPayloadSize);
    // One read into a temporary report: >0 a report arrived (and was traced), 0 time-out,
    // -1 error or no handle (an error drops the handle: the device is gone).
    int ReadOne(std::array<uint8_t, kReportSize>& incoming, int timeoutMs);

    std::string m_boardName;
    std::string m_openedManufacturer;
    std::string m_openedProduct;
    std::unique_ptr<HidDevice> m_device;
    std::array<uint8_t, kReceiveBufferSize> m_receive{};
    bool m_lastReadFresh = false;
    CriticalSection m_boardLock;
    std::atomic<ReportTrace*> m_trace{nullptr};
};

} // namespace kp
