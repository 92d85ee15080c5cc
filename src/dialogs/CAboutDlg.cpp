/*
 * Shows what a board tells about itself, with the program version and a logo picture, in a modal
 * box. CAboutBox builds the common frame and offers helpers that append rows to its grid;
 * CAboutDlg uses them for the single board. Data goes from the board into a record, through
 * SetBoardInfo into members, and to the controls when the box is first shown, so SetBoardInfo has
 * to come before exec. On OK the check box is read back into its member, which OnAbout then writes
 * to the board.
 */
#include "dialogs/CAboutDlg.h"

#include "board/hiddata_quadrel5.h"
#include "board/hiddata_simple_runoff.h"
#include "common/CodePage936.h"
#include "dialogs/CAboutDlgQuadrel5.h"
#include "dialogs/ControlIds.h"
#include "station/ProgramInfo.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QGridLayout>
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
    // Works byte by byte, so a two-byte character whose bytes are both above 0x7F shows as two
    // replacement marks.
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (const char c : bytes)
        text += static_cast<unsigned char>(c) < 0x80 ? QChar::fromLatin1(c)
                                                     : QChar(QChar::ReplacementCharacter);
    return text;
}

} // namespace

// Tries three ways in turn: Qt's GB18030 decoder, the system's code page 936, and at last ASCII
// alone. Bytes that cannot be decoded therefore never make the call fail.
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
    // A last byte in the lead range may be half a character or the second byte of a whole one, so
    // the text is decoded again without it. For 'A', 0xB0 the results are "A" plus U+FFFD and "A":
    // they differ by just that mark, and "A" is returned. For the pair 0xB0, 0xA1 the full text is
    // one character and the shorter one a mark, so the full text stays.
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

// Builds only the common frame. The rows come from the derived constructor, which runs afterwards,
// and values are filled in by InitDialog, which cannot be reached from here because the derived
// part does not exist yet.
CAboutBox::CAboutBox(const char* programName, int versionEditWidth, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QCoreApplication::translate("CAboutDlg", "关于 KelvanePlus"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    m_units.Apply(*this);

    // The group box first, as in the template; the controls it frames are its children.
    m_group = new QGroupBox(QCoreApplication::translate("CAboutDlg", "固件信息"), this);
    // Three columns: 0 is the indent, field labels span 0 and 1, and the edits of fields stand in
    // 2.
    m_rows = new QGridLayout(m_group);
    m_rows->setHorizontalSpacing(m_units.X(5));
    m_rows->setColumnMinimumWidth(0, m_units.X(10)); // the indent of the rows' own controls

    auto* icon = new QLabel(this);
    icon->setPixmap(QPixmap(QStringLiteral(":/icons/kelvaneplus.png"))
                        .scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    icon->setMinimumSize(m_units.Size(20, 20));
    auto* name = new QLabel(QString::fromUtf8(programName), this);
    auto* line = new QLabel(QCoreApplication::translate("AboutInfo", "传感器测试站上位机程序"), this);
    m_programVersionEdit = NewEdit(kAboutProgramVersion);
    m_programVersionEdit->setMinimumWidth(m_units.X(versionEditWidth));

    m_picture = new QLabel(this);
    m_picture->setObjectName(QString::number(kAboutPicture));
    m_picture->setAlignment(Qt::AlignCenter);
    // The template's control, and never smaller than the pictures (380 x 420).
    m_picture->setMinimumSize(m_units.Size(253, 280).expandedTo(QSize(380, 420)));

    auto* ok = new QPushButton(QCoreApplication::translate("CAboutDlg", "确定"), this);
    ok->setObjectName(QString::number(kIdOk));
    ok->setMinimumSize(m_units.Size(50, 14));
    ok->setDefault(true);
    // Goes through OnOK instead of straight to accept, so that a dialog can read its controls
    // before it closes.
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });

    // Left the program and the board, right the picture; every text sized to its own.
    const int spacing = m_units.X(5);
    auto* head = new QGridLayout;
    head->setHorizontalSpacing(spacing);
    head->addWidget(icon, 0, 0, 2, 1, Qt::AlignLeft | Qt::AlignTop);
    head->addWidget(name, 0, 1);
    head->addWidget(m_programVersionEdit, 0, 2, Qt::AlignLeft);
    head->addWidget(line, 1, 1, 1, 2);
    // Column 3 holds nothing and takes the spare width, which keeps the icon, name and version
    // together at the left.
    head->setColumnStretch(3, 1);
    auto* okRow = new QHBoxLayout;
    okRow->addStretch(1);
    okRow->addWidget(ok);
    auto* left = new QVBoxLayout;
    left->addLayout(head);
    // The group takes the spare height when the picture is taller, which pushes the OK row to the
    // bottom.
    left->addWidget(m_group, 1);
    left->addLayout(okRow);
    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(spacing, spacing, spacing, spacing);
    root->setSpacing(spacing);
    root->setSizeConstraint(QLayout::SetFixedSize); // a modal frame: the size its contents need
    root->addLayout(left);
    root->addWidget(m_picture, 0, Qt::AlignTop);
}

// The object name is the control id in decimal, so a control can be looked up by its number. The
// parent given here is provisional: adding the edit to the group's grid makes it a child of the
// group.
QLineEdit* CAboutBox::NewEdit(int id) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::number(id));
    edit->setReadOnly(true);
    return edit;
}

QLineEdit* CAboutBox::AddField(const char* label, int id, int editWidth) {
    // An empty QGridLayout already counts one row, so the first field lands in row 1 and row 0
    // stays empty. Rows appear in the order of the calls.
    const int row = m_rows->rowCount();
    m_rows->addWidget(new QLabel(QString::fromUtf8(label), m_group), row, 0, 1, 2);
    QLineEdit* edit = NewEdit(id);
    edit->setMinimumWidth(m_units.X(editWidth));
    m_rows->addWidget(edit, row, 2);
    return edit;
}

void CAboutBox::AddRowLabel(const char* text) {
    m_rows->addWidget(new QLabel(QString::fromUtf8(text), m_group), m_rows->rowCount(), 0, 1, 3);
}

// A plain control keeps its place behind the indent, at the left. A stretched one spans all three
// columns and takes the spare height; m_stretched then tells OnInitDialog that no filler row is
// needed.
void CAboutBox::AddRowControl(QWidget* control, int width, int height, bool stretch) {
    const int row = m_rows->rowCount();
    control->setMinimumSize(m_units.Size(width, height));
    if (!stretch) {
        m_rows->addWidget(control, row, 1, 1, 2, Qt::AlignLeft);
    } else {
        m_rows->addWidget(control, row, 0, 1, 3);
        m_rows->setRowStretch(row, 1);
        m_stretched = true;
    }
}

void CAboutBox::SelectLogo(const std::string& key) {
    m_pictureId = SelectLogoPicture(key);
    m_picture->setPixmap(QPixmap(LogoResourcePath(m_pictureId)));
}

void CAboutBox::ShowProgramVersion() {
    m_programVersionEdit->setText(m_programVersion);
}

// Reached from every show event, but InitDialog runs only the first time; showing the box again
// keeps what the controls hold.
void CAboutBox::OnInitDialog() {
    if (!m_stretched)
        m_rows->setRowStretch(m_rows->rowCount(), 1); // the rows stay together at the top
    if (m_initialised)
        return;
    // Set before the call, so that a call coming back here from within InitDialog returns at once.
    m_initialised = true;
    InitDialog();
}

void CAboutBox::showEvent(QShowEvent* event) {
    // Comes before the base handler, so the controls are filled before Qt's own show handling goes
    // on.
    OnInitDialog();
    QDialog::showEvent(event);
}

CAboutDlg::CAboutDlg(QWidget* parent) : CAboutBox("KelvanePlus ", 72, parent) {
    // The label text is a temporary that lives until the end of the statement; AddField copies it
    // into the QLabel, so the pointer is not kept.
    m_serialNumberEdit =
        AddField(AboutLabelText(AboutLabel::SerialNumber).c_str(), kAboutSerialNumber);
    m_deviceIdEdit = AddField(AboutLabelText(AboutLabel::DeviceId).c_str(), kAboutDeviceId);
    m_firmwareVersionEdit =
        AddField(AboutLabelText(AboutLabel::FirmwareVersion).c_str(), kAboutFirmwareVersion);
    m_firmwareDateEdit =
        AddField(AboutLabelText(AboutLabel::FirmwareDate).c_str(), kAboutFirmwareDate);
    m_authorEdit = AddField(AboutLabelText(AboutLabel::Author).c_str(), kAboutAuthor);
    AddRowLabel(AboutLabelText(AboutLabel::LcdLogo).c_str());
    m_lcdLogoEdit = NewEdit(kAboutLcdLogo);
    AddRowControl(m_lcdLogoEdit, 140);
    m_offlineCheck =
        new QCheckBox(QString::fromStdString(AboutLabelText(AboutLabel::OfflineDisplay)), this);
    m_offlineCheck->setObjectName(QString::number(kAboutOfflineDisplay));
    // Stays disabled until InitDialog applies what the board information says.
    m_offlineCheck->setEnabled(false);
    AddRowControl(m_offlineCheck, 0);
    m_variantEdit = NewEdit(kAboutVariant);
    AddRowControl(m_variantEdit, 130);
}

// Fills members only, no control. A call after the first show would not appear by itself, since
// InitDialog does not run again. Texts decoded with DecodeBoardText are in the board's encoding;
// the others are taken as UTF-8.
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
    // Last, because it copies the members to the controls, among them the program version set just
    // above.
    UpdateData(false);
}

// true copies from the controls to the members, false from the members to the controls. Only the
// check box is read back, as the edits are read-only.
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
    // Before accept: once exec returns, OnAbout takes the value from the member, not from the
    // check box.
    UpdateData(true);
    accept();
}

// The two boards are checked separately: with both set, the second box opens after the first is
// closed; with neither, nothing happens.
void OnAbout(QWidget* parent, const AboutContext& context) {
    if (context.singleBoard != nullptr) {
        hiddata_simple_runoff& board = *context.singleBoard;
        CAboutDlg box(parent);
        box.SetBoardInfo(ReadSingleAboutInfo(board, context.logoKey));
        // Cancelling or closing the box leaves the board as it was. OK writes the value even when
        // the operator did not change it.
        if (box.exec() == QDialog::Accepted)
            board.WriteOfflineChannelDisplay(static_cast<uint8_t>(box.OfflineDisplay() & 0xFF));
    }
    if (context.quadBoard != nullptr) {
        CAboutDlgQuadrel5 box(context.versionHistory, parent);
        box.SetBoardInfo(ReadQuadAboutInfo(*context.quadBoard));
        // The result is ignored, since nothing is written back to this board here.
        box.exec();
    }
}

} // namespace kp
