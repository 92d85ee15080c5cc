// A station that only records: COUNT events {"run":RUN,"i":i} into FILE, forwarded to the
// plant database the PG* environment names, then a clean stop. The forwarder tests kill it
// mid-run and start it again.
// Usage: history_writer FILE RUN COUNT
#include "history/PlantForwarder.h"
#include "history/Recorder.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    const std::string path = argv[1];
    const int run = std::atoi(argv[2]);
    const int count = std::atoi(argv[3]);
    const auto say = [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); };
    const auto tell = [&](const kp::HistoryMessage& message) { say(message.detail); };

    kp::RecorderConfig config;
    config.path = path;
    config.station = "writer";
    config.version = "test";
    config.flushInterval = std::chrono::milliseconds(2);
    config.onMessage = tell;
    kp::Recorder recorder(config);
    recorder.Start();

    kp::ForwarderConfig link;
    link.sqlitePath = path;
    link.conninfo = "postgresql://";
    link.station = "writer";
    link.batchSize = 50;
    link.pollInterval = std::chrono::milliseconds(5);
    link.retryInterval = std::chrono::milliseconds(50);
    link.onMessage = tell;
    std::string error;
    auto forwarder = kp::StartPlantForwarder(link, error);
    if (!forwarder) {
        say(error);
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        recorder.Record(kp::EventKind::MarksCleared, i % 4,
                        kp::JsonObject().Add("run", run).Add("i", i).Str());
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    recorder.Stop();
    forwarder->Stop();
    return 0;
}
