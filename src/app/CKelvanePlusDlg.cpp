#include "app/CKelvanePlusDlg.h"

#include "app/SystemMenu.h"
#include "app/UnitPanel.h"
#include "common/Text.h"
#include "common/UserPrompts.h"
#include "dialogs/CAboutDlg.h"
#include "dialogs/CBaseLineDlg.h"
#include "history/EventSink.h"
#include "settings/SettingsCommands.h"
#include "station/ProgramInfo.h"

#include <algorithm>
#include <cstdio>

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>
#include <QWindow>

namespace kp {

namespace {

// The unit panel's width, taken from the grid's right side in unit mode, and the gap between.
constexpr int kUnitPanelWidth = 380;
constexpr int kUnitPanelGap = 10;

// Ties a menu command to the device type number the station knows it by. The text is UTF-8, as
// BuildMenu decodes it with fromUtf8.
struct DeviceTypeCommand {
    int commandId;
    const char* text;
    int type;
};

constexpr DeviceTypeCommand kDeviceTypeCommands[] = {
    {kCmdNormalVersion, QT_TRANSLATE_NOOP("kp::CKelvanePlusDlg", "普通版"), kNormalVersion},
    {kCmdMachine1, QT_TRANSLATE_NOOP("kp::CKelvanePlusDlg", "一号机"), kMachine1},
    {kCmdMachine2, QT_TRANSLATE_NOOP("kp::CKelvanePlusDlg", "二号机"), kMachine2},
    {kCmdMachine3, QT_TRANSLATE_NOOP("kp::CKelvanePlusDlg", "三号机"), kMachine3},
    {kCmdMachine4, QT_TRANSLATE_NOOP("kp::CKelvanePlusDlg", "四号机"), kMachine4},
    {kCmdMachine5, QT_TRANSLATE_NOOP("kp::CKelvanePlusDlg", "五号机"), kMachine5},
};

} // namespace

// Members are initialised in declaration order, so the class must declare m_options before
// m_station and m_station before m_grid: each is built from the one ahead of it. The options
// parameter has been moved from by then, so the body may use only m_options.
CKelvanePlusDlg::CKelvanePlusDlg(HidBus& bus, UserPrompts& prompts, MainWindowOptions options,
                                 QWidget* parent)
    : QMainWindow(parent), m_prompts(prompts), m_options(std::move(options)),
      m_station(std::make_unique<Station>(bus, m_options.timing)), m_grid(m_station->Grid()) {
    setWindowTitle(QStringLiteral("KelvanePlus"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/kelvaneplus.png")));

    // Dialog 102: one static frame, control 1000, that the grid takes over.
    m_client = new QWidget(this);
    setCentralWidget(m_client);
    auto* placeholder = new QFrame(m_client);
    // LayoutGrid looks the control up by this name, so it has to stay the decimal text of
    // kGridControlId.
    placeholder->setObjectName(QString::number(kGridControlId));
    placeholder->setFrameStyle(QFrame::Box | QFrame::Sunken);
    placeholder->setGeometry(7, 7, 199, 119);

    BuildMenu();
    // The supervision thread writes the status line into the station and only posts the news
    // of a change; the window reads it on its own thread, so no worker thread touches a widget.
    m_station->SetTitleListener(
        [this] { QMetaObject::invokeMethod(this, "ShowStationTitle", Qt::QueuedConnection); });
    connect(&m_grid, &CColorBar::clicked, this, [this](int id) {
        if (id == kGridControlId)
            OnGridClick();
    });
    // On the application object the filter sees the events of every widget in the program, dialogs
    // included, which is why eventFilter tests the window first.
    qApp->installEventFilter(this);
}

CKelvanePlusDlg::~CKelvanePlusDlg() {
    qApp->removeEventFilter(this);
    m_station->SetTitleListener({});
    if (m_units != nullptr)
        m_station->SetUnitsListener({});
    // Both run flags cleared and every worker joined before the boards, the grid and the
    // locks go away.
    m_station->Stop();
}

bool CKelvanePlusDlg::OnInitDialog() {
    Grid().SetFpcTest(1);
    m_versionHistory = BuildVersionHistory();
    AddAboutToSystemMenu(*this, kCmdAbout, kAboutMenuText, [this] { OnSysCommandAbout(); });
    // Without a window manager (a bare X server) maximising does nothing: fill the screen.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(screen->availableGeometry());
    showMaximized();
    m_grid.AttachToControl(kGridControlId, m_client);
    m_grid.SetRefreshTimer(1, true);
    Grid().SetColumnCount(1);
    Grid().SetRowCount(1);
    m_station->Initialise();
    if (m_options.deviceType != kNormalVersion)
        m_station->StartWithDeviceType(m_options.deviceType);
    if (m_station->UnitsEnabled())
        MakeUnitPanel();
    LayoutGrid();
    m_station->StartSupervision();
    return true;
}

// The menu owns the action; m_actions only keeps a pointer for Action(). Ids must be unique, since
// a second action with the same id would replace the first in the map.
QAction* CKelvanePlusDlg::AddCommand(QMenu* menu, int commandId, const QString& text,
                                     bool checkable) {
    QAction* action = menu->addAction(text);
    action->setData(commandId);
    action->setObjectName(QStringLiteral("cmd%1").arg(commandId));
    action->setCheckable(checkable);
    m_actions[commandId] = action;
    return action;
}

// Gives null for an id that AddCommand never registered. UpdateOperationMenu uses the result
// unchecked, so each id it asks for must be added in BuildMenu.
QAction* CKelvanePlusDlg::Action(int commandId) const {
    const auto it = m_actions.find(commandId);
    return it == m_actions.end() ? nullptr : it->second;
}

void CKelvanePlusDlg::BuildMenu() {
    QMenu* file = menuBar()->addMenu(tr("文件(&F)"));
    connect(AddCommand(file, kCmdLoadSettings, tr("载入(&L)")), &QAction::triggered, this,
            [this] { OnLoadSettings(); });
    connect(AddCommand(file, kCmdSaveSettings, tr("保存(&S)")), &QAction::triggered, this,
            [this] { OnSaveSettings(); });
    file->addSeparator();
    connect(AddCommand(file, kCmdLoadLegacy, tr("老版本配置载入")), &QAction::triggered, this,
            [this] { OnLoadLegacySettings(); });
    file->addSeparator();
    connect(AddCommand(file, kCmdExit, tr("退出(&E)")), &QAction::triggered, this,
            [this] { close(); });

    QMenu* operation = menuBar()->addMenu(tr("操作(&O)"));
    QMenu* deviceTypes = operation->addMenu(tr("设备类型"));
    for (const DeviceTypeCommand& command : kDeviceTypeCommands) {
        QAction* action = AddCommand(deviceTypes, command.commandId, tr(command.text), true);
        const int id = command.commandId;
        connect(action, &QAction::triggered, this, [this, id] { OnSelectDeviceType(id); });
        if (command.type == kNormalVersion)
            deviceTypes->addSeparator();
    }
    operation->addSeparator();
    connect(AddCommand(operation, kCmdFpcTest, tr("使能FPC测试"), true), &QAction::triggered, this,
            [this] { OnToggleFpcTest(); });
    connect(AddCommand(operation, kCmdClearGreenMarks, tr("清除绿色标记")), &QAction::triggered,
            this, [this] { OnClearGreenMarks(); });
    // A dialog does not update its menus by itself: refresh marks and availability each
    // time a popup opens.
    connect(operation, &QMenu::aboutToShow, this, [this] { UpdateOperationMenu(); });
    connect(deviceTypes, &QMenu::aboutToShow, this, [this] { UpdateOperationMenu(); });

    QMenu* help = menuBar()->addMenu(tr("帮助(&A)"));
    connect(AddCommand(help, kCmdAbout, tr("关于(&A)")), &QAction::triggered, this,
            [this] { OnAbout(); });
}

// Marks and availability come from the station and the grid, not from the actions' own state. The
// normal version stays selectable even if its entry is not enabled, so the operator can always go
// back to it.
void CKelvanePlusDlg::UpdateOperationMenu() {
    for (const DeviceTypeCommand& command : kDeviceTypeCommands) {
        const DeviceTypeEntry entry = m_station->GetDeviceType(command.type);
        QAction* action = Action(command.commandId);
        action->setChecked(entry.selected != 0);
        action->setEnabled(command.type == kNormalVersion || entry.enabled != 0);
    }
    Action(kCmdFpcTest)->setChecked(Grid().GetFpcTest() != 0);
}

void CKelvanePlusDlg::OnSelectDeviceType(int commandId) {
    for (const DeviceTypeCommand& command : kDeviceTypeCommands)
        if (command.commandId == commandId)
            m_station->SelectDeviceType(command.type);
    // Qt toggles a checkable action before it emits triggered, so choosing the type already
    // selected would remove its mark. Reading the station again puts it back.
    UpdateOperationMenu();
}

void CKelvanePlusDlg::OnToggleFpcTest() {
    Grid().SetFpcTest(Grid().GetFpcTest() == 0 ? 1 : 0);
    UpdateOperationMenu();
}

void CKelvanePlusDlg::OnClearGreenMarks() {
    m_station->ClearMarks("operator");
}

// The kp:: prefix is needed in this and the next two handlers: the member function of the same
// name hides the free one.
void CKelvanePlusDlg::OnLoadSettings() {
    SettingsTarget target = m_station->MakeSettingsTarget();
    kp::OnLoadSettings(target, m_prompts);
}

void CKelvanePlusDlg::OnSaveSettings() {
    SettingsTarget target = m_station->MakeSettingsTarget();
    kp::OnSaveSettings(target, m_prompts);
}

void CKelvanePlusDlg::OnLoadLegacySettings() {
    SettingsTarget target = m_station->MakeSettingsTarget();
    kp::OnLoadLegacySettings(target, m_prompts);
}

// A status of 0 means the board is attached, so one board of either kind is enough to open the
// dialog. The column count goes into PageIndex because the page of a cell depends on the grid's
// width.
void CKelvanePlusDlg::OnGridClick() {
    if (m_station->SingleStatus() != 0 && m_station->QuadStatus() != 0)
        return; // no board: a set-up file may have shaped the grid, but nothing to calibrate
    const int32_t columns = Grid().GetColumnCount();
    if (columns == 0 || Grid().GetRowCount() == 0)
        return; // no cell to edit
    const int page = PageIndex(Grid().GetSelectedRow(), Grid().GetSelectedColumn(), columns);
    SettingsTarget target = m_station->MakeSettingsTarget();
    CBaseLineDlg dialog(target, page, m_prompts, m_options.workingFolder, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Supervision goes on while the dialog is open, so a board may have come or gone since the
    // first target was made. The write-back therefore uses the boards attached now.
    SettingsTarget attachedNow = m_station->MakeSettingsTarget();
    dialog.WriteBack(attachedNow);
}

// The system menu's About: the box without any board information.
void CKelvanePlusDlg::OnSysCommandAbout() {
    CAboutDlg box(this);
    box.exec();
}

void CKelvanePlusDlg::OnAbout() {
    const SettingsTarget attached = m_station->MakeSettingsTarget();
    AboutContext context;
    context.singleBoard = attached.singleBoard;
    context.quadBoard = attached.quadBoard;
    context.logoKey = m_station->LogoKey();
    context.versionHistory = m_versionHistory;
    kp::OnAbout(this, context);
}

void CKelvanePlusDlg::MakeUnitPanel() {
    m_units = new UnitPanel(m_client);
    m_units->show();
    connect(m_units, &UnitPanel::codeEntered, this,
            [this](const QString& code) { OnSerialEntered(code); });
    // The station tells of a change from whichever thread made it; the window reads the view
    // on its own thread.
    m_station->SetUnitsListener(
        [this] { QMetaObject::invokeMethod(this, "ShowUnits", Qt::QueuedConnection); });
    ShowUnits();
    // A scanner types into whatever has the focus: the field takes it from the start.
    m_units->SerialField()->setFocus();
}

void CKelvanePlusDlg::OnSerialEntered(const QString& code) {
    const SerialAssignment answer = m_station->AssignSerial(code.toStdString());
    m_units->ShowAssignment(answer, code);
    ShowUnits();
}

void CKelvanePlusDlg::ShowUnits() {
    if (m_units != nullptr)
        m_units->ShowUnits(m_station->Units());
}

bool CKelvanePlusDlg::eventFilter(QObject* watched, QEvent* event) {
    // A key press comes to this window's system window once, before any widget sees it; after
    // that the same press goes to the focus widget and on to every parent that ignores it
    // (once the menu bar or the grid was used, that is more than one widget of this window).
    // Acting at the system window makes one press one action. A dialog this window opened has
    // a system window of its own.
    if (event->type() == QEvent::KeyPress && watched != nullptr && watched == windowHandle()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape)
            return true; // swallowed: Escape never closes the station
        // In the serial field Enter ends a scan and Space is part of what was typed: neither
        // clears the marks there.
        const bool inSerialField =
            m_units != nullptr && QApplication::focusWidget() == m_units->SerialField();
        if (!inSerialField &&
            (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
            m_station->ClearMarks("operator");
            OnOK();
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void CKelvanePlusDlg::LayoutGrid() {
    QWidget* control = m_client->findChild<QWidget*>(QString::number(kGridControlId));
    if (control == nullptr)
        return;
    // The outer frame of the window in the client's coordinates, moved inwards by 10, 60,
    // 20 and 25 pixels.
    const QRect frame = frameGeometry();
    const QPoint clientOrigin = m_client->mapToGlobal(QPoint(0, 0));
    const int left = frame.left() - clientOrigin.x() + 10;
    const int top = frame.top() - clientOrigin.y() + 60;
    int right = frame.right() + 1 - clientOrigin.x() - 20;
    // A status bar, once a notice brought one, takes the client's foot: the grid stays above.
    const int bottom = std::min(frame.bottom() + 1 - clientOrigin.y() - 25, m_client->height());
    const int height = std::max(0, bottom - top);
    if (m_units != nullptr) {
        // Unit mode's panel takes the right side; the grid keeps its other margins.
        const int panelLeft = std::max(left, right - kUnitPanelWidth);
        m_units->setGeometry(panelLeft, top, right - panelLeft, height);
        right = std::max(left, panelLeft - kUnitPanelGap);
    }
    control->setGeometry(left, top, std::max(0, right - left), height);
}

void CKelvanePlusDlg::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    LayoutGrid();
}

void CKelvanePlusDlg::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    LayoutGrid(); // the frame's offset may change once the window manager decorates it
}

void CKelvanePlusDlg::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    LayoutGrid();
}

// The label and the status bar are made on the first notice, so a window without notices keeps its
// full height for the grid.
void CKelvanePlusDlg::ShowNotice(const std::string& text, const std::string& detail) {
    const QString notice = QString::fromStdString(text);
    if (m_notice == nullptr) {
        m_notice = new QLabel(this);
        m_notice->setObjectName(QStringLiteral("notice"));
        m_notice->setFocusPolicy(Qt::NoFocus);
        statusBar()->addWidget(m_notice, 1);
        statusBar()->setSizeGripEnabled(false);
    }
    // Set ahead of the comparison, so a repeated notice still gets its new detail, although
    // noticeShown is emitted only when the text changes.
    m_notice->setToolTip(QString::fromStdString(detail));
    if (m_notice->text() == notice)
        return;
    m_notice->setText(notice);
    emit noticeShown(notice);
}

QString CKelvanePlusDlg::Notice() const {
    return m_notice == nullptr ? QString() : m_notice->text();
}

void CKelvanePlusDlg::ShowStationTitle() {
    const std::string title = m_station->Title();
    if (title.empty() || title == m_shownTitle)
        return;
    m_shownTitle = title;
    setWindowTitle(QString::fromStdString(title + m_options.titleMarker));
    if (m_options.titleToTerminal) {
        // The board's name is in the title: one line each, whatever the board sent.
        const std::string line = EscapeForLine(title + m_options.titleMarker) + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }
}

} // namespace kp
