#include "dialogs/CAboutDlgQuadrel5.h"

#include "dialogs/ControlIds.h"
#include "station/ProgramInfo.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <utility>

namespace kp {

CAboutDlgQuadrel5::CAboutDlgQuadrel5(std::string versionHistory, QWidget* parent)
    : CAboutBox("KelvanePlus", QRect(115, 10, 65, 14), parent),
      m_versionHistory(std::move(versionHistory)) {
    AddLabel(QCoreApplication::translate("AboutInfo", "设备标识号"), 25, 65);
    m_deviceIdEdit = AddEdit(kAboutDeviceId, 75, 60);
    AddLabel(QCoreApplication::translate("AboutInfo", "固件版本"), 25, 85);
    m_firmwareVersionEdit = AddEdit(kAboutFirmwareVersion, 75, 80);
    AddLabel(QCoreApplication::translate("AboutInfo", "固件日期"), 25, 105);
    m_firmwareDateEdit = AddEdit(kAboutFirmwareDate, 75, 100);
    AddLabel(QCoreApplication::translate("AboutInfo", "版本信息"), 25, 125);
    m_versionInfoEdit = new QPlainTextEdit(this);
    m_versionInfoEdit->setObjectName(QString::number(kAboutVersionInfo));
    m_versionInfoEdit->setReadOnly(true);
    m_versionInfoEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_versionInfoEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_versionInfoEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_versionInfoEdit->setGeometry(DialogRect(25, 140, 150, 120));
}

void CAboutDlgQuadrel5::SetBoardInfo(const QuadAboutInfo& info) {
    m_pictureKey = info.pictureKey;
    m_deviceId = DecodeBoardText(info.deviceId);
    m_firmwareVersion = QString::fromStdString(info.firmwareVersion);
    m_firmwareDate = QString::fromStdString(info.firmwareDate);
}

void CAboutDlgQuadrel5::InitDialog() {
    SelectLogo(m_pictureKey);
    m_programVersion = QString::fromUtf8(GetProgramVersion());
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
