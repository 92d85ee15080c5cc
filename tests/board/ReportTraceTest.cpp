// GCC 12 with sanitizers warns falsely inside libstdc++'s <regex> (maybe-uninitialized).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "board/ReportTrace.h"
#include "board/hiddata.h"
#include "sim/SimulatedBus.h"
#include "support/Process.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

namespace kp {
namespace {

// AddDevice takes the vendor first, while hiddata::OpenDevice takes the product first. Both
// parameters are plain numbers, so swapped arguments would compile and simply match no board.
constexpr uint16_t kVendor = 0xDEFE;
constexpr uint16_t kProduct = 0x12EF;

// Answers every command with its bytes in reverse order.
class ReversingFirmware : public DeviceFirmware {
public:
    // The first byte is left out of the reversal and stays 0 in the answer. With 65-byte reports,
    // a command 00 10 11 followed by zeros comes back with 0x11 at index 63 and 0x10 at index 64,
    // so an answer can't be mistaken for its command in the trace.
    void OnOutputReport(const Report& report, std::vector<Report>& answers) override {
        Report answer{};
        std::copy(report.rbegin(), report.rend() - 1, answer.begin() + 1);
        answers.push_back(answer);
    }
};

// Reads exactly kReportSize bytes from the pointer, so the caller must pass a whole report. The
// high half of each byte comes first and the digits are lower case, as in the trace: 0xA1 becomes
// "a1".
std::string Hex(const uint8_t* bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (int i = 0; i < kReportSize; ++i) {
        hex += kDigits[bytes[i] >> 4];
        hex += kDigits[bytes[i] & 15];
    }
    return hex;
}

// A file that can't be opened gives an empty list, the same as an empty file, so a caller that
// expects lines has to check the count. The newline is stripped, and a last line without one still
// counts.
std::vector<std::string> Lines(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

class ReportTraceTest : public ::testing::Test {
protected:
    // The process id and the test name together make the folder unique, so test processes running
    // side by side don't write into each other's traces.
    void SetUp() override {
        m_dir = std::filesystem::temp_directory_path() /
                ("kp-trace-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
        m_file = m_dir / "boards.trace";
    }
    // Also runs after a failed ASSERT, and takes numbered files, folders and FIFOs made in the
    // folder along with it.
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::filesystem::path m_dir;
    // Just a path at first: SetUp does not create the file, so a test that opens a trace here also
    // checks that Open makes it.
    std::filesystem::path m_file;
};

// 130 hex digits are the 65 bytes of a full report, so a cut line, two mixed lines or one with a
// "short" ending does not match. Group 1 is the board and group 2 the direction.
const std::regex kLine("^[0-9]+\\.[0-9]{6} (single|quad) (out|in) [0-9a-f]{130}$");

TEST(ReportTraceFormat, LineHasSecondsBoardDirectionAndHex) {
    uint8_t report[kReportSize] = {};
    report[1] = 0xA1;
    report[64] = 0x0F;
    // Two bytes, 62 zero bytes and the last byte make 65 bytes. The marks at index 1 and index 64
    // show that neither end of the report is lost.
    const std::string hex = "00a1" + std::string(124, '0') + "0f";
    struct Row {
        // Printed as seconds with the fraction padded to six digits: 12000345 is 12 s and 345 µs,
        // hence "12.000345". Without the padding it would read as 12.345.
        long long micros;
        const char* board;
        ReportTrace::Direction direction;
        std::string line;
        // Counts the bytes after the first one, which is printed in any case. A payload of 1
        // therefore gives two bytes, "00a1", and 63 gives 64 bytes, or 128 digits. The default is
        // a full report and adds no "short" ending.
        int payload = kPayloadSize;
    };
    const Row rows[] = {
        {12000345, "quad", ReportTrace::Direction::Out, "12.000345 quad out " + hex},
        {0, "single", ReportTrace::Direction::In, "0.000000 single in " + hex},
        {999999, "single", ReportTrace::Direction::Out, "0.999999 single out " + hex},
        {3600000001, "quad", ReportTrace::Direction::In, "3600.000001 quad in " + hex},
        // A short report: only the bytes that came, and how many.
        {5, "quad", ReportTrace::Direction::In, "0.000005 quad in 00a1 short 1", 1},
        {5, "single", ReportTrace::Direction::In,
         "0.000005 single in 00a1" + std::string(124, '0') + " short 63", 63},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ReportTrace::FormatLine(std::chrono::microseconds(row.micros), row.board,
                                          row.direction, report, row.payload),
                  row.line);
    }
}

TEST_F(ReportTraceTest, ShortExchangeIsTracedLineByLine) {
    SimulatedBus bus;
    bus.AddDevice({kVendor, kProduct, u"Kelvane Instruments", u"Quadrel5",
                   std::make_shared<ReversingFirmware>()});
    // The name given here is the one that appears in the board column of the trace.
    hiddata board(bus, "quad");
    ASSERT_EQ(board.OpenDevice(kProduct, kVendor, "Kelvane Instruments", "Quadrel5"), 0);

    ReportTrace trace;
    ASSERT_EQ(trace.Open(m_file.string()), ReportTrace::OpenResult::Opened);
    // Attached after OpenDevice, so the file holds just the exchanges made below and the line
    // count can be compared exactly.
    board.SetTrace(&trace);

    std::vector<std::pair<std::string, std::string>> expected; // direction, hex
    // Two neighbouring bytes that differ, such as 0x10 and 0x11, make both the place and the order
    // of the bytes visible in each line. Three exchanges give six expected lines, "out" before
    // "in" each time.
    for (uint8_t command : {0x10, 0x20, 0x30}) {
        uint8_t report[kReportSize] = {};
        report[1] = command;
        report[2] = static_cast<uint8_t>(command + 1);
        board.WriteReport(report);
        expected.emplace_back("out", Hex(report));
        // The answer is turned into text at once, before the next exchange, so the expectation
        // does not depend on how long the returned pointer stays valid.
        expected.emplace_back("in", Hex(board.ReadReport()));
    }
    // Detached while the trace is still open, so it is the missing link, and not a closed file,
    // that keeps the next report out.
    board.SetTrace(nullptr);
    board.WriteReport(std::array<uint8_t, kReportSize>{}.data()); // after the trace: not in it
    trace.Close();

    const auto lines = Lines(m_file);
    ASSERT_EQ(lines.size(), expected.size());
    double previous = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        std::smatch parts;
        // An ASSERT, because the groups read below are filled only by a match. They point into
        // lines[i], which must stay unchanged meanwhile.
        ASSERT_TRUE(std::regex_match(lines[i], parts, kLine));
        EXPECT_EQ(parts[1], "quad");
        EXPECT_EQ(parts[2], expected[i].first);
        EXPECT_EQ(lines[i].substr(lines[i].size() - 130), expected[i].second);
        // stod stops at the space after the seconds, so the whole line can be passed. Equal times
        // are accepted, since two reports may fall into the same microsecond.
        const double seconds = std::stod(lines[i]);
        EXPECT_GE(seconds, previous);
        previous = seconds;
    }
}

TEST_F(ReportTraceTest, ReportsThatNeverCrossedTheWireAreNotTraced) {
    SimulatedBus bus;
    // The id is kept so that the same board can be pulled off the bus later.
    const int id = bus.AddDevice({kVendor, kProduct, u"Kelvane Instruments", u"Quadrel5",
                                  std::make_shared<ReversingFirmware>()});
    hiddata board(bus, "quad");
    ReportTrace trace;
    ASSERT_EQ(trace.Open(m_file.string()), ReportTrace::OpenResult::Opened);
    board.SetTrace(&trace);

    uint8_t report[kReportSize] = {0, 0x42};
    // Both ways of not reaching a board are tried: before OpenDevice, and after the board has been
    // pulled. The open in between must succeed, or the second half would merely repeat the first.
    board.WriteReport(report); // no handle yet
    board.ReadReport();
    ASSERT_EQ(board.OpenDevice(kProduct, kVendor, "Kelvane Instruments", "Quadrel5"), 0);
    bus.Pull(id);
    board.WriteReport(report); // fails: the board is gone
    board.ReadReport();
    trace.Close();
    EXPECT_TRUE(Lines(m_file).empty());
}

TEST_F(ReportTraceTest, TwoBoardsOnTwoThreadsWriteWholeLines) {
    SimulatedBus bus;
    bus.AddDevice({0x16A0, 0x05DF, u"BRISCA", u"Kelvane", std::make_shared<ReversingFirmware>()});
    bus.AddDevice({kVendor, kProduct, u"Kelvane Instruments", u"Quadrel5",
                   std::make_shared<ReversingFirmware>()});
    hiddata single(bus, "single");
    hiddata quad(bus, "quad");
    ASSERT_EQ(single.OpenDevice(0x05DF, 0x16A0, "BRISCA", "Kelvane"), 0);
    ASSERT_EQ(quad.OpenDevice(kProduct, kVendor, "Kelvane Instruments", "Quadrel5"), 0);

    ReportTrace trace;
    ASSERT_EQ(trace.Open(m_file.string()), ReportTrace::OpenResult::Opened);
    constexpr int kExchanges = 200;
    // Each thread drives its own board object, and the trace is the one object both share, so its
    // Record must keep lines whole by itself.
    auto run = [&trace](hiddata& board) {
        board.SetTrace(&trace);
        for (int i = 0; i < kExchanges; ++i) {
            uint8_t report[kReportSize] = {0, static_cast<uint8_t>(i)};
            board.WriteReport(report);
            board.ReadReport();
        }
    };
    // std::thread copies its arguments; std::ref makes it hand over the board itself.
    std::thread first(run, std::ref(single));
    std::thread second(run, std::ref(quad));
    first.join();
    second.join();
    // Closed after both joins, so no thread can still be recording and no line is dropped.
    trace.Close();

    const auto lines = Lines(m_file);
    // Two boards, 200 exchanges each and two lines per exchange make 800 lines; 400 of them must
    // belong to "single". A lost line shows in the count, a torn one in the match.
    ASSERT_EQ(lines.size(), 4u * kExchanges);
    int singles = 0;
    for (const std::string& line : lines) {
        ASSERT_TRUE(std::regex_match(line, kLine)) << line;
        singles += line.find(" single ") != std::string::npos;
    }
    EXPECT_EQ(singles, 2 * kExchanges);
}

TEST_F(ReportTraceTest, OpenAppendsAndFailsOnAnUnwritablePath) {
    { std::ofstream(m_file) << "earlier session\n"; }
    ReportTrace trace;
    // The parent folder does not exist and Open is expected not to make it. The same object is
    // then opened on a good path, so a failed Open must leave it usable.
    EXPECT_EQ(trace.Open((m_dir / "missing" / "boards.trace").string()),
              ReportTrace::OpenResult::CannotOpen);
    EXPECT_FALSE(trace.IsOpen());
    ASSERT_EQ(trace.Open(m_file.string()), ReportTrace::OpenResult::Opened);
    uint8_t report[kReportSize] = {};
    trace.Record("single", ReportTrace::Direction::Out, report);
    trace.Close();
    trace.Record("single", ReportTrace::Direction::Out, report); // closed: dropped
    const auto lines = Lines(m_file);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "earlier session");
    EXPECT_TRUE(std::regex_match(lines[1], kLine));
}

// Opening a FIFO for writing waits for a reader for ever; with a reader, every report would
// wait for it. Neither is a file: refused at once, and nothing is written to it.
TEST_F(ReportTraceTest, WhatIsNoRegularFileIsRefusedWithoutWaiting) {
    {
        ReportTrace trace;
        EXPECT_EQ(trace.Open(m_dir.string()), ReportTrace::OpenResult::NotAFile);
        EXPECT_FALSE(trace.IsOpen());
    }
    const std::string fifo = (m_dir / "trace.fifo").string();
    // MakeFifo returns an empty text on success and otherwise the reason. The folder case above
    // has been checked by then, even when the rest is skipped.
    if (const std::string why = testsupport::MakeFifo(fifo); !why.empty())
        GTEST_SKIP() << why;
    for (const bool withReader : {false, true}) {
        // A reader waiting in its open counts as one: the trace's open would then succeed.
        std::string readBack = "not read";
        std::atomic<bool> readerDone{false};
        // Must be joined before the end of the pass, as destroying a joinable thread ends the
        // program. That is why the checks before the join are not ASSERTs, which would return
        // early.
        std::thread reader;
        if (withReader) {
            reader = std::thread([&] {
                std::ifstream in(fifo, std::ios::binary);
                // Reads until the writing side is closed. If a trace had opened the FIFO, its
                // lines would end up here and replace "not read".
                readBack.assign(std::istreambuf_iterator<char>(in), {});
                readerDone = true;
            });
            // Gives the reader time to reach its blocking open, so that the trace meets a FIFO
            // with someone at the other end.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ReportTrace trace;
        const auto result = trace.Open(fifo);
        uint8_t report[kReportSize] = {};
        trace.Record("quad", ReportTrace::Direction::Out, report);
        trace.Close();
        if (withReader) {
            // A reader still waiting in its open after a while never saw a writer: one that
            // opens and closes lets it go.
            for (int i = 0; i < 200 && !readerDone; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // Reached after about two seconds of waiting, 200 times 10 ms. The stream is opened
            // and closed in this one statement, so the reader gets an empty text and the join
            // below can't hang.
            if (!readerDone)
                std::ofstream release(fifo, std::ios::binary);
            reader.join();
            EXPECT_EQ(readBack, "") << "not one line went into the FIFO";
        }
        EXPECT_EQ(result, ReportTrace::OpenResult::NotAFile) << "with reader " << withReader;
        EXPECT_FALSE(trace.IsOpen());
    }
}

TEST_F(ReportTraceTest, FullFileTurnsIntoNumberedFilesAndOnlyThreeAreKept) {
    // The newline is not part of FormatLine's result, hence the 1. With one-digit seconds a line
    // is 17 characters of prefix, 130 digits and the newline, 148 bytes, so the bound of three
    // lines is 444 bytes.
    const size_t lineBytes = ReportTrace::FormatLine({}, "quad", ReportTrace::Direction::In,
                                                     std::array<uint8_t, kReportSize>{}.data())
                                 .size() +
                             1;
    ReportTrace trace(ReportTrace::Limits{3 * lineBytes, 3});
    ASSERT_EQ(trace.Open(m_file.string()), ReportTrace::OpenResult::Opened);
    for (int i = 0; i < 20; ++i) {
        uint8_t report[kReportSize] = {};
        // The record's number goes into the first byte, so the first two hex digits of each line
        // tell which records survived.
        report[0] = static_cast<uint8_t>(i);
        trace.Record("quad", ReportTrace::Direction::In, report);
    }
    trace.Close();
    const std::string path = m_file.string();
    EXPECT_FALSE(std::filesystem::exists(path + ".3")) << "the oldest file is dropped";
    // Oldest first: .2, .1, then the file itself; each full up to its bound, in order.
    std::vector<int> seen;
    for (const std::string& name : {path + ".2", path + ".1", path}) {
        ASSERT_TRUE(std::filesystem::exists(name)) << name;
        EXPECT_LE(std::filesystem::file_size(name), 3 * lineBytes) << name;
        for (const std::string& line : Lines(name)) {
            ASSERT_TRUE(std::regex_match(line, kLine)) << line;
            seen.push_back(std::stoi(line.substr(line.size() - 130, 2), nullptr, 16));
        }
    }
    // With three lines to a file, records 0 to 17 fill six files and 18 and 19 go into the
    // seventh. Three files are kept: .2 holds 12 to 14, .1 holds 15 to 17, and the file itself
    // holds the last two.
    const std::vector<int> newest = {12, 13, 14, 15, 16, 17, 18, 19};
    EXPECT_EQ(seen,
              std::vector<int>(newest.end() - static_cast<ptrdiff_t>(seen.size()), newest.end()));
    EXPECT_GE(seen.size(), 7u) << "two full files and the one being written";

    // Numbered names taken by folders that cannot be moved: the trace ends within its bound.
    std::filesystem::remove_all(path + ".1");
    std::filesystem::remove_all(path + ".2");
    std::filesystem::remove(path);
    // The file inside makes each folder non-empty, so a plain remove fails on it and a file can't
    // be renamed over it.
    for (const std::string& name : {path + ".1", path + ".2"}) {
        std::filesystem::create_directory(name);
        std::ofstream(name + "/kept") << "x";
    }
    ReportTrace blocked(ReportTrace::Limits{3 * lineBytes, 3});
    ASSERT_EQ(blocked.Open(path), ReportTrace::OpenResult::Opened);
    for (int i = 0; i < 10; ++i) {
        uint8_t report[kReportSize] = {};
        blocked.Record("quad", ReportTrace::Direction::In, report);
    }
    // Three lines fit; the fourth needs the file moved aside, which can't be done. The trace
    // closes itself and the file stays at exactly three lines, not one byte past its bound.
    EXPECT_FALSE(blocked.IsOpen());
    EXPECT_EQ(std::filesystem::file_size(path), 3 * lineBytes);
}

// A trace on a full disk takes nothing more: that is told once, with the reason, and the
// lines that do fit once there is space again are written.
TEST_F(ReportTraceTest, AFailedWriteIsToldOnceAndLaterLinesAreStillTried) {
    // Declared before the trace, so on any return from the test the trace object is destroyed
    // first and the disk after it.
    testsupport::SmallDisk disk((m_dir / "disk").string());
    if (!disk.Mounted())
        GTEST_SKIP() << disk.WhyNot();
    const std::string path = (m_dir / "disk" / "boards.trace").string();
    ReportTrace trace;
    ASSERT_EQ(trace.Open(path), ReportTrace::OpenResult::Opened);
    std::vector<std::string> told;
    trace.SetFailureListener([&](const std::string& why) { told.push_back(why); });
    uint8_t report[kReportSize] = {};
    trace.Record("quad", ReportTrace::Direction::Out, report);
    EXPECT_FALSE(trace.Failed());
    disk.Fill();
    // The first lines may still fit into room the file already has. Fifty lines are about 7400
    // bytes, and many of them fail, yet the listener must hear of it once.
    for (int i = 0; i < 50; ++i)
        trace.Record("quad", ReportTrace::Direction::In, report);
    EXPECT_TRUE(trace.Failed());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], std::strerror(ENOSPC));
    disk.Free();
    // "single out" differs from the "quad in" lines written while the disk was full, so this line
    // can be recognised at the end of the file.
    trace.Record("single", ReportTrace::Direction::Out, report);
    trace.Close();
    const auto lines = Lines(path);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(lines.front(), kLine)) << lines.front();
    // The line cut by the full disk stays cut; the one after the space came is there.
    EXPECT_NE(lines.back().find(" single out "), std::string::npos)
        << lines.back().substr(0, 60);
    EXPECT_EQ(told.size(), 1u);
}

} // namespace
} // namespace kp
