/*
 * Injects faults into a simulated HID bus and checks what a reader then sees: lost answers, short
 * reports, seeded random payloads, and a device that goes away after a set number of reports. The
 * fixture plugs in one device whose firmware answers by a fixed formula, so a test can compute the
 * bytes it should get. A typical test sets a fault, runs one write and read through Exchange, and
 * compares the return value, the bytes and bus.LastInput. A fault stays in force until SetFaults
 * replaces it, so the order of the calls decides which reports it hits.
 */
#include "sim/SimulatedBus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>

namespace kp {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uint16_t kVendor = 0x16A0;
constexpr uint16_t kProduct = 0x05DF;

// Answers every report with a full one: payload byte i = command + i, so every byte of an
// answer is known and none is zero by chance.
class CountingFirmware : public DeviceFirmware {
public:
    void OnOutputReport(const Report& report, std::vector<Report>& answers) override {
        {
            // Only the counter is shared with Written(), so the lock is released before the answer
            // is built from locals.
            std::lock_guard lock(m_mutex);
            ++m_written;
        }
        // Byte 0 stays zero and the payload starts at index 1. Command 3 gives 4 in byte 1, 5 in
        // byte 2 and 67 in byte 64.
        Report answer{};
        for (size_t i = 1; i < answer.size(); ++i)
            answer[i] = static_cast<uint8_t>(report[1] + i);
        answers.push_back(answer);
    }
    int Written() const {
        std::lock_guard lock(m_mutex);
        return m_written;
    }
    // Repeats the formula of OnOutputReport, so the two must change together. Comparisons start at
    // index 1 because a read leaves byte 0 of the buffer alone.
    static Report AnswerTo(uint8_t command) {
        Report answer{};
        for (size_t i = 1; i < answer.size(); ++i)
            answer[i] = static_cast<uint8_t>(command + i);
        return answer;
    }

private:
    mutable std::mutex m_mutex;
    int m_written = 0;
};

Report Command(uint8_t command) {
    Report report{};
    report[1] = command;
    return report;
}

class SimulatedBusFault : public ::testing::Test {
protected:
    void SetUp() override {
        // The id must exist before the path can be built from it. If the open fails, the fatal
        // assertion keeps the test body from using a null handle.
        id = bus.AddDevice({kVendor, kProduct, u"A", u"Kelvane", firmware});
        handle = bus.Open(SimulatedBus::PathOf(id));
        ASSERT_NE(handle, nullptr);
    }
    // Bytes 1..64 of the next report, with 0xEE wherever the read wrote nothing.
    int Exchange(uint8_t command, Report& in, int timeoutMs = 0) {
        in.fill(0xEE);
        // A failed write returns -2, which keeps it apart from the -1 of a failed read and the 0
        // of a time-out.
        if (handle->Write(Command(command).data()) < 0)
            return -2;
        return handle->Read(in.data(), timeoutMs);
    }

    // Members are destroyed in reverse order, so the handle closes before the bus goes. The
    // firmware is shared with the bus so that a test can still ask it what arrived.
    SimulatedBus bus;
    std::shared_ptr<CountingFirmware> firmware = std::make_shared<CountingFirmware>();
    int id = 0;
    std::unique_ptr<HidDevice> handle;
};

TEST_F(SimulatedBusFault, LostAnswersLeaveEveryReadToTimeOutUntilTheFaultIsCleared) {
    bus.SetFaults(id, SimFaults{.answersLost = true});
    Report in;
    // Taken before the write, so the measured time covers the whole exchange. Only a lower bound
    // is checked, which a slow machine cannot break.
    const auto start = Clock::now();
    EXPECT_EQ(Exchange(1, in, 200), 0);
    EXPECT_GE(Clock::now() - start, 200ms);
    EXPECT_TRUE(std::all_of(in.begin(), in.end(), [](uint8_t b) { return b == 0xEE; }))
        << "a timed-out read writes nothing";
    EXPECT_EQ(firmware->Written(), 1) << "the board still acts on the write";
    bus.SendInput(id, CountingFirmware::AnswerTo(9));
    EXPECT_EQ(handle->Read(in.data(), 0), 0) << "reports sent on its own are lost too";

    bus.SetFaults(id, SimFaults{});
    // The read brings the answer to command 2, not those to 1 or 9, so lost reports are dropped
    // and not held back for later.
    ASSERT_EQ(Exchange(2, in), kReportSize - 1);
    EXPECT_TRUE(std::equal(in.begin() + 1, in.end(), CountingFirmware::AnswerTo(2).begin() + 1));
}

TEST_F(SimulatedBusFault, ShortReportsCarryTheirFirstBytesAndZerosAfter) {
    // The smallest short payload, one in the middle and the largest that is still short. With 10
    // and command 3, bytes 1 to 10 hold 4 to 13 and bytes 11 to 64 hold 0. The 0xEE fill shows
    // that those zeros were really written.
    for (const int payload : {1, 10, 63}) {
        bus.SetFaults(id, SimFaults{.shortPayload = payload});
        Report in;
        ASSERT_EQ(Exchange(3, in), payload);
        const Report full = CountingFirmware::AnswerTo(3);
        for (int i = 1; i < kReportSize; ++i)
            ASSERT_EQ(in[static_cast<size_t>(i)], i <= payload ? full[static_cast<size_t>(i)] : 0)
                << "payload " << payload << " byte " << i;
        ASSERT_TRUE(bus.LastInput(id).has_value());
        EXPECT_EQ(bus.LastInput(id)->payload, payload);
    }
    // Out of range: whole reports.
    for (const int payload : {0, 64, -5}) {
        bus.SetFaults(id, SimFaults{.shortPayload = payload});
        Report in;
        EXPECT_EQ(Exchange(4, in), kReportSize - 1) << payload;
    }
}

TEST_F(SimulatedBusFault, GarbageAnswersAreRandomFullReportsRepeatableBySeed) {
    bus.SetFaults(id, SimFaults{.garbage = true, .garbageSeed = 77});
    Report first;
    ASSERT_EQ(Exchange(5, first), kReportSize - 1);
    const Report clean = CountingFirmware::AnswerTo(5);
    EXPECT_FALSE(std::equal(first.begin() + 1, first.end(), clean.begin() + 1));
    ASSERT_TRUE(bus.LastInput(id).has_value());
    EXPECT_TRUE(std::equal(first.begin() + 1, first.end(), bus.LastInput(id)->report.begin() + 1))
        << "LastInput tells what the reader got";
    Report second;
    ASSERT_EQ(Exchange(5, second), kReportSize - 1);
    // The same command was sent both times and byte 0 is 0xEE in both buffers, so the difference
    // can only come from the random sequence moving on.
    EXPECT_NE(first, second);

    // Setting the faults again restarts the seed's sequence.
    bus.SetFaults(id, SimFaults{.garbage = true, .garbageSeed = 77});
    Report again;
    // A different command on purpose: the bytes depend on the seed and the position in its
    // sequence, not on what was asked.
    ASSERT_EQ(Exchange(6, again), kReportSize - 1);
    EXPECT_EQ(again, first);
}

TEST_F(SimulatedBusFault, GarbageReportsCanBeShortToo) {
    bus.SetFaults(id, SimFaults{.shortPayload = 8, .garbage = true, .garbageSeed = 3});
    Report in;
    ASSERT_EQ(Exchange(7, in), 8);
    // A payload of 8 fills bytes 1 to 8, so byte 9 is the first one past it.
    EXPECT_TRUE(std::all_of(in.begin() + 9, in.end(), [](uint8_t b) { return b == 0; }));
}

// Counting writes and reads taken: where the device is gone in a write / read / write /
// read sequence when it vanishes after n reports.
TEST_F(SimulatedBusFault, DeviceVanishesAfterTheArmedNumberOfReports) {
    // Expected return values of the four calls, where -1 means that the device is gone.
    struct Row {
        int reports;
        int firstWrite, firstRead, secondWrite, secondRead;
    };
    const Row rows[] = {
        {1, kReportSize, -1, -1, -1},                       // gone before the answer
        {2, kReportSize, kReportSize - 1, -1, -1},          // gone after the answer was taken
        {3, kReportSize, kReportSize - 1, kReportSize, -1}, // mid-command again
        {-1, kReportSize, kReportSize - 1, kReportSize, kReportSize - 1}, // disarmed
    };
    for (const Row& row : rows) {
        // Each row needs a bus of its own, since most rows end with the device pulled.
        SimulatedBus rowBus;
        const int rowId = rowBus.AddDevice(
            {kVendor, kProduct, u"A", u"Kelvane", std::make_shared<CountingFirmware>()});
        auto rowHandle = rowBus.Open(SimulatedBus::PathOf(rowId));
        ASSERT_NE(rowHandle, nullptr);
        // Writes and reads both use up the count. With 2, the first write and the first read
        // succeed, and the second write already finds no device.
        rowBus.PullAfterReports(rowId, row.reports);
        Report in;
        EXPECT_EQ(rowHandle->Write(Command(1).data()), row.firstWrite) << row.reports;
        EXPECT_EQ(rowHandle->Read(in.data(), 0), row.firstRead) << row.reports;
        EXPECT_EQ(rowHandle->Write(Command(2).data()), row.secondWrite) << row.reports;
        EXPECT_EQ(rowHandle->Read(in.data(), 0), row.secondRead) << row.reports;
        const bool gone = row.reports > 0;
        EXPECT_EQ(rowBus.IsPlugged(rowId), !gone) << row.reports;
        EXPECT_EQ(rowBus.Enumerate(kVendor, kProduct).empty(), gone) << row.reports;
    }
}

TEST_F(SimulatedBusFault, VanishingEndsTheReadAtOnceAndAReplugIsHealthy) {
    bus.PullAfterReports(id, 1);
    Report in;
    const auto start = Clock::now();
    // The result is -1 and not -2: the one report allowed is the write, so it is the read that
    // fails.
    EXPECT_EQ(Exchange(1, in, 5000), -1);
    EXPECT_LT(Clock::now() - start, 1s) << "the read ends with the device, not the time-out";
    EXPECT_EQ(bus.OpenHandleCount(id), 1) << "the failed handle stays until it is destroyed";
    EXPECT_EQ(bus.Open(SimulatedBus::PathOf(id)), nullptr);

    bus.Plug(id);
    auto fresh = bus.Open(SimulatedBus::PathOf(id));
    ASSERT_NE(fresh, nullptr);
    for (uint8_t c = 0; c < 5; ++c) {
        // Five exchanges make ten reports, far past the count of 1 armed before, and the device
        // stays.
        ASSERT_EQ(fresh->Write(Command(c).data()), kReportSize);
        ASSERT_EQ(fresh->Read(in.data(), 0), kReportSize - 1) << "vanishing is one-shot";
    }
    bus.PullAfterReports(id, 0);
    EXPECT_FALSE(bus.IsPlugged(id)) << "zero pulls at once";
}

TEST_F(SimulatedBusFault, UnknownIdsAreIgnored) {
    bus.SetFaults(99, SimFaults{.answersLost = true});
    bus.PullAfterReports(-1, 1);
    EXPECT_FALSE(bus.LastInput(99).has_value());
    Report in;
    // The fixture's own device still answers in full, so calls with unknown ids did not fall on
    // another device.
    EXPECT_EQ(Exchange(1, in), kReportSize - 1);
}

} // namespace
} // namespace kp
