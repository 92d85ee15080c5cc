#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kp {

// Marks a board's device as taken by this process, so that another program of ours (the
// window, a cli run beside it) never opens it too: the two programs' exchanges would
// interleave on the wire and each take the other's answers. Held for the life of the object;
// the system lets it go however the process ends. Linux: an advisory lock on the device node
// itself, seen by every user's programs; Windows: a named object keyed by the device path.
class DeviceClaim {
public:
    // The claim on the device at path; nullptr when another process (or another handle of
    // this one) holds it. Where the device cannot even be looked at, a claim that holds
    // nothing: opening it then fails as it would have.
    static std::unique_ptr<DeviceClaim> Take(const std::string& path);
    // Whether someone holds the claim now; looks without keeping it.
    static bool Held(const std::string& path);

    ~DeviceClaim();
    DeviceClaim(const DeviceClaim&) = delete;
    DeviceClaim& operator=(const DeviceClaim&) = delete;

private:
    explicit DeviceClaim(intptr_t handle) : m_handle(handle) {}
    intptr_t m_handle; // a file descriptor or a HANDLE; -1 or 0: holds nothing
};

} // namespace kp
