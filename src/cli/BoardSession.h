#pragma once

#include "board/HidBus.h"
#include "board/ReportTrace.h"
#include "cli/CliOptions.h"
#include "grid/GridModel.h"
#include "history/HistorySession.h"
#include "history/MessageLog.h"
#include "history/PriorUnits.h"
#include "station/BoardIdentification.h"
#include "station/Station.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kp {

class HidapiLibrary;

// One attached board as `list` shows it: the check that recognised it and the device it found.
struct BoardListing {
    std::string board; // "single" or "quad"
    std::string check; // "OpenDemo()", "OpenDomain", ...; empty: recognised by no check
    HidDeviceInfo device;
    bool inUse = false; // another program of ours talks to it, so no check opened it
};

// Everything one run of the command-line program works on: the bus (hidapi or the simulated
// boards), the report trace and a station without threads whose two board objects and
// test pages the commands use the way the window does.
class BoardSession {
public:
    BoardSession();
    ~BoardSession();
    BoardSession(const BoardSession&) = delete;
    BoardSession& operator=(const BoardSession&) = delete;

    // Builds the bus, opens the trace and starts the history. false with a one-line reason
    // when that fails.
    bool Open(const CliOptions& options, std::string& error);

    // Runs the identity checks of the device type on the single-station board object and both
    // checks on the four-station one, as a supervision step does; the handles stay open.
    void Identify(int deviceType);
    // Records the identified boards as attached, once. With readInformationBlock the event
    // carries serial number and firmware, which costs a few reports: only for a command
    // that talks to the board anyway, and only when history is on.
    void RecordAttached(bool readInformationBlock);
    bool HasSingle() const { return m_single.has_value(); }
    bool HasQuad() const { return m_quad.has_value(); }
    // The logo key the identity check recorded; nullopt: it records none (OpenVersion2).
    std::optional<std::string> SingleLogoKey() const;

    // The identified boards, then every other device with a board's ids that no check of
    // the device type recognised.
    std::vector<BoardListing> ListBoards();
    // Paths of devices with a board's ids that another program of ours holds, so that this
    // run left them alone.
    std::vector<std::string> BoardsInUse();

    Station& GetStation() { return *m_station; }
    // Unit mode's start: what the history held of the units before this run recorded anything.
    UnitHistory TakePriorUnits() { return std::move(m_priorUnits); }
    GridModel& Grid() { return m_station->Grid(); }
    // Whether the board still holds its handle (a failed exchange drops it).
    bool SingleStillOpen();
    bool QuadStillOpen();

private:
    // A message of the history or the trace, from any thread: to standard error and the log.
    void Tell(const std::string& text);

    // The history's messages, kept for later as well; outlives the history, which tells it.
    MessageLog m_log{DefaultLogPath("kelvaneplus-cli")};
    std::atomic<bool> m_logFailureTold{false};
    // Outlives the station, whose commands record into it.
    std::unique_ptr<HistorySession> m_history;
    UnitHistory m_priorUnits;
    std::unique_ptr<HidapiLibrary> m_hidapi;
    std::unique_ptr<HidBus> m_bus;
    ReportTrace m_trace;
    std::unique_ptr<Station> m_station;
    std::optional<SingleBoardMatch> m_single;
    std::optional<std::string> m_quad;
    int m_deviceType = kNormalVersion;
    bool m_attachedRecorded = false;
};

} // namespace kp
