#pragma once

#include "dialogs/CAboutDlg.h"

#include <string>

class QPlainTextEdit;

namespace kp {

// The About box of the four-station board (template 134), with the program's change log.
class CAboutDlgQuadrel5 : public CAboutBox {
public:
    // versionHistory: the change log, CRLF lines.
    explicit CAboutDlgQuadrel5(std::string versionHistory, QWidget* parent = nullptr);

    void SetBoardInfo(const QuadAboutInfo& info);

private:
    void InitDialog() override;

    std::string m_versionHistory;
    QString m_firmwareVersion;
    QString m_firmwareDate;
    QString m_deviceId;
    QString m_versionInfo;
    std::string m_pictureKey;

    QLineEdit* m_firmwareVersionEdit = nullptr;  // 1026
    QLineEdit* m_firmwareDateEdit = nullptr;     // 1027
    QLineEdit* m_deviceIdEdit = nullptr;         // 1025
    QPlainTextEdit* m_versionInfoEdit = nullptr; // 1042
};

} // namespace kp
