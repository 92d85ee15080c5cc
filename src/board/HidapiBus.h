#pragma once

#include "board/HidBus.h"
#include "board/HidapiLocale.h"

#include <mutex>
#include <string>

namespace kp {

// hidapi's process-wide state: hid_init on construction, hid_exit on destruction. Create one
// in main() before any thread starts and after anything that resets the locale (QApplication);
// destroy it after every HidapiBus handle is closed. hidapi is not thread-safe, so every
// call that touches its global state goes through Lock().
class HidapiLibrary {
public:
    HidapiLibrary();
    ~HidapiLibrary();
    HidapiLibrary(const HidapiLibrary&) = delete;
    HidapiLibrary& operator=(const HidapiLibrary&) = delete;

    // False when hid_init failed; the bus then finds no device.
    bool IsReady() const { return m_ready; }
    std::mutex& Lock() { return m_lock; }
    const HidapiLocale& Locale() const { return m_locale; }

private:
    HidapiLocale m_locale; // before hid_init
    std::mutex m_lock;
    bool m_ready = false;
};

// The real bus: hidraw devices through hidapi. Strings a device does not report come back
// empty (hidapi cannot tell unreadable from empty). Each handle serialises its own calls.
class HidapiBus : public HidBus {
public:
    explicit HidapiBus(HidapiLibrary& library) : m_library(library) {}

    std::vector<HidDeviceInfo> Enumerate(uint16_t vendorId, uint16_t productId) override;
    // A device another program of ours holds (see DeviceClaim) is never opened: nullptr.
    std::unique_ptr<HidDevice> Open(const std::string& path) override;
    bool InUse(const std::string& path) override;
    // hidapi's text for the last failed enumeration or open (hid_error(NULL)), in UTF-8.
    std::string LastError();

    // hidapi's wide text (UTF-32 on Linux, UTF-16 on Windows) as UTF-16; NULL gives "".
    static std::u16string ToUtf16(const wchar_t* text);

private:
    HidapiLibrary& m_library;
};

} // namespace kp
