#include "app/StopRequests.h"
#include "common/Console.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QTimer>

#include <windows.h>

#include <atomic>
#include <csignal>

namespace kp {

namespace {

// Set by the console's handler thread, read by a timer on the user-interface thread.
std::atomic<int> g_consoleRequest{0};
static_assert(std::atomic<int>::is_always_lock_free);

BOOL WINAPI OnConsoleControl(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT)
        return FALSE;
    g_consoleRequest = type == CTRL_C_EVENT ? SIGINT : SIGBREAK;
    return TRUE;
}

} // namespace

class StopRequests::Impl : public QAbstractNativeEventFilter {
public:
    Impl(std::function<void(const StopRequest&)> onRequest, std::function<void()> onSessionEnd)
        : m_onRequest(std::move(onRequest)), m_onSessionEnd(std::move(onSessionEnd)) {
        g_consoleRequest = 0;
        m_consoleHandler = ::SetConsoleCtrlHandler(OnConsoleControl, TRUE) != 0;
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            const int signal = g_consoleRequest.exchange(0);
            if (signal != 0 && m_onRequest)
                m_onRequest({StopWhy::Signal, StopSignalName(signal)});
        });
        m_poll.start(100);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    ~Impl() override {
        QCoreApplication::instance()->removeNativeEventFilter(this);
        if (m_consoleHandler)
            ::SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    }

    // Every top-level window gets the message: the stop runs once, before any of them
    // returns it.
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "windows_generic_MSG")
            return false;
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->message == WM_ENDSESSION && msg->wParam != FALSE && !m_sessionEnded) {
            m_sessionEnded = true;
            if (m_onSessionEnd)
                m_onSessionEnd();
        }
        return false;
    }

private:
    std::function<void(const StopRequest&)> m_onRequest;
    std::function<void()> m_onSessionEnd;
    QTimer m_poll;
    bool m_consoleHandler = false;
    bool m_sessionEnded = false;
};

StopRequests::StopRequests(std::function<void(const StopRequest&)> onRequest,
                           std::function<void()> onSessionEnd)
    : m_impl(std::make_unique<Impl>(std::move(onRequest), std::move(onSessionEnd))) {}

StopRequests::~StopRequests() = default;

} // namespace kp
