#pragma once

#include "dialogs/DialogUnits.h"
#include "station/AboutInfo.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QShowEvent;

namespace kp {

class hiddata_quadrel5;
class hiddata_simple_runoff;

// An 8-bit board text (code page 936) for display. Bytes that form no character show as
// U+FFFD; a character cut off by the field's end is left out.
QString DecodeBoardText(const std::string& bytes);

// The resource path of an About box picture (140..144).
QString LogoResourcePath(int pictureId);

// What both About boxes share: caption, font, icon, program name and version, the group box
// "固件信息", the picture control 1038 and "确定". Each control's objectName is its id.
class CAboutBox : public QDialog {
public:
    // Puts the picture for key into control 1038 (case-sensitive table, see SelectLogoPicture).
    void SelectLogo(const std::string& key);
    // The picture SelectLogo chose last (140 until it runs).
    int PictureId() const { return m_pictureId; }
    // Runs once, when the box is first shown; may be called earlier (a screenshot, a test).
    void OnInitDialog();
    // "确定" (button 1).
    virtual void OnOK() { accept(); }

protected:
    // programName "KelvanePlus " or "KelvanePlus"; the version edit's rectangle in dialog units.
    CAboutBox(const char* programName, const QRect& versionEdit, QWidget* parent);

    virtual void InitDialog() = 0;
    void showEvent(QShowEvent* event) override;

    QRect DialogRect(int x, int y, int width, int height) const;
    QLineEdit* AddEdit(int id, int x, int y, int width = 100, int height = 14);
    void AddLabel(const QString& text, int x, int y, int width = 48, int height = 8);
    void ShowProgramVersion();

    QString m_programVersion;

private:
    DialogUnits m_units;
    int m_pictureId = kLogoGeneral;
    bool m_initialised = false;
    QLineEdit* m_programVersionEdit = nullptr; // 1039
    QLabel* m_picture = nullptr;               // 1038
};

// The About box of the single-station board (template 100). Built empty it is the system
// menu's box: no board fields, the general picture and check box 1034 disabled.
class CAboutDlg : public CAboutBox {
public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    // Fills the members from a board read; check box 1034 becomes usable.
    void SetBoardInfo(const SingleAboutInfo& info);
    // The offline display flag as the box ended with OK: 1 ticked, 0 unticked.
    int32_t OfflineDisplay() const { return m_offlineDisplay; }

    void OnOK() override;

private:
    void InitDialog() override;
    // Controls <-> members.
    void UpdateData(bool saveAndValidate);

    QString m_author;
    QString m_deviceId;
    QString m_serialNumber;
    QString m_firmwareVersion;
    QString m_lcdLogo;
    QString m_firmwareDate;
    int32_t m_offlineDisplay = 0;
    QString m_variantText;
    std::string m_pictureKey;
    bool m_offlineEnabled = false;

    QLineEdit* m_authorEdit = nullptr;          // 1028
    QLineEdit* m_deviceIdEdit = nullptr;        // 1025
    QLineEdit* m_serialNumberEdit = nullptr;    // 1024
    QLineEdit* m_firmwareVersionEdit = nullptr; // 1026
    QLineEdit* m_lcdLogoEdit = nullptr;         // 1031
    QLineEdit* m_firmwareDateEdit = nullptr;    // 1027
    QCheckBox* m_offlineCheck = nullptr;        // 1034
    QLineEdit* m_variantEdit = nullptr;         // 1035
};

// The station's boards and texts as the About command sees them.
struct AboutContext {
    hiddata_simple_runoff* singleBoard = nullptr; // nullptr: not attached
    hiddata_quadrel5* quadBoard = nullptr;        // nullptr: not attached
    std::string logoKey;                          // the station's logo key, copied under its lock
    std::string versionHistory;                   // the change log, CRLF lines
};

// The Help menu's About: the single-station box, filled from its board, then the
// four-station box; nothing without a board. The offline display flag goes back to the
// single-station board only when its box ends with OK.
void OnAbout(QWidget* parent, const AboutContext& context);

} // namespace kp
