/*
 * Drives the firmware models of both boards through the board classes on a simulated bus, and
 * compares what is read back with what the models hold. The round-trip tests send whole settings,
 * the decoding tests push single raw reports to break the expected sequences, and the signal tests
 * look at the live values and their dependence on seed and page. The demo tests do the same for
 * the ready-made boards. The last test shares each board between two threads, which works only if
 * a command holds the board lock for its entire exchange.
 */
#include "board/hiddata_quadrel5.h"
#include "board/hiddata_simple_runoff.h"
#include "sim/QuadStationFirmware.h"
#include "sim/SignalModel.h"
#include "sim/SimulatedBus.h"
#include "sim/SingleStationFirmware.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace kp {
namespace {

// Settings whose every value differs from every other page's: page p, channel c.
BoardSettings Distinct(int page) {
    BoardSettings s;
    for (int c = 0; c < kSimChannels; ++c) {
        const auto i = static_cast<size_t>(c);
        // Page 3, channel 2 gets reference 3021, lower limit 3020 and upper limit 3025, so the
        // reference lies between its limits. The steps keep pages apart while there are fewer than
        // 100 channels, and page 64 is the last whose values all fit 16 bits (64999).
        s.refData[i] = static_cast<uint16_t>(1000 * page + 10 * c + 1);
        s.thresholdHigh[i] = static_cast<uint16_t>(1000 * page + 10 * c + 5);
        s.thresholdLow[i] = static_cast<uint16_t>(1000 * page + 10 * c);
        // The mask has just three values, so pages whose numbers differ by a multiple of 3, such
        // as 3 and 6, get equal masks.
        s.mask[i] = static_cast<uint8_t>((page + c) % 3);
    }
    s.rangeMax = static_cast<uint16_t>(1000 * page + 999);
    s.rangeMin = static_cast<uint16_t>(1000 * page);
    return s;
}

// What the station sends: mask, both limits, references, then the range.
void WriteToSingle(hiddata_simple_runoff& board, const BoardSettings& s) {
    board.WriteMask(s.mask.data(), kBoardChannels);
    board.WriteThresholdHigh(s.thresholdHigh.data(), kBoardChannels);
    board.WriteThresholdLow(s.thresholdLow.data(), kBoardChannels);
    board.WriteRefData(s.refData.data(), kBoardChannels);
    board.WriteRangeMax(s.rangeMax);
    board.WriteRangeMin(s.rangeMin);
}

// Makes six separate reads, so the result is one consistent set only while no other thread writes
// to the board.
BoardSettings ReadFromSingle(hiddata_simple_runoff& board) {
    BoardSettings s;
    s.refData = board.ReadRefData();
    s.thresholdHigh = board.ReadThresholdHigh();
    s.thresholdLow = board.ReadThresholdLow();
    s.mask = board.ReadMask();
    s.rangeMax = board.ReadRangeMax();
    s.rangeMin = board.ReadRangeMin();
    return s;
}

// Each call names the page again, because the page is an argument of each quad command and not a
// state selected once.
void WriteToQuad(hiddata_quadrel5& board, uint8_t page, const BoardSettings& s) {
    board.WriteMask(page, s.mask.data(), kBoardChannels);
    board.WriteThresholdHigh(page, s.thresholdHigh.data(), kBoardChannels);
    board.WriteThresholdLow(page, s.thresholdLow.data(), kBoardChannels);
    board.WriteRefData(page, s.refData.data(), kBoardChannels);
    board.WriteRangeMax(page, s.rangeMax);
    board.WriteRangeMin(page, s.rangeMin);
}

BoardSettings ReadFromQuad(hiddata_quadrel5& board, uint8_t page) {
    BoardSettings s;
    s.refData = board.ReadRefData(page);
    s.thresholdHigh = board.ReadThresholdHigh(page);
    s.thresholdLow = board.ReadThresholdLow(page);
    s.mask = board.ReadMask(page);
    s.rangeMax = board.ReadRangeMax(page);
    s.rangeMin = board.ReadRangeMin(page);
    return s;
}

// A board of each kind on one bus, run by the firmware models.
struct Station {
    explicit Station(uint32_t seed = 7)
        : singleFirmware(std::make_shared<SingleStationFirmware>(
              SingleStationFirmware::Config{{}, {}, seed, {}})),
          quadFirmware(std::make_shared<QuadStationFirmware>()) {
        singleId = bus.AddDevice(MakeSingleBoardSpec(singleFirmware, u"BRISCA"));
        quadId = bus.AddDevice(MakeQuadBoardSpec(quadFirmware));
        // ASSERT macros cannot be used in a constructor, so a failed open is recorded here and the
        // test body still runs.
        EXPECT_EQ(single.OpenBrisca(0), 0);
        EXPECT_EQ(quad.OpenDomain(), 0);
    }

    // Must stay above the two boards: members are built in this order and destroyed in reverse, so
    // the boards are given a finished bus and are gone before it is.
    SimulatedBus bus;
    std::shared_ptr<SingleStationFirmware> singleFirmware;
    std::shared_ptr<QuadStationFirmware> quadFirmware;
    int singleId = 0;
    int quadId = 0;
    hiddata_simple_runoff single{bus};
    hiddata_quadrel5 quad{bus};
};

TEST(FirmwareRoundTrip, SingleStationSettingsReadBackEqual) {
    Station st;
    const BoardSettings written = Distinct(3);
    WriteToSingle(st.single, written);
    // Looks into the model first and only then reads over the bus. A mistake made the same way in
    // writing and reading would cancel out in the second check but not in this one.
    EXPECT_EQ(st.singleFirmware->Settings(), written);
    EXPECT_EQ(ReadFromSingle(st.single), written);
    EXPECT_EQ(st.singleFirmware->MalformedCount(), 0);
}

TEST(FirmwareRoundTrip, QuadPageWriteReadsBackAndLeavesOtherPagesAlone) {
    Station st;
    // Fills the pages on both sides of the target directly in the model, without the bus, so that
    // a write spilling over from page 4 is noticed. Pages 1 and 7 keep their defaults and guard
    // the ends.
    for (uint8_t page = 2; page <= 6; ++page) {
        st.quadFirmware->SetSettings(page, Distinct(page));
    }
    const BoardSettings written = Distinct(9);
    WriteToQuad(st.quad, 4, written);

    EXPECT_EQ(st.quadFirmware->Settings(4), written);
    EXPECT_EQ(ReadFromQuad(st.quad, 4), written);
    for (uint8_t page : {2, 3, 5, 6}) {
        SCOPED_TRACE(page);
        EXPECT_EQ(st.quadFirmware->Settings(page), Distinct(page));
        EXPECT_EQ(ReadFromQuad(st.quad, page), Distinct(page));
    }
    EXPECT_EQ(st.quadFirmware->Settings(1), BoardSettings{});
    EXPECT_EQ(st.quadFirmware->Settings(7), BoardSettings{});
    EXPECT_EQ(st.quadFirmware->MalformedCount(), 0);
}

TEST(FirmwareRoundTrip, InformationBlockFieldsReadBack) {
    Station st;
    auto& s = st.single;
    // The two bytes differ, so a swapped byte order would come back as 0x0B0A.
    s.WriteFirmwareVersion(0x0A0B);
    s.WriteFirmwareYear(2025);
    s.WriteFirmwareMonth(11);
    s.WriteFirmwareDay(30);
    s.WriteFirmwareAuthor("ENGINEER", 8);
    // The length is the exact number of characters, without the terminating zero.
    s.WriteSerialNumber("SN-0123456789ABC", 16);
    s.WriteDeviceId("DEVICE-ID-7", 11);
    s.WriteLcdLogo("HELLO STATION", 13);
    s.WriteLogoKey("BRISCA");
    s.WriteDeviceVariant(4);
    s.WriteOfflineChannelDisplay(1);
    s.SetResultOutput(1, 0, 1);

    EXPECT_EQ(s.ReadFirmwareVersion(), 0x0A0B);
    EXPECT_EQ(s.ReadFirmwareYear(), 2025);
    EXPECT_EQ(s.ReadFirmwareMonth(), 11);
    EXPECT_EQ(s.ReadFirmwareDay(), 30);
    EXPECT_EQ(s.ReadFirmwareAuthor(), "ENGINEER");
    EXPECT_EQ(s.ReadSerialNumber(), "SN-0123456789ABC");
    EXPECT_EQ(s.ReadDeviceId(), "DEVICE-ID-7");
    EXPECT_EQ(s.ReadLcdLogo(), "HELLO STATION");
    EXPECT_EQ(s.ReadLogoKey(), "BRISCA");
    EXPECT_EQ(s.ReadDeviceVariant(), 4);
    EXPECT_EQ(s.ReadOfflineChannelDisplay(), 1);
    EXPECT_EQ(s.ReadResultOutput(), (std::array<uint8_t, 3>{1, 0, 1}));
    EXPECT_EQ(st.singleFirmware->ResultOutput(), (std::array<uint8_t, 3>{1, 0, 1}));
    EXPECT_EQ(st.singleFirmware->Info().serialNumber, "SN-0123456789ABC");
    EXPECT_EQ(st.singleFirmware->MalformedCount(), 0);

    auto& q = st.quad;
    q.WriteFirmwareVersion(0x0102);
    q.WriteFirmwareYear(2023);
    q.WriteFirmwareMonth(2);
    q.WriteFirmwareDay(28);
    q.WriteFirmwareAuthor("QAUTHOR", 7);
    q.WriteDeviceId("QUAD-ID", 7);
    q.WriteLcdLogo("FOUR STATIONS", 13);
    q.WriteLogoKey("QUADLOGO", 8);
    q.WriteDeviceVariant(1);
    q.WriteOfflineChannelDisplay(1);
    // The quad board takes two outputs where the single board takes three. The values differ, so
    // exchanged outputs would show.
    q.SetResultOutput(0, 1);

    EXPECT_EQ(q.ReadFirmwareVersion(), 0x0102);
    EXPECT_EQ(q.ReadFirmwareYear(), 2023);
    EXPECT_EQ(q.ReadFirmwareMonth(), 2);
    EXPECT_EQ(q.ReadFirmwareDay(), 28);
    EXPECT_EQ(q.ReadFirmwareAuthor(), "QAUTHOR");
    EXPECT_EQ(q.ReadDeviceId(), "QUAD-ID");
    EXPECT_EQ(q.ReadLcdLogo(), "FOUR STATIONS");
    EXPECT_EQ(q.ReadLogoKey(), "QUADLOGO");
    EXPECT_EQ(q.ReadDeviceVariant(), 1);
    EXPECT_EQ(q.ReadOfflineChannelDisplay(), 1);
    EXPECT_EQ(q.ReadResultOutput(), (std::array<uint8_t, 2>{0, 1}));
    EXPECT_EQ(st.quadFirmware->ResultOutput(), (std::array<uint8_t, 2>{0, 1}));
    EXPECT_EQ(st.quadFirmware->MalformedCount(), 0);
}

// ---- decoding: a wrong byte is a wrong answer ------------------------------------------------

Report Header(uint8_t code) {
    // Starts from all zeros because a stray byte elsewhere in the header makes the command
    // malformed, as the rows with bytes 5 and 40 check. The code sits in byte 3, behind the fixed
    // pair 0x01, 0x29.
    Report r{};
    r[1] = 0x01;
    r[2] = 0x29;
    r[3] = code;
    return r;
}

// Takes the report by value, so calls can be nested to change several bytes and the caller's
// report stays as it was.
Report With(Report r, int pos, uint8_t value) {
    r[static_cast<size_t>(pos)] = value;
    return r;
}

Report Page(uint8_t page) {
    Report r;
    r.fill(page);
    // Byte 0 is the HID report ID and not data, so it goes back to 0 while each later byte repeats
    // the page number.
    r[0] = 0;
    return r;
}

Report ShortPage(uint8_t page) {
    // Puts the page in bytes 1 to 3 and leaves the rest 0. Commands expect either this form or the
    // full one, and the table below checks that neither passes for the other.
    return With(With(With(Report{}, 1, page), 2, page), 3, page);
}

TEST(FirmwareDecoding, BrokenSequencesAreCountedAndGetNoAnswer) {
    struct Row {
        const char* name;
        bool quad;
        std::vector<Report> reports;
        int malformed;
    };
    // A header that comes too early costs one count, for the command it cuts off, and then starts
    // a command of its own. That is why Header(0x10), Header(0x20), Page(2) is expected to give 1:
    // the last two reports form a complete sequence again.
    const std::vector<Row> rows = {
        {"single: a header where the data report was due", false, {Header(0xD7), Header(0xD8)}, 1},
        {"single: a header bit wrong", false, {With(Header(0x01), 2, 0x28)}, 1},
        {"single: stray byte after the header", false, {With(Header(0x01), 40, 1)}, 1},
        {"single: unknown command", false, {Header(0x42)}, 1},
        {"single: data report lost its header bytes",
         false,
         {Header(0xDB), With(Report{}, 26, 3)},
         1},
        {"single: cleared data report still carries the header",
         false,
         {Header(0xD5), With(Header(0xD5), 21, 1)},
         1},
        {"quad: page report not uniform", true, {Header(0x30), With(Page(3), 64, 4)}, 1},
        {"quad: short page where a full one was due", true, {Header(0x01), ShortPage(3)}, 1},
        {"quad: full page where a short one was due", true, {Header(0x31), Page(3)}, 1},
        {"quad: range data lost the page bytes",
         true,
         {Header(0xD9), Page(4), With(With(Report{}, 1, 0), 2, 10)},
         1},
        {"quad: a header where the page report was due",
         true,
         {Header(0x10), Header(0x20), Page(2)},
         1},
        {"quad: live values with a stray byte", true, {With(Header(0xF0), 5, 2)}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new station for each row starts the counts at 0 and carries no half-finished sequence
        // over from the row before.
        Station st;
        // The cast gives both branches of the conditional the common base type; without it the two
        // board classes have no type in common.
        hiddata& board = row.quad ? static_cast<hiddata&>(st.quad) : st.single;
        // These reports go out one at a time and not through a board command, so the test itself
        // holds the board lock across the whole sequence.
        ScopedLock lock(board.BoardLock());
        for (const Report& r : row.reports) {
            board.WriteReport(r.data());
        }
        const int malformed =
            row.quad ? st.quadFirmware->MalformedCount() : st.singleFirmware->MalformedCount();
        EXPECT_EQ(malformed, row.malformed);
    }
}

TEST(FirmwareDecoding, AWellFormedCommandAfterABrokenOneIsServed) {
    Station st;
    st.quadFirmware->SetSettings(3, Distinct(3));
    {
        // The inner block ends the lock before the read below starts its own exchange.
        ScopedLock lock(st.quad.BoardLock());
        const Report header = Header(0x11);
        st.quad.WriteReport(header.data()); // abandoned before its page report
    }
    EXPECT_EQ(st.quad.ReadRangeMax(3), Distinct(3).rangeMax);
    // The count comes from the read's header, which arrives where the page report of the abandoned
    // command was due. The same header is then served as a new command, so the read still returns
    // the right value.
    EXPECT_EQ(st.quadFirmware->MalformedCount(), 1);
    EXPECT_EQ(st.quadFirmware->Settings(3), Distinct(3));
}

// ---- signal model ----------------------------------------------------------------------------

BoardSettings DemoLike() {
    return DemoSingleBoardConfig(1).settings;
}

TEST(FirmwareSignal, SameSeedSameSequenceOtherSeedOtherSequence) {
    const BoardSettings s = DemoLike();
    // The first two models share a seed and must agree on each reading. The third has to differ
    // only once in 500 readings, since two noise sequences may agree for a while.
    SignalModel a(42), b(42), c(43);
    bool differs = false;
    for (int i = 0; i < 500; ++i) {
        const auto va = a.Next(s);
        ASSERT_EQ(va, b.Next(s)) << "reading " << i;
        // Once a difference is found, the short circuit stops drawing from the third model. That
        // does no harm, because its later values are not used.
        differs = differs || va != c.Next(s);
    }
    EXPECT_TRUE(differs);
}

TEST(FirmwareSignal, NoiseStaysInsideTheLimitsAndExcursionsRiseAboveAndFallBack) {
    const BoardSettings s = DemoLike();
    SignalModel::Params params;
    params.excursionOdds = 2000;
    SignalModel model(5, params);

    constexpr int kReads = 40000;
    // A channel counts as risen once above its upper limit, and as fallen back once below the
    // middle between reference and limit, so noise at the crossing does not count twice.
    std::array<int, kSimChannels> risenFor{};
    std::array<int, kSimChannels> longestRise{};
    int rises = 0, belowLow = 0, atReference = 0, offReference = 0;
    for (int i = 0; i < kReads; ++i) {
        const auto v = model.Next(s);
        for (size_t ch = 0; ch < v.size(); ++ch) {
            // The 16-bit values are promoted to int before the addition, so the sum cannot
            // overflow.
            const int middle = (s.refData[ch] + s.thresholdHigh[ch]) / 2;
            if (risenFor[ch] == 0 && v[ch] > s.thresholdHigh[ch]) {
                ++rises;
                risenFor[ch] = 1;
            } else if (risenFor[ch] > 0) {
                // Counts the readings since the rise and returns to 0 at the middle. With
                // reference 100 and limit 200 the middle is 150: a value of 201 starts a rise, 180
                // continues it and 150 ends it, so wavering around 200 stays a single rise.
                risenFor[ch] = v[ch] <= middle ? 0 : risenFor[ch] + 1;
            }
            longestRise[ch] = std::max(longestRise[ch], risenFor[ch]);
            belowLow += v[ch] < s.thresholdLow[ch];
            (v[ch] == s.refData[ch] ? atReference : offReference)++;
        }
    }
    EXPECT_EQ(belowLow, 0);
    EXPECT_GT(offReference, atReference); // there is noise
    // About kReads * 32 / (2000 + mean length) rises are expected.
    EXPECT_GT(rises, 400);
    // Even with a mean length of 0 the estimate is only 40000 * 32 / 2000 = 640, so passing 900
    // means that excursions start too often or that noise is being counted as rises.
    EXPECT_LT(rises, 900);
    // A channel that never came back down would go on counting to the end of the run and so exceed
    // the longest excursion allowed.
    for (size_t ch = 0; ch < longestRise.size(); ++ch) {
        EXPECT_GT(longestRise[ch], 0) << "channel " << ch << " never rose above its limit";
        EXPECT_LT(longestRise[ch], params.maxExcursion) << "channel " << ch << " stayed up";
    }
}

TEST(FirmwareSignal, ReadingOnePageDoesNotShiftAnother) {
    auto config = std::make_unique<QuadStationFirmware::Config>(DemoQuadBoardConfig(11));
    // Both models are built from the same configuration, seed included, so their sequences start
    // out equal.
    auto first = std::make_shared<QuadStationFirmware>(*config);
    auto second = std::make_shared<QuadStationFirmware>(*config);
    SimulatedBus bus;
    // The two boards have the same IDs and product name, so only the manufacturer string, A or B,
    // decides which one is opened.
    bus.AddDevice(MakeQuadBoardSpec(first, 0xDEFE, 0x12EF, u"A", u"Quadrel5"));
    bus.AddDevice(MakeQuadBoardSpec(second, 0xDEFE, 0x12EF, u"B", u"Quadrel5"));
    hiddata_quadrel5 a(bus), b(bus);
    // The two ID numbers stand in the opposite order here from the calls that describe the boards
    // above.
    ASSERT_EQ(a.OpenDevice(0x12EF, 0xDEFE, "A", "Quadrel5"), 0);
    ASSERT_EQ(b.OpenDevice(0x12EF, 0xDEFE, "B", "Quadrel5"), 0);

    for (int i = 0; i < 50; ++i) {
        a.ReadLiveValues(2); // only the first board's page 2 moves on
    }
    for (int i = 0; i < 50; ++i) {
        // If the pages drew from one common sequence, the first board would be 50 readings ahead
        // by now and the values would no longer match.
        ASSERT_EQ(a.ReadLiveValues(3), b.ReadLiveValues(3)) << "reading " << i;
    }
    // The count covers the board as a whole: 50 readings of page 2 and 50 of page 3.
    EXPECT_EQ(first->LiveReadCount(), 100u);
}

// ---- demo boards -----------------------------------------------------------------------------

TEST(FirmwareDemo, QuadBoardShowsPassFailAndRisesOnEveryStation) {
    SimulatedBus bus;
    const SimDeviceSpec spec = MakeDemoQuadBoard(3);
    // The spec holds the firmware by its base type, so the cast is needed to reach the malformed
    // count at the end. It gives null if the demo board runs another model.
    auto model = std::dynamic_pointer_cast<QuadStationFirmware>(spec.firmware);
    ASSERT_NE(model, nullptr);
    bus.AddDevice(spec);
    hiddata_quadrel5 board(bus);
    ASSERT_EQ(board.OpenDomain(), 0);

    for (uint8_t page = 2; page <= 6; ++page) {
        SCOPED_TRACE(page);
        const BoardSettings s = ReadFromQuad(board, page);
        int tested = 0;
        for (size_t ch = 0; ch < kSimChannels; ++ch) {
            // A mask of 0 marks a tested channel, and the comparison adds 1 for each of them.
            tested += s.mask[ch] == 0;
            EXPECT_LT(s.thresholdLow[ch], s.refData[ch]);
            EXPECT_GT(s.thresholdHigh[ch], s.refData[ch]);
        }
        EXPECT_GE(tested, 28);
        EXPECT_LT(tested, kSimChannels); // an untested channel shows too

        int passes = 0, fails = 0;
        for (int i = 0; i < 6000; ++i) {
            const auto v = board.ReadLiveValues(page);
            bool failed = false;
            // One tested channel outside its limits fails the whole reading. A value equal to a
            // limit still passes, and masked channels have no say.
            for (size_t ch = 0; ch < kSimChannels; ++ch) {
                failed = failed || (s.mask[ch] == 0 &&
                                    (v[ch] < s.thresholdLow[ch] || v[ch] > s.thresholdHigh[ch]));
            }
            (failed ? fails : passes)++;
        }
        EXPECT_GT(passes, fails);
        EXPECT_GT(fails, 0);
    }
    EXPECT_FALSE(board.ReadLogoKey().empty());
    EXPECT_EQ(model->MalformedCount(), 0);
}

TEST(FirmwareDemo, SingleBoardAnswersItsIdentityAndReportsItsMachine) {
    SimulatedBus bus;
    const SimDeviceSpec spec = MakeDemoSingleBoard(u"BRISCA_DEV3", 9);
    ASSERT_NE(std::dynamic_pointer_cast<SingleStationFirmware>(spec.firmware), nullptr);
    bus.AddDevice(spec);
    hiddata_simple_runoff board(bus);
    // The board names itself as device 3, so a request for number 0 does not open it and returns
    // 1.
    EXPECT_EQ(board.OpenBrisca(0), 1);
    ASSERT_EQ(board.OpenBrisca(3), 0);
    EXPECT_EQ(board.ReadDeviceVariant(), 4); // machine no. 3
    // Building the configuration again with seed 9 must give the same references, so demo settings
    // depend on the seed alone and not on the run.
    EXPECT_EQ(board.ReadRefData(), DemoSingleBoardConfig(9).settings.refData);
    EXPECT_FALSE(board.ReadSerialNumber().empty());

    SimulatedBus other;
    other.AddDevice(MakeDemoSingleBoard(u"VERSION2", 9));
    hiddata_simple_runoff plain(other);
    ASSERT_EQ(plain.OpenVersion2(0), 0);
    EXPECT_EQ(plain.ReadDeviceVariant(), 0);
}

// ---- two threads on one board -----------------------------------------------------------------

// Each thread runs whole commands at full speed. A report of one command landing inside
// another's sequence breaks it: a header arriving where a page or data report is due, or a
// data report arriving as a command, is counted as malformed, and a read may return another
// page's values. (Tried by hand with the board lock taken out of the exchange: the malformed
// counts went above 0 in every one of three runs.)
TEST(FirmwareThreads, TwoThreadsOnOneBoardNeverInterleave) {
    Station st;
    const BoardSettings pageTwo = Distinct(2), pageThree = Distinct(3);
    st.quadFirmware->SetSettings(2, pageTwo);
    st.quadFirmware->SetSettings(3, pageThree);
    st.singleFirmware->SetSettings(pageThree);
    // Workers only count wrong answers and the test checks the total after the joins. The counter
    // is atomic because several threads may add to it at once.
    std::atomic<int> wrongAnswers{0};
    constexpr int kRounds = 1500;

    // Writes back the values the page already holds, so a correct run changes nothing and the
    // expected answers stay constant. Limits and ranges differ between pages 2 and 3, so an answer
    // that belongs to the other thread's page is noticed.
    auto quadWorker = [&](uint8_t page, const BoardSettings& s) {
        for (int i = 0; i < kRounds; ++i) {
            st.quad.WriteThresholdHigh(page, s.thresholdHigh.data(), kBoardChannels);
            st.quad.WriteRangeMin(page, s.rangeMin);
            if (st.quad.ReadThresholdLow(page) != s.thresholdLow ||
                st.quad.ReadRangeMax(page) != s.rangeMax) {
                ++wrongAnswers;
            }
            st.quad.ReadLiveValues(page);
        }
    };
    // One thread writes references and range while the other reads the mask, so commands with and
    // without a data report from the host compete for the same board.
    auto singleWorker = [&](bool writer) {
        for (int i = 0; i < kRounds; ++i) {
            if (writer) {
                st.single.WriteRefData(pageThree.refData.data(), kBoardChannels);
                st.single.WriteRangeMax(pageThree.rangeMax);
            } else if (st.single.ReadMask() != pageThree.mask) {
                ++wrongAnswers;
            }
            st.single.ReadLiveValues();
        }
    };
    // The thread copies the worker and its arguments, but the station, the counter and the single
    // board's settings are captured by reference. They must outlive the threads, which the joins
    // below ensure.
    std::thread t1(quadWorker, uint8_t{2}, pageTwo);
    std::thread t2(quadWorker, uint8_t{3}, pageThree);
    std::thread t3(singleWorker, true);
    std::thread t4(singleWorker, false);
    t1.join();
    t2.join();
    t3.join();
    t4.join();

    // The models are read directly, without the board lock, so these checks have to come after the
    // last join.
    EXPECT_EQ(st.quadFirmware->MalformedCount(), 0);
    EXPECT_EQ(st.singleFirmware->MalformedCount(), 0);
    EXPECT_EQ(wrongAnswers.load(), 0);
    EXPECT_EQ(st.quadFirmware->Settings(2), pageTwo);
    EXPECT_EQ(st.quadFirmware->Settings(3), pageThree);
    // Each of the two quad workers reads live values once per round, which makes 2 * 1500 = 3000;
    // a lost or repeated reading would change the sum.
    EXPECT_EQ(st.quadFirmware->LiveReadCount(), 2u * kRounds);
}

} // namespace
} // namespace kp
