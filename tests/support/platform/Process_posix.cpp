/*
 * Starts test children with fork and execv, and alters the process's surroundings (file size
 * limit, a small tmpfs, environment variables) for as long as an object lives. The ChildProcess
 * methods share m_id: it is positive while a child is there to collect, and -1 after a failed fork
 * or once Wait has run. The destructor and WaitAtMost both collect a running child through Wait.
 * The size limit, signal action and environment belong to the whole process and pass to children
 * started meanwhile, so nested objects must end in reverse order.
 */
#include "support/Process.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace kp::testsupport {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::string& outPath, const std::string& errPath) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    // The child leaves this branch only through execv or _exit, so it never runs on into the
    // test's code. A program that cannot be executed gives exit code 127 from Wait, though
    // Started() is true.
    if (pid == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    m_id = pid;
}

// A child the test gave up on is ended, so a failed test cannot hang the suite.
ChildProcess::~ChildProcess() {
    // waitpid answers 0 only while the child still runs. If it has already exited, this call
    // collects it and the wait4 in Wait just fails, which does no harm as the result is dropped.
    if (m_id > 0 && ::waitpid(static_cast<pid_t>(m_id), nullptr, WNOHANG) == 0)
        ::kill(static_cast<pid_t>(m_id), SIGKILL);
    Wait();
}

bool ChildProcess::Started() const {
    return m_id > 0;
}

bool ChildProcess::Interrupt() {
    // The guard matters: after Wait m_id is -1, and kill(-1) signals every process this one may
    // signal.
    return m_id > 0 && ::kill(static_cast<pid_t>(m_id), SIGINT) == 0;
}

bool ChildProcess::Terminate() {
    return m_id > 0 && ::kill(static_cast<pid_t>(m_id), SIGTERM) == 0;
}

int ChildProcess::Wait() {
    if (m_id <= 0)
        return -1;
    int status = 0;
    struct rusage usage {};
    const pid_t pid = ::wait4(static_cast<pid_t>(m_id), &status, 0, &usage);
    m_id = -1;
    if (pid > 0)
        m_peakMemory = static_cast<size_t>(usage.ru_maxrss) * 1024; // Linux counts in KiB
    if (pid < 0 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

int ChildProcess::WaitAtMost(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (m_id > 0 && std::chrono::steady_clock::now() < deadline) {
        // waitid also returns 0 when nothing has exited yet; si_pid staying 0 tells that case
        // apart.
        siginfo_t info{};
        // WNOWAIT: looked at only, so that Wait still collects the exit code and the memory.
        if (::waitid(P_PID, static_cast<id_t>(m_id), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid != 0)
            return Wait();
        ::usleep(10 * 1000);
    }
    if (m_id <= 0)
        return -1;
    ::kill(static_cast<pid_t>(m_id), SIGKILL);
    Wait();
    return kTimedOut;
}

FileSizeLimit::FileSizeLimit(size_t bytes) {
    struct rlimit saved {};
    if (::getrlimit(RLIMIT_FSIZE, &saved) != 0)
        return;
    m_saved = saved.rlim_cur;
    // Without this the limit kills the process instead of failing the write.
    m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // Only the soft limit drops. The hard one stays, so the destructor may raise the soft limit
    // again without root.
    limited.rlim_cur = bytes;
    m_active = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
}

FileSizeLimit::~FileSizeLimit() {
    struct rlimit restored {};
    if (::getrlimit(RLIMIT_FSIZE, &restored) == 0) {
        // The limit goes back before the signal action, so no write can meet the lowered limit
        // while SIGXFSZ would kill.
        restored.rlim_cur = m_saved;
        ::setrlimit(RLIMIT_FSIZE, &restored);
    }
    std::signal(SIGXFSZ, m_previousHandler);
}

SmallDisk::SmallDisk(const std::string& where) : m_where(where) {
    std::filesystem::create_directory(where);
    if (::mount("kp-test-disk", where.c_str(), "tmpfs", 0, "size=2m") != 0)
        m_why = "mounting a small tmpfs needs root (CI runs as root)";
}

bool SmallDisk::SetReadOnly(bool readOnly) {
    // A remount without MS_RDONLY makes the disk writable again.
    const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
    return Mounted() && ::mount("kp-test-disk", m_where.c_str(), "tmpfs", flags, "size=2m") == 0;
}

SmallDisk::~SmallDisk() {
    // MNT_DETACH unmounts even while a file on the disk is still open; a plain unmount would fail
    // as busy.
    if (Mounted())
        ::umount2(m_where.c_str(), MNT_DETACH);
}

std::string WhyNoSymlinks() {
    return {};
}

std::string MakeFifo(const std::string& path) {
    if (::mkfifo(path.c_str(), 0600) != 0)
        return std::string("mkfifo failed: ") + std::strerror(errno);
    return {};
}

std::string WhyNoConsoleInterrupt() {
    return {};
}

std::string WhyNoChromium() {
    return {};
}

std::string FindHostProgram(const std::string& name, std::string& whyNot) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "";
    size_t from = 0;
    while (from <= dirs.size()) {
        // With PATH "/usr/bin::/bin", from is 0, 9 and 10, giving "/usr/bin", "." for the empty
        // entry, and "/bin"; then from is 15, past the size of 14, and the loop ends. An unset
        // PATH searches "." alone.
        const size_t to = std::min(dirs.find(':', from), dirs.size());
        const std::string dir = to > from ? dirs.substr(from, to - from) : ".";
        const std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        from = to + 1;
    }
    whyNot = name + " is not installed (not found on PATH; scripts/setup installs it)";
    return {};
}

std::string WhyNoFileModes() {
    return {};
}

std::string GiveToAnotherUser(const std::string& path) {
    if (::geteuid() != 0)
        return "giving a file to another user needs root (CI runs the tests as root)";
    if (::lchown(path.c_str(), 65534, 65534) != 0)
        return std::string("lchown failed: ") + std::strerror(errno);
    return {};
}

std::string WhyNoRawByteArguments() {
    return {};
}

ScopedEnvironment::ScopedEnvironment(std::string name, const std::string& value)
    : m_name(std::move(name)) {
    // The old value is copied before setenv, which may invalidate getenv's pointer. m_hadValue
    // keeps a variable that was set but empty apart from one that was unset.
    if (const char* old = std::getenv(m_name.c_str())) {
        m_hadValue = true;
        m_saved = old;
    }
    ::setenv(m_name.c_str(), value.c_str(), 1);
}

ScopedEnvironment::~ScopedEnvironment() {
    if (m_hadValue)
        ::setenv(m_name.c_str(), m_saved.c_str(), 1);
    else
        ::unsetenv(m_name.c_str());
}

} // namespace kp::testsupport
