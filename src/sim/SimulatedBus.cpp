#include "sim/SimulatedBus.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <random>
#include <string_view>

namespace kp {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kPathPrefix = "sim:";

// One input report on its way to a handle; a read cannot take it before availableAt.
struct PendingReport {
    Report report;
    int payload; // bytes 1..payload carry the report
    Clock::time_point availableAt;
};

// The input side of one open handle.
struct HandleQueue {
    std::deque<PendingReport> reports;
    bool failed = false; // the device was pulled while this handle was open
};

// Output reports a device holds, the one crossing the wire included, before a writer waits.
constexpr int kOutputBuffer = 3;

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

    // Reports move in fixed frames, as on USB: one that is ready at t goes out in the frame
    // running at t and has arrived when that frame ends. A sender that is late for a frame
    // loses the whole frame; one that is early waits for the frame's end, never longer.
    Clock::time_point NextFrame(Clock::time_point t) const {
        static const Clock::time_point epoch = Clock::now();
        const auto frames = (t - epoch) / frameLatency;
        return epoch + (frames + 1) * frameLatency;
    }
    std::vector<std::shared_ptr<HandleQueue>> handles;
    SimFaults faults;
    std::mt19937 garbage{1};
    int reportsUntilPull = -1; // < 0: no vanishing armed
    std::optional<SentInput> lastInput;

    void PullNow() {
        plugged = false;
        reportsUntilPull = -1;
        for (const auto& handle : handles) {
            handle->failed = true;
            handle->reports.clear();
        }
        changed.notify_all();
    }

    // One report crossed a pipe; true when that was the last one before the device vanishes.
    bool CountReport() {
        if (reportsUntilPull < 0) {
            return false;
        }
        if (--reportsUntilPull > 0) {
            return false;
        }
        PullNow();
        return true;
    }

    // The one road of every input report, and so the place for injected faults. Answers go
    // to every open handle, as hidraw hands each reader its own copy.
    // sent: when the report that caused them has crossed the wire (now for unsolicited input).
    void Deliver(const std::vector<Report>& answers, Clock::time_point sent) {
        if (faults.answersLost) {
            return;
        }
        auto at = sent;
        for (Report answer : answers) {
            int payload = kReportSize - 1;
            if (faults.garbage) {
                std::uniform_int_distribution<int> byte(0, 255);
                for (size_t i = 1; i < answer.size(); ++i) {
                    answer[i] = static_cast<uint8_t>(byte(garbage));
                }
            }
            if (faults.shortPayload > 0 && faults.shortPayload < payload) {
                payload = faults.shortPayload;
                std::fill(answer.begin() + 1 + payload, answer.end(), uint8_t{0});
            }
            lastInput = SentInput{answer, payload};
            if (frameLatency.count() > 0) {
                at = NextFrame(std::max(at, inPipeFree));
                inPipeFree = at;
            }
            for (const auto& handle : handles) {
                if (!handle->failed) {
                    handle->reports.push_back({answer, payload, at});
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
        auto sent = Clock::now();
        if (device.frameLatency.count() > 0) {
            // The caller waits only while the output buffer is full: a step's reports (the
            // four-station board's two-report result output, then the next command) go out
            // without a wait of their own, so an exchange costs one wake-up, for its answer.
            // Every report still crosses in a frame of its own, and answers arrive exactly when
            // they would after the waits: a frame after their report's frame.
            const auto bookedUntil = device.outPipeFree - (kOutputBuffer - 1) * device.frameLatency;
            if (bookedUntil > sent) {
                device.changed.wait_until(lock, bookedUntil, [&] { return m_queue->failed; });
                if (m_queue->failed) {
                    return -1;
                }
            }
            sent = device.NextFrame(std::max(Clock::now(), device.outPipeFree));
            device.outPipeFree = sent;
        }
        Report written;
        std::copy(report, report + kReportSize, written.begin());
        std::vector<Report> answers;
        if (device.spec.firmware) {
            device.spec.firmware->OnOutputReport(written, answers);
        }
        if (device.CountReport()) {
            return kReportSize; // the report went out; the device was gone before answering
        }
        device.Deliver(answers, sent);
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
                const int payload = reports.front().payload;
                std::copy(next.begin() + 1, next.begin() + 1 + payload, report + 1);
                std::fill(report + 1 + payload, report + kReportSize, uint8_t{0});
                reports.pop_front();
                device.CountReport();
                return payload;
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
        if (!device->plugged && device->spec.firmware)
            device->spec.firmware->OnPowerUp();
        device->plugged = true;
    }
}

void SimulatedBus::Pull(int id) {
    if (auto device = DeviceById(id)) {
        std::lock_guard lock(device->mutex);
        device->PullNow();
    }
}

void SimulatedBus::SetFaults(int id, const SimFaults& faults) {
    if (auto device = DeviceById(id)) {
        std::lock_guard lock(device->mutex);
        device->faults = faults;
        device->garbage.seed(faults.garbageSeed);
    }
}

void SimulatedBus::PullAfterReports(int id, int reports) {
    if (auto device = DeviceById(id)) {
        std::lock_guard lock(device->mutex);
        device->reportsUntilPull = reports < 0 ? -1 : reports;
        if (reports == 0) {
            device->PullNow();
        }
    }
}

std::optional<SimulatedBus::SentInput> SimulatedBus::LastInput(int id) const {
    if (auto device = DeviceById(id)) {
        std::lock_guard lock(device->mutex);
        return device->lastInput;
    }
    return std::nullopt;
}

void SimulatedBus::SendInput(int id, const Report& report) {
    if (auto device = DeviceById(id)) {
        std::lock_guard lock(device->mutex);
        device->Deliver({report}, Clock::now());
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
