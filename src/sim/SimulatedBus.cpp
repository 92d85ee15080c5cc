#include "sim/SimulatedBus.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <string_view>

namespace kp {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kPathPrefix = "sim:";

// One input report on its way to a handle; a read cannot take it before availableAt.
struct PendingReport {
    Report report;
    Clock::time_point availableAt;
};

// The input side of one open handle.
struct HandleQueue {
    std::deque<PendingReport> reports;
    bool failed = false; // the device was pulled while this handle was open
};

} // namespace

struct SimulatedBus::Device {
    Device(SimDeviceSpec spec, bool plugged, std::chrono::microseconds latency)
        : spec(std::move(spec)), plugged(plugged), frameLatency(latency) {}

    const SimDeviceSpec spec; // openable lives below: it may change
    std::mutex mutex;         // guards everything below, and the firmware's calls
    std::condition_variable changed;
    bool plugged;
    bool openable = spec.openable;
    std::chrono::microseconds frameLatency;
    Clock::time_point outPipeFree; // when the next output report may start
    Clock::time_point inPipeFree;  // when the next input report may start
    std::vector<std::shared_ptr<HandleQueue>> handles;

    // The one road of every input report, and so the place for injected faults. Answers go
    // to every open handle, as hidraw hands each reader its own copy.
    void Deliver(const std::vector<Report>& answers) {
        auto at = Clock::now();
        for (const Report& answer : answers) {
            if (frameLatency.count() > 0) {
                at = std::max(at, inPipeFree) + frameLatency;
                inPipeFree = at;
            }
            for (const auto& handle : handles) {
                if (!handle->failed) {
                    handle->reports.push_back({answer, at});
                }
            }
        }
        if (!answers.empty()) {
            changed.notify_all();
        }
    }
};

class SimulatedBus::Handle : public HidDevice {
public:
    Handle(std::shared_ptr<Device> device, std::shared_ptr<HandleQueue> queue)
        : m_device(std::move(device)), m_queue(std::move(queue)) {}

    ~Handle() override {
        std::lock_guard lock(m_device->mutex);
        auto& handles = m_device->handles;
        handles.erase(std::remove(handles.begin(), handles.end(), m_queue), handles.end());
    }

    int Write(const uint8_t report[kReportSize]) override {
        Device& device = *m_device;
        std::unique_lock lock(device.mutex);
        if (m_queue->failed) {
            return -1;
        }
        if (device.frameLatency.count() > 0) {
            const auto start = std::max(Clock::now(), device.outPipeFree);
            const auto done = start + device.frameLatency;
            device.outPipeFree = done;
            device.changed.wait_until(lock, done, [&] { return m_queue->failed; });
            if (m_queue->failed) {
                return -1;
            }
        }
        Report written;
        std::copy(report, report + kReportSize, written.begin());
        std::vector<Report> answers;
        if (device.spec.firmware) {
            device.spec.firmware->OnOutputReport(written, answers);
        }
        device.Deliver(answers);
        return kReportSize;
    }

    int Read(uint8_t report[kReportSize], int timeoutMs) override {
        Device& device = *m_device;
        std::unique_lock lock(device.mutex);
        const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
        for (;;) {
            if (m_queue->failed) {
                return -1;
            }
            const auto now = Clock::now();
            auto& reports = m_queue->reports;
            if (!reports.empty() && reports.front().availableAt <= now) {
                const Report& next = reports.front().report;
                std::copy(next.begin() + 1, next.end(), report + 1);
                reports.pop_front();
                return kReportSize - 1;
            }
            if (timeoutMs >= 0 && now >= deadline) {
                return 0;
            }
            auto wakeAt = timeoutMs >= 0 ? deadline : Clock::time_point::max();
            if (!reports.empty()) {
                wakeAt = std::min(wakeAt, reports.front().availableAt);
            }
            if (wakeAt == Clock::time_point::max()) {
                device.changed.wait(lock);
            } else {
                device.changed.wait_until(lock, wakeAt);
            }
        }
    }

private:
    std::shared_ptr<Device> m_device;
    std::shared_ptr<HandleQueue> m_queue;
};

SimulatedBus::SimulatedBus() = default;
SimulatedBus::~SimulatedBus() = default;

int SimulatedBus::AddDevice(SimDeviceSpec spec, bool plugged) {
    std::lock_guard lock(m_mutex);
    const int id = static_cast<int>(m_devices.size());
    m_devices.push_back(std::make_shared<Device>(std::move(spec), plugged, m_frameLatency));
    m_order.push_back(id);
    return id;
}

std::shared_ptr<SimulatedBus::Device> SimulatedBus::DeviceById(int id) const {
    std::lock_guard lock(m_mutex);
    if (id < 0 || static_cast<size_t>(id) >= m_devices.size()) {
        return nullptr;
    }
    return m_devices[static_cast<size_t>(id)];
}

void SimulatedBus::Plug(int id) {
    if (auto device = DeviceById(id)) {
        std::lock_guard lock(device->mutex);
        device->plugged = true;
    }
}

void SimulatedBus::Pull(int id) {
    if (auto device = DeviceById(id)) {
        std::lock_guard lock(device->mutex);
        device->plugged = false;
        for (const auto& handle : device->handles) {
            handle->failed = true;
            handle->reports.clear();
        }
        device->changed.notify_all();
    }
}

void SimulatedBus::SendInput(int id, const Report& report) {
    if (auto device = DeviceById(id)) {
        std::lock_guard lock(device->mutex);
        device->Deliver({report});
    }
}

bool SimulatedBus::IsPlugged(int id) const {
    if (auto device = DeviceById(id)) {
        std::lock_guard lock(device->mutex);
        return device->plugged;
    }
    return false;
}

void SimulatedBus::SetOpenable(int id, bool openable) {
    if (auto device = DeviceById(id)) {
        std::lock_guard lock(device->mutex);
        device->openable = openable;
    }
}

void SimulatedBus::SetEnumerationOrder(std::vector<int> ids) {
    std::lock_guard lock(m_mutex);
    std::vector<int> order;
    std::vector<bool> listed(m_devices.size(), false);
    for (const int id : ids) {
        if (id >= 0 && static_cast<size_t>(id) < m_devices.size() && !listed[id]) {
            listed[id] = true;
            order.push_back(id);
        }
    }
    for (size_t id = 0; id < m_devices.size(); ++id) {
        if (!listed[id]) {
            order.push_back(static_cast<int>(id));
        }
    }
    m_order = std::move(order);
}

int SimulatedBus::OpenHandleCount(int id) const {
    if (auto device = DeviceById(id)) {
        std::lock_guard lock(device->mutex);
        return static_cast<int>(device->handles.size());
    }
    return 0;
}

void SimulatedBus::SetFrameLatency(std::chrono::microseconds perReport) {
    perReport = std::max(perReport, std::chrono::microseconds(0));
    std::lock_guard lock(m_mutex);
    m_frameLatency = perReport;
    for (const auto& device : m_devices) {
        std::lock_guard deviceLock(device->mutex);
        device->frameLatency = perReport;
    }
}

std::string SimulatedBus::PathOf(int id) {
    return std::string(kPathPrefix) + std::to_string(id);
}

std::vector<HidDeviceInfo> SimulatedBus::Enumerate(uint16_t vendorId, uint16_t productId) {
    std::lock_guard lock(m_mutex);
    std::vector<HidDeviceInfo> present;
    for (const int id : m_order) {
        Device& device = *m_devices[static_cast<size_t>(id)];
        std::lock_guard deviceLock(device.mutex);
        const SimDeviceSpec& spec = device.spec;
        if (!device.plugged || (vendorId != 0 && spec.vendorId != vendorId) ||
            (productId != 0 && spec.productId != productId)) {
            continue;
        }
        present.push_back(
            {PathOf(id), spec.vendorId, spec.productId, spec.manufacturer, spec.product});
    }
    return present;
}

std::unique_ptr<HidDevice> SimulatedBus::Open(const std::string& path) {
    const std::string_view text(path);
    if (text.substr(0, kPathPrefix.size()) != kPathPrefix) {
        return nullptr;
    }
    const std::string_view digits = text.substr(kPathPrefix.size());
    int id = -1;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    if (error != std::errc() || end != digits.data() + digits.size()) {
        return nullptr;
    }
    auto device = DeviceById(id);
    if (!device) {
        return nullptr;
    }
    std::lock_guard lock(device->mutex);
    if (!device->plugged || !device->openable) {
        return nullptr;
    }
    auto queue = std::make_shared<HandleQueue>();
    device->handles.push_back(queue);
    return std::make_unique<Handle>(device, queue);
}

} // namespace kp
