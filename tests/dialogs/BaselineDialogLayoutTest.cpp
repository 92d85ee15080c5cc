/*
 * Builds the baseline dialog on a default page table and a one-cell grid, then compares what it
 * shows with a table of expected controls. The fixture opens the dialog first and measures its
 * font afterwards, because the smallest allowed sizes are given in dialog units and become pixels
 * only through that font. The tests walk the table to check kind, text, place, overlap, tab order
 * and clipping, then look at the two lists and at the page values shown in the fields and the
 * cell. Each test gets a fresh dialog, so presses in one leave nothing behind for the next.
 */
#include "dialogs/CBaseLineDlg.h"

#include "DialogTestSupport.h"
#include "TextFit.h"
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

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

using namespace kp;

namespace {

using dialogtest::SilentPrompts;
using fittest::kScreenClient;

// One expected control. A width or height of 0 sets no floor, since every widget is at least 0
// pixels wide, so the size checks bite only on rows that give a number.
struct ControlRow {
    int id; // 0: found by its text
    const char* kind;
    const char* text;
    int width, height; // the template's size in dialog units, for the controls without text
};

// Template 132's controls in its order. The layouts place them now (the template's fixed
// 442 x 386 units are higher than a laptop's screen at 125 %, and hold no longer texts); the
// template's sizes stay the floor of the lists, the edits and the grid.
const ControlRow kTemplate[] = {
    {1, "QPushButton", "OK", 0, 0},
    {2, "QPushButton", "Cancel", 0, 0},
    {1004, "QTableWidget", "", 430, 0},
    {1005, "QPushButton", "Read", 0, 0},
    {1006, "QPushButton", "Load", 0, 0},
    {1007, "QPushButton", "Save", 0, 0},
    {1008, "QTableWidget", "", 430, 0},
    {1009, "QPushButton", "Averange", 0, 0},
    {0, "QGroupBox", "设置", 0, 0},
    {1010, "QCheckBox", "按照差异百分比设置上下限", 0, 0},
    {1011, "QLineEdit", "", 40, 0},
    {1012, "QCheckBox", "按照数值设置上下限", 0, 0},
    {0, "QLabel", "数值上限=中心值+", 0, 0},
    {0, "QLabel", "数值下限=中心值-", 0, 0},
    {1013, "QLineEdit", "", 40, 0},
    {1014, "QLineEdit", "", 40, 0},
    {0, "QLabel", "坐标值下限", 0, 0},
    {0, "QLabel", "坐标值上限", 0, 0},
    {1015, "QLineEdit", "", 40, 0},
    {1016, "QLineEdit", "", 40, 0},
    {1017, "QPushButton", "设定", 155, 20},
    {1018, "kp::CColorBar", "", 150, 100},
    {1037, "QPushButton", "全部打开", 0, 0},
    {1038, "QPushButton", "全部关闭", 0, 0},
};

// The button branch serves push buttons and check boxes alike. Kinds without a caption, such as
// the lists and the edits, give an empty string, which is what their table rows hold, so one
// comparison works for all rows.
QString TextOf(QWidget* w) {
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* g = qobject_cast<QGroupBox*>(w))
        return g->title();
    return {};
}

// Returns the first match among all descendants, however deeply nested, or null. A text used for
// this search therefore has to be unique in the dialog.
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
        // The dialog must be shown before anything is measured: the visibility checks need it, and
        // the layouts give the controls their final places at this point.
        dialog->show();
        const QFontMetrics fm(dialog->font());
        // Average letter width over the 52 letters, rounded to the nearest pixel in integer
        // arithmetic. An advance of 364 gives 364 / 26 = 14, then (14 + 1) / 2 = 7.
        const int alphabet =
            fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        baseX = (alphabet / 26 + 1) / 2;
        baseY = fm.height();
    }
    // Dialog units to pixels, rounded as Windows' MulDiv does.
    int Px(int units, int base, int divisor) const {
        return static_cast<int>(std::lround(static_cast<double>(units) * base / divisor));
    }

    TestPageTable pages;
    GridModel grid;
    CriticalSection lock;
    SettingsTarget target{pages, grid, lock};
    SilentPrompts prompts;
    // Declared after the target, the prompts and the pages it is built from, so it is destroyed
    // before them.
    std::unique_ptr<CBaseLineDlg> dialog;
    int baseX = 0;
    int baseY = 0;
};

} // namespace

QWidget* Find(QWidget& dialog, const ControlRow& row) {
    return row.id != 0 ? dialog.findChild<QWidget*>(QString::number(row.id))
                       : FindByText(dialog, QString::fromUtf8(row.text));
}

TEST_F(BaselineDialogLayoutTest, ControlsHaveTheTemplatesKindsTextsAndOrderAndFitTheScreen) {
    // With a base of 0 every floor computed by Px would be 0 and the size checks below would pass
    // whatever the layout did.
    ASSERT_GT(baseX, 0);
    EXPECT_EQ(dialog->windowTitle(), "Dialog");
    EXPECT_EQ(QFontInfo(dialog->font()).pointSize(), 9);
    EXPECT_LE(dialog->width(), kScreenClient.width());
    EXPECT_LE(dialog->height(), kScreenClient.height());
    std::vector<std::pair<QWidget*, QRect>> placed; // each control in the dialog's coordinates
    for (const ControlRow& row : kTemplate) {
        QWidget* w = Find(*dialog, row);
        ASSERT_NE(w, nullptr) << row.id << " " << row.text;
        EXPECT_STREQ(w->metaObject()->className(), row.kind) << row.id << " " << row.text;
        EXPECT_EQ(TextOf(w), QString::fromUtf8(row.text)) << row.id;
        EXPECT_TRUE(w->isVisible()) << row.id << " " << row.text;
        // Controls inside the group box have positions relative to that box, so they are mapped to
        // the dialog before places are compared.
        const QRect at(w->mapTo(dialog.get(), QPoint(0, 0)), w->size());
        EXPECT_TRUE(dialog->rect().contains(at)) << row.id << " " << row.text;
        EXPECT_GE(w->width(), Px(row.width, baseX, 4)) << row.id;
        EXPECT_GE(w->height(), Px(row.height, baseY, 8)) << row.id;
        placed.emplace_back(w, at);
    }
    // No two controls cover each other, but for the group box and what it frames.
    for (size_t i = 0; i < placed.size(); ++i)
        for (size_t j = i + 1; j < placed.size(); ++j) {
            QWidget* a = placed[i].first;
            QWidget* b = placed[j].first;
            // A frame necessarily overlaps its own children, so pairs in a parent and child
            // relation are skipped. Each other pair is compared once, because j starts after i.
            if (a->isAncestorOf(b) || b->isAncestorOf(a))
                continue;
            EXPECT_FALSE(placed[i].second.intersects(placed[j].second))
                << a->objectName().toStdString() << TextOf(a).toStdString() << " and "
                << b->objectName().toStdString() << TextOf(b).toStdString();
        }
    // Tab goes through the controls in the template's order.
    std::vector<QWidget*> expected;
    // Controls that do not take focus by Tab, such as plain labels, are left out of the expected
    // order.
    for (const ControlRow& row : kTemplate) {
        QWidget* w = Find(*dialog, row);
        if (w->focusPolicy() & Qt::TabFocus)
            expected.push_back(w);
    }
    std::vector<QWidget*> chain;
    // The focus chain is a ring, so the walk ends when it comes back to the dialog. Widgets that
    // are not in the expected list are passed over; only the relative order of the listed ones
    // counts.
    for (QWidget* w = dialog->nextInFocusChain(); w != dialog.get(); w = w->nextInFocusChain())
        if (std::find(expected.begin(), expected.end(), w) != expected.end())
            chain.push_back(w);
    EXPECT_EQ(chain, expected);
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
        QWidget* w = Find(*dialog, row);
        ASSERT_NE(w, nullptr);
        int needed = fm.horizontalAdvance(text);
        // A check box also needs room for its indicator and the gap beside it, which its size hint
        // includes and the bare text width does not.
        if (auto* check = qobject_cast<QCheckBox*>(w))
            needed = check->sizeHint().width();
        if (qobject_cast<QPushButton*>(w) != nullptr)
            needed += 4; // the button's frame
        EXPECT_LE(needed, w->width()) << row.text;
        EXPECT_LE(fm.height(), w->height()) << row.text;
    }
    // The list cells: a check box with "AVG" or a slot number, and five-digit values.
    pages[0].liveValue.fill(65535);
    // Slots are numbered from 0, so 200 readings bring a three-digit number, 199, into the top row
    // while staying below the limit of 255 readings.
    for (int i = 0; i < 200; ++i)
        dialog->findChild<QPushButton*>("1005")->click();
    for (int id : {1004, 1008}) {
        auto* list = dialog->findChild<QTableWidget*>(QString::number(id));
        QStyleOptionViewItem option;
        // The delegate measures with the list's own font and style, so the option is initialised
        // from the list.
        option.initFrom(list);
        option.widget = list;
        // The first column with its check box, then the first and the last channel column.
        for (int c : {0, 1, 32}) {
            const QModelIndex index = list->model()->index(0, c);
            EXPECT_LE(list->itemDelegate()->sizeHint(option, index).width(), list->columnWidth(c))
                << id << " column " << c << " " << index.data().toString().toStdString();
        }
    }
    // Fills the average row so that the picture saved below shows it too.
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
        // Column 0 holds the slot, so channel n stands in column n + 1 and the last heading, in
        // column 32, reads 31.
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
    // The average list has its single row from the start, while the list of readings opens empty.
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
    // The dialog from SetUp was opened on the default values, so a new one is made after the page
    // has been changed.
    dialog = std::make_unique<CBaseLineDlg>(target, 0, prompts, "/nonexistent");
    const auto text = [&](int id) {
        return dialog->findChild<QLineEdit*>(QString::number(id))->text();
    };
    EXPECT_EQ(text(1015), "10");
    EXPECT_EQ(text(1016), "2000");
    EXPECT_EQ(text(1011), "7.5");
    EXPECT_EQ(text(1013), "30");
    EXPECT_EQ(text(1014), "40");
    // Type 0 selects the rule by value, so the second box is ticked and the percentage box is not.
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
    // Opening the dialog applies no rule: offsets of 30 and 40 around 700 would give 730 and 660,
    // but the cell still shows the page's own 1100 and 500.
    EXPECT_EQ(shown.thresholdHigh[5], 1100);
    EXPECT_EQ(shown.thresholdLow[5], 500);
    EXPECT_EQ(shown.mask[5], MaskOff);
}
