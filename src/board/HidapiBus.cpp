#include "board/HidapiBus.h"
#include "board/DeviceClaim.h"
#include "common/Text.h"

#include <hidapi.h> // include/hidapi is on the path on both platforms

#include <algorithm>
#include <cstring>
#include <set>

namespace kp {

namespace {

class HidapiDevice : public HidDevice {
public:
    HidapiDevice(HidapiLibrary& library, hid_device* handle, std::unique_ptr<DeviceClaim> claim)
        : m_library(library), m_claim(std::move(claim)), m_handle(handle) {}

    ~HidapiDevice() override {
        // Lock order is device first, library second; code that takes both must keep it to avoid a
        // deadlock.
        std::lock_guard lock(m_lock);
        // hid_close also sets hidapi's global error text.
        std::lock_guard libraryLock(m_library.Lock());
        hid_close(m_handle);
    }

    int Write(const uint8_t report[kReportSize]) override {
        uint8_t out[kReportSize];
        std::memcpy(out, report, kReportSize);
        out[0] = 0; // the boards use no report ids; any other first byte would be taken as one
        std::lock_guard lock(m_lock);
        return hid_write(m_handle, out, kReportSize);
    }

    int Read(uint8_t report[kReportSize], int timeoutMs) override {
        uint8_t in[kReportSize - 1] = {};
        int result;
        {
            std::lock_guard lock(m_lock);
            result = hid_read_timeout(m_handle, in, sizeof in, timeoutMs);
        }
        // The count goes back as it came: a short report is the board code's to refuse.
        if (result > 0) {
            const auto got = std::min(static_cast<size_t>(result), sizeof in);
            std::memcpy(report + 1, in, got);
            std::memset(report + 1 + got, 0, sizeof in - got);
        }
        return result;
    }

private:
    HidapiLibrary& m_library;
    std::unique_ptr<DeviceClaim> m_claim; // let go after the handle is closed
    std::mutex m_lock;
    hid_device* m_handle;
};

} // namespace

HidapiLibrary::HidapiLibrary() {
    m_ready = hid_init() == 0;
}

HidapiLibrary::~HidapiLibrary() {
    if (m_ready) {
        hid_exit();
    }
}

std::u16string HidapiBus::ToUtf16(const wchar_t* text) {
    return WideTextToUtf16(text);
}

std::vector<HidDeviceInfo> HidapiBus::Enumerate(uint16_t vendorId, uint16_t productId) {
    std::vector<HidDeviceInfo> present;
    if (!m_library.IsReady()) {
        return present;
    }
    // Held until the list is freed; the locale scope below ends before the lock is released.
    std::lock_guard lock(m_library.Lock());
    HidapiLocale::ThreadScope locale(m_library.Locale());
    hid_device_info* list = hid_enumerate(vendorId, productId);
    std::set<std::string> seen; // one entry per usage: keep each device once
    for (const hid_device_info* entry = list; entry; entry = entry->next) {
        // insert reports false for a path already taken, so the first entry of a device supplies
        // its strings.
        if (!entry->path || !seen.insert(entry->path).second) {
            continue;
        }
        // Both texts are always set, possibly empty, so a search on this bus never ends as
        // StringsUnreadable.
        present.push_back({entry->path, entry->vendor_id, entry->product_id,
                           ToUtf16(entry->manufacturer_string), ToUtf16(entry->product_string)});
    }
    hid_free_enumeration(list);
    return present;
}

std::unique_ptr<HidDevice> HidapiBus::Open(const std::string& path) {
    if (!m_library.IsReady()) {
        return nullptr;
    }
    // Claimed before hidapi touches the device: one that another program of ours talks to is
    // never opened.
    std::unique_ptr<DeviceClaim> claim = DeviceClaim::Take(path);
    if (!claim) {
        return nullptr;
    }
    std::lock_guard lock(m_library.Lock());
    hid_device* handle = hid_open_path(path.c_str());
    if (!handle) {
        return nullptr;
    }
    return std::make_unique<HidapiDevice>(m_library, handle, std::move(claim));
}

bool HidapiBus::InUse(const std::string& path) {
    return DeviceClaim::Held(path);
}

std::string HidapiBus::LastError() {
    std::lock_guard lock(m_library.Lock());
    return Utf16ToUtf8(ToUtf16(hid_error(nullptr)));
}

} // namespace kp
