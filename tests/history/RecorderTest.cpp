/*
 * Runs the recorder against real SQLite files, some of them on a small disk that can be filled or
 * made read-only, and checks what is in the file afterwards. Events are queued by Record and
 * written in the background, so a test either stops the recorder or waits on LastSeq before it
 * reads rows back. Marks carry a running number n, which is compared with the seq the recorder
 * gave, so a lost, doubled or reordered event shows as a mismatch. Several tests open the same
 * file with a second recorder to check what one run leaves for the next.
 */
#include "history/Recorder.h"
#include "HistoryTestSupport.h"
#include "history/HistorySchema.h"
#include "history/LossNote.h"
#include "history/SqliteStore.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

namespace kp {
namespace {

using testsupport::FileStream;
using testsupport::Messages;
using testsupport::ReadBytes;
using testsupport::ReadHistory;
using testsupport::TempDir;
using testsupport::WaitUntil;
using testsupport::WriteBytes;

RecorderConfig Config(const std::string& path, Messages* messages = nullptr) {
    return testsupport::FastRecorderConfig(path, messages);
}

// Uses a connection of its own and returns the first error, from the opening or from the SQL,
// which may hold several statements. The connection is closed either way, so it holds no lock when
// a recorder opens the file next.
int Exec(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open(path.c_str(), &db);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return rc;
}

// The range is half open, and the page cycles through 0 to 3.
void RecordMarks(Recorder& recorder, int from, int to) {
    for (int i = from; i < to; ++i)
        recorder.Record(EventKind::MarksCleared, i % 4, JsonObject().Add("n", i).Str());
}

// Every row's data is {"n":i} for i = first, first + 1, ... in seq order from firstSeq.
void ExpectMarks(const std::vector<testsupport::StoredRow>& rows, int first, int64_t firstSeq) {
    // Only the rows that are there get compared, and an empty list passes, so callers check the
    // number of rows first.
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].seq, firstSeq + static_cast<int64_t>(i));
        EXPECT_EQ(rows[i].data, "{\"n\":" + std::to_string(first + static_cast<int>(i)) + "}");
    }
}

TEST(RecorderTest, StoresEveryEventInOrderAndNumbersOnAcrossRestarts) {
    TempDir dir;
    const std::string path = dir.File("history/st.sqlite"); // folder made on demand
    {
        Recorder recorder(Config(path));
        recorder.Start();
        HistoryEvent verdict;
        verdict.timeMs = UtcNowMs() - 1000;
        verdict.kind = EventKind::Verdict;
        verdict.page = 2;
        verdict.verdict = "FAIL";
        verdict.data = R"({"from":"PASS","failing":[]})";
        recorder.Record(verdict);
        RecordMarks(recorder, 0, 100);
        recorder.Stop();
        // One verdict and 100 marks. Read after the stop, when everything queued has been written.
        EXPECT_EQ(recorder.LastSeq(), 101);
    }
    {
        Recorder recorder(Config(path));
        recorder.Start();
        RecordMarks(recorder, 100, 110);
        recorder.Stop();
    }
    const auto rows = ReadHistory(path);
    // 101 rows of the first run and 10 of the second.
    ASSERT_EQ(rows.size(), 111u);
    EXPECT_EQ(rows[0].station, "line3-st07");
    EXPECT_EQ(rows[0].version, "1.3.1.12");
    EXPECT_EQ(rows[0].seq, 1);
    EXPECT_GT(rows[0].timeMs, UtcNowMs() - 60000);
    EXPECT_EQ(rows[0].kind, "verdict");
    EXPECT_EQ(rows[0].page, 2);
    EXPECT_EQ(rows[0].verdict, "FAIL");
    EXPECT_EQ(rows[1].kind, "marks_cleared");
    EXPECT_EQ(rows[1].verdict, "");
    // Leaves out the verdict at seq 1, so n = 0 is at seq 2 and n = 109 at seq 111. The step
    // between the two runs, from n = 99 to 100, must be as even as any other.
    ExpectMarks({rows.begin() + 1, rows.end()}, 0, 2);
    // The file is in WAL mode and at the newest schema.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    // WAL mode is stored in the file itself, so a fresh connection reports what the recorder set.
    sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &stmt, nullptr);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    // The text belongs to the statement and is gone once that is finalized, so it has to be
    // compared first.
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "wal");
    sqlite3_finalize(stmt);
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(stmt, 0), history_schema::kSqliteVersion);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

TEST(RecorderTest, BringsAFileOfTheFirstSchemaUpToDateAndKeepsItsEvents) {
    TempDir dir;
    const std::string path = dir.File("old.sqlite");
    // Builds the file by hand: the first migration alone, its version number, and one event at seq
    // 41. The event is dated now so that the retention does not remove it before it can be
    // checked.
    ASSERT_EQ(Exec(path, std::string(history_schema::kSqliteMigrations[0]) +
                             "PRAGMA user_version=1;"
                             "INSERT INTO events (station, seq, time_ms, version, kind, data) "
                             "VALUES ('line3-st07', 41, " +
                             std::to_string(UtcNowMs()) + ", '1.3.1.11', 'marks_cleared', '{}');"),
              SQLITE_OK);
    Recorder recorder(Config(path));
    recorder.Start();
    RecordMarks(recorder, 0, 1);
    recorder.Stop();
    const auto rows = ReadHistory(path);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].version, "1.3.1.11");
    // Numbering goes on from the 41 found in the file, not from the number of rows, which would
    // give 2.
    EXPECT_EQ(rows[1].seq, 42);
    // Selecting from a missing table is an error, so SQLITE_OK shows that the upgraded file has
    // it. Whether it holds rows does not matter.
    EXPECT_EQ(Exec(path, "SELECT last_seq FROM forward_state"), SQLITE_OK);
    // Its events may be at a plant already, under the stream files had before streams.
    EXPECT_EQ(FileStream(path), "");
}

TEST(RecorderTest, EveryNewFileDrawsAStreamOfItsOwn) {
    TempDir dir;
    std::vector<std::string> streams;
    for (const char* name : {"a.sqlite", "b.sqlite"}) {
        Recorder recorder(Config(dir.File(name)));
        recorder.Start();
        // No event is recorded: opening the file is enough to draw its stream.
        recorder.Stop();
        streams.push_back(FileStream(dir.File(name)));
        // Finds no character outside the hex digits. An empty stream would pass this too, so the
        // length is checked as well.
        EXPECT_EQ(streams.back().find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_EQ(streams.back().size(), 32u);
    }
    EXPECT_NE(streams[0], streams[1]);
    // Reopening keeps it.
    Recorder again(Config(dir.File("a.sqlite")));
    again.Start();
    // Writing after the reopening makes sure that the file was really opened and used again before
    // its stream is compared.
    RecordMarks(again, 0, 1);
    again.Stop();
    EXPECT_EQ(FileStream(dir.File("a.sqlite")), streams[0]);
}

TEST(RecorderTest, LeavesAFileOfANewerSchemaAloneAndSaysSo) {
    TempDir dir;
    const std::string path = dir.File("new.sqlite");
    // Version 99 stands for a schema this program does not know, and it must not be migrated or
    // written to.
    ASSERT_EQ(Exec(path, "CREATE TABLE future (x); PRAGMA user_version=99;"), SQLITE_OK);
    const std::string before = ReadBytes(path);
    Messages messages;
    Recorder recorder(Config(path, &messages));
    recorder.Start();
    RecordMarks(recorder, 0, 3);
    // The refusal has to be seen before the stop, or the recorder might not have looked at the
    // file yet.
    ASSERT_TRUE(WaitUntil([&] { return messages.Has("newer program"); }));
    recorder.Stop();
    // Said as a file left alone, never as trouble that passes.
    EXPECT_TRUE(messages.HasCode(HistoryCode::FileRefused));
    EXPECT_FALSE(messages.HasCode(HistoryCode::RecordingRetried));
    EXPECT_FALSE(messages.Has("resumes"));
    // The whole file is compared, so a changed version number or journal mode would be noticed
    // too. EXPECT_TRUE keeps raw bytes out of the output of a failure.
    EXPECT_TRUE(ReadBytes(path) == before);
    // Beside it only the count of the events it could not take, for the next start.
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"new.sqlite", "new.sqlite-lost"}));
    EXPECT_TRUE(messages.Has("the last 3 events of this run could not be recorded and are lost"));
}

TEST(RecorderTest, MovesADamagedOrUnreadableFileAsideAndStartsANewOne) {
    // Only what is an SQLite file by its header: anything else is refused, never renamed
    // (RecorderStartStopTest).
    const struct {
        const char* name;
        std::function<void(const std::string&)> damage;
    } cases[] = {
        {"header kept, the rest overwritten",
         [](const std::string& p) {
             std::string bytes = ReadBytes(p);
             // Bytes 0 to 15 are the text that marks an SQLite file. They stay, so the file counts
             // as a damaged history and not as a foreign file to be refused.
             for (size_t i = 16; i < bytes.size(); ++i)
                 bytes[i] = 'x';
             WriteBytes(p, bytes);
         }},
        {"pages overwritten",
         [](const std::string& p) {
             std::string bytes = ReadBytes(p);
             // The first 4096 bytes stay whole, header included, so the damage lies further in.
             // The cast keeps the low byte of i * 7: 4096 gives 0 and 4097 gives 7.
             for (size_t i = 4096; i < bytes.size(); ++i)
                 bytes[i] = static_cast<char>(i * 7);
             WriteBytes(p, bytes);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.File("st.sqlite");
        {
            Recorder recorder(Config(path));
            recorder.Start();
            // Enough events for the file to reach beyond its first 4096 bytes, so that the second
            // kind of damage has something to overwrite.
            RecordMarks(recorder, 0, 300);
            recorder.Stop();
        }
        // Moves everything from the WAL into the main file and cuts the WAL to nothing. Pages left
        // in it could otherwise be read in place of the damaged ones and hide the damage.
        ASSERT_EQ(Exec(path, "PRAGMA wal_checkpoint(TRUNCATE)"), SQLITE_OK);
        // Taking out the side files leaves the main file as the only source. Removing one that is
        // already gone is no error.
        std::filesystem::remove(path + "-wal");
        std::filesystem::remove(path + "-shm");
        c.damage(path);
        Messages messages;
        Recorder recorder(Config(path, &messages));
        recorder.Start();
        RecordMarks(recorder, 300, 310);
        recorder.Stop();
        EXPECT_TRUE(messages.Has("moved aside to " + path + ".damaged-"));
        EXPECT_TRUE(messages.HasCode(HistoryCode::FileMovedAside));
        const auto entries = dir.Entries();
        // Exactly one database may have been moved aside. Its -wal and -shm may have been moved
        // with it and are not counted.
        EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                                [](const std::string& e) {
                                    return e.rfind("st.sqlite.damaged-", 0) == 0 &&
                                           e.find("-wal") == std::string::npos &&
                                           e.find("-shm") == std::string::npos;
                                }),
                  1)
            << ::testing::PrintToString(entries);
        const auto rows = ReadHistory(path);
        ASSERT_EQ(rows.size(), 10u);
        // The new file starts its own numbering, so n = 300 is at seq 1 and not at 301.
        ExpectMarks(rows, 300, 1);
    }
}

TEST(RecorderTest, TheDefaultFileIsInTheUsersDataFolderNamedAfterTheStation) {
    TempDir dir;
    // The user's data folder: XDG_DATA_HOME on Linux, LOCALAPPDATA on Windows.
    testsupport::ScopedEnvironment xdg("XDG_DATA_HOME", dir.Path().string());
    // Both variables are set, so the same check holds on either system and does not reach the real
    // data folder.
    testsupport::ScopedEnvironment local("LOCALAPPDATA", dir.Path().string());
    // The space and the slash become underscores, while the dot stays. A slash left in would have
    // made a further folder. Both paths are normalized, so a difference in separators alone does
    // not fail the check.
    EXPECT_EQ(std::filesystem::path(DefaultHistoryPath("line 3/st.07")).lexically_normal(),
              (dir.Path() / "KelvanePlus" / "history" / "line_3_st.07.sqlite").lexically_normal());
    EXPECT_EQ(StationName("configured"), "configured");
    // With no name configured, some other name has to be found, as the station also names the
    // default file.
    EXPECT_FALSE(StationName("").empty());
}

TEST(RecorderTest, PrunesEventsOlderThanTheRetentionInTheBackground) {
    TempDir dir;
    const std::string path = dir.File("st.sqlite");
    // A day is 86,400,000 ms. The LL matters: 200 days are 17,280,000,000 ms, which does not fit
    // in 32 bits.
    const int64_t day = 24LL * 3600 * 1000;
    const int64_t now = UtcNowMs();
    Recorder recorder(Config(path));
    // Recorded before the start, so the events are held in the queue and reach the file only once
    // the recorder runs.
    for (int i = 0; i < 4500; ++i) {
        HistoryEvent old;
        old.timeMs = now - 200 * day + i;
        old.kind = EventKind::MarksCleared;
        recorder.Record(old);
    }
    HistoryEvent kept;
    // At 179 days this one is still inside the retention, while the others at 200 days are outside
    // it.
    kept.timeMs = now - 179 * day;
    kept.kind = EventKind::SetupLoaded;
    recorder.Record(kept);
    recorder.Start();
    // Pruning runs beside the recording, so the test polls the file until a single event is left.
    ASSERT_TRUE(WaitUntil([&] { return ReadHistory(path).size() == 1; }));
    recorder.Stop();
    const auto rows = ReadHistory(path);
    EXPECT_EQ(rows[0].kind, "setup_loaded");
    // The 4500 old events took seq 1 to 4500 first. Removing them does not renumber the one that
    // stays.
    EXPECT_EQ(rows[0].seq, 4501);
}

TEST(RecorderTest, NumbersOnPastWhatWasSentWhenTheRetentionRemovedEveryEvent) {
    TempDir dir;
    const std::string path = dir.File("st.sqlite");
    {
        // A run without events, only to create the file with its tables so that the insert below
        // has somewhere to go.
        Recorder recorder(Config(path));
        recorder.Start();
        recorder.Stop();
    }
    // Stands for a target that was sent everything up to seq 57, while the events themselves have
    // been pruned.
    ASSERT_EQ(Exec(path, "INSERT INTO forward_state (target, last_seq) VALUES ('plant', 57)"),
              SQLITE_OK);
    Recorder recorder(Config(path));
    recorder.Start();
    RecordMarks(recorder, 0, 3);
    recorder.Stop();
    const auto rows = ReadHistory(path);
    ASSERT_EQ(rows.size(), 3u);
    // The marks get 58, 59 and 60. Starting again at 1 would give them numbers that already count
    // as sent.
    ExpectMarks(rows, 0, 58);
}

TEST(RecorderTest, RecordsHowManyEventsTheFullQueueDropped) {
    TempDir dir;
    const std::string path = dir.File("st.sqlite");
    RecorderConfig config = Config(path);
    config.queueCapacity = 10;
    Recorder recorder(config);
    // Of the 25 marks the queue keeps the first ten, n = 0 to 9, and the later 15 are dropped.
    RecordMarks(recorder, 0, 25); // nothing takes them yet
    recorder.Start();
    recorder.Stop();
    const auto rows = ReadHistory(path);
    ASSERT_EQ(rows.size(), 11u);
    ExpectMarks({rows.begin(), rows.begin() + 10}, 0, 1);
    // The loss comes after the events that were kept, at the place where the gap is. It carries no
    // "at", unlike a loss left by a stop.
    EXPECT_EQ(rows[10].kind, "events_lost");
    EXPECT_EQ(rows[10].data, R"({"count":15})");
}

TEST(RecorderTest, OnAFullDiskTheStationRunsOnAndRecordingResumesWithNothingLost) {
    TempDir dir;
    testsupport::SmallDisk disk(dir.File("disk"));
    if (!disk.Mounted())
        GTEST_SKIP() << disk.WhyNot();
    const std::string path = dir.File("disk/st.sqlite");
    Messages messages;
    Recorder recorder(Config(path, &messages));
    recorder.Start();
    const std::string big(600, 'v');
    auto record = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            recorder.Record(EventKind::BaselineChanged, 0,
                            JsonObject().Add("n", i).Add("pad", big).Str());
    };
    record(0, 20);
    // Twenty events stored show that recording works before the disk is filled, so the trouble
    // that follows comes from the disk.
    ASSERT_TRUE(WaitUntil([&] { return recorder.LastSeq() == 20; }));
    disk.Fill();
    record(20, 2000); // ~1.3 MB of events: cannot fit in what is left
    // The recorder's own classification of a full disk, not SQLite's words ("database or disk
    // is full"), which any failed write would pass on.
    ASSERT_TRUE(WaitUntil([&] { return messages.HasCode(HistoryCode::DiskFull); }));
    EXPECT_TRUE(messages.Has("history: the disk is full ("));
    EXPECT_FALSE(messages.HasCode(HistoryCode::RecordingRetried));
    EXPECT_FALSE(recorder.Writing());
    disk.Free();
    // LastSeq reaches 2000 only when everything held while the disk was full has been written.
    ASSERT_TRUE(WaitUntil([&] { return recorder.LastSeq() == 2000; }));
    EXPECT_TRUE(WaitUntil([&] { return messages.Has("recording again"); }));
    EXPECT_TRUE(messages.HasCode(HistoryCode::RecordingAgain));
    recorder.Stop();
    const auto rows = ReadHistory(path);
    ASSERT_EQ(rows.size(), 2000u);
    for (size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].seq, static_cast<int64_t>(i + 1));
        // The comma is part of the prefix, so that 1 does not also match 10 or 100.
        ASSERT_EQ(rows[i].data.rfind("{\"n\":" + std::to_string(i) + ",", 0), 0u)
            << rows[i].kind << " " << rows[i].data.substr(0, 40);
    }
}

// A disk that stays nearly full: what fits of the held events goes in, the WAL never grows past
// its bound into the space the events need, and what a stop cannot write is still counted.
TEST(RecorderTest, OnADiskThatFreesOnlyPartlyWhatFitsIsKeptAndTheRestCounted) {
    TempDir dir;
    testsupport::SmallDisk disk(dir.File("disk"));
    if (!disk.Mounted())
        GTEST_SKIP() << disk.WhyNot();
    const std::string path = dir.File("disk/st.sqlite");
    const std::string wal = path + "-wal";
    Messages messages;
    RecorderConfig config = Config(path, &messages);
    // The disk is still full at the stop, so waiting longer would not help.
    config.stopGrace = std::chrono::milliseconds(300);
    // Held by pointer so that the recorder can be destroyed inside the test, before another one
    // opens the same file.
    auto recorder = std::make_unique<Recorder>(config);
    recorder->Start();
    const std::string pad(600, 'v');
    auto record = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            recorder->Record(EventKind::BaselineChanged, 0,
                             JsonObject().Add("n", i).Add("pad", pad).Str());
    };
    constexpr int kHeld = 6000; // ~4 MB: twice the whole disk
    record(0, 20);
    ASSERT_TRUE(WaitUntil([&] { return recorder->LastSeq() == 20; }));
    disk.Fill();
    record(20, kHeld);
    ASSERT_TRUE(WaitUntil([&] { return messages.Has("disk is full"); }));
    disk.Free(1024 * 1024);
    // Written until the disk is full again, then no further.
    ASSERT_TRUE(WaitUntil([&] { return recorder->LastSeq() > 20; }));
    // Starting at -1 makes the loop run at least once. It ends when LastSeq has not moved for 300
    // ms, which is taken to mean that the disk is full again.
    int64_t seen = -1;
    uintmax_t largestWal = 0;
    while (seen != recorder->LastSeq()) {
        seen = recorder->LastSeq();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::error_code ec;
        largestWal = std::max(largestWal, std::filesystem::file_size(wal, ec));
    }
    // The 20 events stored before the disk was filled do not count as fitting in the space given
    // back.
    const int64_t kept = seen - 20;
    std::cout << kept << " of " << kHeld - 20 << " held events fit in the 1 MiB given back; "
              << "largest WAL seen " << largestWal << " bytes\n";
    // Each event takes about 700 bytes with its index entries: at least half the space given
    // back holds events, not WAL.
    EXPECT_GT(kept, 512 * 1024 / 700);
    EXPECT_LT(kept, kHeld - 20);
    // The limit may be passed by up to 512 KiB.
    EXPECT_LE(largestWal, static_cast<uintmax_t>(kWalSizeLimit) + 512 * 1024);
    EXPECT_FALSE(recorder->Writing());

    // Stopped on the full disk: the rest is counted where the note already has room.
    recorder->Stop();
    recorder.reset();
    EXPECT_TRUE(messages.Has("(the next start records how many)"));
    const uint64_t counted = ReadLossNote(path, "line3-st07").count;
    // Each of the 5980 held events is either in the file or in the count: with 1000 kept, the note
    // must say 4980.
    EXPECT_EQ(counted, static_cast<uint64_t>(kHeld - 20 - kept));

    // The next recorder needs room to write the loss.
    disk.Free();
    {
        Recorder next(Config(path));
        next.Start();
        next.Stop();
    }
    const auto rows = ReadHistory(path);
    // The stored events and one row for the loss, which the next start added although no new event
    // was recorded.
    ASSERT_EQ(rows.size(), static_cast<size_t>(seen + 1));
    for (int64_t i = 0; i < seen; ++i) {
        ASSERT_EQ(rows[static_cast<size_t>(i)].seq, i + 1);
        ASSERT_EQ(rows[static_cast<size_t>(i)].data.rfind("{\"n\":" + std::to_string(i) + ",", 0),
                  0u);
    }
    EXPECT_EQ(rows.back().kind, "events_lost");
    // The count is the one from the note, and "at" tells a loss at a stop from one caused by a
    // full queue.
    EXPECT_EQ(rows.back().data,
              "{\"count\":" + std::to_string(kHeld - 20 - kept) + ",\"at\":\"stop\"}");
}

// A folder that takes no new file (here a read-only file system) keeps SQLite from making its
// journal beside the file: that is said as writing trouble, not as a file that cannot be read,
// and recording does go on once the folder takes files again.
TEST(RecorderTest, AReadOnlyFolderIsWritingTroubleAndRecordingGoesOnWhenItIsWritable) {
    TempDir dir;
    testsupport::SmallDisk disk(dir.File("disk"));
    if (!disk.Mounted())
        GTEST_SKIP() << disk.WhyNot();
    const std::string path = dir.File("disk/st.sqlite");
    {
        // The file has to exist with its tables before the folder turns read-only, so that the
        // second recorder meets a readable history that it cannot write.
        Recorder recorder(Config(path));
        recorder.Start();
        RecordMarks(recorder, 0, 5);
        recorder.Stop();
    }
    ASSERT_TRUE(disk.SetReadOnly(true));
    Messages messages;
    Recorder recorder(Config(path, &messages));
    recorder.Start();
    RecordMarks(recorder, 5, 10);
    // The code for trouble that passes is expected here, unlike for a refused or damaged file,
    // which would not be tried again in place.
    ASSERT_TRUE(WaitUntil([&] { return messages.HasCode(HistoryCode::RecordingRetried); }));
    EXPECT_TRUE(messages.Has("cannot write in the folder of " + path)) << messages.texts[0];
    EXPECT_FALSE(messages.Has("cannot read"));
    EXPECT_FALSE(messages.HasCode(HistoryCode::FileMovedAside)) << "nothing is damaged";
    ASSERT_TRUE(disk.SetReadOnly(false));
    // Marks 5 to 9 were held meanwhile. They are written without a restart of the recorder once
    // the disk takes files again.
    ASSERT_TRUE(WaitUntil([&] { return recorder.LastSeq() == 10; }));
    EXPECT_TRUE(messages.HasCode(HistoryCode::RecordingAgain));
    recorder.Stop();
    const auto rows = ReadHistory(path);
    ASSERT_EQ(rows.size(), 10u);
    ExpectMarks(rows, 0, 1);
}

} // namespace
} // namespace kp
