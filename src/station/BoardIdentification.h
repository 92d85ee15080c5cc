#pragma once

#include <optional>
#include <string>

namespace kp {

class hiddata_simple_runoff;
class hiddata_quadrel5;

// The device types the operator chooses from: the normal version and machines no. 1 to 5.
enum DeviceType : int {
    kNormalVersion = 0,
    kMachine1,
    kMachine2,
    kMachine3,
    kMachine4,
    kMachine5,
    kDeviceTypeCount
};

// Which identity check found the single-station board, and the logo key it records
// (nullopt: the key stays as it was).
struct SingleBoardMatch {
    std::string check; // e.g. "OpenBrisca(3)"
    std::optional<std::string> logoKey;
};

// Runs the identity chain of a device type on the board, one check after the other, until
// one finds its board; that check's handle stays open. nullopt when none matched.
std::optional<SingleBoardMatch> IdentifySingleBoard(hiddata_simple_runoff& board, int deviceType);
// "OpenDomain" or "OpenVersion2" for the check that found the four-station board, or nullopt.
std::optional<std::string> IdentifyQuadBoard(hiddata_quadrel5& board);

} // namespace kp
