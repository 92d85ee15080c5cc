#include "app/StopRequests.h"
#include "common/Console.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <memory>

namespace kp {

namespace {

constexpr std::array<int, 3> kStopSignals = {SIGTERM, SIGINT, SIGHUP};

// The pipe's end the handler writes to; set before the handlers are installed.
volatile std::sig_atomic_t g_writeEnd = -1;

extern "C" void OnStopSignal(int signal) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    // Full pipe: a request is waiting to be read already.
    [[maybe_unused]] const ssize_t written = ::write(g_writeEnd, &byte, 1);
    errno = saved;
}

} // namespace

class StopRequests::Impl {
public:
    explicit Impl(std::function<void(const StopRequest&)> onRequest)
        : m_onRequest(std::move(onRequest)) {
        if (::pipe2(m_pipe.data(), O_CLOEXEC | O_NONBLOCK) != 0)
            return; // no pipe: the signals keep their default and end the program at once
        g_writeEnd = m_pipe[1];
        m_notifier = std::make_unique<QSocketNotifier>(m_pipe[0], QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { Take(); });
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (size_t i = 0; i < kStopSignals.size(); ++i)
            m_installed[i] = ::sigaction(kStopSignals[i], &action, &m_previous[i]) == 0;
    }

    ~Impl() {
        for (size_t i = 0; i < kStopSignals.size(); ++i)
            if (m_installed[i])
                ::sigaction(kStopSignals[i], &m_previous[i], nullptr);
        m_notifier.reset();
        g_writeEnd = -1;
        for (const int fd : m_pipe)
            if (fd >= 0)
                ::close(fd);
    }

private:
    void Take() {
        unsigned char byte = 0;
        int signal = 0;
        while (::read(m_pipe[0], &byte, 1) == 1)
            if (signal == 0)
                signal = byte;
        if (signal != 0 && m_onRequest)
            m_onRequest({StopWhy::Signal, StopSignalName(signal)});
    }

    std::function<void(const StopRequest&)> m_onRequest;
    std::array<int, 2> m_pipe{-1, -1};
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::array<struct sigaction, kStopSignals.size()> m_previous{};
    std::array<bool, kStopSignals.size()> m_installed{};
};

// A Linux desktop ends the session with SIGTERM (and SIGHUP for a terminal's programs), so
// there is no session-end message to wait for.
StopRequests::StopRequests(std::function<void(const StopRequest&)> onRequest, std::function<void()>)
    : m_impl(std::make_unique<Impl>(std::move(onRequest))) {}

StopRequests::~StopRequests() = default;

} // namespace kp
