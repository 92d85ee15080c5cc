#include "app/SystemMenu.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QObject>
#include <QWidget>

#include <windows.h>

namespace kp {

namespace {

// Picks the entry's WM_SYSCOMMAND out of the window's messages; lives as the window's child.
class SystemMenuFilter : public QObject, public QAbstractNativeEventFilter {
public:
    SystemMenuFilter(QWidget& window, HWND hwnd, int commandId, std::function<void()> onAbout)
        : QObject(&window), m_hwnd(hwnd), m_commandId(commandId), m_onAbout(std::move(onAbout)) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~SystemMenuFilter() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override {
        if (type != "windows_generic_MSG")
            return false;
        const MSG* msg = static_cast<const MSG*>(message);
        // The low four bits of a system command belong to the system.
        if (msg->hwnd != m_hwnd || msg->message != WM_SYSCOMMAND ||
            (msg->wParam & 0xFFF0) != static_cast<WPARAM>(m_commandId))
            return false;
        // A posted command (a menu choice is posted) comes through the event loop, which
        // asks for no result.
        if (result != nullptr)
            *result = 0;
        m_onAbout();
        return true;
    }

private:
    HWND m_hwnd;
    int m_commandId;
    std::function<void()> m_onAbout;
};

} // namespace

bool AddAboutToSystemMenu(QWidget& window, int commandId, int textId,
                          std::function<void()> onAbout) {
    // Offscreen and other platforms give no native window, whatever winId() returns.
    if (QGuiApplication::platformName() != QLatin1String("windows"))
        return false;
    const HWND hwnd = reinterpret_cast<HWND>(window.winId());
    const HMENU menu = ::GetSystemMenu(hwnd, FALSE);
    if (menu == nullptr)
        return false;
    const wchar_t* text = nullptr;
    // Length 0 asks for a pointer into the resource itself, not zero-ended.
    const int length = ::LoadStringW(::GetModuleHandleW(nullptr), static_cast<UINT>(textId),
                                     reinterpret_cast<wchar_t*>(&text), 0);
    if (length <= 0 || text == nullptr)
        return false;
    const std::wstring entry(text, static_cast<size_t>(length));
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(commandId), entry.c_str());
    new SystemMenuFilter(window, hwnd, commandId, std::move(onAbout));
    return true;
}

} // namespace kp
