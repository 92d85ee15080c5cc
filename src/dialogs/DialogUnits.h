#pragma once

#include <QSize>

class QWidget;

namespace kp {

// The dialog templates' measure: the template's font ("宋体", 9 points) on the dialog, and
// dialog units converted with the base units of the font actually used. The dialogs lay their
// controls out with Qt's layouts, which size every text control to its text in whichever
// language and font stands in; dialog units give the sizes that hold no text (lists, the grid,
// edits) and the spacing, so those scale with the font as well.
class DialogUnits {
public:
    // Sets the font on dialog and takes the base units from it.
    void Apply(QWidget& dialog);
    // Horizontal and vertical lengths in dialog units, as pixels.
    int X(int units) const;
    int Y(int units) const;
    QSize Size(int width, int height) const { return {X(width), Y(height)}; }

private:
    int m_baseUnitX = 1;
    int m_baseUnitY = 1;
};

} // namespace kp
