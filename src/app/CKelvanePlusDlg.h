#pragma once

#include "dialogs/ControlIds.h"
#include "grid/CColorBar.h"
#include "station/Station.h"

#include <QMainWindow>

#include <map>
#include <memory>
#include <string>

class QAction;
class QLabel;
class QMenu;

namespace kp {

class HidBus;
class UnitPanel;
class UserPrompts;

struct MainWindowOptions {
    // Appended to every status title, e.g. to mark a simulated station.
    std::string titleMarker;
    SupervisionTiming timing;
    // Folder that holds the baseline dialog's rawdata/ folder.
    std::string workingFolder = ".";
    // The device type chosen at start (--device-type), selected and available in the menu.
    int deviceType = kNormalVersion;
    // Each new title also as a line on standard output (--title-to-terminal).
    bool titleToTerminal = false;
};

// The station's one window: the result grid over control 1000, menu 129 and the title bar as
// the status line. The station core does the work; this class only presents and dispatches.
class CKelvanePlusDlg : public QMainWindow {
    Q_OBJECT

public:
    CKelvanePlusDlg(HidBus& bus, UserPrompts& prompts, MainWindowOptions options = {},
                    QWidget* parent = nullptr);
    ~CKelvanePlusDlg() override;

    // Start-up: grid, pages, shows the window maximised and starts the supervision. With the
    // station's unit mode enabled before it, the unit panel goes beside the grid.
    bool OnInitDialog();

    Station& GetStation() { return *m_station; }
    // The grid the station drives, and the widget that draws it.
    GridModel& Grid() { return m_station->Grid(); }
    CColorBar& GridWidget() { return m_grid; }
    // The menu action of a command identifier (tests and the update handlers use it).
    QAction* Action(int commandId) const;
    const std::string& VersionHistory() const { return m_versionHistory; }
    // Unit mode's panel beside the grid; nullptr without unit mode.
    UnitPanel* Units() const { return m_units; }

    // Command handlers.
    void OnSelectDeviceType(int commandId);
    void OnToggleFpcTest();
    void OnClearGreenMarks();
    // The operator cleared the marks (menu or key): a history event when history is on.
    void OnLoadSettings();
    void OnSaveSettings();
    void OnLoadLegacySettings();
    void OnGridClick();
    void OnAbout();
    void OnSysCommandAbout();
    void OnOK() {}
    // Enter in the serial field: the code to the station, its answer beside the field.
    void OnSerialEntered(const QString& code);

    // A line in the status bar, in place of the one before: the station's notices (history,
    // plant) never stop the operator. detail, the technical text, is its tool tip. The bar
    // appears with the first notice.
    void ShowNotice(const std::string& text, const std::string& detail);
    // The notice shown now (empty before the first).
    QString Notice() const;

signals:
    void noticeShown(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildMenu();
    QAction* AddCommand(QMenu* menu, int commandId, const QString& text, bool checkable = false);
    void UpdateOperationMenu();
    void LayoutGrid();
    // Invoked by name from the supervision thread: the queued call then carries nothing our
    // own code reads, which the thread checker cannot see ordered by Qt's uninstrumented queue.
    Q_INVOKABLE void ShowStationTitle();
    // Invoked by name from whichever thread changed the units, as the title is.
    Q_INVOKABLE void ShowUnits();
    void MakeUnitPanel();

    UserPrompts& m_prompts;
    MainWindowOptions m_options;
    QWidget* m_client = nullptr;
    // The station owns the grid's model; the widget, made after it, draws that model.
    std::unique_ptr<Station> m_station;
    CColorBar m_grid;
    std::string m_versionHistory;
    std::map<int, QAction*> m_actions;
    std::string m_shownTitle;
    QLabel* m_notice = nullptr;
    UnitPanel* m_units = nullptr;
};

} // namespace kp
