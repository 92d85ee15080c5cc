#include "support/Process.h"

#include "common/platform/Wide_windows.h"

#include <psapi.h>

#include <utility>

namespace kp::testsupport {

namespace {

// One argument as CommandLineToArgvW reads it back: quoted, backslashes before a quote doubled.
std::wstring QuoteArgument(const std::wstring& arg) {
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

HANDLE OpenForChild(const std::string& path) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return ::CreateFileW(Utf8ToWide(path).c_str(), GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::string& outPath, const std::string& errPath) {
    std::wstring commandLine = QuoteArgument(Utf8ToWide(program));
    for (const std::string& arg : args)
        commandLine += L" " + QuoteArgument(Utf8ToWide(arg));
    const HANDLE out = OpenForChild(outPath);
    const HANDLE err = OpenForChild(errPath);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION info{};
    // Its own process group, so that a console interrupt reaches the child and not the test.
    if (::CreateProcessW(Utf8ToWide(program).c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                         CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &info)) {
        ::CloseHandle(info.hThread);
        m_handle = info.hProcess;
        m_id = info.dwProcessId;
    }
    ::CloseHandle(out);
    ::CloseHandle(err);
}

// A child the test gave up on is ended, so a failed test cannot hang the suite.
ChildProcess::~ChildProcess() {
    if (m_handle != nullptr && ::WaitForSingleObject(m_handle, 0) == WAIT_TIMEOUT)
        ::TerminateProcess(m_handle, 1);
    Wait();
}

bool ChildProcess::Started() const {
    return m_handle != nullptr;
}

// Ctrl-C cannot be sent to another process group; Ctrl-Break can, and the programs take it
// as the same request to stop.
bool ChildProcess::Interrupt() {
    return m_handle != nullptr &&
           ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, static_cast<DWORD>(m_id)) != 0;
}

bool ChildProcess::Terminate() {
    return false;
}

int ChildProcess::Wait() {
    if (m_handle == nullptr)
        return -1;
    ::WaitForSingleObject(m_handle, INFINITE);
    PROCESS_MEMORY_COUNTERS counters{};
    if (::K32GetProcessMemoryInfo(m_handle, &counters, sizeof counters))
        m_peakMemory = counters.PeakWorkingSetSize;
    DWORD code = 0;
    const bool ok = ::GetExitCodeProcess(m_handle, &code) != 0;
    ::CloseHandle(m_handle);
    m_handle = nullptr;
    // A process ended from outside reports the code it was given; those the tests never use.
    return ok && code < 256 ? static_cast<int>(code) : -1;
}

int ChildProcess::WaitAtMost(std::chrono::milliseconds limit) {
    if (m_handle == nullptr)
        return -1;
    if (::WaitForSingleObject(m_handle, static_cast<DWORD>(limit.count())) == WAIT_TIMEOUT) {
        ::TerminateProcess(m_handle, 1);
        Wait();
        return kTimedOut;
    }
    return Wait();
}

FileSizeLimit::FileSizeLimit(size_t) {}
FileSizeLimit::~FileSizeLimit() = default;

SmallDisk::SmallDisk(const std::string& where)
    : m_where(where),
      m_why("a small volume of its own needs a virtual disk mounted with administrator rights, "
            "which Wine cannot provide") {}

SmallDisk::~SmallDisk() = default;

bool SmallDisk::SetReadOnly(bool) {
    return false;
}

std::string WhyNoSymlinks() {
    return "Wine cannot make symbolic links (they need a privilege of Windows' own)";
}

std::string MakeFifo(const std::string&) {
    return "Windows has no FIFOs in its file system (its named pipes live apart, under "
           "\\\\.\\pipe\\)";
}

namespace {

bool UnderWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

} // namespace

// Wine refuses GenerateConsoleCtrlEvent on the consoles it gives programs started without a
// terminal, and cannot give them another; Windows itself delivers it.
std::string WhyNoConsoleInterrupt() {
    return UnderWine() ? "Wine cannot send a console Ctrl-Break to another process of a console "
                         "without a terminal"
                       : std::string();
}

// Wine does start the host's Chromium, but hands it its own standard output instead of the
// file a Windows program redirects it to, so the page's DOM cannot be read back.
std::string WhyNoChromium() {
    return UnderWine() ? "Wine gives a host program it starts its own standard output, not the "
                         "file the test redirects it to, so Chromium's DOM cannot be read"
                       : "Debian's Chromium is not there on Windows";
}

std::string FindHostProgram(const std::string& name, std::string& whyNot) {
    whyNot = "the host's " + name + " is a Linux program, which a Windows test cannot start";
    return {};
}

std::string WhyNoFileModes() {
    return "Windows keeps a file's rights in access lists, not in POSIX modes";
}

std::string GiveToAnotherUser(const std::string&) {
    return "files on Windows have no POSIX owner to give away";
}

std::string WhyNoRawByteArguments() {
    return "a Windows command line is UTF-16 text: bytes that are not UTF-8 and a name's "
           "control characters do not reach the child as they were given";
}

ScopedEnvironment::ScopedEnvironment(std::string name, const std::string& value)
    : m_name(std::move(name)) {
    const std::wstring wideName = Utf8ToWide(m_name);
    const DWORD size = ::GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (size > 0) {
        std::wstring old(size, L'\0');
        const DWORD length = ::GetEnvironmentVariableW(wideName.c_str(), old.data(), size);
        old.resize(length);
        m_hadValue = true;
        m_saved = WideToUtf8(old.c_str());
    }
    ::SetEnvironmentVariableW(wideName.c_str(), Utf8ToWide(value).c_str());
}

ScopedEnvironment::~ScopedEnvironment() {
    const std::wstring wideName = Utf8ToWide(m_name);
    ::SetEnvironmentVariableW(wideName.c_str(), m_hadValue ? Utf8ToWide(m_saved).c_str() : nullptr);
}

} // namespace kp::testsupport
