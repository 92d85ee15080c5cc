#include "common/Console.h"
#include "common/platform/Wide_windows.h"

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <csignal>
#include <cstdio>

namespace kp {

// argv arrives in the ANSI code page, which cannot hold every file name: take the wide
// command line the system keeps instead.
std::vector<std::string> ProgramArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr)
        return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc)
                        : std::vector<std::string>{};
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i)
        args.push_back(WideToUtf8(wide[i]));
    ::LocalFree(wide);
    return args;
}

void UseBinaryStandardOutput() {
    std::fflush(stdout);
    ::_setmode(::_fileno(stdout), _O_BINARY);
}

// Ctrl-Break is the interrupt that reaches a program started in its own process group.
void SetStopRequestHandler(void (*handler)(int)) {
    for (const int signal : {SIGINT, SIGTERM, SIGBREAK})
        std::signal(signal, handler != nullptr ? handler : SIG_DFL);
}

const char* StopSignalName(int signal) {
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGBREAK:
        return "SIGBREAK";
    default:
        return "signal";
    }
}

} // namespace kp
