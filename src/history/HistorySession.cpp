#include "history/HistorySession.h"

#include "history/HistoryPlatform.h"
#include "history/SqliteStore.h"

#include <chrono>

namespace kp {

std::unique_ptr<HistorySession>
HistorySession::Start(
    const HistoryChoice& choice, const std::string& version, HistoryMessageSink onMessage,
    std::string& error,
    const std::function<void(const std::string& path, const std::string& station)>&
        beforeRecording) {
    error.clear();
    if (choice.off)
        return nullptr;
    const bool plant = IsPostgresAddress(choice.place);
    if (plant && !(error = CheckPostgresAddress(choice.place)).empty())
        return nullptr;
    RecorderConfig config;
    config.station = StationName(choice.stationName);
    // A name the plant's database cannot take would hold up every batch for ever.
    if (!(error = CheckStationName(config.station)).empty()) {
        error = "--station-name: " + error + "; nothing is recorded";
        return nullptr;
    }
    config.version = version;
    const bool defaultPlace = plant || choice.place.empty();
    config.path = defaultPlace ? DefaultHistoryPath(config.station) : choice.place;
    config.tightenExisting = defaultPlace;
    config.onMessage = onMessage;
    if (config.path.empty()) {
        error = "no data folder for the history file (HOME is not set); name one with --history";
        return nullptr;
    }
    // The program's own folders hold the file: another user who owns one of them, or may
    // write to it, could swap the file or plant a link beside it. A file the user named is
    // kept where the user chose.
    if (defaultPlace) {
        for (const std::string& folder : {ProgramDataFolder(), DefaultHistoryFolder()}) {
            if (const std::string why = CheckOwnFolder(folder); !why.empty()) {
                error = "history: " + why + "; nothing is recorded (name a history file of " +
                        "your own with --history)";
                return nullptr;
            }
        }
    }
    // Something else under the name (a set-up file, a folder given by mistake) is refused
    // before anything touches it: only an SQLite file that proves damaged is moved aside.
    if (!(error = CheckHistoryFile(config.path)).empty()) {
        error = "history: " + error + "; it is left as it is and nothing is recorded (name a " +
                "history file, or a new one, with --history)";
        return nullptr;
    }
    if (beforeRecording)
        beforeRecording(config.path, config.station);
    std::unique_ptr<HistorySession> session(new HistorySession);
    session->m_recorder = std::make_unique<Recorder>(config);
    session->m_recorder->Start();
    if (plant) {
        ForwarderConfig link;
        link.sqlitePath = config.path;
        link.conninfo = choice.place;
        link.station = config.station;
        link.onMessage = onMessage;
        session->m_forwarder = StartPlantForwarder(link, error);
        if (!session->m_forwarder)
            return nullptr;
    }
    return session;
}

HistorySession::~HistorySession() {
    Stop();
}

void HistorySession::Stop() {
    // The recorder first: the events a stop records (the station's stop, the unit records it
    // decides) are in the file only once it has stored its queue, and a forwarder stopped
    // beside it would find nothing new and end without them. The forwarder sends on while
    // the recorder stores, and its grace counts from here, so a busy file and a silent plant
    // together still hold the exit no longer than one grace; what the plant did not get stays
    // in the file for the next run.
    const auto began = std::chrono::steady_clock::now();
    if (m_recorder)
        m_recorder->Stop();
    if (m_forwarder)
        m_forwarder->StopGraceFrom(began);
}

} // namespace kp
