// The hidapi bus against hidraw nodes that umockdev emulates: sysfs gives the ids and
// strings, a pseudo-terminal stands in for the node's data, and a small ioctl handler
// answers the report-descriptor queries hidapi makes when it opens a node. Run under
// umockdev-wrapper (ctest does); without it every test is skipped.
#include "board/BoardIdentities.h"
#include "board/HidapiBus.h"
#include "board/hiddata.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <umockdev.h>

#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

namespace kp {
namespace {

// Most emulated boards here carry this id pair; the four-station ones are given 0xDEFE and 0x12EF
// in place. The pairs differ in both halves, so a query that mixes them must find nothing.
constexpr uint16_t kVendor = 0x16A0;
constexpr uint16_t kProduct = 0x05DF;

// Vendor-defined page, 64-byte input and output reports, no report ids: the boards' shape.
constexpr uint8_t kReportDescriptor[] = {0x06, 0x00, 0xff, 0x09, 0x01, 0xa1, 0x01, 0x15, 0x00,
                                         0x26, 0xff, 0x00, 0x75, 0x08, 0x95, 0x40, 0x09, 0x01,
                                         0x81, 0x02, 0x95, 0x40, 0x09, 0x01, 0x91, 0x02, 0xc0};

// Runs for each ioctl a program makes on an emulated node. Returning TRUE tells umockdev the
// request was handled. Each path completes the client exactly once, because the calling program
// waits in its ioctl until that happens.
gboolean AnswerHidrawIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer) {
    const gulong request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    if (request == HIDIOCGRDESCSIZE) {
        // The ioctl argument is a pointer in the calling program's memory. Resolving it gives a
        // local copy, and what is written there is carried back when the client is completed, so
        // the data must be filled in first.
        UMockdevIoctlData* size = umockdev_ioctl_data_resolve(arg, 0, sizeof(int), nullptr);
        const int value = sizeof kReportDescriptor;
        if (size) {
            std::memcpy(size->data, &value, sizeof value);
            umockdev_ioctl_client_complete(client, 0, 0);
            return TRUE;
        }
    } else if (request == HIDIOCGRDESC) {
        UMockdevIoctlData* descriptor =
            umockdev_ioctl_data_resolve(arg, 0, sizeof(hidraw_report_descriptor), nullptr);
        if (descriptor) {
            auto* out = reinterpret_cast<hidraw_report_descriptor*>(descriptor->data);
            // The caller gets the true length, 27 bytes, and only that much of the fixed-size
            // value array is filled.
            out->size = sizeof kReportDescriptor;
            std::memcpy(out->value, kReportDescriptor, sizeof kReportDescriptor);
            umockdev_ioctl_client_complete(client, 0, 0);
            return TRUE;
        }
    }
    // Any other request ends here with ENOTTY, the usual errno for an ioctl a device does not
    // know. So do the two descriptor requests when their memory could not be resolved.
    umockdev_ioctl_client_complete(client, -1, ENOTTY);
    return TRUE;
}

// What AddBoard needs to describe one USB device. The strings go into the device record unescaped,
// so a line break inside one would be read as the start of another record line.
struct EmulatedBoard {
    uint16_t vendorId;
    uint16_t productId;
    std::optional<std::string> manufacturer; // UTF-8; nullopt: the device reports none
    std::string product;
};

// Gives each test its own testbed, ioctl handler, hidapi library and bus. The fixture owns the two
// GObjects by raw pointer and drops them in TearDown. The library and bus are optional so that a
// skipped test never builds them.
class HidapiBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_testbed = umockdev_testbed_new();
        if (!umockdev_in_mock_environment()) {
            GTEST_SKIP() << "needs the umockdev preload: run under umockdev-wrapper";
        }
        m_ioctl = umockdev_ioctl_base_new();
        g_signal_connect(m_ioctl, "handle-ioctl", G_CALLBACK(AnswerHidrawIoctl), nullptr);
        // The bus is built on the library, so the library has to exist first.
        m_library.emplace();
        m_bus.emplace(*m_library);
    }

    // Also runs after a skip in SetUp, when m_ioctl is still null and both optionals are empty,
    // hence the checks. The bus goes before the library it uses, and both go before the emulated
    // devices.
    void TearDown() override {
        m_bus.reset();
        m_library.reset();
        if (m_ioctl) {
            g_object_unref(m_ioctl);
        }
        if (m_testbed) {
            g_object_unref(m_testbed);
        }
    }

    // Adds a USB device with one HID interface and its hidraw node; returns the node path.
    std::string AddBoard(const EmulatedBoard& board) {
        // The number keeps boards with equal ids apart: the first board gets hidraw0, port 1-1 and
        // the id suffix .0001, the second hidraw1, port 1-2 and .0002.
        const int n = m_boards++;
        char ids[32];
        std::snprintf(ids, sizeof ids, "%04X:%04X.%04X", board.vendorId, board.productId, n + 1);
        char hidId[32];
        std::snprintf(hidId, sizeof hidId, "0003:%08X:%08X", board.vendorId, board.productId);
        char usbIds[32];
        // Holds two attribute lines in one string. Appended after "A: idVendor=", it gives 16a0, a
        // line break, and then "A: idProduct=05df".
        std::snprintf(usbIds, sizeof usbIds, "%04x\nA: idProduct=%04x", board.vendorId,
                      board.productId);
        const std::string port = "1-" + std::to_string(n + 1);
        const std::string usb = "/devices/pci0000:00/usb1/" + port;
        const std::string interface = usb + "/" + port + ":1.0";
        const std::string hid = interface + "/0003:" + ids;
        const std::string node = "hidraw" + std::to_string(n);

        std::string record;
        // The record has four blocks in udev's export format, each ended by a blank line: the
        // hidraw node, its HID device, the USB interface and the USB device. Their nested paths
        // make each one the parent of the one before. The device link climbs three levels from the
        // node's folder to the interface and comes down again into the HID device.
        record += "P: " + hid + "/hidraw/" + node + "\nN: " + node + "\nE: DEVNAME=/dev/" + node +
                  "\nE: SUBSYSTEM=hidraw\nA: dev=241:" + std::to_string(n) +
                  "\nL: device=../../../0003:" + ids + "\n\n";
        record += "P: " + hid + "\nE: SUBSYSTEM=hid\nE: HID_ID=" + hidId +
                  "\nE: HID_NAME=" + board.product + "\nE: HID_UNIQ=\n\n";
        record += "P: " + interface +
                  "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nA: bInterfaceNumber=00\n\n";
        record += "P: " + usb + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nA: idVendor=" + usbIds +
                  "\nA: product=" + board.product + "\n";
        // Without a manufacturer the attribute is left out altogether rather than written empty.
        if (board.manufacturer) {
            record += "A: manufacturer=" + *board.manufacturer + "\n";
        }
        record += "\n";

        GError* error = nullptr;
        EXPECT_TRUE(umockdev_testbed_add_from_string(m_testbed, record.c_str(), &error))
            << (error ? error->message : "");
        const std::string path = "/dev/" + node;
        // The handler can be attached only once the node exists, and must be there before anything
        // opens the node.
        EXPECT_TRUE(umockdev_testbed_attach_ioctl(m_testbed, path.c_str(), m_ioctl, &error))
            << (error ? error->message : "");
        if (error) {
            g_error_free(error);
        }
        // Removing a device takes its sysfs path, not its /dev path. The index in this list is the
        // board's number.
        m_sysfs.push_back("/sys" + hid + "/hidraw/" + node);
        return path;
    }

    // The device's side of the node: what the program wrote, up to count bytes.
    std::string ReadAsDevice(const std::string& node, size_t count) {
        // This helper returns a value, so it cannot use ASSERT, which needs a void function. A bad
        // descriptor is reported here and then keeps the loop from running.
        const int fd = umockdev_testbed_get_dev_fd(m_testbed, node.c_str());
        EXPECT_GE(fd, 0);
        std::string data;
        while (fd >= 0 && data.size() < count) {
            pollfd wait{fd, POLLIN, 0};
            // A report may arrive in pieces, so the loop goes on until count bytes are in. Two
            // seconds of silence end it with what there is, and the caller's size check fails
            // instead of the test hanging.
            if (poll(&wait, 1, 2000) <= 0) {
                break;
            }
            char chunk[256];
            // The read is capped at what is still wanted, so bytes beyond count stay in the node
            // for a later call.
            const ssize_t got = read(fd, chunk, std::min(sizeof chunk, count - data.size()));
            if (got <= 0) {
                break;
            }
            data.append(chunk, static_cast<size_t>(got));
        }
        return data;
    }

    void SendAsDevice(const std::string& node, const uint8_t* payload, size_t size) {
        const int fd = umockdev_testbed_get_dev_fd(m_testbed, node.c_str());
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, payload, size), static_cast<ssize_t>(size));
    }

    UMockdevTestbed* m_testbed = nullptr;
    UMockdevIoctlBase* m_ioctl = nullptr;
    std::optional<HidapiLibrary> m_library;
    std::optional<HidapiBus> m_bus;
    std::vector<std::string> m_sysfs;
    int m_boards = 0;
};

// "BRISCA", two CJK characters and one character beyond U+FFFF.
const std::string kWideManufacturer = "BRISCA\xe6\xb5\x8b\xe8\xaf\x95\xf0\x9f\x98\x80";
// The same text as UTF-16: six letters, two CJK units and a surrogate pair, ten units in all.
const std::u16string kWideManufacturer16 = u"BRISCA\u6d4b\u8bd5\U0001F600";

TEST_F(HidapiBusTest, EnumeratesDevicesOfTheGivenIdsWithTheirStrings) {
    const std::string brisca = AddBoard({kVendor, kProduct, kWideManufacturer, "Kelvane"});
    const std::string quad = AddBoard({0xDEFE, 0x12EF, "Kelvane Instruments", "Quadrel5"});
    const std::string bare = AddBoard({kVendor, kProduct, std::nullopt, "Kelvane"});

    const auto single = m_bus->Enumerate(kVendor, kProduct);
    ASSERT_EQ(single.size(), 2u);
    // The order of enumeration is not relied on: each entry is told apart by its path.
    for (const HidDeviceInfo& info : single) {
        EXPECT_EQ(info.vendorId, kVendor);
        EXPECT_EQ(info.productId, kProduct);
        EXPECT_EQ(info.product, u"Kelvane");
        if (info.path == brisca) {
            EXPECT_EQ(info.manufacturer, kWideManufacturer16);
        } else {
            EXPECT_EQ(info.path, bare);
            // hidapi cannot tell a missing string from an empty one.
            EXPECT_EQ(info.manufacturer, u"");
        }
    }

    const auto four = m_bus->Enumerate(0xDEFE, 0x12EF);
    ASSERT_EQ(four.size(), 1u);
    EXPECT_EQ(four[0].path, quad);
    EXPECT_EQ(four[0].manufacturer, u"Kelvane Instruments");
    EXPECT_EQ(four[0].product, u"Quadrel5");

    EXPECT_TRUE(m_bus->Enumerate(kVendor, 0x12EF).empty());
}

TEST_F(HidapiBusTest, NonLatinStringIsDecodedWhateverTheGlobalLocaleAndNarrowed) {
    AddBoard({kVendor, kProduct, kWideManufacturer, "Kelvane"});
    // Something resets the process locale after start-up; enumeration must not lose the text.
    const std::string saved = std::setlocale(LC_CTYPE, nullptr);
    std::setlocale(LC_CTYPE, "C");
    const auto present = m_bus->Enumerate(kVendor, kProduct);
    // Put back before the first assertion, so that a failure cannot leave the "C" locale to later
    // tests.
    std::setlocale(LC_CTYPE, saved.c_str());

    ASSERT_EQ(present.size(), 1u);
    ASSERT_EQ(present[0].manufacturer, kWideManufacturer16);
    // One question mark stands for each UTF-16 unit that does not fit, so the two CJK characters
    // and the surrogate pair make four.
    EXPECT_EQ(hiddata::ToNarrowText(*present[0].manufacturer), "BRISCA????");

    hiddata board(*m_bus, "single");
    // OpenDevice takes the product id first, while Enumerate takes the vendor id first. It returns
    // 0 on success and 1 here, because the whole narrowed manufacturer must match and not just its
    // beginning.
    EXPECT_EQ(board.OpenDevice(kProduct, kVendor, "BRISCA", "Kelvane"), 1);
    EXPECT_EQ(board.OpenDevice(kProduct, kVendor, "BRISCA????", "Kelvane"), 0);
    EXPECT_TRUE(board.IsOpen());
}

TEST_F(HidapiBusTest, ReportsCrossTheNodeWhole) {
    const std::string node = AddBoard({kVendor, kProduct, "BRISCA", "Kelvane"});
    hiddata board(*m_bus, "single");
    ASSERT_EQ(board.OpenDevice(kProduct, kVendor, "BRISCA", "Kelvane"), 0);

    uint8_t command[kReportSize];
    for (int i = 0; i < kReportSize; ++i) {
        // The multiplier is odd, so values do not repeat within 256 bytes and a shifted or swapped
        // byte shows up. Index 1 gives 48; index 7 gives 270, which wraps to 14.
        command[i] = static_cast<uint8_t>(i * 37 + 11);
    }
    command[0] = 0x55; // never sent: the boards use no report ids
    board.WriteReport(command);
    const std::string seen = ReadAsDevice(node, kReportSize);
    ASSERT_EQ(seen.size(), static_cast<size_t>(kReportSize));
    EXPECT_EQ(static_cast<uint8_t>(seen[0]), 0);
    EXPECT_EQ(std::memcmp(seen.data() + 1, command + 1, kReportSize - 1), 0);

    uint8_t answer[kReportSize - 1];
    for (int i = 0; i < kReportSize - 1; ++i) {
        // The device's report is one byte shorter than the program's buffer, which keeps index 0
        // for the report id. ReadReport therefore returns a 0 followed by these bytes.
        answer[i] = static_cast<uint8_t>(0xff - i);
    }
    SendAsDevice(node, answer, sizeof answer);
    const uint8_t* received = board.ReadReport();
    EXPECT_EQ(received[0], 0);
    EXPECT_EQ(std::memcmp(received + 1, answer, sizeof answer), 0);

    // Nothing more comes: the time-out keeps the answer.
    const uint8_t* again = board.ReadReport();
    EXPECT_EQ(std::memcmp(again + 1, answer, sizeof answer), 0);
    // A read that times out does not count as losing the board.
    EXPECT_TRUE(board.IsOpen());
}

TEST_F(HidapiBusTest, RemovedOrMissingNodeCannotBeOpened) {
    const std::string node = AddBoard({kVendor, kProduct, "BRISCA", "Kelvane"});
    EXPECT_EQ(m_bus->Open("/dev/hidraw9"), nullptr);
    EXPECT_FALSE(m_bus->LastError().empty());

    auto handle = m_bus->Open(node);
    ASSERT_NE(handle, nullptr);
    umockdev_testbed_remove_device(m_testbed, m_sysfs[0].c_str());
    EXPECT_TRUE(m_bus->Enumerate(kVendor, kProduct).empty());
    EXPECT_EQ(m_bus->Open(node), nullptr);
}

// Two handles on one board would interleave their exchanges: the second open is refused,
// without touching the device, until the first handle is gone.
TEST_F(HidapiBusTest, ADeviceInUseIsNeverOpenedAgainUntilItIsLetGo) {
    const std::string node = AddBoard({kVendor, kProduct, "BRISCA", "Kelvane"});
    EXPECT_FALSE(m_bus->InUse(node));
    auto first = m_bus->Open(node);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(m_bus->InUse(node));
    EXPECT_EQ(m_bus->Open(node), nullptr);
    hiddata board(*m_bus, "single");
    // A refusal by the bus reaches the caller as 1, the same code as when no board matches.
    EXPECT_EQ(board.OpenDevice(kProduct, kVendor, "BRISCA", "Kelvane"), 1);
    EXPECT_FALSE(board.IsOpen());

    first.reset();
    EXPECT_FALSE(m_bus->InUse(node));
    EXPECT_EQ(board.OpenDevice(kProduct, kVendor, "BRISCA", "Kelvane"), 0);
    EXPECT_TRUE(m_bus->InUse(node));
}

// The cli is another program on the same nodes: while this one holds the four-station board
// it is told the board is in use and leaves it alone; once let go it recognises it.
TEST_F(HidapiBusTest, AnotherProgramIsToldABoardInUseAndLeavesItAlone) {
    // The maker's own board, so that the cli recognises it once it may open it.
    const std::string node = AddBoard({0xDEFE, 0x12EF, DomainManufacturer(), "Quadrel5"});
    testsupport::TempDir dir;
    testsupport::ScopedEnvironment xdg("XDG_DATA_HOME", dir.File("data"));
    auto list = [&] {
        std::pair<int, std::string> result;
        {
            // The child object lives only in this inner block, so it is gone before its output
            // files are read.
            testsupport::ChildProcess cli(KP_CLI_PROGRAM, {"--no-history", "list"}, dir.File("out"),
                                          dir.File("err"));
            result.first = cli.Wait();
        }
        result.second =
            testsupport::ReadBytes(dir.File("out")) + "|" + testsupport::ReadBytes(dir.File("err"));
        std::cout << result.second << "\n";
        return result;
    };
    {
        // The block bounds how long this program holds the board: the handle goes with the object
        // at its end, and the second listing depends on that.
        hiddata board(*m_bus, "quad");
        ASSERT_EQ(board.OpenDevice(0x12EF, 0xDEFE, DomainManufacturer(), "Quadrel5"), 0);
        const auto [code, text] = list();
        EXPECT_EQ(code, 3) << text;
        EXPECT_NE(text.find("quad    (in use)"), std::string::npos) << text;
        EXPECT_NE(text.find("the board at " + node + " is in use by another KelvanePlus program"),
                  std::string::npos)
            << text;
        // The other program's attempt must not have disturbed the handle held here.
        EXPECT_TRUE(board.IsOpen());
    }
    const auto [code, text] = list();
    EXPECT_EQ(code, 0) << text;
    EXPECT_NE(text.find("quad    OpenDomain"), std::string::npos) << text;
    EXPECT_EQ(text.find("in use"), std::string::npos) << text;
}

} // namespace
} // namespace kp
