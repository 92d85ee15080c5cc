#pragma once

#include <string>
#include <vector>

namespace kp {

enum class SimulationMode { None, Single, Quad, Both };

struct CommandLineOptions {
    SimulationMode simulate = SimulationMode::None;
    // Manufacturer string of the simulated single-station board.
    std::string singleManufacturer = "marlo-demo";
    std::string tracePath;
    bool help = false;
    bool version = false;
    std::string error; // non-empty: bad usage, with the reason
};

// Options common to the station's programs: --simulate single[:MANUFACTURER]|quad|both,
// --trace FILE, --help, --version. args excludes the program name.
CommandLineOptions ParseCommandLine(const std::vector<std::string>& args);
std::string UsageText(const std::string& program);

} // namespace kp
