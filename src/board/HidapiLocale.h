#pragma once

namespace kp {

// What hidapi needs of the C locale to hand over device strings whole on this platform. Made
// once before hid_init; a ThreadScope applies it to the calling thread around hidapi calls,
// whatever the process locale became since.
class HidapiLocale {
public:
    HidapiLocale();
    ~HidapiLocale();
    HidapiLocale(const HidapiLocale&) = delete;
    HidapiLocale& operator=(const HidapiLocale&) = delete;

    class ThreadScope {
    public:
        explicit ThreadScope(const HidapiLocale& locale);
        ~ThreadScope();
        ThreadScope(const ThreadScope&) = delete;
        ThreadScope& operator=(const ThreadScope&) = delete;

    private:
        void* m_previous = nullptr;
    };

private:
    void* m_locale = nullptr;
};

} // namespace kp
