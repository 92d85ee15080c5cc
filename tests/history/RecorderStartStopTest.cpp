// What the recorder refuses at start, and what a stop that cannot write leaves for the next.
#include "HistoryTestSupport.h"
#include "history/HistorySession.h"
#include "history/LossNote.h"
#include "history/Recorder.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

namespace kp {
namespace {

namespace fs = std::filesystem;
using testsupport::Messages;
using testsupport::ReadBytes;
using testsupport::ReadHistory;
using testsupport::TempDir;
using testsupport::WaitUntil;
using testsupport::WriteBytes;

// This has to equal the station that FastRecorderConfig sets, since the loss note is looked up by
// this name after a recorder made from Config has written it.
const char* const kStation = "line3-st07";

RecorderConfig Config(const std::string& path, Messages* messages = nullptr) {
    return testsupport::FastRecorderConfig(path, messages);
}

// The range is half open: 3 to 8 records five marks, with n from 3 to 7. Taking an EventSink lets
// the same helper feed a session's sink and a bare Recorder.
void RecordMarks(EventSink& sink, int from, int to) {
    for (int i = from; i < to; ++i) {
        HistoryEvent event;
        event.kind = EventKind::MarksCleared;
        event.data = JsonObject().Add("n", i).Str();
        sink.Record(event);
    }
}

// Every file under root with its bytes, and every folder: what a refusal must leave as it was.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
    // A sorted map, so two snapshots compare equal whatever order the folder was walked in.
    // Folders get a marker as their value, which makes an empty folder that appears or vanishes
    // show up too. Modes are not part of it.
    std::map<std::string, std::string> entries;
    for (const auto& e : fs::recursive_directory_iterator(root))
        entries[fs::relative(e.path(), root).generic_string()] =
            e.is_directory() ? "<folder>" : ReadBytes(e.path().string());
    return entries;
}

// An empty place selects the default file in the user's data folder. Any other place is taken as
// the path of the file.
HistoryChoice Choice(const std::string& place, const std::string& station = kStation) {
    HistoryChoice choice;
    choice.place = place;
    choice.stationName = station;
    return choice;
}

// Each case is tried in two ways: at the start of a session, which must give no session at all,
// and through a bare recorder, which stands for a file swapped in later and must keep waiting.
TEST(RecorderStartStop, RefusesWhatIsNotAHistoryFileAndTouchesNothing) {
    const struct {
        const char* name;
        std::function<void(const std::string&)> make;
    } cases[] = {
        {"a set-up file", [](const std::string& p) { WriteBytes(p, "[GLOBAL]\nCOL=2\nROW=2\n"); }},
        {"a folder of results",
         [](const std::string& p) {
             fs::create_directory(p);
             WriteBytes(p + "/run1.csv", "1,2,3\n");
         }},
        {"shorter than the header", [](const std::string& p) { WriteBytes(p, "SQLite"); }},
        {"another format's header",
         [](const std::string& p) {
             // SQLite files begin with the 16 bytes "SQLite format 3" and a NUL, so this differs
             // in one character. The explicit 16 keeps the NUL, at which a string built from the
             // literal alone would end. With the 4080 zeros the file has 4096 bytes, so it is not
             // refused for being short.
             WriteBytes(p, std::string("SQLite format 2\0", 16) + std::string(4080, '\0'));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.File("results");
        c.make(path);
        // Taken after make and before any start, so it holds just what the case put there.
        const auto before = Snapshot(dir.Path());
        Messages messages;
        std::string error;
        EXPECT_EQ(HistorySession::Start(Choice(path), "1.3.1.12", messages.Sink(), error), nullptr);
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_NE(error.find("nothing is recorded"), std::string::npos) << error;
        EXPECT_EQ(Snapshot(dir.Path()), before);

        // Put there while a station runs: the recorder waits, and still renames nothing.
        RecorderConfig config = Config(path, &messages);
        // The path never becomes a history in this test, so the stop uses up its grace. A short
        // one keeps the cases quick.
        config.stopGrace = std::chrono::milliseconds(50);
        Recorder recorder(config);
        recorder.Start();
        RecordMarks(recorder, 0, 3);
        // Waiting for the message makes sure that the recorder has looked at the path before it is
        // stopped. Otherwise the checks below could pass without anything having been tried.
        EXPECT_TRUE(WaitUntil([&] { return messages.Has("not a"); }));
        recorder.Stop();
        // A damaged database is moved aside under a name that contains "damaged", so such an entry
        // would mean that the recorder had renamed something.
        for (const std::string& entry : dir.Entries())
            EXPECT_EQ(entry.find("damaged"), std::string::npos) << entry;
        auto after = Snapshot(dir.Path());
        // The loss note is named after the file with "-lost" added. It is the one entry allowed to
        // be new, and the rest must match byte for byte.
        after.erase("results-lost"); // the three events the stop could not write
        EXPECT_EQ(after, before);
    }
}

// The default file lives in the program's own folders. One that another user owns, or may
// write to, could have the file swapped or a link planted beside it: refused, untouched.
TEST(RecorderStartStop, RefusesProgramFoldersAnotherUserCouldChange) {
    if (const std::string why = testsupport::WhyNoFileModes(); !why.empty())
        GTEST_SKIP() << why;
    struct Case {
        const char* name;
        const char* folder; // under the data folder
        fs::perms mode;
        bool another; // given to another user
        const char* refusal;
    };
    const Case cases[] = {
        {"program folder open to others' writing", "KelvanePlus",
         fs::perms::owner_all | fs::perms::others_all, false, "can be written by other users"},
        {"history folder open to the group's writing", "KelvanePlus/history",
         fs::perms::owner_all | fs::perms::group_all, false, "can be written by other users"},
        {"program folder of another user, open to writing", "KelvanePlus", fs::perms::all, true,
         "belongs to another user"},
        {"history folder of another user", "KelvanePlus/history", fs::perms::owner_all, true,
         "belongs to another user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        testsupport::ScopedEnvironment xdg("XDG_DATA_HOME", dir.File("data"));
        // Both folders get their modes set outright, so the umask of the test run has no say. Only
        // the folder named by the case then departs from owner-only, and the refusal can be put
        // down to it.
        fs::create_directories(dir.File("data/KelvanePlus/history"));
        fs::permissions(dir.File("data/KelvanePlus"), fs::perms::owner_all);
        fs::permissions(dir.File("data/KelvanePlus/history"), fs::perms::owner_all);
        const std::string folder = dir.File(std::string("data/") + c.folder);
        // The mode is set while the folder still belongs to this user, since on POSIX only the
        // owner or a privileged process may change it.
        fs::permissions(folder, c.mode);
        if (c.another) {
            // Only this case is passed over. GTEST_SKIP would return from the whole test and take
            // the remaining cases with it.
            if (const std::string why = testsupport::GiveToAnotherUser(folder); !why.empty()) {
                std::printf("[  SKIPPED ] %s: %s\n", c.name, why.c_str());
                continue;
            }
        }
        const auto before = Snapshot(dir.Path());
        std::string error;
        EXPECT_EQ(HistorySession::Start(Choice(""), "1.3.1.12", nullptr, error), nullptr);
        EXPECT_NE(error.find(folder), std::string::npos) << error;
        EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
        EXPECT_NE(error.find("nothing is recorded"), std::string::npos) << error;
        EXPECT_EQ(Snapshot(dir.Path()), before) << "nothing made or changed";
        // Snapshot holds no modes, so the mode needs its own check: a start that quietly tightened
        // the folder instead of refusing would pass the comparison above.
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, c.mode) << "left as it was";
    }
}

TEST(RecorderStartStop, ANewOrEmptyFileBecomesTheHistory) {
    // Without a file the folder "new" is missing as well, so the start has to make both. With the
    // empty file both exist, and zero bytes must not be taken for a foreign format.
    for (const bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "empty file" : "no file, no folder");
        TempDir dir;
        const std::string path = dir.File("new/h.sqlite");
        if (empty) {
            fs::create_directory(dir.File("new"));
            WriteBytes(path, "");
        }
        std::string error;
        auto session = HistorySession::Start(Choice(path), "1.3.1.12", nullptr, error);
        ASSERT_NE(session, nullptr) << error;
        RecordMarks(session->Sink(), 0, 2);
        // Stop writes out what is still held, so both marks are in the file when it is read below.
        session->Stop();
        EXPECT_EQ(ReadHistory(path).size(), 2u);
    }
}

TEST(RecorderStartStop, AStationNameMustBeShortUtf8TextWithoutControls) {
    // Some literals are split after a hex escape because the escape takes every hex digit that
    // follows: in \xBC followed by "fstand" the f would become part of the number.
    const struct {
        const char* name;
        std::string station;
        // The text expected in the refusal. Of the bytes below, C0 AF spells the slash 2F in two
        // bytes, ED A0 80 encodes the surrogate U+D800, and E5 B7 are two bytes of a three-byte
        // character. C2 85 and E2 80 AE are well-formed UTF-8 for U+0085 and U+202E, so they are
        // refused as controls and not as bad encoding.
        const char* refusal; // nullptr: taken
    } cases[] = {
        {"ASCII", "line3-st07", nullptr},
        {"German and Chinese",
         "Pr\xC3\xBC"
         "fstand \xE5\xB7\xA5\xE4\xBD\x8D"
         "07",
         nullptr},
        {"Latin-1 byte",
         "Pr\xFC"
         "fstand",
         "not UTF-8"},
        {"overlong slash",
         "st\xC0\xAF"
         "07",
         "not UTF-8"},
        {"surrogate", "st\xED\xA0\x80", "not UTF-8"},
        {"cut short", "st\xE5\xB7", "not UTF-8"},
        {"newline", "st07\nforged", "control character"},
        {"escape sequence", "st\x1B[2J", "control character"},
        {"C1 next line",
         "st\xC2\x85"
         "07",
         "control character"},
        {"right-to-left override",
         "st\xE2\x80\xAE"
         "70ts",
         "control character"},
        {"too long", std::string(kMaxStationName + 1, 's'), "longer than"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty answer means that the name is taken. Otherwise it is the reason, which the
        // session start must then also act on.
        const std::string check = CheckStationName(c.station);
        if (!c.refusal) {
            EXPECT_EQ(check, "");
            continue;
        }
        EXPECT_NE(check.find(c.refusal), std::string::npos) << check;
        TempDir dir;
        std::string error;
        EXPECT_EQ(HistorySession::Start(Choice(dir.File("h.sqlite"), c.station), "1.3.1.12",
                                        nullptr, error),
                  nullptr);
        // Searching backwards from position 0 can only match at the very start, so this asks
        // whether the error begins with the option's name.
        EXPECT_EQ(error.rfind("--station-name: ", 0), 0u) << error;
        // The name is shown escaped: nothing of it can steer the terminal the refusal goes to.
        for (const char ch : error)
            EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << static_cast<int>(ch);
        // The name is refused before the history file is made, so the folder stays empty.
        EXPECT_TRUE(dir.Entries().empty());
    }
    // Taken names reach the file as they are.
    TempDir dir;
    // The German and Chinese name, whose bytes beyond ASCII must come back from the file
    // unchanged.
    const std::string name = cases[1].station;
    std::string error;
    auto session = HistorySession::Start(Choice(dir.File("h.sqlite"), name), "1", nullptr, error);
    ASSERT_NE(session, nullptr) << error;
    RecordMarks(session->Sink(), 0, 1);
    session->Stop();
    const auto rows = ReadHistory(dir.File("h.sqlite"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].station, name);
}

// Another program's write transaction on the file, as a reader taking BEGIN IMMEDIATE holds it.
class WriteLock {
public:
    // Opens a connection of its own and takes the lock on it. A failure is not reported here but
    // leaves Held() false, so a test has to check that before it relies on the lock.
    explicit WriteLock(const std::string& path) {
        if (sqlite3_open(path.c_str(), &m_db) == SQLITE_OK) {
            // The recorder may be in the middle of a commit, so the lock is waited for up to 5
            // seconds instead of failing at once.
            sqlite3_busy_timeout(m_db, 5000);
            // BEGIN IMMEDIATE takes the write lock now, where a plain BEGIN would wait for the
            // first write. Until the rollback, another connection that tries to write is told that
            // the database is locked.
            m_held = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
        }
    }
    ~WriteLock() {
        Release();
        sqlite3_close(m_db);
    }
    bool Held() const { return m_held; }
    // May be called more than once: m_held is cleared, so the destructor sends no second ROLLBACK
    // after an explicit release.
    void Release() {
        if (m_held)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        m_held = false;
    }

private:
    sqlite3* m_db = nullptr;
    bool m_held = false;
};

// The note's lines without the blank room it keeps.
std::string NoteLines(const std::string& note) {
    // A line that is empty or holds only spaces is left out, so a note with nothing but blank room
    // gives an empty string.
    std::string lines;
    std::istringstream in(ReadBytes(note));
    for (std::string line; std::getline(in, line);)
        if (line.find_first_not_of(' ') != std::string::npos)
            lines += line + "\n";
    return lines;
}

TEST(RecorderStartStop, WhatAStopCannotWriteIsCountedAndRecordedAtTheNextStart) {
    // Says which write of the note is made to fail: none, the temporary file beside it, or the
    // note itself.
    enum class Block { Nothing, Temporary, Note };
    const struct {
        const char* name;
        Block block;
        bool kept;
    } cases[] = {
        {"the note is kept", Block::Nothing, true},
        // As on a full disk: written in place over the room the note keeps.
        {"no temporary file can be made, the note is written in place", Block::Temporary, true},
        {"the note cannot be written either", Block::Note, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.File("st.sqlite");
        const std::string note = LossNotePath(path);
        // Another station's line stays; lines that are not the note's own form are dropped.
        const std::string otherStation = "7 1700000000000 line3-st08\n";
        if (c.block == Block::Note) {
            fs::create_directory(note);
            // A folder stands where the note should be, and the file in it keeps the folder from
            // being removed or replaced as an empty one could be.
            WriteBytes(note + "/x", "x");
        } else {
            // The first number of a line is the count. The twenty nines are beyond the largest
            // 64-bit value, about 1.8e19, and "abc" has no fields at all. Both lines must be gone
            // at the end, while the other station's line stays.
            WriteBytes(note, otherStation + "99999999999999999999 1 line3-st07\nabc\n");
        }
        if (c.block == Block::Temporary) {
            // The same obstacle at the temporary file's name, which leaves only the way of writing
            // over the existing note.
            fs::create_directory(note + ".new");
            WriteBytes(note + ".new/x", "x");
        }
        Messages messages;
        RecorderConfig config = Config(path, &messages);
        // Short, because the lock below is held for longer than any grace and the stop has to give
        // up.
        config.stopGrace = std::chrono::milliseconds(300);
        Recorder recorder(config);
        recorder.Start();
        RecordMarks(recorder, 0, 3);
        // The first three marks must be in the file before it is locked. Otherwise the number lost
        // would depend on timing and not be exactly five.
        ASSERT_TRUE(WaitUntil([&] { return recorder.LastSeq() == 3; }));
        {
            // The lock lives in this block only, so it is let go before the next recorder starts,
            // but not before Stop has returned.
            WriteLock lock(path);
            ASSERT_TRUE(lock.Held());
            RecordMarks(recorder, 3, 8);
            const auto began = std::chrono::steady_clock::now();
            recorder.Stop();
            std::cout << "stop with the file locked took "
                      << std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - began)
                             .count()
                      << " ms (grace 300 ms)\n";
        }
        EXPECT_TRUE(messages.Has("database is locked"));
        EXPECT_TRUE(
            messages.Has("the last 5 events of this run could not be recorded and are lost"));
        // Nothing can resume in a run that is ending, so the message used for passing trouble must
        // not appear.
        EXPECT_FALSE(messages.Has("resumes"));
        EXPECT_EQ(messages.Has("(the next start records how many)"), c.kept);
        EXPECT_EQ(messages.Has("could not be kept for the next start either"), !c.kept);
        // Looked at only where a new file could take the note's place. A note written in place was
        // made by this test, and in the last case a folder stands there.
        if (c.block == Block::Nothing && testsupport::WhyNoFileModes().empty()) {
            EXPECT_EQ(fs::status(note).permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::owner_write);
        }
        if (c.kept) {
            EXPECT_EQ(ReadLossNote(path, kStation).count, 5u);
        }

        // The next run of the same station finds the count in the note and records it ahead of its
        // own events.
        Recorder next(Config(path));
        next.Start();
        RecordMarks(next, 8, 9);
        next.Stop();
        const auto rows = ReadHistory(path);
        // Three marks, the loss and the new mark make 5 rows. Without a note the loss is unknown,
        // which leaves 4.
        ASSERT_EQ(rows.size(), c.kept ? 5u : 4u);
        for (size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(rows[i].seq, static_cast<int64_t>(i + 1));
        EXPECT_EQ(rows.back().data, "{\"n\":8}");
        if (c.kept) {
            // The loss takes seq 4, right after the three stored marks. The five lost events used
            // up no numbers, so the sequence has no gap.
            EXPECT_EQ(rows[3].kind, "events_lost");
            EXPECT_EQ(rows[3].data, R"({"count":5,"at":"stop"})");
            EXPECT_LE(rows[3].timeMs, UtcNowMs());
            // The station's own line is taken out once its loss is recorded, or the following
            // start would record the same five again.
            EXPECT_EQ(NoteLines(note), otherStation);
        }
    }
}

TEST(RecorderStartStop, AStopWaitsForALockLetGoWithinItsGraceAndWritesEveryEvent) {
    TempDir dir;
    const std::string path = dir.File("st.sqlite");
    Messages messages;
    RecorderConfig config = Config(path, &messages);
    config.stopGrace = std::chrono::seconds(30); // only bounds a broken run
    Recorder recorder(config);
    recorder.Start();
    RecordMarks(recorder, 0, 3);
    // With three marks already stored, the five recorded under the lock are the ones that the stop
    // has to wait for.
    ASSERT_TRUE(WaitUntil([&] { return recorder.LastSeq() == 3; }));
    WriteLock lock(path);
    ASSERT_TRUE(lock.Held());
    RecordMarks(recorder, 3, 8);
    // Stop blocks while the file is locked, so it runs on a second thread and leaves this one free
    // to release the lock.
    std::thread stopper([&] { recorder.Stop(); });
    // Gives Stop time to run into the lock. The 200 ms are far below the 30 s of grace, so all
    // eight marks must still be written.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    lock.Release();
    stopper.join();
    const auto rows = ReadHistory(path);
    ASSERT_EQ(rows.size(), 8u);
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].data, "{\"n\":" + std::to_string(i) + "}");
    // Nothing was lost, so no count may be left for the next start to record.
    EXPECT_EQ(NoteLines(LossNotePath(path)), "");
    EXPECT_FALSE(messages.Has("lost"));
}

TEST(RecorderStartStop, TheHistoryIsForTheUserAlone) {
    if (const std::string why = testsupport::WhyNoFileModes(); !why.empty())
        GTEST_SKIP() << why;
    TempDir dir;
    const std::string data = dir.File("data");
    testsupport::ScopedEnvironment xdg("XDG_DATA_HOME", data);
    const auto mode = [](const std::string& p) {
        return fs::status(p).permissions() & fs::perms::all;
    };
    const fs::perms folderMode = fs::perms::owner_all;
    const fs::perms fileMode = fs::perms::owner_read | fs::perms::owner_write;
    // Runs one session on place and calls whileOpen before the stop, because SQLite normally
    // removes the -wal and -shm files when the last connection closes. A failed ASSERT in here
    // leaves only this lambda, not the whole test.
    const auto run = [&](const std::string& place,
                         const std::function<void(const std::string&)>& whileOpen) {
        std::string error;
        auto session = HistorySession::Start(Choice(place, "st"), "1", nullptr, error);
        ASSERT_NE(session, nullptr) << error;
        RecordMarks(session->Sink(), 0, 1);
        const std::string file = session->GetRecorder().Config().path;
        // The first stored event shows that the database and its side files exist. It asks for at
        // least 1 because a second run on the same file numbers on from the first.
        ASSERT_TRUE(WaitUntil([&] { return session->GetRecorder().LastSeq() >= 1; }));
        whileOpen(file);
        session->Stop();
    };
    const std::string folder = data + "/KelvanePlus/history";
    const auto privateDefault = [&](const std::string& file) {
        EXPECT_EQ(mode(data + "/KelvanePlus"), folderMode);
        EXPECT_EQ(mode(folder), folderMode);
        for (const char* suffix : {"", "-wal", "-shm"})
            EXPECT_EQ(mode(file + suffix), fileMode) << suffix;
    };
    // Made here, and made by an earlier version open to others: both for the user alone.
    run("", privateDefault);
    // Opens the folder to 0755, and the file below to 0644, so that the second run has to take
    // these rights away again.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(folder + "/st.sqlite",
                    fileMode | fs::perms::group_read | fs::perms::others_read);
    run("", privateDefault);

    // A file the user named elsewhere keeps the rights they gave it and its folder...
    const std::string shared = dir.File("shared");
    fs::create_directory(shared);
    fs::permissions(shared, folderMode | fs::perms::group_read | fs::perms::group_exec);
    fs::copy_file(folder + "/st.sqlite", shared + "/h.sqlite");
    // Set after the copy, as copy_file gives the new file the rights of its source, which is for
    // the owner alone.
    fs::permissions(shared + "/h.sqlite", fileMode | fs::perms::group_read);
    // Folder and file must keep 0750 and 0640: unlike in the default place, nothing that was there
    // before is tightened.
    run(shared + "/h.sqlite", [&](const std::string& file) {
        EXPECT_EQ(mode(shared), folderMode | fs::perms::group_read | fs::perms::group_exec);
        EXPECT_EQ(mode(file), fileMode | fs::perms::group_read);
    });
    // ... while what is made for it is the user's alone.
    run(dir.File("new/deeper/h.sqlite"), [&](const std::string& file) {
        // Both levels were missing, so each folder made on the way has to be private, not just the
        // last one.
        EXPECT_EQ(mode(dir.File("new")), folderMode);
        EXPECT_EQ(mode(dir.File("new/deeper")), folderMode);
        EXPECT_EQ(mode(file), fileMode);
        EXPECT_EQ(mode(file + "-wal"), fileMode);
    });
}

} // namespace
} // namespace kp
