/*
 * Checks which identity check claims which device, and what the checks do to the board's open
 * handle. For the table, one device at a time goes on a simulated bus, both board classes try
 * their checks on it, and the names of those returning 0 are compared as a set. The remaining
 * tests follow the bus's count of open handles through successful, failing and refused checks.
 */
#include "board/BoardIdentities.h"
#include "board/hiddata_quadrel5.h"
#include "board/hiddata_simple_runoff.h"
#include "sim/SimulatedBus.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace kp {
namespace {

// Turns each byte into one UTF-16 unit, which is right for ASCII text only.
std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// Runs every identity check of both board classes against a bus holding only this device
// and names those that found it.
std::set<std::string> ChecksThatMatch(const SimDeviceSpec& device) {
    SimulatedBus bus;
    bus.AddDevice(device);
    hiddata_simple_runoff single(bus);
    hiddata_quadrel5 quad(bus);

    std::vector<std::pair<std::string, std::function<int32_t()>>> checks = {
        {"OpenDemo", [&] { return single.OpenDemo(); }},
        {"OpenDomain", [&] { return single.OpenDomain(); }},
        {"quad.OpenDomain", [&] { return quad.OpenDomain(); }},
        {"quad.OpenVersion2", [&] { return quad.OpenVersion2(); }},
    };
    // Machine 6 is one past the last valid number and must find nothing. With four kinds of check
    // for seven machines and the four above, each device faces 32 checks.
    for (uint8_t m = 0; m <= 6; ++m) {
        const std::string n = "(" + std::to_string(m) + ")";
        // The number is captured by value because the check runs after the loop has ended.
        checks.push_back({"OpenBrisca" + n, [&, m] { return single.OpenBrisca(m); }});
        checks.push_back({"OpenPelmark" + n, [&, m] { return single.OpenPelmark(m); }});
        checks.push_back({"OpenVorn" + n, [&, m] { return single.OpenVorn(m); }});
        checks.push_back({"OpenVersion2" + n, [&, m] { return single.OpenVersion2(m); }});
    }
    std::set<std::string> found;
    // The checks run one after another on the same two board objects, so a handle left by an
    // earlier match must not make a later check succeed.
    for (const auto& [name, check] : checks) {
        const int32_t result = check();
        // 0 means found and opened, 1 means no such device; other results are errors even where no
        // match was expected.
        EXPECT_TRUE(result == 0 || result == 1) << name << " returned " << result;
        if (result == 0) {
            found.insert(name);
        }
    }
    return found;
}

// A device with the single-station board's ids and, unless told otherwise, its product string, so
// most rows vary the manufacturer alone.
SimDeviceSpec Single(const std::string& manufacturer, const std::string& product = "Kelvane") {
    return {0x16A0, 0x05DF, Wide(manufacturer), Wide(product), nullptr, true};
}

// Comparing whole sets catches a board that answers a second check as well as one that misses its
// own.
TEST(IdentityTable, EachBoardAnswersExactlyItsOwnCheck) {
    struct Row {
        SimDeviceSpec device;
        std::set<std::string> matches;
    };
    // Machine 0 is the bare name; others add "_DEV3" or, for VERSION2, "-4". The same manufacturer
    // "VERSION2" belongs to either class depending on the product string, and under the ids 0xDEFE
    // and 0x12EF it belongs to neither.
    std::vector<Row> rows = {
        {Single("marlo-demo"), {"OpenDemo"}},
        {Single("BRISCA"), {"OpenBrisca(0)"}},
        {Single("BRISCA_DEV3"), {"OpenBrisca(3)"}},
        {Single("PELMARK"), {"OpenPelmark(0)"}},
        {Single("PELMARK_DEV5"), {"OpenPelmark(5)"}},
        {Single("MR.VORN"), {"OpenVorn(0)"}},
        {Single("MR.VORN_DEV1"), {"OpenVorn(1)"}},
        {Single("VERSION2"), {"OpenVersion2(0)"}},
        {Single("VERSION2-4"), {"OpenVersion2(4)"}},
        {Single(DomainManufacturer()), {"OpenDomain"}},
        {Single("VERSION2", "Quadrel5"), {"quad.OpenVersion2"}},
        {{0xDEFE, 0x12EF, Wide(DomainManufacturer()), u"Quadrel5", nullptr, true},
         {"quad.OpenDomain"}},
        // Near misses: the other suffix form, letter case, another vendor id, no machine 6.
        {Single("VERSION2_DEV4"), {}},
        {Single("BRISCA-3"), {}},
        {Single("Brisca"), {}},
        {Single("BRISCA_DEV6"), {}},
        {Single("BRISCA", "kelvane"), {}},
        {{0x16A1, 0x05DF, u"BRISCA", u"Kelvane", nullptr, true}, {}},
        {{0xDEFE, 0x12EF, u"VERSION2", u"Quadrel5", nullptr, true}, {}},
        {{0x16A0, 0x05DF, std::nullopt, u"Kelvane", nullptr, true}, {}},
    };
    // Covers each valid machine number of the four families, so a suffix wrong for just one number
    // is found too.
    for (int m = 1; m <= 5; ++m) {
        const std::string d = std::to_string(m);
        const std::string n = "(" + d + ")";
        rows.push_back({Single("BRISCA_DEV" + d), {"OpenBrisca" + n}});
        rows.push_back({Single("PELMARK_DEV" + d), {"OpenPelmark" + n}});
        rows.push_back({Single("MR.VORN_DEV" + d), {"OpenVorn" + n}});
        rows.push_back({Single("VERSION2-" + d), {"OpenVersion2" + n}});
    }
    for (const Row& row : rows) {
        // Used only to label a failure; a device without a manufacturer string gets a placeholder.
        const std::string name =
            row.device.manufacturer
                ? std::string(row.device.manufacturer->begin(), row.device.manufacturer->end())
                : "<unreadable>";
        EXPECT_EQ(ChecksThatMatch(row.device), row.matches) << "device " << name;
    }
}

// Lower-case ASCII letters are raised and other characters must stay as they are.
TEST(IdentityTable, DomainLogoKeyIsTheManufacturerInCapitals) {
    const std::string key = DomainLogoKey();
    ASSERT_EQ(key.size(), DomainManufacturer().size());
    for (size_t i = 0; i < key.size(); ++i) {
        const char c = DomainManufacturer()[i];
        EXPECT_EQ(key[i], (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c) << "at " << i;
    }
    // Two empty strings would pass the size check and the loop without comparing anything.
    EXPECT_FALSE(key.empty());
}

TEST(IdentityCheck, MachineAboveFiveSearchesNothingAndKeepsTheHandle) {
    SimulatedBus bus;
    const int id = bus.AddDevice(Single("VERSION2"));
    hiddata_simple_runoff board(bus);
    ASSERT_EQ(board.OpenVersion2(0), 0);
    ASSERT_EQ(bus.OpenHandleCount(id), 1);

    // Numbers above five are refused before any search, so the result is 1 but the handle from the
    // earlier match survives. Machine 1 below is valid, is searched for, and costs the handle.
    EXPECT_EQ(board.OpenVersion2(6), 1);
    EXPECT_EQ(board.OpenVersion2(255), 1);
    EXPECT_EQ(board.OpenBrisca(7), 1);
    EXPECT_TRUE(board.IsOpen());
    EXPECT_EQ(bus.OpenHandleCount(id), 1);

    // A check that searches and fails drops the handle; a later match takes a new one.
    EXPECT_EQ(board.OpenVersion2(1), 1);
    EXPECT_FALSE(board.IsOpen());
    EXPECT_EQ(bus.OpenHandleCount(id), 0);
    EXPECT_EQ(board.OpenVersion2(0), 0);
    EXPECT_EQ(bus.OpenHandleCount(id), 1);
}

// A check may be repeated while the board is attached. However it treats the handle it already
// has, five rounds must leave one open on each device and not five.
TEST(IdentityCheck, RepeatedChecksOnAnAttachedBoardKeepOneHandle) {
    SimulatedBus bus;
    const int single = bus.AddDevice(Single("BRISCA_DEV2"));
    const int quad =
        bus.AddDevice({0xDEFE, 0x12EF, Wide(DomainManufacturer()), u"Quadrel5", nullptr, true});
    hiddata_simple_runoff singleBoard(bus);
    hiddata_quadrel5 quadBoard(bus);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(singleBoard.OpenBrisca(2), 0);
        EXPECT_EQ(quadBoard.OpenDomain(), 0);
    }
    EXPECT_EQ(bus.OpenHandleCount(single), 1);
    EXPECT_EQ(bus.OpenHandleCount(quad), 1);
}

} // namespace
} // namespace kp
