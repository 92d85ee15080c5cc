#pragma once

#include "history/EventSink.h"
#include "history/PlantForwarder.h"
#include "history/Recorder.h"

#include <functional>
#include <memory>
#include <string>

namespace kp {

// What the command line chose: --no-history, --history FILE|URL, --station-name NAME, --trend.
struct HistoryChoice {
    bool off = false;
    bool trend = false; // also the per-second trend of every shown page
    std::string place;  // empty: the default file; a postgresql:// address: default file + plant
    std::string stationName;
};

// The recorder and, for a plant address, the forwarder of one program run.
class HistorySession {
public:
    // nullptr when history is off, or with error set when the choice cannot work (an address
    // with a password, no PostgreSQL support, no data folder for the default file, a path
    // that holds something other than a history file, a station name that is not UTF-8 text
    // or holds control characters).
    // beforeRecording, when given, is called with the file and station once they are known and
    // before the recorder opens the file: a reader of the earlier history (unit mode's prior
    // records) then sees the file as the last run left it.
    static std::unique_ptr<HistorySession>
    Start(const HistoryChoice& choice, const std::string& version, HistoryMessageSink onMessage,
          std::string& error,
          const std::function<void(const std::string& path, const std::string& station)>&
              beforeRecording = {});
    ~HistorySession();

    EventSink& Sink() { return *m_recorder; }
    Recorder& GetRecorder() { return *m_recorder; }
    // Stores what is queued, gives the forwarder its grace to send it, and ends both threads.
    void Stop();

private:
    HistorySession() = default;
    std::unique_ptr<Recorder> m_recorder;
    std::unique_ptr<PlantForwarder> m_forwarder;
};

} // namespace kp
