#pragma once

#include "history/HistoryMessage.h"

#include <QObject>
#include <QPointer>

#include <atomic>

#include <optional>
#include <string>

namespace kp {

class CKelvanePlusDlg;
class MessageLog;

// What the operator is told of what the history said, in the window's language. topic keeps
// the station's file and the plant apart: each has one notice at a time. An empty text leaves
// the notice as it is: the detail goes to the log and standard error only.
struct StationNotice {
    enum class Topic { Recording, Plant };
    Topic topic = Topic::Recording;
    std::string text; // UTF-8
};

// Chosen from the code alone: the detail may hold any word (a path, a host name).
StationNotice NoticeFor(HistoryCode code);

// The one road of the window program's own messages (the history's, the plant's). The
// technical text goes to standard error (and, where one is kept, the log) at once, on the
// teller's thread; the operator gets a line in the window's status bar on the window's thread,
// only when what it says changes, so a burst of the same trouble is one notice. Nothing here
// waits for the operator: the station works on. Create it before the history session and
// destroy it after that session has stopped.
class StationMessages : public QObject {
    Q_OBJECT

public:
    // log: where the technical texts are kept as well (nullptr: standard error only).
    explicit StationMessages(MessageLog* log = nullptr, QObject* parent = nullptr)
        : QObject(parent), m_log(log) {}

    // Any thread.
    void Tell(const HistoryMessage& message);
    // The history could not start at all: the station runs without recording.
    void TellNotRecording(const std::string& text);
    // The line's Modbus server could not start: the station runs without it.
    void TellLineNotServing(const std::string& text);
    // The report trace asked for could not be opened: the station runs without it.
    void TellTraceNotWritten(const std::string& text);
    // The report trace could not be written: the station runs on, tracing nothing more.
    void TellTraceFailed(const std::string& text);
    // For whoever looks after the station, not for the operator: standard error and the log.
    void TellDetail(const std::string& text) { WriteDetail(text); }
    // The window's thread. nullptr: notices go to standard error only.
    void SetWindow(CKelvanePlusDlg* window);

private:
    // Something that could not start at all: its notice stays for the rest of the run.
    void TellStarting(std::optional<std::string> StationMessages::*notice, const char* noticeText,
                      const std::string& text);
    void WriteDetail(const std::string& text);
    void Present(const HistoryMessage& message);
    void ShowNotices();

    MessageLog* m_log = nullptr;
    QPointer<CKelvanePlusDlg> m_window;
    std::optional<std::string> m_recording; // the notice shown for each topic
    std::optional<std::string> m_plant;
    std::optional<std::string> m_line;
    std::optional<std::string> m_logNotice;
    std::optional<std::string> m_trace;
    std::string m_lastDetail;
    std::atomic<bool> m_logFailureTold{false};
};

} // namespace kp
