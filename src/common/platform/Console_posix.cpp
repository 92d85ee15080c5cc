#include "common/Console.h"

#include <csignal>

namespace kp {

// Linux hands the bytes over as they were typed; the station's locales are UTF-8.
std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
}

void UseBinaryStandardOutput() {}

void SetStopRequestHandler(void (*handler)(int)) {
    std::signal(SIGINT, handler != nullptr ? handler : SIG_DFL);
    std::signal(SIGTERM, handler != nullptr ? handler : SIG_DFL);
}

const char* StopSignalName(int signal) {
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "signal";
    }
}

} // namespace kp
