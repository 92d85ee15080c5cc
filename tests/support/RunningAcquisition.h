#pragma once

#include "sim/QuadStationFirmware.h"
#include "sim/SimulatedBus.h"
#include "sim/SingleStationFirmware.h"
#include "station/Station.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kp::testsupport {

// A station whose own acquisition thread polls one simulated board at the wire's real pace
// (one report per 1 ms USB frame), as the window runs it, and a count of the steps that
// thread completes while another thread does something that needs the acquisition's lock or
// the board's. The board counts the steps itself (its live-value reads), so the count does
// not depend on how fast this machine is: a waiter served when the step under way ends sees
// one or two, one the loop keeps out sees them all.
class RunningAcquisition {
public:
    enum class Board { Single, Quad };

    // What StepsDuring reports once the acquisition had to be stopped to let the caller in.
    static constexpr uint64_t kGaveUp = 2000;

    explicit RunningAcquisition(Board board) {
        if (board == Board::Single) {
            single = std::make_shared<SingleStationFirmware>(DemoSingleBoardConfig(21));
            bus.AddDevice(MakeSingleBoardSpec(single, u"marlo-demo"));
        } else {
            quad = std::make_shared<QuadStationFirmware>(DemoQuadBoardConfig(22));
            bus.AddDevice(MakeQuadBoardSpec(quad));
        }
        bus.SetFrameLatency(std::chrono::milliseconds(1));
        station.Initialise();
        // Finds the board, reads its settings and starts the acquisition thread.
        station.SuperviseStep();
    }
    ~RunningAcquisition() { station.Stop(); }
    RunningAcquisition(const RunningAcquisition&) = delete;
    RunningAcquisition& operator=(const RunningAcquisition&) = delete;

    uint64_t Steps() const { return single ? single->LiveReadCount() : quad->LiveReadCount(); }

    // true once the acquisition thread has made a few steps (waits at most 10 s).
    bool Polling() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Steps() < 5 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return Steps() >= 5;
    }

    // Runs op on the calling thread; the steps the acquisition completed meanwhile. Should op
    // not get in within kGaveUp steps, a guard stops the acquisition, so that the loop lets go
    // and the test fails with the count instead of hanging.
    uint64_t StepsDuring(const std::function<void()>& op) {
        const uint64_t before = Steps();
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        bool gaveUp = false;
        std::thread guard([&] {
            std::unique_lock lock(mutex);
            while (!done) {
                if (Steps() - before >= kGaveUp) {
                    gaveUp = true;
                    lock.unlock();
                    station.StopAcquisition();
                    return;
                }
                finished.wait_for(lock, std::chrono::milliseconds(1));
            }
        });
        op();
        const uint64_t after = Steps();
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        finished.notify_all();
        guard.join();
        return gaveUp ? kGaveUp : after - before;
    }

    SimulatedBus bus;
    std::shared_ptr<SingleStationFirmware> single;
    std::shared_ptr<QuadStationFirmware> quad;
    Station station{
        bus, SupervisionTiming{std::chrono::milliseconds(1000), std::chrono::milliseconds(50)}};
};

} // namespace kp::testsupport
