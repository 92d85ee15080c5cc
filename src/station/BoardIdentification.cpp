/*
 * Finds out which board is connected by trying open calls in a fixed order until one returns 0.
 * For a single-station board the device type picks one of two tables, and RunChain walks it and
 * reports the check that succeeded with its logo key. The four-station board has just two
 * candidates, tried directly.
 */
#include "station/BoardIdentification.h"

#include "board/BoardIdentities.h"
#include "board/hiddata_quadrel5.h"
#include "board/hiddata_simple_runoff.h"

#include <cstdint>

namespace kp {

namespace {

// Fixed takes the key from the table row, Domain asks DomainLogoKey when the check succeeds, and
// Unchanged leaves the match's key as constructed.
enum class KeyRule { Fixed, Unchanged, Domain };

struct Check {
    const char* name;
    // Affects only the reported name; the machine number is passed to open either way.
    bool takesMachine;
    int32_t (*open)(hiddata_simple_runoff&, uint8_t);
    KeyRule rule;
    const char* key;
};

// The order decides which name is reported if a board would pass more than one check. These
// entries ignore their machine argument and open with 0 where a number is needed.
constexpr Check kNormalChain[] = {
    {"OpenDemo", false, [](hiddata_simple_runoff& b, uint8_t) { return b.OpenDemo(); },
     KeyRule::Fixed, "ODM"},
    {"OpenVersion2", true, [](hiddata_simple_runoff& b, uint8_t) { return b.OpenVersion2(0); },
     KeyRule::Unchanged, ""},
    {"OpenBrisca", true, [](hiddata_simple_runoff& b, uint8_t) { return b.OpenBrisca(0); },
     KeyRule::Fixed, "BRISCA"},
    {"OpenPelmark", true, [](hiddata_simple_runoff& b, uint8_t) { return b.OpenPelmark(0); },
     KeyRule::Fixed, "PELMARK"},
    {"OpenVorn", true, [](hiddata_simple_runoff& b, uint8_t) { return b.OpenVorn(0); },
     KeyRule::Fixed, "VORNHALDE"},
    {"OpenDomain", false, [](hiddata_simple_runoff& b, uint8_t) { return b.OpenDomain(); },
     KeyRule::Domain, ""},
};

// Tries OpenBrisca before OpenVersion2, the reverse of the normal chain, and has no demo or domain
// entry, so neither can match for a numbered machine.
constexpr Check kMachineChain[] = {
    {"OpenBrisca", true, [](hiddata_simple_runoff& b, uint8_t n) { return b.OpenBrisca(n); },
     KeyRule::Fixed, "BRISCA"},
    {"OpenVersion2", true, [](hiddata_simple_runoff& b, uint8_t n) { return b.OpenVersion2(n); },
     KeyRule::Unchanged, ""},
    {"OpenPelmark", true, [](hiddata_simple_runoff& b, uint8_t n) { return b.OpenPelmark(n); },
     KeyRule::Fixed, "PELMARK"},
    {"OpenVorn", true, [](hiddata_simple_runoff& b, uint8_t n) { return b.OpenVorn(n); },
     KeyRule::Fixed, "VORNHALDE"},
};

template <size_t N>
std::optional<SingleBoardMatch> RunChain(const Check (&chain)[N], hiddata_simple_runoff& board,
                                         uint8_t machine) {
    for (const Check& check : chain) {
        // For machine 3, if the first two opens fail and OpenPelmark(3) returns 0, the match is
        // "OpenPelmark(3)" with key "PELMARK", and OpenVorn is not tried.
        if (check.open(board, machine) != 0)
            continue;
        SingleBoardMatch match;
        match.check = check.name;
        if (check.takesMachine)
            match.check += "(" + std::to_string(machine) + ")";
        else
            match.check += "()";
        if (check.rule == KeyRule::Fixed)
            match.logoKey = check.key;
        else if (check.rule == KeyRule::Domain)
            match.logoKey = DomainLogoKey();
        return match;
    }
    return std::nullopt;
}

} // namespace

std::optional<SingleBoardMatch> IdentifySingleBoard(hiddata_simple_runoff& board, int deviceType) {
    if (deviceType == kNormalVersion)
        return RunChain(kNormalChain, board, 0);
    // The range test comes before the narrowing to uint8_t; a type outside it returns no match
    // without trying to open anything.
    if (deviceType > kNormalVersion && deviceType < kDeviceTypeCount)
        return RunChain(kMachineChain, board, static_cast<uint8_t>(deviceType));
    return std::nullopt;
}

std::optional<std::string> IdentifyQuadBoard(hiddata_quadrel5& board) {
    if (board.OpenDomain() == 0)
        return "OpenDomain";
    if (board.OpenVersion2() == 0)
        return "OpenVersion2";
    return std::nullopt;
}

} // namespace kp
