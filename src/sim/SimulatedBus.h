#pragma once

#include "board/HidBus.h"
#include "sim/DeviceFirmware.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kp {

// One virtual board: what enumeration reports about it and the firmware that answers it.
// A string that is std::nullopt cannot be read (the device reports no such string).
struct SimDeviceSpec {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::optional<std::u16string> manufacturer;
    std::optional<std::u16string> product;
    std::shared_ptr<DeviceFirmware> firmware; // may be null: the device then never answers
    bool openable = true;
};

// Misbehaviour of one device's input side; every input report (answers and SendInput alike)
// passes through it. The firmware still sees and acts on every write.
struct SimFaults {
    bool answersLost = false; // nothing arrives: every read waits out its time-out
    int shortPayload = 0;     // 1..63: reports carry only this many payload bytes
    bool garbage = false;     // the payload is replaced by random bytes
    uint32_t garbageSeed = 1;
};

// A HidBus of virtual devices that behaves like hidraw: input reports queue per open handle
// (each open handle gets its own copy of every answer, and a late answer waits for the next
// read), pulling a device fails every handle open on it for good, and plugging it in again
// needs a new Open. Thread-safe throughout; handles may outlive the bus.
class SimulatedBus : public HidBus {
public:
    SimulatedBus();
    ~SimulatedBus() override;
    SimulatedBus(const SimulatedBus&) = delete;
    SimulatedBus& operator=(const SimulatedBus&) = delete;

    // Returns the new device's id (0, 1, 2, ...). Enumeration lists devices in the order they
    // were added unless SetEnumerationOrder changes it.
    int AddDevice(SimDeviceSpec spec, bool plugged = true);
    void Plug(int id);
    // Every handle open on the device fails from now on (reads and writes return -1) and its
    // queued input is dropped.
    void Pull(int id);
    bool IsPlugged(int id) const;
    // An unopenable device is still enumerated, but Open gives nullptr (held elsewhere).
    void SetOpenable(int id, bool openable);
    // The listed ids first, in this order; devices not listed follow in the order added.
    // Unknown and repeated ids are ignored.
    void SetEnumerationOrder(std::vector<int> ids);
    // Handles on the device not yet destroyed, including those a Pull made fail.
    int OpenHandleCount(int id) const;
    // Length of the frame in which one report crosses the wire, for writes and for answers
    // alike (one report per frame and direction, delivered at the frame's end); 0 (the
    // default) delivers at once, 1 ms models a full-speed USB frame.
    void SetFrameLatency(std::chrono::microseconds perReport);

    // An input report the device sends on its own (a late answer, an unsolicited report):
    // queued on every handle open on it now, paced like the firmware's answers.
    void SendInput(int id, const Report& report);

    // Replaces the device's faults; SimFaults{} makes it well-behaved again. Faults stay
    // across Pull and Plug.
    void SetFaults(int id, const SimFaults& faults);
    // The device vanishes (as Pull) once `reports` more reports have crossed its pipes:
    // writes and reads taken by a handle both count. 0 pulls at once, a negative count
    // disarms it; it fires once.
    void PullAfterReports(int id, int reports);
    // The last input report the device sent, as the faults left it, and its payload length.
    struct SentInput {
        Report report{};
        int payload = 0;
    };
    std::optional<SentInput> LastInput(int id) const;

    // The bus path of a device, as enumeration reports it.
    static std::string PathOf(int id);

    std::vector<HidDeviceInfo> Enumerate(uint16_t vendorId, uint16_t productId) override;
    std::unique_ptr<HidDevice> Open(const std::string& path) override;

private:
    struct Device;
    class Handle;

    std::shared_ptr<Device> DeviceById(int id) const;

    mutable std::mutex m_mutex; // guards the device list, the order and the latency
    std::vector<std::shared_ptr<Device>> m_devices; // index = id
    std::vector<int> m_order;
    std::chrono::microseconds m_frameLatency{0};
};

} // namespace kp
