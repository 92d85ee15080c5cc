/*
 * Pins down how a simulated HID bus behaves: which devices it lists and in what order, when a path
 * opens, how reports travel between handles and firmware, what a pull does to open handles, and
 * how frame latency delays traffic. Tests add boards to a bus of their own, open them by path and
 * judge mostly by return values: kReportSize for a write, kReportSize - 1 for a filled read, 0 for
 * a time-out and -1 for a device that is gone. The firmware records what it is sent and marks its
 * answers, so each can be traced to its command. The last test does the same from several threads
 * while one board comes and goes.
 */
#include "sim/SimulatedBus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace kp {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uint16_t kVendor = 0x16A0;
constexpr uint16_t kProduct = 0x05DF;

// Keeps every report it is sent and answers each with `copies` reports: payload byte 1
// turned into 0x80 | command, payload byte 2 = copy number.
class RecordingFirmware : public DeviceFirmware {
public:
    explicit RecordingFirmware(int copies = 1) : m_copies(copies) {}
    void OnOutputReport(const Report& report, std::vector<Report>& answers) override {
        {
            std::lock_guard lock(m_mutex);
            m_written.push_back(report);
        }
        for (int i = 0; i < m_copies; ++i) {
            // The answer starts as a copy of the report, so bytes 3 and up come back unchanged and
            // show whether the payload survived both ways. Command 0x11 comes back as 0x91.
            Report answer = report;
            answer[1] = static_cast<uint8_t>(0x80 | report[1]);
            answer[2] = static_cast<uint8_t>(i);
            answers.push_back(answer);
        }
    }
    // Hands out a copy made under the lock, so the caller can look through it while further
    // reports arrive.
    std::vector<Report> Written() const {
        std::lock_guard lock(m_mutex);
        return m_written;
    }

private:
    // Set once and const, so OnOutputReport reads it without the lock.
    const int m_copies;
    mutable std::mutex m_mutex;
    std::vector<Report> m_written;
};

Report Command(uint8_t command) {
    Report report{};
    report[1] = command;
    return report;
}

// With no firmware given the board takes part in listing, opening and unprompted input, which is
// enough for tests that expect no answers.
SimDeviceSpec Board(std::u16string manufacturer, std::shared_ptr<DeviceFirmware> firmware = {},
                    uint16_t vendor = kVendor, uint16_t product = kProduct) {
    return {vendor, product, std::move(manufacturer), u"Kelvane", std::move(firmware)};
}

std::vector<std::string> Paths(const std::vector<HidDeviceInfo>& present) {
    std::vector<std::string> paths;
    for (const HidDeviceInfo& info : present) {
        paths.push_back(info.path);
    }
    return paths;
}

TEST(SimulatedBus, EnumeratesPresentDevicesOfTheIdsInTheChosenOrder) {
    SimulatedBus bus;
    const int a = bus.AddDevice(Board(u"A"));
    // Added between A and B under other ids, so the filter has something to leave out in the
    // middle of the order.
    const int quad = bus.AddDevice(Board(u"Q", {}, 0xDEFE, 0x12EF));
    const int b = bus.AddDevice(Board(u"B"));
    const int c = bus.AddDevice(
        {kVendor, kProduct, std::nullopt, std::nullopt, nullptr}); // reports no strings
    // Added but not plugged in: it has an id and a place in the order, yet no listing shows it
    // until Plug.
    const int late = bus.AddDevice(Board(u"L"), false);
    const auto P = SimulatedBus::PathOf;

    EXPECT_EQ(Paths(bus.Enumerate(kVendor, kProduct)), (std::vector{P(a), P(b), P(c)}));
    EXPECT_EQ(Paths(bus.Enumerate(0xDEFE, 0x12EF)), std::vector{P(quad)});
    // The vendor of one board with the product of another matches nothing, as both ids have to
    // fit.
    EXPECT_TRUE(bus.Enumerate(kVendor, 0x12EF).empty());
    // Zero for both ids lists every device present: four of the five added, since the late one is
    // still unplugged.
    EXPECT_EQ(bus.Enumerate(0, 0).size(), 4u);

    const auto present = bus.Enumerate(kVendor, kProduct);
    EXPECT_EQ(present[0].manufacturer, u"A");
    EXPECT_EQ(present[0].product, u"Kelvane");
    EXPECT_EQ(present[0].vendorId, kVendor);
    EXPECT_EQ(present[0].productId, kProduct);
    // Index 2 is c. Strings a device does not report arrive as empty optionals, which differ from
    // empty text.
    EXPECT_FALSE(present[2].manufacturer.has_value());
    EXPECT_FALSE(present[2].product.has_value());

    // Listed ids first; the rest keep the order they were added in; junk is ignored.
    bus.SetEnumerationOrder({c, 99, b, c, -1});
    // Plugged in after the order was set and not named in it, so it follows a at the end. The
    // second c in the list adds no second entry.
    bus.Plug(late);
    EXPECT_EQ(Paths(bus.Enumerate(kVendor, kProduct)), (std::vector{P(c), P(b), P(a), P(late)}));
    bus.Pull(b);
    EXPECT_FALSE(bus.IsPlugged(b));
    EXPECT_EQ(Paths(bus.Enumerate(kVendor, kProduct)), (std::vector{P(c), P(a), P(late)}));
}

TEST(SimulatedBus, OpenRefusesUnknownPathsAndAbsentOrHeldDevices) {
    SimulatedBus bus;
    const int id = bus.AddDevice(Board(u"A"));
    // Near misses of a path: no number, trailing text, a leading space, a negative or unused id,
    // and a number too large for 64 bits. Each has to give null and not some other device.
    for (const char* path : {"", "sim:", "sim:x", "sim:1", "sim:-1", "sim:0x", " sim:0",
                             "/dev/hidraw0", "sim:99999999999999999999"}) {
        EXPECT_EQ(bus.Open(path), nullptr) << path;
    }
    bus.SetOpenable(id, false);
    EXPECT_EQ(bus.Open(SimulatedBus::PathOf(id)), nullptr);
    // Made openable again before the pull, so the next refusal is due to the absence alone.
    bus.SetOpenable(id, true);
    bus.Pull(id);
    EXPECT_EQ(bus.Open(SimulatedBus::PathOf(id)), nullptr);
    bus.Plug(id);
    EXPECT_NE(bus.Open(SimulatedBus::PathOf(id)), nullptr);
    // Ids that were never handed out are simply not there.
    bus.Pull(7);
    // Plugging an id that was never handed out must not create a device, as the checks below
    // confirm.
    bus.Plug(7);
    bus.SetOpenable(7, false);
    bus.SendInput(7, Command(1));
    EXPECT_FALSE(bus.IsPlugged(7));
    EXPECT_EQ(bus.OpenHandleCount(7), 0);
}

TEST(SimulatedBus, FirmwareSeesTheReportAsWrittenAndEveryHandleGetsTheAnswers) {
    SimulatedBus bus;
    auto firmware = std::make_shared<RecordingFirmware>(2);
    const int id = bus.AddDevice(Board(u"A", firmware));
    auto first = bus.Open(SimulatedBus::PathOf(id));
    auto second = bus.Open(SimulatedBus::PathOf(id));
    EXPECT_EQ(bus.OpenHandleCount(id), 2);

    Report command{};
    // Each byte differs from its neighbours and the largest is 64 * 3 = 192, so nothing wraps. A
    // shifted or truncated report would fail the comparison.
    for (int i = 0; i < kReportSize; ++i) {
        command[i] = static_cast<uint8_t>(i * 3);
    }
    command[1] = 0x11;
    EXPECT_EQ(first->Write(command.data()), kReportSize);
    ASSERT_EQ(firmware->Written().size(), 1u);
    EXPECT_EQ(firmware->Written()[0], command);

    // Both answers wait on both handles, in order; a read takes one at a time.
    for (HidDevice* handle : {first.get(), second.get()}) {
        for (uint8_t copy : {0, 1}) {
            // The 0xAA fill shows which bytes the read really wrote.
            uint8_t in[kReportSize];
            std::memset(in, 0xAA, sizeof in);
            ASSERT_EQ(handle->Read(in, 0), kReportSize - 1);
            EXPECT_EQ(in[0], 0xAA); // the read fills the payload only
            EXPECT_EQ(in[1], 0x91);
            EXPECT_EQ(in[2], copy);
            EXPECT_EQ(std::memcmp(in + 3, command.data() + 3, kReportSize - 3), 0);
        }
        // Both answers have been taken, so this read waits its 20 ms in vain. The second handle
        // still has its two although the first was drained, so each handle queues for itself.
        uint8_t in[kReportSize];
        std::memset(in, 0xAA, sizeof in);
        EXPECT_EQ(handle->Read(in, 20), 0);
        EXPECT_EQ(in[1], 0xAA); // a time-out writes nothing
    }
    // Destroying a handle is what closes it.
    second.reset();
    EXPECT_EQ(bus.OpenHandleCount(id), 1);
}

TEST(SimulatedBus, InputSentOnItsOwnWaitsForTheNextRead) {
    SimulatedBus bus;
    const int id = bus.AddDevice(Board(u"A"));
    auto before = bus.Open(SimulatedBus::PathOf(id));
    // Sent between the two opens. Input is queued only for handles open at that moment, and no
    // write is needed to cause it.
    bus.SendInput(id, Command(0x42));
    auto after = bus.Open(SimulatedBus::PathOf(id));

    uint8_t in[kReportSize] = {};
    EXPECT_EQ(after->Read(in, 0), 0); // opened later: not queued for it
    ASSERT_EQ(before->Read(in, 0), kReportSize - 1);
    EXPECT_EQ(in[1], 0x42);
    EXPECT_EQ(before->Read(in, 0), 0);
}

TEST(SimulatedBus, PullFailsOpenHandlesForGoodAndDropsTheirInput) {
    SimulatedBus bus;
    auto firmware = std::make_shared<RecordingFirmware>();
    const int id = bus.AddDevice(Board(u"A", firmware));
    auto handle = bus.Open(SimulatedBus::PathOf(id));
    // The answer to this write is left unread on purpose, so the pull has something to drop.
    ASSERT_EQ(handle->Write(Command(1).data()), kReportSize);

    bus.Pull(id);
    uint8_t in[kReportSize] = {};
    EXPECT_EQ(handle->Read(in, 0), -1); // the queued answer went with the device
    EXPECT_EQ(in[1], 0);
    EXPECT_EQ(handle->Write(Command(2).data()), -1);
    // Still one report: the write after the pull never reached the firmware.
    EXPECT_EQ(firmware->Written().size(), 1u);

    bus.Plug(id);
    // Plugging the device in again does not revive the old handle; it has to be opened anew.
    EXPECT_EQ(handle->Write(Command(3).data()), -1);
    EXPECT_EQ(handle->Read(in, 0), -1);
    EXPECT_EQ(bus.OpenHandleCount(id), 1); // failed, but not yet closed

    auto fresh = bus.Open(SimulatedBus::PathOf(id));
    ASSERT_EQ(fresh->Write(Command(4).data()), kReportSize);
    ASSERT_EQ(fresh->Read(in, 0), kReportSize - 1);
    // 0x84 is the answer to command 4, so nothing meant for the old handle has leaked into the
    // fresh one.
    EXPECT_EQ(in[1], 0x84);
    // Two handles counted before this, one failed and one working. Closing the failed one must
    // take off just itself.
    handle.reset();
    EXPECT_EQ(bus.OpenHandleCount(id), 1);
}

TEST(SimulatedBus, PullWakesAReadThatIsWaiting) {
    SimulatedBus bus;
    const int id = bus.AddDevice(Board(u"A"));
    auto handle = bus.Open(SimulatedBus::PathOf(id));
    // The delay gives the read time to start waiting. The result is -1 as well if the pull comes
    // first.
    std::thread unplug([&] {
        std::this_thread::sleep_for(30ms);
        bus.Pull(id);
    });
    uint8_t in[kReportSize] = {};
    EXPECT_EQ(handle->Read(in, -1), -1); // no time limit: only the pull ends it
    // The thread uses the bus by reference, so it has to end before the bus is destroyed.
    unplug.join();
}

TEST(SimulatedBus, HandlesOutliveTheBus) {
    // Declared outside the block, so it lives longer than the bus. The test keeps no pointer to
    // the firmware either, so the handle has to keep alive all it needs to answer.
    std::unique_ptr<HidDevice> handle;
    {
        SimulatedBus bus;
        const int id = bus.AddDevice(Board(u"A", std::make_shared<RecordingFirmware>()));
        handle = bus.Open(SimulatedBus::PathOf(id));
    }
    EXPECT_EQ(handle->Write(Command(5).data()), kReportSize);
    uint8_t in[kReportSize] = {};
    EXPECT_EQ(handle->Read(in, 0), kReportSize - 1);
}

TEST(SimulatedBus, FrameLatencyPacesReportsAndAnswersArriveAFrameLater) {
    SimulatedBus bus;
    const int id = bus.AddDevice(Board(u"A", std::make_shared<RecordingFirmware>()));
    bus.SetFrameLatency(1ms);
    auto handle = bus.Open(SimulatedBus::PathOf(id));

    constexpr int kExchanges = 20;
    const auto start = Clock::now();
    for (int i = 0; i < kExchanges; ++i) {
        ASSERT_EQ(handle->Write(Command(static_cast<uint8_t>(i)).data()), kReportSize);
        uint8_t in[kReportSize] = {};
        ASSERT_EQ(handle->Read(in, 1000), kReportSize - 1);
        EXPECT_EQ(in[1], 0x80 | i);
    }
    // Each exchange is one frame out and one frame back at the least.
    EXPECT_GE(Clock::now() - start, kExchanges * 2ms);

    // An answer is not there before its frame.
    bus.SetFrameLatency(50ms);
    // The write returns before the frame of its answer has passed, so the read without waiting
    // finds nothing and the one with a long limit gets it.
    ASSERT_EQ(handle->Write(Command(0x7F).data()), kReportSize);
    uint8_t in[kReportSize] = {};
    EXPECT_EQ(handle->Read(in, 0), 0);
    EXPECT_EQ(handle->Read(in, 1000), kReportSize - 1);
}

TEST(SimulatedBus, ConcurrentUseFromManyThreads) {
    SimulatedBus bus;
    constexpr int kBoards = 3;
    for (int i = 0; i < kBoards; ++i) {
        // The returned ids are dropped. The threads below open boards 0, 1 and 2, which relies on
        // ids being handed out from zero in the order of adding.
        bus.AddDevice(Board(u"A", std::make_shared<RecordingFirmware>()));
    }
    std::atomic<bool> stop{false};
    std::atomic<int> exchanges{0};
    std::vector<std::thread> threads;
    for (int board = 0; board < kBoards; ++board) {
        threads.emplace_back([&, board] {
            std::unique_ptr<HidDevice> handle;
            // A failed open or exchange uses up one of the 300 rounds, so the board that is pulled
            // may finish with fewer exchanges.
            for (int i = 0; i < 300; ++i) {
                if (!handle) {
                    handle = bus.Open(SimulatedBus::PathOf(board));
                    if (!handle) {
                        std::this_thread::yield();
                        continue;
                    }
                }
                // Keeps bit 7 free for the mark in the answer: round 130 sends command 2 and
                // expects 0x82.
                const auto command = static_cast<uint8_t>(i & 0x7F);
                uint8_t in[kReportSize] = {};
                // A time-out returns 0 and passes here, but the zeroed buffer then fails the check
                // below, since 0x80 | command is never zero.
                if (handle->Write(Command(command).data()) < 0 || handle->Read(in, 100) < 0) {
                    handle.reset(); // pulled: open again once it is back
                    continue;
                }
                // Pulls drop answers, never mix them up between devices or commands.
                EXPECT_EQ(in[1], 0x80 | command);
                exchanges.fetch_add(1);
            }
        });
    }
    // Pulls and plugs board 1 while the others work. The results of Enumerate and OpenHandleCount
    // are ignored; the calls are there to run alongside opens, reads and closes.
    threads.emplace_back([&] {
        while (!stop.load()) {
            bus.Pull(1);
            bus.Enumerate(kVendor, kProduct);
            bus.Plug(1);
            bus.OpenHandleCount(1);
            std::this_thread::sleep_for(1ms);
        }
    });
    // The board threads are joined before the stop flag is set, so board 1 keeps being pulled for
    // as long as they run. The pulling thread was added last, which is why back() finds it.
    for (int board = 0; board < kBoards; ++board) {
        threads[static_cast<size_t>(board)].join();
    }
    stop.store(true);
    threads.back().join();
    EXPECT_GE(exchanges.load(), 2 * 300); // the two boards never pulled answer every command
}

} // namespace
} // namespace kp
