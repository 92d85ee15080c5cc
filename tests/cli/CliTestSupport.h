#pragma once

#include "support/Process.h"
#include "support/TempDir.h"

#include <sstream>
#include <string>
#include <vector>

namespace kp::clitest {

using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

inline std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

struct RunResult {
    int exitCode = -1; // -1: the program did not exit normally
    std::string out;
    std::string err;
    size_t peakMemory = 0; // bytes; 0 where the platform does not say
};

// Runs the built program with these arguments and collects its exit code and both streams.
// dataHome: the user's data folder it sees (default: one of the run's own).
inline RunResult RunCli(const std::vector<std::string>& args, const std::string& dataHome = {}) {
    TempDir dir;
    const std::string outPath = dir.File("stdout");
    const std::string errPath = dir.File("stderr");
    // The history goes to a data folder of the run's own, not the user's, on either platform.
    const std::string data = dataHome.empty() ? dir.File("data") : dataHome;
    testsupport::ScopedEnvironment xdg("XDG_DATA_HOME", data);
    testsupport::ScopedEnvironment local("LOCALAPPDATA", data);
    RunResult result;
    {
        testsupport::ChildProcess child(KP_CLI_PROGRAM, args, outPath, errPath);
        result.exitCode = child.Wait();
        result.peakMemory = child.PeakMemoryBytes();
    }
    result.out = ReadBytes(outPath);
    result.err = ReadBytes(errPath);
    return result;
}

} // namespace kp::clitest
