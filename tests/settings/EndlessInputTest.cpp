// Every reader of a whole file, given files that never end: a pseudo-file that says it is
// empty (/proc/self/pagemap, which also refuses reads that are no multiple of 8 bytes) and a
// FIFO fed by a writer that never stops. Each reader must refuse within its own bound; the bytes
// this process read are counted by the kernel (/proc/self/io), so the bound holds under any
// sanitizer and on any machine.
#include "common/FileIo.h"
#include "history/LossNote.h"
#include "history/Sha256.h"
#include "settings/LegacyImport.h"
#include "settings/PrivateProfile.h"
#include "settings/RawDataFile.h"
#include "settings/SetupFile.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kp {
namespace {

using testsupport::TempDir;

// What the kernel counts as read by this process so far (all its threads).
uint64_t BytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    std::string name;
    uint64_t value = 0;
    while (io >> name >> value)
        if (name == "rchar:")
            return value;
    return 0;
}

// Writes zeros into a FIFO until told to stop; a reader that reads to the end never gets one.
class EndlessWriter {
public:
    explicit EndlessWriter(std::string path) : m_path(std::move(path)) {
        m_thread = std::thread([this] {
            // Non-blocking until a reader comes: the thread must not hang when none does.
            int fd = -1;
            while (!m_stop && fd < 0) {
                fd = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd < 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            const std::string block(65536, '\0');
            while (!m_stop && fd >= 0) {
                if (::write(fd, block.data(), block.size()) < 0) {
                    if (errno == EAGAIN) {
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                        continue;
                    }
                    // The reader went away (EPIPE): wait for the next one.
                    ::close(fd);
                    fd = -1;
                    while (!m_stop && fd < 0) {
                        fd = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                        if (fd < 0)
                            std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                }
            }
            if (fd >= 0)
                ::close(fd);
        });
    }
    ~EndlessWriter() {
        m_stop = true;
        m_thread.join();
    }
    EndlessWriter(const EndlessWriter&) = delete;
    EndlessWriter& operator=(const EndlessWriter&) = delete;

private:
    std::string m_path;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

TEST(EndlessInput, EveryWholeFileReaderStopsAtItsBound) {
    if (!std::filesystem::exists("/proc/self/pagemap") || BytesReadSoFar() == 0)
        GTEST_SKIP() << "needs /proc/self/pagemap and /proc/self/io (Linux)";
    // A reader gone away from the FIFO would otherwise end the test with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    TempDir dir;
    const std::string fifo = dir.File("endless.fifo");
    ASSERT_EQ(testsupport::MakeFifo(fifo), "");
    EndlessWriter writer(fifo);

    constexpr uint64_t kPiece = 64 * 1024; // the readers read in pieces of this size
    constexpr uint64_t kNoteBound = 64 * 1024;
    struct Reader {
        const char* name;
        uint64_t bound; // bytes it may read of an endless file
        std::function<bool(const std::string& path)> refuses;
    };
    const std::vector<Reader> readers = {
        {"ReadWholeFile", 1000 + 1,
         [](const std::string& path) {
             std::string out;
             const FileIo r = ReadWholeFile(path, out, 1000);
             return r != FileIo::Ok && out.empty();
         }},
        {"ProfileFile::Load", kMaxProfileFileBytes + 1,
         [](const std::string& path) {
             ProfileFile file;
             const ProfileIo r = file.Load(path);
             return r != ProfileIo::Ok && file.Bytes().empty();
         }},
        {"GetPrivateProfileString", kMaxProfileFileBytes + 1,
         [](const std::string& path) {
             return GetPrivateProfileString("GLOBAL", "COL", path).empty();
         }},
        {"LoadSetupFile", kMaxProfileFileBytes + 1,
         [](const std::string& path) {
             StationSetup setup;
             return LoadSetupFile(path, setup) != SetupStatus::Ok;
         }},
        {"LoadLegacyFile", kMaxProfileFileBytes + 1,
         [](const std::string& path) {
             TestPage page;
             return LoadLegacyFile(path, page) != SetupStatus::Ok;
         }},
        {"Sha256OfFile", kMaxProfileFileBytes + kPiece,
         [](const std::string& path) { return Sha256OfFile(path, kMaxProfileFileBytes).empty(); }},
        {"LoadRawDataLines", 16 * 1024 * 1024 + kPiece,
         [&dir](const std::string& path) {
             // The raw-data file lives at a fixed place under its base: a link puts it there.
             const std::filesystem::path base = dir.Path() / "raw-base";
             std::filesystem::create_directories(RawDataFolder(base));
             std::filesystem::remove(RawDataPath(base));
             std::filesystem::create_symlink(path, RawDataPath(base));
             std::vector<std::string> lines;
             LoadRawDataLines(base, lines);
             // Bounded as it is read: what it keeps never exceeds its line bound.
             return lines.size() <= 1;
         }},
        {"ReadLossNote", kNoteBound,
         [&dir](const std::string& path) {
             const std::string history = dir.File("h.sqlite");
             std::filesystem::remove(LossNotePath(history));
             std::filesystem::create_symlink(path, LossNotePath(history));
             return ReadLossNote(history, "st").count == 0;
         }},
    };
    for (const std::string& path : {std::string("/proc/self/pagemap"), fifo}) {
        for (const Reader& reader : readers) {
            const uint64_t before = BytesReadSoFar();
            const bool refused = reader.refuses(path);
            const uint64_t read = BytesReadSoFar() - before;
            EXPECT_TRUE(refused) << reader.name << " on " << path;
            // The kernel's own reads of /proc/self/io between the two looks are a few hundred.
            EXPECT_LE(read, reader.bound + 4096) << reader.name << " on " << path;
        }
    }
}

} // namespace
} // namespace kp
