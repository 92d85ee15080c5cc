#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kp {

constexpr int kReportSize = 65; // byte 0 = report id (always 0), bytes 1..64 = payload
constexpr int kPayloadSize = kReportSize - 1;

// One present HID device as enumeration sees it. A string the device could not report
// is std::nullopt (the search treats such a device as not matching).
struct HidDeviceInfo {
    std::string path;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::optional<std::u16string> manufacturer;
    std::optional<std::u16string> product;
};

// An open handle to one device. Not thread-safe: the board lock serialises its use.
class HidDevice {
public:
    virtual ~HidDevice() = default;
    // Sends one 65-byte output report (byte 0 = 0). Returns the bytes written, -1 on error.
    virtual int Write(const uint8_t report[kReportSize]) = 0;
    // Waits at most timeoutMs (0: no wait, -1: no limit) for one input report. When one
    // arrives its payload goes to report[1..64] (zeros past a short report) and the number of
    // payload bytes (> 0) is returned; 0 on time-out, -1 on error (device gone).
    // Nothing is written into report unless a report arrived.
    virtual int Read(uint8_t report[kReportSize], int timeoutMs) = 0;
};

// The seam between the board classes and the operating system: hidapi on real hardware,
// the simulated bus everywhere else.
class HidBus {
public:
    virtual ~HidBus() = default;
    // The present devices with these ids, in enumeration order. An id of 0 matches any id,
    // as in hidapi; the board code always passes both ids.
    virtual std::vector<HidDeviceInfo> Enumerate(uint16_t vendorId, uint16_t productId) = 0;
    // Opens a device for reading and writing; nullptr when it cannot be opened.
    virtual std::unique_ptr<HidDevice> Open(const std::string& path) = 0;
    // Whether another program of ours (or another handle here) talks to the device, so that
    // Open refuses it. A bus whose devices no other program can reach (the simulated one:
    // each program has boards of its own) says false.
    virtual bool InUse(const std::string& /*path*/) { return false; }
};

} // namespace kp
