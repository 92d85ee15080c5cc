/*
 * Carries messages from the station's parts to two places: the technical text to standard error
 * and the log, a translated notice to the window. Tell and its siblings write the text at once on
 * the calling thread, then queue the operator's part to this object's own thread. There Present or
 * the queued lambda fills one notice slot, and ShowNotices joins the filled slots into one line.
 * The slots, m_lastDetail and m_window have no lock, so they may be touched on that thread only;
 * m_logFailureTold is set on the calling threads and is therefore atomic.
 */
#include "app/StationMessages.h"

#include "app/CKelvanePlusDlg.h"
#include "common/Text.h"
#include "history/MessageLog.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cstdio>

namespace kp {

namespace {
// The notices in the window's language, as the status line shows them.
std::string Words(const char* source) {
    // The context must equal the one in the QT_TRANSLATE_NOOP marks; where no translation is
    // found, translate returns the source text, so the notice still shows, in Chinese.
    return QCoreApplication::translate("StationMessages", source).toStdString();
}
} // namespace

StationNotice NoticeFor(HistoryCode code) {
    using Topic = StationNotice::Topic;
    // There is no default label, so a compiler can warn when HistoryCode gains an enumerator
    // without a case; the return after the switch gives such a value an empty text, which Present
    // drops.
    switch (code) {
    case HistoryCode::RecordingRetried:
        return {Topic::Recording,
                Words(QT_TRANSLATE_NOOP("StationMessages",
                                        "历史记录已停止：记录文件无法写入，检测照常进行"))};
    case HistoryCode::DiskFull:
        return {
            Topic::Recording,
            Words(QT_TRANSLATE_NOOP("StationMessages", "历史记录已停止：磁盘已满，检测照常进行"))};
    case HistoryCode::FileRefused:
        return {Topic::Recording,
                Words(QT_TRANSLATE_NOOP(
                    "StationMessages",
                    "历史记录已停止：记录文件属于较新版本或不是历史文件，检测照常进行"))};
    case HistoryCode::FileMovedAside:
        return {Topic::Recording, Words(QT_TRANSLATE_NOOP("StationMessages",
                                                          "历史记录文件已损坏：已移到一旁并新建"))};
    case HistoryCode::FileDamagedStuck:
        return {Topic::Recording,
                Words(QT_TRANSLATE_NOOP("StationMessages",
                                        "历史记录已停止：记录文件已损坏且无法移开，检测照常进行"))};
    case HistoryCode::RecordingAgain:
        return {Topic::Recording, Words(QT_TRANSLATE_NOOP("StationMessages", "历史记录已恢复"))};
    case HistoryCode::EventsLostAtStop:
        return {Topic::Recording,
                Words(QT_TRANSLATE_NOOP("StationMessages", "历史记录：停止时最后的事件未能保存"))};
    case HistoryCode::PlantUnreachable:
        return {Topic::Plant,
                Words(QT_TRANSLATE_NOOP("StationMessages",
                                        "工厂数据库暂时无法送达：事件保存在本机，恢复后补发"))};
    case HistoryCode::PlantRefused:
        return {Topic::Plant,
                Words(QT_TRANSLATE_NOOP("StationMessages",
                                        "工厂数据库拒绝接收：事件保存在本机，设置修正后补发"))};
    case HistoryCode::PlantFileUnreadable:
        return {Topic::Plant,
                Words(QT_TRANSLATE_NOOP("StationMessages",
                                        "工厂数据库发送已暂停：本机记录文件无法读取"))};
    case HistoryCode::PlantAgain:
        return {Topic::Plant,
                Words(QT_TRANSLATE_NOOP("StationMessages", "已恢复向工厂数据库发送"))};
    // For whoever looks after the station, not for the operator: the log has them.
    case HistoryCode::LossNoteNotCleared:
        return {Topic::Recording, ""};
    case HistoryCode::PlantPositionNotKept:
    case HistoryCode::PlantAddressWarning:
        return {Topic::Plant, ""};
    }
    return {Topic::Recording, ""};
}

void StationMessages::Tell(const HistoryMessage& message) {
    WriteDetail(message.detail);
    // The message is copied into the lambda, which runs after the caller has moved on. Qt discards
    // the queued call if this object is destroyed first.
    QMetaObject::invokeMethod(
        this, [this, message] { Present(message); }, Qt::QueuedConnection);
}

void StationMessages::TellNotRecording(const std::string& text) {
    TellStarting(&StationMessages::m_recording,
                 QT_TRANSLATE_NOOP("StationMessages", "历史记录未启用：设置无法使用，检测照常进行"),
                 text);
}

void StationMessages::TellLineNotServing(const std::string& text) {
    TellStarting(
        &StationMessages::m_line,
        QT_TRANSLATE_NOOP("StationMessages", "Modbus 接口未启动：地址无法使用，检测照常进行"),
        text);
}

void StationMessages::TellTraceNotWritten(const std::string& text) {
    TellStarting(
        &StationMessages::m_trace,
        QT_TRANSLATE_NOOP("StationMessages", "USB 报告记录未启动：文件无法使用，检测照常进行"),
        text);
}

void StationMessages::TellTraceFailed(const std::string& text) {
    TellStarting(
        &StationMessages::m_trace,
        QT_TRANSLATE_NOOP("StationMessages", "USB 报告记录已停止：文件无法写入，检测照常进行"),
        text);
}

// The pointer to member lets one body serve the recording, line and trace slots. noticeText is
// queued as a bare pointer, so it must be a string literal or live as long; text is copied.
void StationMessages::TellStarting(std::optional<std::string> StationMessages::*notice,
                                   const char* noticeText, const std::string& text) {
    WriteDetail(text);
    QMetaObject::invokeMethod(
        this,
        [this, notice, noticeText, text] {
            m_lastDetail = text;
            this->*notice = Words(noticeText);
            ShowNotices();
        },
        Qt::QueuedConnection);
}

// Texts from a server, a file or a device: escaped, so none can steer the terminal.
void StationMessages::WriteDetail(const std::string& text) {
    std::fprintf(stderr, "kelvaneplus: %s\n", EscapeForLine(text).c_str());
    std::fflush(stderr);
    // The order of the tests matters: the flag is exchanged only after an Append has failed. The
    // first failure gets false back and goes on to tell of it; later ones, or another thread
    // failing at the same moment, get true and return.
    if (m_log == nullptr || m_log->Append("kelvaneplus", text) || m_logFailureTold.exchange(true))
        return;
    // A log that cannot be kept (its folder is a file, the disk is full) is told once, here
    // and to the operator: on Windows the window program has no console to read instead.
    const std::string why =
        "the log " + m_log->Path() + " cannot be written; messages go to standard error only";
    std::fprintf(stderr, "kelvaneplus: %s\n", EscapeForLine(why).c_str());
    std::fflush(stderr);
    QMetaObject::invokeMethod(
        this,
        [this, why] {
            m_lastDetail = why;
            m_logNotice = Words(QT_TRANSLATE_NOOP(
                "StationMessages", "运行记录无法写入：消息只输出到标准错误，检测照常进行"));
            ShowNotices();
        },
        Qt::QueuedConnection);
}

void StationMessages::SetWindow(CKelvanePlusDlg* window) {
    m_window = window;
    ShowNotices();
}

void StationMessages::Present(const HistoryMessage& message) {
    const StationNotice notice = NoticeFor(message.code);
    // Returning before m_lastDetail is set keeps a detail meant for the log alone from replacing
    // the one handed to the window.
    if (notice.text.empty())
        return;
    std::optional<std::string>& shown =
        notice.topic == StationNotice::Topic::Plant ? m_plant : m_recording;
    m_lastDetail = message.detail;
    // Texts are compared, not codes. When nothing changes the window is left alone, and the newer
    // detail waits in m_lastDetail for the next ShowNotices.
    if (shown == notice.text)
        return;
    shown = notice.text;
    ShowNotices();
}

void StationMessages::ShowNotices() {
    if (!m_window)
        return;
    std::string line;
    // The order is fixed, whichever notice came first: with both the recording and the plant
    // restored, the line reads "历史记录已恢复；已恢复向工厂数据库发送".
    for (const auto* notice : {&m_recording, &m_plant, &m_line, &m_logNotice, &m_trace})
        if (*notice)
            line +=
                (line.empty() ? std::string() : Words(QT_TRANSLATE_NOOP("StationMessages", "；"))) +
                **notice;
    if (!line.empty())
        m_window->ShowNotice(line, m_lastDetail);
}

} // namespace kp
