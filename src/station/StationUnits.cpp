// The station's unit mode: the records its pages (sockets) open and decide.

#include "history/HistoryEvent.h"
#include "station/Station.h"

namespace kp {

// Has to run before other threads use the station, because the methods below test m_units ahead of
// taking the lock. The records in prior.open reach m_history during this call.
void Station::EnableUnits(UnitOptions options, UnitHistory prior) {
    ScopedLock lock(m_acquireLock);
    m_units = std::make_unique<UnitTracker>(m_history, std::move(options), std::move(prior),
                                            UtcNowMs());
}

UnitContext Station::UnitContextNow() const {
    UnitContext context;
    context.columns = m_grid.GetColumnCount();
    context.rows = m_grid.GetRowCount();
    context.fpc = m_grid.GetFpcTest() != 0;
    // Index 0 is the single board and 1 the quad, the same slots KeepBoardInformation fills; -1
    // leaves context.board empty, which makes UnitTracker::Enter refuse a serial with NoBoard.
    const int board = m_shown == ShownBoard::Single ? 0 : m_shown == ShownBoard::Quad ? 1 : -1;
    if (board >= 0) {
        context.board = board == 0 ? "single" : "quad";
        std::lock_guard lock(m_boardInfoMutex);
        context.deviceId = m_deviceIds[static_cast<size_t>(board)];
        context.firmware = m_firmwares[static_cast<size_t>(board)];
    }
    return context;
}

void Station::KeepBoardInformation(const char* board, const std::string& deviceId,
                                   const std::string& firmware) {
    // Any name but "single" lands in slot 1.
    const size_t index = std::string_view(board) == "single" ? 0 : 1;
    std::lock_guard lock(m_boardInfoMutex);
    m_deviceIds[index] = deviceId;
    m_firmwares[index] = firmware;
}

SerialAssignment Station::AssignSerial(const std::string& code) {
    if (!m_units) {
        SerialAssignment refused;
        refused.refusal = SerialRefusal::NotUnitMode;
        return refused;
    }
    // Held across both calls, so that the context, the pages and the records belong to the same
    // moment when the serial is placed.
    ScopedLock lock(m_acquireLock);
    return m_units->Enter(code, UnitContextNow(), m_pages, UtcNowMs());
}

int Station::CompleteUnits(UnitEnd why) {
    if (!m_units)
        return 0;
    ScopedLock lock(m_acquireLock);
    return m_units->Complete(why, UnitContextNow(), m_pages, UtcNowMs());
}

// Takes no acquisition lock, as View has its own mutex; without unit mode the answer is a default
// view with enabled false.
UnitsView Station::Units() const {
    return m_units ? m_units->View() : UnitsView{};
}

// Without unit mode the listener is dropped, not kept for later, so EnableUnits must come first.
void Station::SetUnitsListener(std::function<void()> listener) {
    if (!m_units)
        return;
    // Every call of the listener is made under the acquisition lock.
    ScopedLock lock(m_acquireLock);
    m_units->SetListener(std::move(listener));
}

void Station::SetUnitSetup(std::string path, std::string sha256, std::string part) {
    if (!m_units)
        return;
    ScopedLock lock(m_acquireLock);
    m_units->SetSetup(std::move(path), std::move(sha256), std::move(part));
}

} // namespace kp
