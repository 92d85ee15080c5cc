#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kp::testsupport {

// A program run as a child process, its standard output and error going to files.
class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::string& outPath, const std::string& errPath);
    ~ChildProcess(); // ends a child still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const;
    // Asks the child to stop, as Ctrl-C at its console would. False where it cannot be sent.
    bool Interrupt();
    // Asks the child to terminate, as `kill PID` or a logout does. False where it cannot be
    // sent (Windows has no such request for another process).
    bool Terminate();
    // The exit code, or -1 when the child did not exit by itself (killed, never started).
    int Wait();
    // The same, but a child still running after limit is ended and kTimedOut returned: a
    // test of something that must not hang fails instead of blocking.
    static constexpr int kTimedOut = -2;
    int WaitAtMost(std::chrono::milliseconds limit);
    // After Wait: the most memory the child held at once (resident set, working set), or 0
    // where the platform did not say.
    size_t PeakMemoryBytes() const { return m_peakMemory; }

private:
    long long m_id = -1;
    void* m_handle = nullptr;
    size_t m_peakMemory = 0;
};

// While alive, files this process writes cannot grow beyond the limit, as on a full disk.
// Inactive where the platform has no such limit.
class FileSizeLimit {
public:
    explicit FileSizeLimit(size_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool Active() const { return m_active; }

private:
    bool m_active = false;
    unsigned long long m_saved = 0;
    void (*m_previousHandler)(int) = nullptr;
};

// A small file system of its own, so a disk really fills, unmounted again at the end. Needs
// the right to mount; where there is none, Mounted() is false and WhyNot() says why.
class SmallDisk {
public:
    explicit SmallDisk(const std::string& where);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool Mounted() const { return m_why.empty(); }
    const std::string& WhyNot() const { return m_why; }
    // Fills every byte that is left with a file of its own.
    void Fill() {
        std::ofstream out(m_where + "/filler", std::ios::binary);
        const std::string block(4096, 'f');
        while (out.write(block.data(), static_cast<std::streamsize>(block.size())))
            out.flush();
    }
    void Free() { std::filesystem::remove(m_where + "/filler"); }
    // Gives back about bytes of what Fill took.
    void Free(uintmax_t bytes) {
        const std::string filler = m_where + "/filler";
        const uintmax_t size = std::filesystem::file_size(filler);
        std::filesystem::resize_file(filler, size > bytes ? size - bytes : 0);
    }
    // The whole disk read-only (true) or writable again (false); false when it cannot.
    bool SetReadOnly(bool readOnly);

private:
    std::string m_where;
    std::string m_why;
};

// Sets an environment variable for the life of the object (children started meanwhile see
// it), then puts back what was there.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::string name, const std::string& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string m_name;
    bool m_hadValue = false;
    std::string m_saved;
};

// Why a test of behaviour the platform or Wine cannot produce is skipped, empty when it can.
std::string WhyNoSymlinks();
// Makes a FIFO (named pipe in the file system) at path; empty when made, else why not.
std::string MakeFifo(const std::string& path);
std::string WhyNoConsoleInterrupt();
// Debian's headless Chromium checks the pages the programs write.
std::string WhyNoChromium();
// The path of a host program found on PATH (a client the tests run against the programs, such
// as Debian's mbpoll), or empty with why not in whyNot.
std::string FindHostProgram(const std::string& name, std::string& whyNot);
// Files and folders carry POSIX modes (0600, 0700) only where the platform has them.
std::string WhyNoFileModes();
// Gives path (not what a link there names) to another user, nobody (65534): empty when done,
// else why not (changing an owner needs root, as CI runs; Windows has no such owners).
std::string GiveToAnotherUser(const std::string& path);
// A child's arguments arrive as the bytes given (not UTF-8, terminal controls) only where the
// command line is bytes.
std::string WhyNoRawByteArguments();

} // namespace kp::testsupport
