#pragma once

#include "board/HidBus.h"

#include <locale.h>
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
    // A UTF-8 LC_CTYPE locale for hidapi's string conversions, or (locale_t)0 if none exists.
    locale_t Utf8Locale() const { return m_utf8Locale; }

private:
    std::mutex m_lock;
    bool m_ready = false;
    locale_t m_utf8Locale = locale_t(0);
};

// The real bus: hidraw devices through hidapi. Strings a device does not report come back
// empty (hidapi cannot tell unreadable from empty). Each handle serialises its own calls.
class HidapiBus : public HidBus {
public:
    explicit HidapiBus(HidapiLibrary& library) : m_library(library) {}

    std::vector<HidDeviceInfo> Enumerate(uint16_t vendorId, uint16_t productId) override;
    std::unique_ptr<HidDevice> Open(const std::string& path) override;
    // hidapi's text for the last failed enumeration or open (hid_error(NULL)), in UTF-8.
    std::string LastError();

    // hidapi's wide text (UTF-32 on Linux) as UTF-16; NULL gives an empty text.
    static std::u16string ToUtf16(const wchar_t* text);

private:
    HidapiLibrary& m_library;
};

} // namespace kp
