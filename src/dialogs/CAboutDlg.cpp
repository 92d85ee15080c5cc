#include "dialogs/CAboutDlg.h"

#include "board/hiddata_quadrel5.h"
#include "board/hiddata_simple_runoff.h"
#include "common/CodePage936.h"
#include "dialogs/CAboutDlgQuadrel5.h"
#include "dialogs/ControlIds.h"
#include "station/ProgramInfo.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QStringDecoder>

namespace kp {

namespace {

// Without a code page 936 decoder ASCII still reads; everything else is marked unreadable.
QString DecodeAsciiOnly(const std::string& bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (const char c : bytes)
        text += static_cast<unsigned char>(c) < 0x80 ? QChar::fromLatin1(c)
                                                     : QChar(QChar::ReplacementCharacter);
    return text;
}

} // namespace

QString DecodeBoardText(const std::string& bytes) {
    // Stateless: nothing of a cut field is held back for a next call.
    QStringDecoder decoder("GB18030", QStringDecoder::Flag::Stateless);
    if (decoder.isValid())
        return decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    // A Qt without ICU (the Windows build) knows no code page 936: the system does.
    std::u16string text;
    if (!DecodeCodePage936(bytes, text))
        return DecodeAsciiOnly(bytes);
    // Like Qt's decoder above, leave out a character the field cut in two at its end.
    std::u16string shorter;
    const auto last = bytes.empty() ? 0 : static_cast<unsigned char>(bytes.back());
    if (last >= 0x81 && last <= 0xFE &&
        DecodeCodePage936(std::string_view(bytes).substr(0, bytes.size() - 1), shorter) &&
        text == shorter + u'\uFFFD')
        return QString::fromStdU16String(shorter);
    return QString::fromStdU16String(text);
}

QString LogoResourcePath(int pictureId) {
    return QStringLiteral(":/logos/logo%1.png").arg(pictureId);
}

CAboutBox::CAboutBox(const char* programName, const QRect& versionEdit, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QCoreApplication::translate("CAboutDlg", "关于 KelvanePlus"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    m_units.Apply(*this);
    setFixedSize(DialogRect(0, 0, 457, 300).size());

    // The group box first, so that the controls it frames lie above it.
    auto* group = new QGroupBox(QCoreApplication::translate("CAboutDlg", "固件信息"), this);
    group->setGeometry(DialogRect(10, 45, 180, 225));

    auto* icon = new QLabel(this);
    icon->setPixmap(QPixmap(QStringLiteral(":/icons/kelvaneplus.png"))
                        .scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    icon->setGeometry(DialogRect(10, 10, 20, 20));
    icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    AddLabel(QString::fromUtf8(programName), 40, 10, 70);
    AddLabel(QCoreApplication::translate("AboutInfo", "传感器测试站上位机程序"), 40, 25, 150);
    m_programVersionEdit = AddEdit(kAboutProgramVersion, versionEdit.x(), versionEdit.y(),
                                   versionEdit.width(), versionEdit.height());

    m_picture = new QLabel(this);
    m_picture->setObjectName(QString::number(kAboutPicture));
    m_picture->setGeometry(DialogRect(195, 10, 253, 280));
    m_picture->setAlignment(Qt::AlignCenter);

    auto* ok = new QPushButton(QCoreApplication::translate("CAboutDlg", "确定"), this);
    ok->setObjectName(QString::number(kIdOk));
    ok->setGeometry(DialogRect(140, 275, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
}

QRect CAboutBox::DialogRect(int x, int y, int width, int height) const {
    return m_units.Rect(x, y, width, height);
}

QLineEdit* CAboutBox::AddEdit(int id, int x, int y, int width, int height) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::number(id));
    edit->setReadOnly(true);
    edit->setGeometry(DialogRect(x, y, width, height));
    return edit;
}

void CAboutBox::AddLabel(const QString& text, int x, int y, int width, int height) {
    auto* label = new QLabel(text, this);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(DialogRect(x, y, width, height));
}

void CAboutBox::SelectLogo(const std::string& key) {
    m_pictureId = SelectLogoPicture(key);
    m_picture->setPixmap(QPixmap(LogoResourcePath(m_pictureId)));
}

void CAboutBox::ShowProgramVersion() {
    m_programVersionEdit->setText(m_programVersion);
}

void CAboutBox::OnInitDialog() {
    if (m_initialised)
        return;
    m_initialised = true;
    InitDialog();
}

void CAboutBox::showEvent(QShowEvent* event) {
    OnInitDialog();
    QDialog::showEvent(event);
}

CAboutDlg::CAboutDlg(QWidget* parent) : CAboutBox("KelvanePlus ", QRect(112, 10, 72, 14), parent) {
    AddLabel(QCoreApplication::translate("AboutInfo", "产品序列号"), 25, 65);
    m_serialNumberEdit = AddEdit(kAboutSerialNumber, 75, 60);
    AddLabel(QCoreApplication::translate("AboutInfo", "设备标识号"), 25, 85);
    m_deviceIdEdit = AddEdit(kAboutDeviceId, 75, 80);
    AddLabel(QCoreApplication::translate("AboutInfo", "固件版本"), 25, 105);
    m_firmwareVersionEdit = AddEdit(kAboutFirmwareVersion, 75, 100);
    AddLabel(QCoreApplication::translate("AboutInfo", "固件日期"), 25, 125);
    m_firmwareDateEdit = AddEdit(kAboutFirmwareDate, 75, 120);
    AddLabel(QCoreApplication::translate("AboutInfo", "作者"), 25, 145);
    m_authorEdit = AddEdit(kAboutAuthor, 75, 140);
    AddLabel(QCoreApplication::translate("AboutInfo", "开机LCD LOGO"), 25, 200, 100);
    m_lcdLogoEdit = AddEdit(kAboutLcdLogo, 35, 215, 140);
    m_offlineCheck = new QCheckBox(
        QCoreApplication::translate("CAboutDlg", "脱机运行方式显示每条通道方式"), this);
    m_offlineCheck->setObjectName(QString::number(kAboutOfflineDisplay));
    m_offlineCheck->setGeometry(DialogRect(35, 235, 140, 10));
    m_offlineCheck->setEnabled(false);
    m_variantEdit = AddEdit(kAboutVariant, 35, 250, 130);
}

void CAboutDlg::SetBoardInfo(const SingleAboutInfo& info) {
    m_serialNumber = DecodeBoardText(info.serialNumber);
    m_deviceId = DecodeBoardText(info.deviceId);
    m_author = DecodeBoardText(info.author);
    m_firmwareVersion = QString::fromStdString(info.firmwareVersion);
    m_firmwareDate = QString::fromStdString(info.firmwareDate);
    m_lcdLogo = DecodeBoardText(info.lcdLogo);
    m_offlineDisplay = info.offlineDisplay;
    m_offlineEnabled = info.offlineEnabled;
    m_variantText = QString::fromStdString(info.variantText);
    m_pictureKey = info.pictureKey;
}

void CAboutDlg::InitDialog() {
    m_offlineCheck->setEnabled(m_offlineEnabled);
    SelectLogo(m_pictureKey);
    m_programVersion = QString::fromUtf8(GetProgramVersion());
    UpdateData(false);
}

void CAboutDlg::UpdateData(bool saveAndValidate) {
    if (saveAndValidate) {
        // The check box holds only ticked or not: a board value such as 2 goes back as 1.
        m_offlineDisplay = m_offlineCheck->isChecked() ? 1 : 0;
        return;
    }
    m_authorEdit->setText(m_author);
    m_deviceIdEdit->setText(m_deviceId);
    m_serialNumberEdit->setText(m_serialNumber);
    m_firmwareVersionEdit->setText(m_firmwareVersion);
    m_lcdLogoEdit->setText(m_lcdLogo);
    m_firmwareDateEdit->setText(m_firmwareDate);
    m_offlineCheck->setChecked(m_offlineDisplay != 0);
    m_variantEdit->setText(m_variantText);
    ShowProgramVersion();
}

void CAboutDlg::OnOK() {
    UpdateData(true);
    accept();
}

void OnAbout(QWidget* parent, const AboutContext& context) {
    if (context.singleBoard != nullptr) {
        hiddata_simple_runoff& board = *context.singleBoard;
        CAboutDlg box(parent);
        box.SetBoardInfo(ReadSingleAboutInfo(board, context.logoKey));
        if (box.exec() == QDialog::Accepted)
            board.WriteOfflineChannelDisplay(static_cast<uint8_t>(box.OfflineDisplay() & 0xFF));
    }
    if (context.quadBoard != nullptr) {
        CAboutDlgQuadrel5 box(context.versionHistory, parent);
        box.SetBoardInfo(ReadQuadAboutInfo(*context.quadBoard));
        box.exec();
    }
}

} // namespace kp
