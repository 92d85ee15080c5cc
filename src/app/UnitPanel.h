#pragma once

#include "station/UnitTracker.h"

#include <QString>
#include <QWidget>

#include <vector>

class QFrame;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace kp {

// The operator's side of unit mode, beside the grid: the serial field a scanner types into,
// the answer to the last code, and each page's serial with its held result in letters large
// enough to read from a step away. It shows a UnitsView and hands on what was typed; the
// station decides.
class UnitPanel : public QWidget {
    Q_OBJECT

public:
    explicit UnitPanel(QWidget* parent = nullptr);

    QLineEdit* SerialField() const { return m_field; }
    // The pages as the station has them now (a page added or gone is added or taken away),
    // and the cancel code in the hint under the field.
    void ShowUnits(const UnitsView& view);
    // The answer to a code given to the station: where it went, or why it was refused.
    void ShowAssignment(const SerialAssignment& assignment, const QString& code);

    QString Message() const;
    int PageCount() const { return static_cast<int>(m_pages.size()); }
    // A page's lines as shown: its name, serial and attempt; the state or outcome; the detail.
    QString PageText(int page) const;
    // The outcome's colour on the page (its background).
    QColor PageColour(int page) const;

signals:
    // Enter in the serial field, with what it held (empty: complete the open records). The
    // field is empty again when this is sent.
    void codeEntered(const QString& code);

private:
    struct PageWidgets {
        QFrame* frame = nullptr;
        QLabel* head = nullptr;
        QLabel* outcome = nullptr;
        QLabel* detail = nullptr;
        QColor colour;
    };
    void ShowPage(PageWidgets& widgets, int page, const UnitPageView& view);

    QLineEdit* m_field = nullptr;
    QLabel* m_message = nullptr;
    QLabel* m_hint = nullptr;
    QVBoxLayout* m_pageLayout = nullptr;
    std::vector<PageWidgets> m_pages;
};

// What the operator reads for a code's answer; refusal marks a message as one.
QString AssignmentText(const SerialAssignment& assignment, const QString& code, bool& refusal);
// A FAIL's or ERROR's detail line: the failing and never-marked channels, the error's kind.
QString UnitDetailText(const UnitPageView& view);

} // namespace kp
