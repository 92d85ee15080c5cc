// What the line interface costs the station: the acquisition step with the register
// hand-over and a server that 16 clients poll (125 registers every 10 ms each, a busy line's
// PLC and SCADA together), beside the same step without any, and the hand-over alone.
#include "LinePollers.h"
#include "line/LineServer.h"
#include "sim/QuadStationFirmware.h"
#include "sim/SimulatedBus.h"
#include "station/Station.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

using namespace kp;
using namespace std::chrono_literals;

namespace {

constexpr int kClients = 16;
constexpr auto kPollPeriod = 10ms;
constexpr int kRegistersPerPoll = 125;

struct LineStation {
    // clients < 0: no line at all; 0: the server without clients.
    explicit LineStation(int clients) {
        bus.AddDevice(MakeDemoQuadBoard(9));
        station.Initialise();
        station.SuperviseStep();
        station.StopAcquisition();
        if (clients < 0)
            return;
        station.SetLine(&registers);
        LineServerOptions options;
        options.address.port = 0;
        server = std::make_unique<LineServer>(registers, options, nullptr);
        std::string error;
        if (!server->Start(error))
            return;
        if (clients > 0)
            pollers = std::make_unique<bench::LinePollers>(server->Port(), clients, kPollPeriod,
                                                           kLinePageBase, kRegistersPerPoll);
        std::this_thread::sleep_for(100ms); // every client connected
    }
    ~LineStation() {
        pollers.reset();
        if (server)
            server->Stop();
        station.Stop();
    }
    SimulatedBus bus;
    Station station{bus, SupervisionTiming{1ms, 1ms}};
    LineRegisters registers;
    std::unique_ptr<LineServer> server;
    std::unique_ptr<bench::LinePollers> pollers;
};

// Arg: -1 no line, 0 server without clients, 16 clients polling. Repeated, so the extra
// cost is a difference of medians.
void BM_AcquireStepLine(benchmark::State& state) {
    const int clients = static_cast<int>(state.range(0));
    LineStation s(clients);
    if (clients >= 0 && !s.server) {
        state.SkipWithError("the line server did not start");
        return;
    }
    for (auto _ : state)
        s.station.AcquireStep();
    if (s.pollers) {
        state.counters["client_reads"] = static_cast<double>(s.pollers->Reads());
        state.counters["client_errors"] = static_cast<double>(s.pollers->Errors());
    }
}
BENCHMARK(BM_AcquireStepLine)
    ->Arg(-1)
    ->Arg(0)
    ->Arg(kClients)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

// The hand-over alone, as a step pays it, while 16 clients poll the server: a 2 x 2 shape and
// the largest one.
void BM_LinePublish(benchmark::State& state) {
    LineStation s(kClients);
    const auto side = static_cast<int32_t>(state.range(0));
    GridEvaluation verdict;
    verdict.columns = side;
    verdict.rows = side;
    LineFigures figures;
    for (auto _ : state) {
        ++figures.steps;
        s.registers.Publish(verdict, s.station.Pages(), figures);
    }
}
BENCHMARK(BM_LinePublish)
    ->Arg(2)
    ->Arg(10)
    ->Unit(benchmark::kNanosecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

} // namespace
