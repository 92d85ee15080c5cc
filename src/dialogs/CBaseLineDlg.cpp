#include "dialogs/CBaseLineDlg.h"

#include "common/CriticalSection.h"
#include "common/UserPrompts.h"
#include "dialogs/ControlIds.h"
#include "grid/CColorBar.h"
#include "grid/GridModel.h"
#include "pages/TestPage.h"
#include "settings/RawDataFile.h"
#include "settings/RawDataTexts.h"
#include "settings/SettingsCommands.h"
#include "settings/SettingsHistory.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>

#include <algorithm>
#include <utility>
#include <vector>

namespace kp {

namespace {

// Column 0 holds the tick and label, so channel ch is shown in column ch + 1.
constexpr int kColumns = kChannels + 1; // "No." and one per channel
constexpr int kColumnWidth = 50;
// Keeps a row's index into m_readings on its first item, because the row number changes with every
// insertion.
constexpr int kSlotRole = Qt::UserRole;

constexpr const char* kIntegerMessage = QT_TRANSLATE_NOOP("CBaseLineDlg", "请输入一个整数。");
constexpr const char* kNumberMessage = QT_TRANSLATE_NOOP("CBaseLineDlg", "请输入一个数字。");
constexpr const char* kRangeMinMessage =
    QT_TRANSLATE_NOOP("CBaseLineDlg", "请输入一个介于 0 和 65535 之间的整数。");
constexpr const char* kListFullMessage =
    QT_TRANSLATE_NOOP("CBaseLineDlg", "读数列表已满（最多 255 条），本次读数未保存。");
constexpr const char* kFileTooLongMessage =
    QT_TRANSLATE_NOOP("CBaseLineDlg", "文件的读数超过 255 条，只载入了前 255 条。");

// The dialog's own texts in the window's language; the English names of the original
// buttons ("OK", "Read", ...) have no entry and stay as they are.
QString Words(const char* source) {
    return QCoreApplication::translate("CBaseLineDlg", source);
}

QString Number(int32_t v) {
    return QString::number(v);
}

// The running program's file name without its extension.
std::string ProgramFileName() {
    // Cuts only the last suffix: "tool.v2.exe" gives "tool.v2".
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName().toStdString();
}

// A check box and "AVG" or a three-digit slot number share a 50-pixel first column; the
// item views' usual text margins would elide them.
class CompactItemStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        // Item views derive the margin beside their text from this metric, so lowering it here
        // leaves more of the 50 pixels for the label.
        if (metric == PM_FocusFrameHMargin)
            return 1;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

} // namespace

CBaseLineDlg::CBaseLineDlg(SettingsTarget& target, int page, UserPrompts& prompts,
                           std::string rawDataFolder, QWidget* parent)
    : QDialog(parent), m_target(target), m_prompts(prompts),
      m_rawDataFolder(std::move(rawDataFolder)), m_pageModel(std::make_unique<GridModel>()) {
    // The caller's cell can lie one row or column beyond the shape; never edit a page that no
    // cell shows or that the table does not have.
    const int32_t cells = m_target.grid.GetColumnCount() * m_target.grid.GetRowCount();
    const int32_t clamped = ClampBaselinePage(page, cells);
    {
        ScopedLock lock(m_target.acquireLock);
        m_work.TakeFrom(clamped, m_target.pages[clamped]);
        m_maskAtOpen = m_target.pages[clamped].mask;
    }
    BuildControls();
    OnInitDialog();
}

CBaseLineDlg::~CBaseLineDlg() {
    // The model is a member and dies right after this body, whereas the base class deletes child
    // widgets later still. The grid's destructor clears its listener on the model, so it has to
    // run while the model exists.
    delete m_pageGrid; // before the model it draws; the dialog's children go only after it
}

void CBaseLineDlg::BuildControls() {
    setWindowTitle(QStringLiteral("Dialog"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    m_units.Apply(*this);

    // The controls in the template's order, which is also the order Tab follows; the layouts
    // below place them. Each text control takes the size its text needs, in either language.
    auto name = [](QWidget* w, int id) {
        if (id != 0)
            w->setObjectName(QString::number(id));
        return w;
    };
    auto button = [&](QWidget* parent, int id, const char* text, int width, int height) {
        auto* b = new QPushButton(Words(text), parent);
        b->setAutoDefault(false);
        b->setMinimumSize(m_units.Size(width, height));
        name(b, id);
        return b;
    };
    auto label = [&](QWidget* parent, const char* text) {
        auto* l = new QLabel(Words(text), parent);
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        return l;
    };
    auto edit = [&](QWidget* parent, int id) {
        auto* e = new QLineEdit(parent);
        e->setFixedWidth(m_units.X(40));
        name(e, id);
        return e;
    };

    // The group box first, as in the template; the controls it frames are its children.
    auto* group = new QGroupBox(Words(QT_TRANSLATE_NOOP("CBaseLineDlg", "设置")), this);

    QPushButton* ok = button(this, kIdOk, "OK", 50, 14);
    QPushButton* cancel = button(this, kIdCancel, "Cancel", 50, 14);
    m_readingsList = new QTableWidget(this);
    name(m_readingsList, kBaselineReadings);
    QPushButton* read = button(this, kBaselineRead, "Read", 50, 14);
    QPushButton* load = button(this, kBaselineLoad, "Load", 50, 14);
    QPushButton* save = button(this, kBaselineSave, "Save", 50, 14);
    m_averageList = new QTableWidget(this);
    name(m_averageList, kBaselineAverages);
    QPushButton* average = button(this, kBaselineAverage, "Averange", 50, 14);
    m_byPercentCheck = new QCheckBox(Words(QT_TRANSLATE_NOOP("CBaseLineDlg", "按照差异百分比设置上下限")), group);
    name(m_byPercentCheck, kBaselineByPercent);
    m_percentEdit = edit(group, kBaselinePercent);
    m_byValueCheck = new QCheckBox(Words(QT_TRANSLATE_NOOP("CBaseLineDlg", "按照数值设置上下限")), group);
    name(m_byValueCheck, kBaselineByValue);
    QLabel* upperLabel = label(group, QT_TRANSLATE_NOOP("CBaseLineDlg", "数值上限=中心值+"));
    QLabel* lowerLabel = label(group, QT_TRANSLATE_NOOP("CBaseLineDlg", "数值下限=中心值-"));
    m_upperOffsetEdit = edit(group, kBaselineUpperOffset);
    m_lowerOffsetEdit = edit(group, kBaselineLowerOffset);
    QLabel* rangeMinLabel = label(group, QT_TRANSLATE_NOOP("CBaseLineDlg", "坐标值下限"));
    QLabel* rangeMaxLabel = label(group, QT_TRANSLATE_NOOP("CBaseLineDlg", "坐标值上限"));
    m_rangeMinEdit = edit(group, kBaselineRangeMin);
    m_rangeMaxEdit = edit(group, kBaselineRangeMax);
    QPushButton* setLimits = button(group, kBaselineSetLimits, QT_TRANSLATE_NOOP("CBaseLineDlg", "设定"), 155, 20);
    setLimits->setDefault(true); // Enter in a field derives the limits, it does not confirm

    auto* frame = new QFrame(this);
    frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
    frame->setMinimumSize(m_units.Size(150, 100));
    frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    name(frame, kBaselineGrid);
    QPushButton* allOn = button(this, kBaselineAllOn, QT_TRANSLATE_NOOP("CBaseLineDlg", "全部打开"), 50, 14);
    QPushButton* allOff = button(this, kBaselineAllOff, QT_TRANSLATE_NOOP("CBaseLineDlg", "全部关闭"), 50, 14);

    // The lists as wide as the template's and as high as their rows: four readings, the one
    // average. The rest goes side by side, so that the dialog stays low enough for a laptop's
    // screen: the rule fields, the page's cell, and the buttons that end the dialog.
    SetupListView(m_readingsList);
    SetupListView(m_averageList);
    for (auto [list, rows] : {std::pair{m_readingsList, 4}, std::pair{m_averageList, 1}}) {
        list->setMinimumWidth(m_units.X(430));
        list->setFixedHeight(list->horizontalHeader()->sizeHint().height() +
                             rows * list->verticalHeader()->defaultSectionSize() +
                             list->horizontalScrollBar()->sizeHint().height() +
                             2 * list->frameWidth());
    }
    const int spacing = m_units.X(5);

    auto* rules = new QGridLayout(group);
    rules->setHorizontalSpacing(spacing);
    // Each check box as wide as its text, so that a click beside the text does not tick it.
    rules->addWidget(m_byPercentCheck, 0, 0, Qt::AlignLeft);
    rules->addWidget(m_percentEdit, 0, 1);
    rules->addWidget(m_byValueCheck, 1, 0, Qt::AlignLeft);
    // The value rule's offsets under its check box, indented like its text.
    const int indent = m_byValueCheck->sizeHint().width() -
                       m_byValueCheck->fontMetrics().horizontalAdvance(m_byValueCheck->text());
    for (QLabel* l : {upperLabel, lowerLabel})
        l->setIndent(std::max(0, indent));
    rules->addWidget(upperLabel, 2, 0);
    rules->addWidget(m_upperOffsetEdit, 2, 1);
    rules->addWidget(lowerLabel, 3, 0);
    rules->addWidget(m_lowerOffsetEdit, 3, 1);
    rules->addWidget(rangeMinLabel, 4, 0);
    rules->addWidget(m_rangeMinEdit, 4, 1);
    rules->addWidget(rangeMaxLabel, 5, 0);
    rules->addWidget(m_rangeMaxEdit, 5, 1);
    rules->addWidget(setLimits, 6, 0, 1, 2);
    rules->setRowStretch(7, 1);

    auto* readRow = new QHBoxLayout;
    readRow->addWidget(read);
    readRow->addStretch(1);
    readRow->addWidget(load);
    readRow->addWidget(save);
    auto* averageRow = new QHBoxLayout;
    averageRow->addWidget(average);
    averageRow->addStretch(1);
    auto* ending = new QVBoxLayout;
    ending->addWidget(allOn);
    ending->addWidget(allOff);
    ending->addStretch(1);
    ending->addWidget(ok);
    ending->addWidget(cancel);
    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(spacing);
    bottom->addWidget(group);
    bottom->addWidget(frame, 1);
    bottom->addLayout(ending);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(spacing, spacing, spacing, spacing);
    root->setSpacing(m_units.Y(3));
    root->setSizeConstraint(QLayout::SetFixedSize); // a modal frame: the size its contents need
    root->addWidget(m_readingsList);
    root->addLayout(readRow);
    root->addWidget(m_averageList);
    root->addLayout(averageRow);
    root->addLayout(bottom);
    // The grid takes over the frame's place in OnInitDialog, and with it the frame's geometry.
    root->activate();

    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(read, &QPushButton::clicked, this, [this] { OnRead(); });
    connect(load, &QPushButton::clicked, this, [this] { OnLoadReadings(); });
    connect(save, &QPushButton::clicked, this, [this] { OnSaveReadings(); });
    connect(average, &QPushButton::clicked, this, [this] { OnAverage(); });
    connect(m_byPercentCheck, &QCheckBox::clicked, this, [this] { OnByPercent(); });
    connect(m_byValueCheck, &QCheckBox::clicked, this, [this] { OnByValue(); });
    connect(setLimits, &QPushButton::clicked, this, [this] { OnSetLimits(); });
    connect(allOn, &QPushButton::clicked, this, [this] { OnAllOn(); });
    connect(allOff, &QPushButton::clicked, this, [this] { OnAllOff(); });
}

// Shared by the averages and readings tables, so their channel columns line up one above the
// other.
void CBaseLineDlg::SetupListView(QTableWidget* list) {
    auto* style = new CompactItemStyle;
    // setStyle does not take ownership; the parent makes the style go away with its table.
    style->setParent(list);
    list->setStyle(style);
    list->setColumnCount(kColumns);
    QStringList headers{QStringLiteral("No.")};
    for (int ch = 0; ch < kChannels; ++ch)
        headers << Number(ch);
    list->setHorizontalHeaderLabels(headers);
    list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    list->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    list->horizontalHeader()->setHighlightSections(false);
    for (int c = 0; c < kColumns; ++c)
        list->setColumnWidth(c, kColumnWidth);
    list->verticalHeader()->hide();
    // Uses the dialog's font, which BuildControls has already set through m_units, plus four
    // pixels of room.
    list->verticalHeader()->setDefaultSectionSize(QFontMetrics(font()).height() + 4);
    list->setShowGrid(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setWordWrap(false);
}

void CBaseLineDlg::OnInitDialog() {
    m_pageGrid = new CColorBar(*m_pageModel);
    m_pageGrid->AttachToControl(kBaselineGrid, this);
    m_pageGrid->SetRefreshTimer(1, true);
    m_pageModel->SetColumnCount(1);
    m_pageModel->SetRowCount(1);
    m_pageGrid->ShowResultStrip(false); // the cell is drawn but not judged

    TestPage page;
    {
        ScopedLock lock(m_target.acquireLock);
        page = m_target.pages[m_work.baselinePage];
    }
    m_fields.TakeFrom(page);
    m_pageModel->SetCellRange(0, 0, m_fields.rangeMax, m_fields.rangeMin);
    m_pageModel->SetCellLiveValues(0, 0, page.liveValue.data());
    m_pageModel->SetCellRefData(0, 0, page.refData.data());
    m_pageModel->SetCellMask(0, 0, page.mask.data());
    m_pageModel->SetCellThresholdHigh(0, 0, page.thresholdHigh.data());
    m_pageModel->SetCellThresholdLow(0, 0, page.thresholdLow.data());
    // The grid is judged where its cell changes; its widget only draws.
    m_pageModel->Evaluate();
    UpdateData(false);

    m_averageList->setRowCount(1);
    auto* avg = new QTableWidgetItem(QStringLiteral("AVG"));
    avg->setFlags(avg->flags() | Qt::ItemIsUserCheckable);
    avg->setCheckState(Qt::Unchecked);
    m_averageList->setItem(0, 0, avg);

    m_averaged = false;
    m_readCount = 0;
}

// Parses one integer field. The member changes only when the text parses and lies within the
// bounds given; a missing bound is not checked. With 0 and 65535, an entry of 65535 is stored,
// while 70000 shows the range message and leaves the old value.
bool CBaseLineDlg::ExchangeInt(QLineEdit* edit, int32_t& member, std::optional<int32_t> min,
                               std::optional<int32_t> max) {
    const std::optional<int32_t> value = ParseIntField(edit->text().toStdString());
    if (!value) {
        FailField(edit, kIntegerMessage);
        return false;
    }
    if ((min && *value < *min) || (max && *value > *max)) {
        FailField(edit, kRangeMinMessage);
        return false;
    }
    member = *value;
    return true;
}

void CBaseLineDlg::FailField(QLineEdit* edit, const char* message) {
    m_prompts.ShowMessage(Words(message).toStdString());
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
}

// With false, writes m_fields to the controls and cannot fail. With true, reads the controls back
// and stops at the first invalid field, so the fields before it are already updated when false is
// returned.
bool CBaseLineDlg::UpdateData(bool saveAndValidate) {
    if (!saveAndValidate) {
        m_rangeMinEdit->setText(Number(m_fields.rangeMin));
        m_rangeMaxEdit->setText(Number(m_fields.rangeMax));
        m_percentEdit->setText(QString::fromStdString(FormatFloatField(m_fields.percent)));
        m_upperOffsetEdit->setText(Number(m_fields.upperOffset));
        m_lowerOffsetEdit->setText(Number(m_fields.lowerOffset));
        m_byPercentCheck->setChecked(m_fields.byPercent != 0);
        m_byValueCheck->setChecked(m_fields.byValue != 0);
        return true;
    }
    // In the order of the fields; a failing field leaves those after it untouched.
    if (!ExchangeInt(m_rangeMinEdit, m_fields.rangeMin, 0, 65535))
        return false;
    if (!ExchangeInt(m_rangeMaxEdit, m_fields.rangeMax))
        return false;
    // Checked for being a number only; no range is applied to the percentage.
    const std::optional<float> percent = ParseFloatField(m_percentEdit->text().toStdString());
    if (!percent) {
        FailField(m_percentEdit, kNumberMessage);
        return false;
    }
    m_fields.percent = *percent;
    if (!ExchangeInt(m_upperOffsetEdit, m_fields.upperOffset))
        return false;
    if (!ExchangeInt(m_lowerOffsetEdit, m_fields.lowerOffset))
        return false;
    m_fields.byPercent = m_byPercentCheck->isChecked() ? 1 : 0;
    m_fields.byValue = m_byValueCheck->isChecked() ? 1 : 0;
    return true;
}

// Puts a stored reading on top of the table. The values come from m_readings, so the caller must
// fill the slot first. After slots 0, 1 and 2 are inserted, row 0 shows slot 2 and row 2 shows
// slot 0.
void CBaseLineDlg::InsertReadingRow(const QString& label, bool ticked, int32_t slot) {
    m_readingsList->insertRow(0);
    auto* first = new QTableWidgetItem(label);
    first->setFlags(first->flags() | Qt::ItemIsUserCheckable);
    first->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    first->setData(kSlotRole, slot);
    m_readingsList->setItem(0, 0, first);
    const ChannelValues& values = m_readings[static_cast<size_t>(slot)];
    for (int ch = 0; ch < kChannels; ++ch)
        m_readingsList->setItem(0, ch + 1,
                                new QTableWidgetItem(Number(values[static_cast<size_t>(ch)])));
}

void CBaseLineDlg::OnRead() {
    if (m_readCount >= kMaxReadings) {
        m_prompts.ShowMessage(Words(kListFullMessage).toStdString());
        return;
    }
    const int32_t n = m_readCount++;
    ChannelValues copy;
    {
        ScopedLock lock(m_target.acquireLock); // one consistent set of the acquisition's values
        copy = m_target.pages[m_work.baselinePage].liveValue;
    }
    m_readings[static_cast<size_t>(n)] = copy;
    InsertReadingRow(Number(n), true, n);
}

// Averages one table column over the ticked rows, working from the displayed text rather than from
// m_readings. Column 1 is channel 0; column 0 holds the labels and is not meant to be passed.
std::optional<int32_t> CBaseLineDlg::AverageColumn(int column) const {
    std::vector<std::string> texts;
    std::vector<bool> ticks;
    for (int row = 0; row < m_readingsList->rowCount(); ++row) {
        const QTableWidgetItem* first = m_readingsList->item(row, 0);
        const QTableWidgetItem* cell = m_readingsList->item(row, column);
        // A missing item counts as an unticked row or an empty text, so both lists keep one entry
        // per row and stay aligned.
        ticks.push_back(first != nullptr && first->checkState() == Qt::Checked);
        texts.push_back(cell != nullptr ? cell->text().toStdString() : std::string());
    }
    std::vector<ShownValue> shown;
    for (size_t i = 0; i < texts.size(); ++i)
        shown.push_back({texts[i], ticks[i]});
    return AverageTicked(shown);
}

// Turns the ticked readings into new references in m_work and in the preview. The page itself is
// not touched.
void CBaseLineDlg::OnAverage() {
    if (m_readingsList->rowCount() == 0)
        return;
    // Without a ticked reading there is no average: one message, and the references stay.
    if (!AverageColumn(1)) {
        m_prompts.ShowMessageBox({"ERR", ProgramFileName(), MessageButtons::Ok, MessageIcon::None});
        return;
    }
    for (int k = 1; k <= kChannels; ++k) {
        // A column without an average of its own falls back to 0. Table column k feeds channel k -
        // 1, so k = 1 sets workRef[0].
        const int32_t avg = AverageColumn(k).value_or(0);
        m_averageList->setItem(0, k, new QTableWidgetItem(Number(avg)));
        m_work.workRef[static_cast<size_t>(k - 1)] = avg;
    }
    m_averageList->item(0, 0)->setCheckState(Qt::Checked);
    m_pageModel->SetCellRefData(0, 0, m_work.workRef.data());
    // The preview's live values are set to the averages too, so it is evaluated with live and
    // reference equal instead of with the values loaded at opening.
    m_pageModel->SetCellLiveValues(0, 0, m_work.workRef.data());
    m_pageModel->Evaluate();
    // From now on OnSetLimits passes its thresholds to the preview; before the first average it
    // keeps showing the page's own.
    m_averaged = true;
}

// A double-click on the preview changes a channel's mask in the model only. This brings such
// changes into m_work, so it has to run before the mask is used from there.
void CBaseLineDlg::TakeMaskFromGrid() {
    uint8_t mask[kChannels];
    m_pageModel->GetCellMask(0, 0, mask);
    for (int ch = 0; ch < kChannels; ++ch)
        m_work.workMask[static_cast<size_t>(ch)] = mask[ch];
}

void CBaseLineDlg::OnSetLimits() {
    UpdateData(true); // goes on with the fields as far as they were taken
    // Derives the limits in m_work from the fields just read. This happens with or without an
    // average; only the display below depends on m_averaged.
    ApplyLimitRules(m_fields, m_work);
    if (m_averaged) {
        m_pageModel->SetCellThresholdHigh(0, 0, m_work.workHigh.data());
        m_pageModel->SetCellThresholdLow(0, 0, m_work.workLow.data());
    }
    UpdateData(true);
    // The upper bound goes first in this call.
    m_pageModel->SetCellRange(0, 0, m_fields.rangeMax, m_fields.rangeMin);
    m_pageModel->Evaluate();
    TakeMaskFromGrid();
}

// Makes the two check boxes act like radio buttons. The click has already toggled the box, so
// setting it again keeps a second click from leaving neither mode chosen.
void CBaseLineDlg::OnByPercent() {
    m_byPercentCheck->setChecked(true);
    m_byValueCheck->setChecked(false);
}

void CBaseLineDlg::OnByValue() {
    m_byPercentCheck->setChecked(false);
    m_byValueCheck->setChecked(true);
}

void CBaseLineDlg::SetAllMasks(uint8_t value) {
    // The page (and so the station's judgement and the main grid) takes the mask at once; the
    // history hears of it now, not only at an OK that may never come.
    TestPage before;
    TestPage after;
    {
        ScopedLock lock(m_target.acquireLock);
        TestPage& page = m_target.pages[m_work.baselinePage];
        before = page;
        page.mask.fill(value);
        after = page;
    }
    m_maskSetHere = after.mask;
    if (before.mask != after.mask)
        RecordBaselineChange(m_target.history, m_work.baselinePage, before, after,
                             value == MaskOn ? "all_on" : "all_off");
    m_work.workMask.fill(value);
    m_pageModel->SetCellMask(0, 0, after.mask.data());
    m_pageModel->Evaluate();
}

void CBaseLineDlg::reject() {
    // The boards still hold the mask of the opening: a cancelled all-on or all-off must not
    // leave the station judging with channels the boards were never told of. Unless someone
    // else changed the page since (a board read anew), it goes back, and the history says so.
    if (m_maskSetHere) {
        TestPage before;
        TestPage after;
        {
            ScopedLock lock(m_target.acquireLock);
            TestPage& page = m_target.pages[m_work.baselinePage];
            before = page;
            if (page.mask == *m_maskSetHere)
                page.mask = m_maskAtOpen;
            after = page;
        }
        if (before.mask != after.mask)
            RecordBaselineChange(m_target.history, m_work.baselinePage, before, after, "cancel");
        m_maskSetHere.reset();
    }
    QDialog::reject();
}

void CBaseLineDlg::OnAllOn() {
    SetAllMasks(MaskOn);
}

void CBaseLineDlg::OnAllOff() {
    SetAllMasks(MaskOff);
}

// Validates and closes, but writes nothing to the page or a board and derives no limits; the
// thresholds are those of the last OnSetLimits.
void CBaseLineDlg::OnOK() {
    // Picks up channels switched by double-click since the last time the limits were set.
    TakeMaskFromGrid();
    if (!UpdateData(true))
        return; // the dialog stays open on the invalid field
    QDialog::accept();
}

// Applies the working data for each kind of board attached, then records the page's state before
// and after in the history. If both kinds are attached, the page is written twice with the same
// data.
void CBaseLineDlg::WriteBack(SettingsTarget& attachedNow) const {
    const int32_t page = m_work.baselinePage;
    TestPage before;
    {
        ScopedLock lock(attachedNow.acquireLock);
        before = attachedNow.pages[page];
    }
    // The page is updated before the board is written. The lock is released in between, so this
    // method does not hold it during the board write.
    if (attachedNow.singleBoard != nullptr) {
        {
            ScopedLock lock(attachedNow.acquireLock);
            WriteBackToPage(m_work, m_fields, attachedNow.pages[page]);
        }
        WriteSettingsToSingleBoard(attachedNow);
    }
    // This board is told which page changed, as a single byte, so the page number must fit 0 to
    // 255.
    if (attachedNow.quadBoard != nullptr) {
        {
            ScopedLock lock(attachedNow.acquireLock);
            WriteBackToPage(m_work, m_fields, attachedNow.pages[page]);
        }
        WriteSettingsToQuadBoard(attachedNow, static_cast<uint8_t>(page));
    }
    TestPage after;
    {
        ScopedLock lock(attachedNow.acquireLock);
        after = attachedNow.pages[page];
    }
    // The two snapshots frame all the writes above, so one call covers the change even when both
    // boards took it.
    RecordBaselineChange(attachedNow.history, page, before, after);
}

// Saves ticked and unticked rows alike, from the top of the table down, which puts the newest
// reading first in the list handed to the formatter.
void CBaseLineDlg::OnSaveReadings() {
    std::vector<RawReading> readings;
    for (int row = 0; row < m_readingsList->rowCount(); ++row) {
        const QTableWidgetItem* first = m_readingsList->item(row, 0);
        if (first == nullptr)
            continue;
        RawReading r;
        r.slot = first->data(kSlotRole).toInt();
        r.checked = first->checkState() == Qt::Checked;
        // The row's slot, not its position, selects the values: with three readings, row 0 carries
        // slot 2.
        r.values = m_readings[static_cast<size_t>(r.slot)];
        readings.push_back(r);
    }
    const RawDataResult result = SaveRawDataText(m_rawDataFolder, FormatRawDataText(readings));
    if (result != RawDataResult::Ok)
        m_prompts.ShowMessage(RawDataFailureText(result, m_rawDataFolder));
}

void CBaseLineDlg::ParseReadingLine(std::string_view line, int32_t slot) {
    // The qualifier is needed because this member has the same name as the free function and would
    // hide it.
    const ParsedReading parsed = kp::ParseReadingLine(line);
    m_readings[static_cast<size_t>(slot)] = parsed.values;
    InsertReadingRow(QString::fromStdString(parsed.itemText), parsed.checked, slot);
}

void CBaseLineDlg::OnLoadReadings() {
    if (!m_prompts.ShowMessageBox(
            {RawDataReloadQuestion(), "", MessageButtons::OkCancel, MessageIcon::Question}))
        return;
    m_readingsList->setRowCount(0);
    std::vector<std::string> lines;
    if (LoadRawDataLines(m_rawDataFolder, lines) != RawDataResult::Ok) {
        m_prompts.ShowMessageBox({RawDataFailureText(RawDataResult::FileMissing, m_rawDataFolder), "", MessageButtons::Ok,
                                MessageIcon::None});
        return;
    }
    const size_t count = std::min(lines.size(), static_cast<size_t>(kMaxReadings));
    for (size_t n = 0; n < count; ++n)
        ParseReadingLine(lines[n], static_cast<int32_t>(n));
    // Later readings go to slots after the loaded ones, so no two rows share a slot.
    m_readCount = std::max(m_readCount, static_cast<int32_t>(count));
    if (lines.size() > count)
        m_prompts.ShowMessage(Words(kFileTooLongMessage).toStdString());
}

} // namespace kp
