/*
 * Builds and fills the About box of the four-station board, with a read-only change log below the
 * board fields. The constructor creates the controls empty, SetBoardInfo stores a board read in
 * members only, and InitDialog copies the members into the controls. Since that copy runs once, at
 * first show, SetBoardInfo has to come before it; a later call leaves the shown text as it was.
 */
#include "dialogs/CAboutDlgQuadrel5.h"

#include "dialogs/ControlIds.h"
#include "station/ProgramInfo.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <utility>

namespace kp {

CAboutDlgQuadrel5::CAboutDlgQuadrel5(std::string versionHistory, QWidget* parent)
    : CAboutBox("KelvanePlus", 65, parent), m_versionHistory(std::move(versionHistory)) {
    m_deviceIdEdit = AddField(AboutLabelText(AboutLabel::DeviceId).c_str(), kAboutDeviceId);
    m_firmwareVersionEdit =
        AddField(AboutLabelText(AboutLabel::FirmwareVersion).c_str(), kAboutFirmwareVersion);
    m_firmwareDateEdit =
        AddField(AboutLabelText(AboutLabel::FirmwareDate).c_str(), kAboutFirmwareDate);
    AddRowLabel(AboutLabelText(AboutLabel::VersionInfo).c_str());
    m_versionInfoEdit = new QPlainTextEdit(this);
    // The numeric id doubles as the objectName, as for the boxes' other controls.
    m_versionInfoEdit->setObjectName(QString::number(kAboutVersionInfo));
    m_versionInfoEdit->setReadOnly(true);
    // Each log line stays on one row, so long entries are reached by scrolling sideways.
    m_versionInfoEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_versionInfoEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_versionInfoEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    AddRowControl(m_versionInfoEdit, 150, 120, true);
}

// The device id is decoded as code page 936 board text, while version and date are read as UTF-8.
void CAboutDlgQuadrel5::SetBoardInfo(const QuadAboutInfo& info) {
    m_pictureKey = info.pictureKey;
    m_deviceId = DecodeBoardText(info.deviceId);
    m_firmwareVersion = QString::fromStdString(info.firmwareVersion);
    m_firmwareDate = QString::fromStdString(info.firmwareDate);
}

void CAboutDlgQuadrel5::InitDialog() {
    SelectLogo(m_pictureKey);
    m_programVersion = QString::fromUtf8(GetProgramVersion());
    // Works on a copy, so m_versionHistory keeps its CRLF form: "a\r\nb" is shown from "a\nb".
    m_versionInfo = QString::fromStdString(m_versionHistory);
    // The edit breaks lines at line feeds; a kept carriage return would show as a glyph.
    m_versionInfo.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_deviceIdEdit->setText(m_deviceId);
    m_firmwareVersionEdit->setText(m_firmwareVersion);
    m_firmwareDateEdit->setText(m_firmwareDate);
    m_versionInfoEdit->setPlainText(m_versionInfo);
    ShowProgramVersion();
}

} // namespace kp
