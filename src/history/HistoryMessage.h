#pragma once

#include <functional>
#include <string>

namespace kp {

// What the recorder or the plant forwarder tells the programs, from its own thread: what
// happened, as a code the programs choose their words from, and the technical text (with the
// file's path, the server's error) for the log and the console. A program never reads the
// code back out of the text: a path or a host name may hold any word.
enum class HistoryCode {
    // The station's file.
    RecordingRetried,    // it cannot be written now (locked, a folder gone read-only); tried again
    DiskFull,            // the disk is full; events are held back and tried again
    FileRefused,         // it is not ours to write (a newer program's, something else under its
                         // name): nothing is recorded into it while it stays so
    FileMovedAside,      // damaged: set aside, a new file started, the numbering going on
    FileDamagedStuck,    // damaged, and it cannot be set aside: nothing is recorded
    RecordingAgain,      // writing again after one of the above
    EventsLostAtStop,    // the stop could not write its last events (their count in detail)
    LossNoteNotCleared,  // the count of an earlier loss, recorded, could not be cleared
    // The plant database.
    PlantUnreachable,    // no connection; the events wait in the station's file
    PlantRefused,        // it refused the events (rights, a table of another version); they wait
    PlantFileUnreadable, // the forwarder cannot read the station's file; nothing is sent
    PlantAgain,          // sending again after one of the above
    PlantPositionNotKept, // what was sent goes again after a restart (the plant skips it)
    PlantAddressWarning, // the address turns encryption off for another computer
};

struct HistoryMessage {
    HistoryCode code;
    std::string detail; // UTF-8, may hold anything from outside: escape it for a terminal
};

using HistoryMessageSink = std::function<void(const HistoryMessage&)>;

} // namespace kp
