#include "app/StationMessages.h"

#include "app/CKelvanePlusDlg.h"
#include "history/MessageLog.h"
#include "history/Utf8Text.h"

#include <QMetaObject>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace kp {

namespace {

bool Mentions(const std::string& lowered, const char* words) {
    return lowered.find(words) != std::string::npos;
}

// Standard error is where a technical text goes today; a log file writer joins it here, so
// both programs' messages reach the same place from this one call.
} // namespace

StationNotice NoticeForHistoryMessage(const std::string& message) {
    std::string lowered = message;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    StationNotice notice;
    const bool again = Mentions(lowered, " again");
    if (Mentions(lowered, "plant") || Mentions(lowered, "forwarder")) {
        notice.topic = StationNotice::Topic::Plant;
        notice.text =
            again ? "已恢复向工厂数据库发送" : "工厂数据库暂时无法送达：事件保存在本机，恢复后补发";
    } else if (again) {
        notice.text = "历史记录已恢复";
    } else if (Mentions(lowered, "moved aside")) {
        notice.text = "历史记录文件已损坏：已移到一旁并新建";
    } else if (Mentions(lowered, "disk is full")) {
        notice.text = "历史记录已停止：磁盘已满，检测照常进行";
    } else {
        notice.text = "历史记录已停止：记录文件无法写入，检测照常进行";
    }
    return notice;
}

void StationMessages::Tell(const std::string& text) {
    WriteDetail(text);
    QMetaObject::invokeMethod(
        this, [this, text] { Present(text); }, Qt::QueuedConnection);
}

void StationMessages::TellNotRecording(const std::string& text) {
    TellStarting(&StationMessages::m_recording, "历史记录未启用：设置无法使用，检测照常进行", text);
}

void StationMessages::TellLineNotServing(const std::string& text) {
    TellStarting(&StationMessages::m_line, "Modbus 接口未启动：地址无法使用，检测照常进行", text);
}

void StationMessages::TellTraceNotWritten(const std::string& text) {
    TellStarting(&StationMessages::m_trace, "USB 报告记录未启动：文件无法使用，检测照常进行", text);
}

void StationMessages::TellStarting(std::optional<std::string> StationMessages::*notice,
                                   const char* noticeText, const std::string& text) {
    WriteDetail(text);
    QMetaObject::invokeMethod(
        this,
        [this, notice, noticeText, text] {
            m_lastDetail = text;
            this->*notice = std::string(noticeText);
            ShowNotices();
        },
        Qt::QueuedConnection);
}

// Texts from a server, a file or a device: escaped, so none can steer the terminal.
void StationMessages::WriteDetail(const std::string& text) {
    std::fprintf(stderr, "kelvaneplus: %s\n", EscapeForLine(text).c_str());
    std::fflush(stderr);
    if (m_log)
        m_log->Append("kelvaneplus", text);
}

void StationMessages::SetWindow(CKelvanePlusDlg* window) {
    m_window = window;
    ShowNotices();
}

void StationMessages::Present(const std::string& text) {
    const StationNotice notice = NoticeForHistoryMessage(text);
    std::optional<std::string>& shown =
        notice.topic == StationNotice::Topic::Plant ? m_plant : m_recording;
    m_lastDetail = text;
    if (shown == notice.text)
        return;
    shown = notice.text;
    ShowNotices();
}

void StationMessages::ShowNotices() {
    if (!m_window)
        return;
    std::string line;
    for (const auto* notice : {&m_recording, &m_plant, &m_line, &m_trace})
        if (*notice)
            line += (line.empty() ? "" : "；") + **notice;
    if (!line.empty())
        m_window->ShowNotice(line, m_lastDetail);
}

} // namespace kp
