#include "dialogs/CBaseLineDlg.h"

#include "DialogTestSupport.h"
#include "common/CriticalSection.h"
#include "common/UserPrompts.h"
#include "grid/CColorBar.h"
#include "grid/GridModel.h"
#include "pages/TestPage.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <cmath>

using namespace kp;

namespace {

using dialogtest::SilentPrompts;

struct ControlRow {
    int id; // 0: found by its text
    const char* kind;
    const char* text;
    int x, y, width, height;
};

// Template 132 in dialog units.
const ControlRow kTemplate[] = {
    {1, "QPushButton", "OK", 385, 340, 50, 14},
    {2, "QPushButton", "Cancel", 385, 360, 50, 14},
    {1004, "QTableWidget", "", 5, 5, 430, 70},
    {1005, "QPushButton", "Read", 5, 80, 50, 14},
    {1006, "QPushButton", "Load", 330, 80, 50, 14},
    {1007, "QPushButton", "Save", 385, 80, 50, 14},
    {1008, "QTableWidget", "", 5, 100, 430, 45},
    {1009, "QPushButton", "Averange", 5, 150, 50, 14},
    {0, "QGroupBox", "设置", 5, 170, 430, 75},
    {1010, "QCheckBox", "按照差异百分比设置上下限", 15, 190, 112, 10},
    {1011, "QLineEdit", "", 135, 185, 40, 14},
    {1012, "QCheckBox", "按照数值设置上下限", 15, 210, 88, 10},
    {0, "QLabel", "数值上限=中心值+", 135, 210, 65, 8},
    {0, "QLabel", "数值下限=中心值-", 135, 225, 65, 8},
    {1013, "QLineEdit", "", 210, 205, 40, 14},
    {1014, "QLineEdit", "", 210, 220, 40, 14},
    {0, "QLabel", "坐标值下限", 270, 185, 41, 8},
    {0, "QLabel", "坐标值上限", 270, 200, 41, 8},
    {1015, "QLineEdit", "", 320, 180, 40, 14},
    {1016, "QLineEdit", "", 320, 195, 40, 14},
    {1017, "QPushButton", "设定", 270, 215, 155, 20},
    {1018, "kp::CColorBar", "", 5, 250, 375, 125},
    {1037, "QPushButton", "全部打开", 385, 250, 50, 14},
    {1038, "QPushButton", "全部关闭", 385, 265, 50, 14},
};

QString TextOf(QWidget* w) {
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* g = qobject_cast<QGroupBox*>(w))
        return g->title();
    return {};
}

QWidget* FindByText(QWidget& dialog, const QString& text) {
    for (QWidget* w : dialog.findChildren<QWidget*>())
        if (TextOf(w) == text)
            return w;
    return nullptr;
}

class BaselineDialogLayoutTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { dialogtest::EnsureApplication(); }
    void SetUp() override {
        pages.SetDefaults();
        grid.SetColumnCount(1);
        grid.SetRowCount(1);
        dialog = std::make_unique<CBaseLineDlg>(target, 0, prompts, "/nonexistent");
        dialog->show();
        const QFontMetrics fm(dialog->font());
        const int alphabet =
            fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        baseX = (alphabet / 26 + 1) / 2;
        baseY = fm.height();
    }
    // Dialog units to pixels, rounded as Windows' MulDiv does.
    int Px(int units, int base, int divisor) const {
        return static_cast<int>(std::lround(static_cast<double>(units) * base / divisor));
    }
    QRect Expected(const ControlRow& row) const {
        const int left = Px(row.x, baseX, 4), top = Px(row.y, baseY, 8);
        return QRect(left, top, Px(row.x + row.width, baseX, 4) - left,
                     Px(row.y + row.height, baseY, 8) - top);
    }

    TestPageTable pages;
    GridModel grid;
    CriticalSection lock;
    SettingsTarget target{pages, grid, lock};
    SilentPrompts prompts;
    std::unique_ptr<CBaseLineDlg> dialog;
    int baseX = 0;
    int baseY = 0;
};

} // namespace

TEST_F(BaselineDialogLayoutTest, ControlsHaveTheTemplatesKindsTextsPlacesAndSizes) {
    ASSERT_GT(baseX, 0);
    EXPECT_EQ(dialog->windowTitle(), "Dialog");
    EXPECT_EQ(QFontInfo(dialog->font()).pointSize(), 9);
    EXPECT_EQ(dialog->size(), QSize(Px(442, baseX, 4), Px(386, baseY, 8)));
    for (const ControlRow& row : kTemplate) {
        const QString text = QString::fromUtf8(row.text);
        QWidget* w = row.id != 0 ? dialog->findChild<QWidget*>(QString::number(row.id))
                                 : FindByText(*dialog, text);
        ASSERT_NE(w, nullptr) << row.id << " " << row.text;
        EXPECT_STREQ(w->metaObject()->className(), row.kind) << row.id << " " << row.text;
        EXPECT_EQ(TextOf(w), text) << row.id;
        EXPECT_EQ(w->geometry(), Expected(row)) << row.id << " " << row.text;
        EXPECT_TRUE(w->isVisible()) << row.id << " " << row.text;
    }
    // 设定 is the button Enter presses; Qt allows one default button, so OK is not it.
    EXPECT_TRUE(dialog->findChild<QPushButton*>("1017")->isDefault());
    EXPECT_FALSE(dialog->findChild<QPushButton*>("1")->isDefault());
}

TEST_F(BaselineDialogLayoutTest, NoTextIsClipped) {
    const QFontMetrics fm(dialog->font());
    for (const ControlRow& row : kTemplate) {
        const QString text = QString::fromUtf8(row.text);
        if (text.isEmpty())
            continue;
        QWidget* w = row.id != 0 ? dialog->findChild<QWidget*>(QString::number(row.id))
                                 : FindByText(*dialog, text);
        ASSERT_NE(w, nullptr);
        int needed = fm.horizontalAdvance(text);
        if (auto* check = qobject_cast<QCheckBox*>(w))
            needed = check->sizeHint().width();
        if (qobject_cast<QPushButton*>(w) != nullptr)
            needed += 4; // the button's frame
        EXPECT_LE(needed, w->width()) << row.text;
        EXPECT_LE(fm.height(), w->height()) << row.text;
    }
    // The list cells: a check box with "AVG" or a slot number, and five-digit values.
    pages[0].liveValue.fill(65535);
    for (int i = 0; i < 200; ++i)
        dialog->findChild<QPushButton*>("1005")->click();
    for (int id : {1004, 1008}) {
        auto* list = dialog->findChild<QTableWidget*>(QString::number(id));
        QStyleOptionViewItem option;
        option.initFrom(list);
        option.widget = list;
        for (int c : {0, 1, 32}) {
            const QModelIndex index = list->model()->index(0, c);
            EXPECT_LE(list->itemDelegate()->sizeHint(option, index).width(), list->columnWidth(c))
                << id << " column " << c << " " << index.data().toString().toStdString();
        }
    }
    dialog->findChild<QPushButton*>("1009")->click();

    const QImage shot = dialog->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save("baseline_dialog.png"));
}

TEST_F(BaselineDialogLayoutTest, ListsHaveCheckBoxesGridLinesRowSelectionAndThirtyThreeColumns) {
    for (int id : {1004, 1008}) {
        auto* list = dialog->findChild<QTableWidget*>(QString::number(id));
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->columnCount(), 33);
        EXPECT_EQ(list->horizontalHeaderItem(0)->text(), "No.");
        for (int c = 1; c < 33; ++c)
            EXPECT_EQ(list->horizontalHeaderItem(c)->text(), QString::number(c - 1));
        for (int c = 0; c < 33; ++c)
            EXPECT_EQ(list->columnWidth(c), 50) << id << " " << c;
        EXPECT_TRUE(list->horizontalHeader()->defaultAlignment() & Qt::AlignLeft);
        EXPECT_TRUE(list->showGrid());
        EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
        EXPECT_FALSE(list->verticalHeader()->isVisible());
    }
    auto* averages = dialog->findChild<QTableWidget*>("1008");
    ASSERT_EQ(averages->rowCount(), 1);
    EXPECT_EQ(averages->item(0, 0)->text(), "AVG");
    EXPECT_TRUE(averages->item(0, 0)->flags() & Qt::ItemIsUserCheckable);
    EXPECT_EQ(dialog->findChild<QTableWidget*>("1004")->rowCount(), 0);
}

TEST_F(BaselineDialogLayoutTest, FieldsAndTheCellShowThePage) {
    pages[0].offsetType = 0;
    pages[0].offsetPercent = 7.5f;
    pages[0].offsetUpper = 30;
    pages[0].offsetLower = 40;
    pages[0].rangeMax = 2000;
    pages[0].liveValue.fill(650);
    dialog = std::make_unique<CBaseLineDlg>(target, 0, prompts, "/nonexistent");
    const auto text = [&](int id) {
        return dialog->findChild<QLineEdit*>(QString::number(id))->text();
    };
    EXPECT_EQ(text(1015), "10");
    EXPECT_EQ(text(1016), "2000");
    EXPECT_EQ(text(1011), "7.5");
    EXPECT_EQ(text(1013), "30");
    EXPECT_EQ(text(1014), "40");
    EXPECT_FALSE(dialog->findChild<QCheckBox*>("1010")->isChecked());
    EXPECT_TRUE(dialog->findChild<QCheckBox*>("1012")->isChecked());

    GridModel& cell = dialog->PageModel();
    EXPECT_EQ(cell.GetColumnCount(), 1);
    EXPECT_EQ(cell.GetRowCount(), 1);
    EXPECT_FALSE(cell.IsResultStripShown());
    const GridCell shown = cell.GetCell(0, 0);
    EXPECT_EQ(shown.rangeMax, 2000.0);
    EXPECT_EQ(shown.rangeMin, 10.0);
    EXPECT_EQ(shown.liveValue[5], 650);
    EXPECT_EQ(shown.refData[5], 700);
    EXPECT_EQ(shown.thresholdHigh[5], 1100);
    EXPECT_EQ(shown.thresholdLow[5], 500);
    EXPECT_EQ(shown.mask[5], MaskOff);
}
