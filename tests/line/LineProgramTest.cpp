// Both programs run as child processes on the simulated four-station board with --modbus, read
// by libmodbus's own client over the loopback.
#include "line/LineServer.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <modbus.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace kp;
using namespace std::chrono_literals;
using testsupport::ReadBytes;
using testsupport::TempDir;

namespace {

struct Program {
    const char* name;
    const char* path;
    std::vector<std::string> args; // before the line's options
};

// The cli run ends by itself after its count, so the test can wait for its exit code. The window
// has no such end and is not waited for.
const Program kPrograms[] = {
    {"window", KP_WINDOW_PROGRAM, {"--simulate", "quad", "--no-history"}},
    {"cli",
     KP_CLI_PROGRAM,
     {"--simulate", "quad", "--no-history", "monitor", "--count", "200", "--interval", "25"}},
};

// The port the program says it serves on standard error ("... Modbus server on HOST:PORT").
std::optional<uint16_t> WaitForPort(const std::string& errPath) {
    const std::string marker = "Modbus server on 127.0.0.1:";
    // A generous limit for slow machines; the loop returns as soon as the line appears.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string err = ReadBytes(errPath);
        const size_t at = err.find(marker);
        // The space after the number proves that the port was written completely. Without this
        // check a half-written "15" of "1502 " would be taken for the port.
        if (at != std::string::npos && err.find(' ', at + marker.size()) != std::string::npos)
            return static_cast<uint16_t>(std::stoi(err.substr(at + marker.size())));
        std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
}

// Returns an empty vector when the read fails, so callers check the size before they index.
std::vector<uint16_t> Read(modbus_t* context, int address, int count) {
    std::vector<uint16_t> values(static_cast<size_t>(count));
    if (modbus_read_input_registers(context, address, count, values.data()) != count)
        return {};
    return values;
}

// The map's first ten registers once the board is found and polled (the shape comes with the
// first step), a moment after the start; what was read last when that never came.
std::vector<uint16_t> WaitForPolledBoard(modbus_t* context, uint16_t boardBit) {
    std::vector<uint16_t> head;
    for (int i = 0; i < 200; ++i) {
        head = Read(context, 0, 10);
        if (head.size() == 10 && head[kLineBoards] == boardBit && head[kLineHeartbeat] > 0)
            break;
        std::this_thread::sleep_for(50ms);
    }
    return head;
}

// A run's own data folder: the programs' logs stay out of the user's.
struct ProgramRun {
    // Must stay the first member: the initialisers below build their paths from it, and members
    // are initialised in the order of declaration.
    TempDir dir;
    testsupport::ScopedEnvironment xdg{"XDG_DATA_HOME", dir.File("data")};
    testsupport::ScopedEnvironment local{"LOCALAPPDATA", dir.File("data")};
    std::string out = dir.File("out.txt");
    std::string err = dir.File("err.txt");
};

} // namespace

TEST(LinePrograms, BothProgramsServeTheMapAndRefuseWritesWithoutControl) {
    for (const Program& program : kPrograms) {
        SCOPED_TRACE(program.name);
        ProgramRun run;
        std::vector<std::string> args = program.args;
        args.insert(args.end(), {"--modbus", "127.0.0.1:0"});
        testsupport::ChildProcess child(program.path, args, run.out, run.err);
        ASSERT_TRUE(child.Started());
        const std::optional<uint16_t> port = WaitForPort(run.err);
        ASSERT_TRUE(port) << ReadBytes(run.err);

        modbus_t* context = modbus_new_tcp("127.0.0.1", *port);
        modbus_set_response_timeout(context, 5, 0);
        ASSERT_EQ(modbus_connect(context), 0) << modbus_strerror(errno);
        const std::vector<uint16_t> head = WaitForPolledBoard(context, kLineQuadBoardBit);
        ASSERT_EQ(head.size(), 10u);
        EXPECT_EQ(head[kLineVersion], 2);
        EXPECT_EQ(head[kLineBoards], kLineQuadBoardBit);
        EXPECT_EQ(head[kLineColumns], 2);
        EXPECT_EQ(head[kLineRows], 2);
        std::this_thread::sleep_for(300ms);
        const std::vector<uint16_t> later = Read(context, 0, 10);
        ASSERT_EQ(later.size(), 10u);
        EXPECT_NE(later[kLineHeartbeat], head[kLineHeartbeat]) << "the heartbeat stands still";
        const std::vector<uint16_t> page = Read(context, LinePageAddress(3), 40);
        ASSERT_EQ(page.size(), 40u);
        EXPECT_GE(page[kLinePageVerdict], kLinePass);
        EXPECT_LE(page[kLinePageVerdict], kLineLoad);
        EXPECT_EQ(modbus_write_bit(context, 0, 1), -1);
        EXPECT_EQ(errno, EMBXILFUN);
        modbus_close(context);
        modbus_free(context);
        if (std::string(program.name) == "cli") {
            EXPECT_EQ(child.Wait(), 0) << ReadBytes(run.err);
        }
    }
}

TEST(LinePrograms, APortInUseEndsTheCliButNotTheWindow) {
    // This server occupies a port for the whole test, so both programs are sent to an address that
    // is already taken.
    LineRegisters registers;
    LineServerOptions options;
    options.address.port = 0;
    LineServer holder(registers, options, nullptr);
    std::string error;
    ASSERT_TRUE(holder.Start(error)) << error;
    const std::string address = "127.0.0.1:" + std::to_string(holder.Port());

    for (const Program& program : kPrograms) {
        SCOPED_TRACE(program.name);
        ProgramRun run;
        std::vector<std::string> args = program.args;
        args.insert(args.end(), {"--modbus", address});
        testsupport::ChildProcess child(program.path, args, run.out, run.err);
        ASSERT_TRUE(child.Started());
        const std::string expected = "cannot listen on " + address;
        // For the cli the line is essential: it exits with code 2, and its whole error output can
        // be read after the wait.
        if (std::string(program.name) == "cli") {
            EXPECT_EQ(child.Wait(), 2);
            EXPECT_NE(ReadBytes(run.err).find(expected), std::string::npos) << ReadBytes(run.err);
            continue;
        }
        // The window tells of it and runs on without the line.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        // The window keeps running, so there is no exit to wait for and its error output is polled
        // until the message appears.
        while (ReadBytes(run.err).find(expected) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
        EXPECT_NE(ReadBytes(run.err).find(expected), std::string::npos) << ReadBytes(run.err);
        // Gives the window another half second in which a wrong announcement of a running server
        // would show.
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(ReadBytes(run.err).find("Modbus server on"), std::string::npos);
    }
}

// A station whose only board is machine no. 3's: started with --device-type 3, both programs
// find it and serve it; the window no longer needs a normal board to have been seen first.
TEST(LinePrograms, StartedForAMachineBoardBothProgramsFindIt) {
    const std::vector<std::string> machine = {"--simulate", "single:BRISCA_DEV3", "--device-type",
                                              "3", "--no-history"};
    const Program programs[] = {
        {"window", KP_WINDOW_PROGRAM, machine},
        {"cli", KP_CLI_PROGRAM, machine},
    };
    for (const Program& program : programs) {
        SCOPED_TRACE(program.name);
        ProgramRun run;
        std::vector<std::string> args = program.args;
        if (std::string(program.name) == "cli")
            args.insert(args.end(), {"monitor", "--count", "200", "--interval", "25"});
        args.insert(args.end(), {"--modbus", "127.0.0.1:0"});
        testsupport::ChildProcess child(program.path, args, run.out, run.err);
        ASSERT_TRUE(child.Started());
        const std::optional<uint16_t> port = WaitForPort(run.err);
        ASSERT_TRUE(port) << ReadBytes(run.err);
        modbus_t* context = modbus_new_tcp("127.0.0.1", *port);
        modbus_set_response_timeout(context, 5, 0);
        ASSERT_EQ(modbus_connect(context), 0) << modbus_strerror(errno);
        const std::vector<uint16_t> head = WaitForPolledBoard(context, kLineSingleBoardBit);
        ASSERT_EQ(head.size(), 10u);
        EXPECT_EQ(head[kLineBoards], kLineSingleBoardBit) << ReadBytes(run.err);
        EXPECT_EQ(head[kLineColumns], 1);
        EXPECT_EQ(head[kLineRows], 1);
        modbus_close(context);
        modbus_free(context);
        if (std::string(program.name) == "cli") {
            EXPECT_EQ(child.Wait(), 0) << ReadBytes(run.err);
        }
    }
}

// The line's handler in unit mode: coil 1 ends the records the cli's serials opened; it waits
// for a page's count (138) to move, then reads the outcome beside it (137) in the same read.
TEST(LinePrograms, CoilOneCompletesTheCliUnitsAndTheHandlerReadsEachPagesHeldOutcome) {
    ProgramRun run;
    testsupport::ChildProcess child(
        KP_CLI_PROGRAM,
        {"--simulate", "quad", "--no-history", "monitor", "--count", "400", "--interval", "25",
         "--fpc-test", "off", "--serials", "A,B", "--modbus", "127.0.0.1:0", "--modbus-control"},
        run.out, run.err);
    ASSERT_TRUE(child.Started());
    const std::optional<uint16_t> port = WaitForPort(run.err);
    ASSERT_TRUE(port) << ReadBytes(run.err);
    modbus_t* context = modbus_new_tcp("127.0.0.1", *port);
    modbus_set_response_timeout(context, 5, 0);
    ASSERT_EQ(modbus_connect(context), 0) << modbus_strerror(errno);
    ASSERT_EQ(WaitForPolledBoard(context, kLineQuadBoardBit).size(), 10u);

    const auto units = [&](int page) { return Read(context, LinePageAddress(page) + 37, 3); };
    ASSERT_EQ(units(0), (std::vector<uint16_t>{0, 0, 1})); // no outcome yet, none done, testing
    ASSERT_EQ(units(2), (std::vector<uint16_t>{0, 0, 0})); // no serial
    ASSERT_EQ(modbus_write_bit(context, 1, 1), 1) << modbus_strerror(errno);
    std::vector<uint16_t> page0;
    for (int i = 0; i < 200 && (page0 = units(0)).size() == 3 && page0[1] == 0; ++i)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(page0.size(), 3u);
    EXPECT_EQ(page0[1], 1);     // one record completed on page 0
    EXPECT_GE(page0[0], 1);     // its outcome: PASS, FAIL or ERROR, never none
    EXPECT_LE(page0[0], 3);
    EXPECT_EQ(page0[2], 2);     // result held
    EXPECT_EQ(units(1)[1], 1);
    EXPECT_EQ(units(2), (std::vector<uint16_t>{0, 0, 0}));
    EXPECT_EQ(Read(context, 10, 1), (std::vector<uint16_t>{1})); // one batch
    modbus_close(context);
    modbus_free(context);
} // the run is ended here: what it does after is not this test's
