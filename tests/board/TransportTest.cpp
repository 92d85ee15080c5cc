/*
 * Exercises opening, writing, reading and discarding on hiddata objects attached to a simulated
 * bus. A typical test adds devices with echoing firmware, opens one by its ids and texts, sends
 * commands and compares the receive buffer with an answer worked out on the test's side. The bus
 * also counts open handles, pulls and replugs boards and injects input, so both ends of the link
 * can be checked. Errors in writes and reads are not returned: they show in IsOpen, in the
 * firmware's count and in a receive buffer that keeps its previous content.
 */
#include "board/hiddata.h"
#include "sim/SimulatedBus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace kp {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uint16_t kVendor = 0x16A0;
constexpr uint16_t kProduct = 0x05DF;
constexpr uint8_t kSilentCommand = 0xEE; // the firmware below never answers it

// Answers every output report with its payload, the first byte turned into 0x80 | command,
// so an answer can be told from the command it belongs to. Counts what it was sent.
class EchoFirmware : public DeviceFirmware {
public:
    void OnOutputReport(const Report& report, std::vector<Report>& answers) override {
        // Counted before the silent check, so a command that gets no answer still shows in
        // Received().
        m_received.fetch_add(1);
        if (report[1] == kSilentCommand) {
            return;
        }
        Report answer = report;
        // Command 0x11 comes back as 0x91. A command whose top bit is already set, such as 0x81,
        // comes back unchanged. The other bytes, the argument included, are copied as they are.
        answer[1] = static_cast<uint8_t>(0x80 | report[1]);
        answers.push_back(answer);
    }
    int Received() const { return m_received.load(); }

private:
    // Atomic so that the count can be read on one thread while a report is delivered on another.
    std::atomic<int> m_received{0};
};

// Byte 0 stays zero, the command goes to index 1 and the argument to index 2. The argument helps
// to tell one answer from another.
Report Command(uint8_t command, uint8_t argument = 0) {
    Report report{};
    report[1] = command;
    report[2] = argument;
    return report;
}

// Must mirror EchoFirmware::OnOutputReport: a change to the answer format there has to be made
// here as well. Command(0x41, 7) gives 0xC1 at index 1 and 7 at index 2.
Report AnswerTo(const Report& command) {
    Report answer = command;
    answer[1] = static_cast<uint8_t>(0x80 | command[1]);
    return answer;
}

// Takes a copy of kReportSize bytes, so an answer kept for a later comparison does not depend on
// what further reads do to the buffer.
Report Received(const uint8_t* buffer) {
    Report report;
    std::copy(buffer, buffer + kReportSize, report.begin());
    return report;
}

TEST(ToNarrowText, KeepsUnitsBelow256AndMarksTheRest) {
    struct Row {
        std::u16string wide;
        std::string narrow;
    };
    // One UTF-16 unit gives one byte: U+00E9 becomes 0xE9, while U+0100, the first value that does
    // not fit, becomes '?'. The text ends at a zero unit. The row with the embedded zero passes
    // its length, 5, because a plain literal would already be cut to "AB" before the call.
    const Row rows[] = {
        {u"", ""},
        {u"Kelvane", "Kelvane"},
        {u"BRISCA_DEV3", "BRISCA_DEV3"},
        {u"caf\u00e9 \u00ff", "caf\xe9 \xff"},
        {u"\u0100", "?"},
        {u"\u6d4b\u8bd5 board", "?? board"},
        {u"a\U0001F600b", "a??b"}, // beyond U+FFFF: two units, two marks
        {std::u16string(u"AB\0CD", 5), "AB"},
        {std::u16string(1, u'\0'), ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(hiddata::ToNarrowText(row.wide), row.narrow)
            << "for " << row.narrow.size() << "-byte expectation \"" << row.narrow << '"';
    }
}

class OpenDeviceTest : public ::testing::Test {
protected:
    // An empty optional stands for a text that cannot be read from the device. The returned bus id
    // is also used as an index into m_firmware, so every board on m_bus has to be added through
    // this method.
    int AddBoard(std::optional<std::u16string> manufacturer,
                 std::optional<std::u16string> product = u"Kelvane", uint16_t vendor = kVendor,
                 uint16_t productId = kProduct) {
        auto firmware = std::make_shared<EchoFirmware>();
        m_firmware.push_back(firmware);
        return m_bus.AddDevice(
            {vendor, productId, std::move(manufacturer), std::move(product), firmware});
    }
    // Returns 0 when a board was opened and 1 when none was. OpenDevice takes the product id
    // before the vendor id; both are 16-bit integers, so the compiler would not notice a swap.
    int32_t OpenBrisca() { return m_board.OpenDevice(kProduct, kVendor, "BRISCA", "Kelvane"); }
    hiddata::SearchStatus Search(const std::string& manufacturer) {
        return hiddata::FindDevice(m_bus, kProduct, kVendor, manufacturer, "Kelvane").status;
    }
    // Sends one command and returns the receive buffer after one read.
    Report Exchange(const Report& command) {
        // Neither call reports a failure. If the read times out or the board is gone, the result
        // is the previous answer, so callers compare it with the answer they expect.
        m_board.WriteReport(command.data());
        return Received(m_board.ReadReport());
    }

    // Declared before m_board, which is constructed from it and so has to be destroyed first.
    SimulatedBus m_bus;
    hiddata m_board{m_bus, "single"};
    std::vector<std::shared_ptr<EchoFirmware>> m_firmware;
};

TEST_F(OpenDeviceTest, FirstOfTwoIdenticalDevicesWinsAndTheSecondIsNeverOpened) {
    const int first = AddBoard(u"BRISCA");
    const int second = AddBoard(u"BRISCA");
    ASSERT_EQ(OpenBrisca(), 0);
    EXPECT_EQ(m_bus.OpenHandleCount(first), 1);
    EXPECT_EQ(m_bus.OpenHandleCount(second), 0);
    EXPECT_EQ(Exchange(Command(0x11)), AnswerTo(Command(0x11)));
    EXPECT_EQ(m_firmware[first]->Received(), 1);
    EXPECT_EQ(m_firmware[second]->Received(), 0);

    // With the order reversed the same call must pick the other device. The counts also show that
    // reopening gives up the handle on the first one.
    m_bus.SetEnumerationOrder({second, first});
    ASSERT_EQ(OpenBrisca(), 0);
    EXPECT_EQ(m_bus.OpenHandleCount(first), 0);
    EXPECT_EQ(m_bus.OpenHandleCount(second), 1);
}

TEST_F(OpenDeviceTest, OnlyTheWholeTextsAndBothIdsMatch) {
    struct Row {
        const char* what;
        std::optional<std::u16string> manufacturer;
        std::optional<std::u16string> product;
        uint16_t vendor;
        uint16_t productId;
        std::string expected;
        int32_t result;
    };
    // Each row with result 1 differs from the first row in a single field, so it shows that this
    // field alone prevents a match. The last three rows show that the device text is narrowed
    // before it is compared: U+4E00 becomes '?' and so equals a literal '?' in the expected name.
    const Row rows[] = {
        {"exact", u"BRISCA", u"Kelvane", kVendor, kProduct, "BRISCA", 0},
        {"letter case", u"Brisca", u"Kelvane", kVendor, kProduct, "BRISCA", 1},
        {"longer device text", u"BRISCA_DEV3", u"Kelvane", kVendor, kProduct, "BRISCA", 1},
        {"shorter device text", u"BRISCA", u"Kelvane", kVendor, kProduct, "BRISCA_DEV3", 1},
        {"trailing space", u"BRISCA ", u"Kelvane", kVendor, kProduct, "BRISCA", 1},
        {"product text", u"BRISCA", u"Quadrel5", kVendor, kProduct, "BRISCA", 1},
        {"vendor id", u"BRISCA", u"Kelvane", 0xDEFE, kProduct, "BRISCA", 1},
        {"product id", u"BRISCA", u"Kelvane", kVendor, 0x12EF, "BRISCA", 1},
        {"non-Latin unit compares as ?", u"BRISCA\u4e00", u"Kelvane", kVendor, kProduct, "BRISCA?",
         0},
        {"Latin-1 unit compares as its byte", u"BRISC\u00c1", u"Kelvane", kVendor, kProduct,
         "BRISC\xc1", 0},
        {"device text ends at its zero unit", std::u16string(u"BRISCA\0X", 8), u"Kelvane", kVendor,
         kProduct, "BRISCA", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A bus and a board of its own for each row, so no device from an earlier row can match.
        SimulatedBus bus;
        const int id = bus.AddDevice({row.vendor, row.productId, row.manufacturer, row.product,
                                      std::make_shared<EchoFirmware>()});
        hiddata board(bus, "single");
        EXPECT_EQ(board.OpenDevice(kProduct, kVendor, row.expected, "Kelvane"), row.result);
        EXPECT_EQ(board.IsOpen(), row.result == 0);
        EXPECT_EQ(bus.OpenHandleCount(id), row.result == 0 ? 1 : 0);
    }
}

TEST_F(OpenDeviceTest, UnopenableDeviceIsSkippedAndTheNextTaken) {
    const int held = AddBoard(u"BRISCA");
    const int free = AddBoard(u"BRISCA");
    m_bus.SetOpenable(held, false);
    ASSERT_EQ(OpenBrisca(), 0);
    EXPECT_EQ(m_bus.OpenHandleCount(held), 0);
    EXPECT_EQ(m_bus.OpenHandleCount(free), 1);
    EXPECT_EQ(Exchange(Command(0x21)), AnswerTo(Command(0x21)));
    EXPECT_EQ(m_firmware[free]->Received(), 1);

    // The board still holds a handle on this device. The result 1 shows that OpenDevice searches
    // anew and does not fall back on the handle it had.
    m_bus.SetOpenable(free, false);
    EXPECT_EQ(OpenBrisca(), 1);
    EXPECT_FALSE(m_board.IsOpen());
}

TEST_F(OpenDeviceTest, SearchStatusFollowsTheLastDeviceWithMatchingIds) {
    using S = hiddata::SearchStatus;
    // The defaults describe a readable, openable device with matching ids, so a row names only
    // what departs from that. {std::nullopt} is a device whose manufacturer text cannot be read.
    struct Device {
        std::optional<std::u16string> manufacturer;
        std::optional<std::u16string> product = u"Kelvane";
        bool openable = true;
        uint16_t vendor = kVendor;
    };
    struct Row {
        const char* what;
        std::vector<Device> devices;
        S status;
    };
    // Devices are visited in the order listed. An unreadable text sets StringsUnreadable, and a
    // readable text that does not match sets the status back to NotFound. A matching device that
    // cannot be opened leaves the status as it was, and so does a device with other ids.
    const Row rows[] = {
        {"no device", {}, S::NotFound},
        {"manufacturer unreadable", {{std::nullopt}}, S::StringsUnreadable},
        {"product unreadable", {{u"BRISCA", std::nullopt}}, S::StringsUnreadable},
        {"unreadable, then another text: reset", {{std::nullopt}, {u"PELMARK"}}, S::NotFound},
        {"unreadable, then a match", {{std::nullopt}, {u"BRISCA"}}, S::Opened},
        {"unreadable, then a match held elsewhere",
         {{std::nullopt}, {u"BRISCA", u"Kelvane", false}},
         S::StringsUnreadable},
        {"unreadable, then other ids: no reset",
         {{std::nullopt}, {u"PELMARK", u"Kelvane", true, 0xDEFE}},
         S::StringsUnreadable},
        {"other text, then unreadable", {{u"PELMARK"}, {std::nullopt}}, S::StringsUnreadable},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SimulatedBus bus;
        for (const Device& device : row.devices) {
            bus.AddDevice({device.vendor, kProduct, device.manufacturer, device.product,
                           std::make_shared<EchoFirmware>(), device.openable});
        }
        const auto search = hiddata::FindDevice(bus, kProduct, kVendor, "BRISCA", "Kelvane");
        EXPECT_EQ(search.status, row.status);
        // The search hands over a device exactly when its status is Opened.
        EXPECT_EQ(search.device != nullptr, row.status == S::Opened);
    }
}

TEST_F(OpenDeviceTest, RepeatedCallsKeepExactlyOneHandle) {
    const int id = AddBoard(u"BRISCA");
    // If a call kept the handle of the one before, the count would climb from 1 to 5.
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(OpenBrisca(), 0);
        EXPECT_EQ(m_bus.OpenHandleCount(id), 1);
    }
    EXPECT_EQ(Exchange(Command(0x31)), AnswerTo(Command(0x31)));
    // A failed check leaves no handle behind, even while the board is still there.
    EXPECT_EQ(m_board.OpenDevice(kProduct, kVendor, "PELMARK", "Kelvane"), 1);
    EXPECT_EQ(m_bus.OpenHandleCount(id), 0);
    EXPECT_FALSE(m_board.IsOpen());
}

TEST_F(OpenDeviceTest, NoDeviceGivesOneAndNoHandle) {
    EXPECT_EQ(OpenBrisca(), 1);
    EXPECT_FALSE(m_board.IsOpen());
    const int id = AddBoard(u"BRISCA", u"Kelvane", kVendor, kProduct);
    // The device stays known to the bus under its id but is no longer found, so the result is the
    // same as on an empty bus.
    m_bus.Pull(id);
    EXPECT_EQ(OpenBrisca(), 1);
    EXPECT_FALSE(m_board.IsOpen());
}

// Starts every test with one echoing board already open. A failed ASSERT in SetUp keeps the test
// body from running.
class ReportTest : public OpenDeviceTest {
protected:
    void SetUp() override {
        m_id = AddBoard(u"BRISCA");
        ASSERT_EQ(OpenBrisca(), 0);
    }
    int m_id = -1;
};

TEST_F(ReportTest, ReadWithoutBoardReturnsAtOnceWithThePreviousBuffer) {
    // The fixture's own board is already open, so the case of a board that was never opened needs
    // a separate bus and object. Its buffer must read as all zeros.
    SimulatedBus emptyBus;
    hiddata unattached(emptyBus, "single");
    ASSERT_EQ(unattached.OpenDevice(kProduct, kVendor, "BRISCA", "Kelvane"), 1);
    const auto start = Clock::now();
    const Report before = Received(unattached.ReadReport());
    // Nothing to wait for: well inside the read time-out.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(hiddata::kReadTimeoutMs));
    EXPECT_EQ(before, Report{});

    const Report answer = Exchange(Command(0x41, 7));
    ASSERT_EQ(answer, AnswerTo(Command(0x41, 7)));
    m_bus.Pull(m_id);
    // Neither the failed open nor the write without a handle may clear the buffer: the read below
    // still returns the answer to 0x41.
    ASSERT_EQ(OpenBrisca(), 1);
    m_board.WriteReport(Command(0x42).data());
    EXPECT_EQ(Received(m_board.ReadReport()), answer);
}

TEST_F(ReportTest, TimeOutKeepsThePreviousAnswer) {
    const Report answer = Exchange(Command(0x51, 3));
    ASSERT_EQ(answer, AnswerTo(Command(0x51, 3)));
    const auto start = Clock::now();
    EXPECT_EQ(Exchange(Command(kSilentCommand)), answer);
    // The lower bound proves that the read really waited. The 10 ms of slack allow for a wait that
    // ends slightly early.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(hiddata::kReadTimeoutMs - 10));
    // A time-out is not an error, so the handle stays, unlike after a pull.
    EXPECT_TRUE(m_board.IsOpen());
}

TEST_F(ReportTest, LateAnswerIsDiscardedBeforeTheNextCommand) {
    // Both passes use the same board, so each must leave the input queue empty for the next.
    for (const bool discard : {false, true}) {
        SCOPED_TRACE(discard ? "discarding" : "not discarding");
        const Report first = Command(0x61, 1);
        Exchange(Command(kSilentCommand)); // its read times out
        // The answer to the silent command comes after its read gave up.
        m_bus.SendInput(m_id, AnswerTo(Command(kSilentCommand)));
        if (discard) {
            m_board.DiscardQueuedInput();
        }
        // Without the discard the late report is first in the queue and this read takes it. It has
        // 0xEE at index 1, where the proper answer to 0x61 has 0xE1.
        const Report got = Exchange(first);
        if (discard) {
            EXPECT_EQ(got, AnswerTo(first));
            // Nothing of the late answer is left to confuse the command after.
            const Report second = Command(0x62, 2);
            EXPECT_EQ(Exchange(second), AnswerTo(second));
        } else {
            // Without the discard the stale report is taken for the answer: the fault mended.
            EXPECT_EQ(got, AnswerTo(Command(kSilentCommand)));
            // The answer to the first command is still queued behind the late one. Left there, it
            // would be read in place of an answer in the next pass.
            m_board.DiscardQueuedInput();
        }
    }
}

TEST_F(ReportTest, DiscardOnAnEmptyQueueOrWithoutBoardIsHarmless) {
    // With nothing queued the call must return without treating that as an error, so the handle
    // survives and the next exchange works as usual.
    m_board.DiscardQueuedInput();
    EXPECT_TRUE(m_board.IsOpen());
    EXPECT_EQ(Exchange(Command(0x71)), AnswerTo(Command(0x71)));
    m_bus.Pull(m_id);
    m_board.DiscardQueuedInput(); // the error drops the handle
    EXPECT_FALSE(m_board.IsOpen());
    // By now there is no handle, and the call must simply do nothing.
    m_board.DiscardQueuedInput();
}

TEST_F(ReportTest, PullingTheBoardMidCommandFailsSilently) {
    const Report answer = Exchange(Command(0x81));
    ASSERT_EQ(answer, AnswerTo(Command(0x81)));

    // The board goes while a read waits for an answer that will not come.
    m_board.WriteReport(Command(kSilentCommand).data());
    std::thread unplug([this] {
        // The delay gives the main thread time to enter its read. It has to stay below the read
        // time-out, or the read would end before the pull and leave the handle in place.
        std::this_thread::sleep_for(50ms);
        m_bus.Pull(m_id);
    });
    const Report afterPull = Received(m_board.ReadReport());
    unplug.join();
    EXPECT_EQ(afterPull, answer);
    EXPECT_FALSE(m_board.IsOpen());
    m_board.WriteReport(Command(0x82).data());
    EXPECT_EQ(Received(m_board.ReadReport()), answer);
    // The two are 0x81 and the silent command. 0x82 was written after the handle had been dropped
    // and never reached the firmware.
    EXPECT_EQ(m_firmware[m_id]->Received(), 2);
    EXPECT_EQ(OpenBrisca(), 1);

    // Plugging the board back in does not revive the connection by itself: OpenDevice has to be
    // called again before commands get through.
    m_bus.Plug(m_id);
    ASSERT_EQ(OpenBrisca(), 0);
    EXPECT_EQ(Exchange(Command(0x83)), AnswerTo(Command(0x83)));
}

TEST_F(ReportTest, FailedWriteDropsTheHandle) {
    m_bus.Pull(m_id);
    // The handle is still held at this point, so it is the write that discovers the loss and drops
    // it, with no read needed.
    m_board.WriteReport(Command(0x91).data());
    EXPECT_FALSE(m_board.IsOpen());
    // Zero also shows that opening the board in SetUp sends no report of its own.
    EXPECT_EQ(m_firmware[m_id]->Received(), 0);
}

} // namespace
} // namespace kp
