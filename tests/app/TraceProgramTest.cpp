// Both programs run as child processes with --trace at things that are no regular file. The
// cli refuses with exit code 2; the window tells of it and runs on without the trace, as it
// does for a history or a line that cannot be had. Neither may wait on a FIFO.
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using kp::testsupport::ChildProcess;
using kp::testsupport::ReadBytes;
using kp::testsupport::TempDir;

// A run's own data folder: the programs' logs and history stay out of the user's.
struct ProgramRun {
    TempDir dir;
    kp::testsupport::ScopedEnvironment xdg{"XDG_DATA_HOME", dir.File("data")};
    kp::testsupport::ScopedEnvironment local{"LOCALAPPDATA", dir.File("data")};
    std::string out = dir.File("out.txt");
    std::string err = dir.File("err.txt");
};

struct Target {
    const char* name;
    std::string path;
};

std::vector<Target> Targets(const TempDir& dir) {
    std::vector<Target> targets = {{"a folder", dir.Path().string()}};
    const std::string fifo = dir.File("trace.fifo");
    if (kp::testsupport::MakeFifo(fifo).empty())
        targets.push_back({"a FIFO nobody reads", fifo});
    return targets;
}

const char* const kRefusal = "is not a regular file";

TEST(TracePrograms, CliRefusesWhatIsNoRegularFileWithExitTwo) {
    TempDir targetsDir;
    for (const Target& target : Targets(targetsDir)) {
        SCOPED_TRACE(target.name);
        ProgramRun run;
        ChildProcess child(KP_CLI_PROGRAM,
                           {"--simulate", "quad", "--no-history", "--trace", target.path, "monitor",
                            "--count", "3"},
                           run.out, run.err);
        ASSERT_TRUE(child.Started());
        // Generous: a start takes well under a second; a hang would take for ever.
        EXPECT_EQ(child.WaitAtMost(60s), 2);
        const std::string err = ReadBytes(run.err);
        EXPECT_NE(err.find(target.path), std::string::npos) << err;
        EXPECT_NE(err.find(kRefusal), std::string::npos) << err;
        EXPECT_EQ(ReadBytes(run.out), "") << "nothing ran";
    }
}

TEST(TracePrograms, WindowTellsOfTheRefusalAndRunsOnWithoutTheTrace) {
    TempDir targetsDir;
    for (const Target& target : Targets(targetsDir)) {
        SCOPED_TRACE(target.name);
        ProgramRun run;
        ChildProcess child(KP_WINDOW_PROGRAM,
                           {"--simulate", "quad", "--no-history", "--trace", target.path}, run.out,
                           run.err);
        ASSERT_TRUE(child.Started());
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (ReadBytes(run.err).find(kRefusal) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
        const std::string err = ReadBytes(run.err);
        EXPECT_NE(err.find(kRefusal), std::string::npos) << err;
        // The message escapes what it quotes (a Windows path's backslashes among it): the
        // file's own name says which file it is.
        EXPECT_NE(err.find(std::filesystem::path(target.path).filename().string()),
                  std::string::npos)
            << err;
        // Still running a while later: refused, not ended. The kill then ends it.
        EXPECT_EQ(child.WaitAtMost(1s), ChildProcess::kTimedOut) << ReadBytes(run.err);
        // The message is kept in the window's log as well (no console on Windows).
        const std::string log = ReadBytes(run.dir.File("data/KelvanePlus/log/kelvaneplus.log"));
        EXPECT_NE(log.find(kRefusal), std::string::npos) << log;
    }
}

} // namespace
