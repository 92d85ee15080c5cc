#pragma once

#include "support/TempDir.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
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

// One argument for /bin/sh, whatever it holds.
inline std::string ShellQuote(const std::string& arg) {
    std::string quoted = "'";
    for (const char c : arg)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

struct RunResult {
    int exitCode = -1; // -1: the program did not exit normally
    std::string out;
    std::string err;
};

// Runs the built program with these arguments and collects its exit code and both streams.
// dataHome: the user's data folder it sees (default: one of the run's own).
inline RunResult RunCli(const std::vector<std::string>& args, const std::string& dataHome = {}) {
    TempDir dir;
    const std::string errPath = dir.File("stderr");
    // The history goes to a data folder of the run's own, not the user's.
    std::string command =
        "XDG_DATA_HOME=" + ShellQuote(dataHome.empty() ? dir.File("data") : dataHome) + " " +
        ShellQuote(KP_CLI_PROGRAM);
    for (const std::string& arg : args)
        command += " " + ShellQuote(arg);
    command += " 2>" + ShellQuote(errPath);
    RunResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        result.out.append(buffer, n);
    const int status = ::pclose(pipe);
    if (status != -1 && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    result.err = ReadBytes(errPath);
    return result;
}

} // namespace kp::clitest
