// Polls a running station's line server from a process of its own, so that the station's CPU
// figure holds only what serving costs it:
//   line_poll_clients PORT SECONDS [CLIENTS [PERIOD_MS [ANSWER_AFTER_US]]]
// (ANSWER_AFTER_US: see LinePollers). Prints "reads N errors M" at the end.
#include "LinePollers.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(
            stderr,
            "usage: line_poll_clients PORT SECONDS [CLIENTS [PERIOD_MS [ANSWER_AFTER_US]]]\n");
        return 2;
    }
    const auto port = static_cast<uint16_t>(std::atoi(argv[1]));
    const int seconds = std::atoi(argv[2]);
    const int clients = argc > 3 ? std::atoi(argv[3]) : 16;
    const int period = argc > 4 ? std::atoi(argv[4]) : 10;
    const int answerAfter = argc > 5 ? std::atoi(argv[5]) : 0;
    kp::bench::LinePollers pollers(port, clients, std::chrono::milliseconds(period), 100, 125,
                                   std::chrono::microseconds(answerAfter));
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    pollers.Stop();
    std::printf("reads %llu errors %llu%s%s\n", static_cast<unsigned long long>(pollers.Reads()),
                static_cast<unsigned long long>(pollers.Errors()),
                pollers.Errors() > 0 ? " first: " : "", pollers.FirstError().c_str());
    return pollers.Errors() == 0 ? 0 : 1;
}
