#include "board/HidapiBus.h"
#include "common/Utf8.h"

#include <hidapi/hidapi.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <langinfo.h>
#include <set>

namespace kp {

namespace {

bool CodesetIsUtf8() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// hidapi decodes the device strings with mbstowcs, which follows the calling thread's
// LC_CTYPE: switch this thread to UTF-8 for the call, whatever the global locale became.
class ThreadUtf8Locale {
public:
    explicit ThreadUtf8Locale(locale_t utf8)
        : m_previous(utf8 != locale_t(0) ? uselocale(utf8) : locale_t(0)) {}
    ~ThreadUtf8Locale() {
        if (m_previous != locale_t(0)) {
            uselocale(m_previous);
        }
    }
    ThreadUtf8Locale(const ThreadUtf8Locale&) = delete;
    ThreadUtf8Locale& operator=(const ThreadUtf8Locale&) = delete;

private:
    locale_t m_previous;
};

bool IsScalarValue(char32_t c) {
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

class HidapiDevice : public HidDevice {
public:
    HidapiDevice(HidapiLibrary& library, hid_device* handle)
        : m_library(library), m_handle(handle) {}

    ~HidapiDevice() override {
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
        if (result > 0) {
            std::memcpy(report + 1, in, sizeof in);
        }
        return result;
    }

private:
    HidapiLibrary& m_library;
    std::mutex m_lock;
    hid_device* m_handle;
};

} // namespace

HidapiLibrary::HidapiLibrary() {
    std::setlocale(LC_CTYPE, "");
    if (!CodesetIsUtf8()) {
        std::setlocale(LC_CTYPE, "C.UTF-8");
    }
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
        m_utf8Locale = newlocale(LC_CTYPE_MASK, name, locale_t(0));
        if (m_utf8Locale != locale_t(0)) {
            break;
        }
    }
    m_ready = hid_init() == 0;
}

HidapiLibrary::~HidapiLibrary() {
    if (m_ready) {
        hid_exit();
    }
    if (m_utf8Locale != locale_t(0)) {
        freelocale(m_utf8Locale);
    }
}

std::u16string HidapiBus::ToUtf16(const wchar_t* text) {
    std::u16string out;
    if (!text) {
        return out;
    }
    for (; *text; ++text) {
        auto c = static_cast<char32_t>(*text);
        if (!IsScalarValue(c)) {
            c = 0xFFFD;
        }
        AppendUtf16(out, c);
    }
    return out;
}

std::vector<HidDeviceInfo> HidapiBus::Enumerate(uint16_t vendorId, uint16_t productId) {
    std::vector<HidDeviceInfo> present;
    if (!m_library.IsReady()) {
        return present;
    }
    std::lock_guard lock(m_library.Lock());
    ThreadUtf8Locale utf8(m_library.Utf8Locale());
    hid_device_info* list = hid_enumerate(vendorId, productId);
    std::set<std::string> seen; // one entry per usage: keep each device once
    for (const hid_device_info* entry = list; entry; entry = entry->next) {
        if (!entry->path || !seen.insert(entry->path).second) {
            continue;
        }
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
    std::lock_guard lock(m_library.Lock());
    hid_device* handle = hid_open_path(path.c_str());
    if (!handle) {
        return nullptr;
    }
    return std::make_unique<HidapiDevice>(m_library, handle);
}

std::string HidapiBus::LastError() {
    std::lock_guard lock(m_library.Lock());
    std::string text;
    for (const wchar_t* error = hid_error(nullptr); error && *error; ++error) {
        const auto c = static_cast<char32_t>(*error);
        AppendUtf8(text, IsScalarValue(c) ? c : 0xFFFD);
    }
    return text;
}

} // namespace kp
