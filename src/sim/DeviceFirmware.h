#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace kp {

using Report = std::array<uint8_t, 65>;

// What runs "inside" a simulated board: it sees every output report the PC writes,
// exactly as written, and answers with zero or more input reports.
class DeviceFirmware {
public:
    virtual ~DeviceFirmware() = default;
    // Called on the writer's thread with the bus's device lock held. Append the input
    // reports the board sends back (byte 0 = report id 0, bytes 1..64 = payload).
    virtual void OnOutputReport(const Report& report, std::vector<Report>& answers) = 0;
    // The board was plugged in again: it restarts, forgetting any command it was in the
    // middle of. Its stored settings survive, as a board's memory does.
    virtual void OnPowerUp() {}
};

} // namespace kp
