#include "board/DeviceClaim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace kp {

namespace {

// Read-only and without becoming the controlling terminal: the node is only a key here, and
// reports the board sends meanwhile are dropped by the kernel once this handle's queue is full.
int OpenKey(const std::string& path) {
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

} // namespace

std::unique_ptr<DeviceClaim> DeviceClaim::Take(const std::string& path) {
    const int fd = OpenKey(path);
    if (fd < 0)
        return std::unique_ptr<DeviceClaim>(new DeviceClaim(-1));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        ::close(fd);
        // Only a lock someone holds keeps the device shut; a node that cannot be locked at all
        // is opened as before.
        if (code == EWOULDBLOCK)
            return nullptr;
        return std::unique_ptr<DeviceClaim>(new DeviceClaim(-1));
    }
    return std::unique_ptr<DeviceClaim>(new DeviceClaim(fd));
}

bool DeviceClaim::Held(const std::string& path) {
    const int fd = OpenKey(path);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd); // lets go of the lock taken just now to look
    return held;
}

DeviceClaim::~DeviceClaim() {
    if (m_handle >= 0)
        ::close(static_cast<int>(m_handle));
}

} // namespace kp
