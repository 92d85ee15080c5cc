#pragma once

#include <QRect>

class QWidget;

namespace kp {

// Places a dialog template's controls as Windows does: the template's font ("宋体", 9 points)
// on the dialog, and positions in dialog units converted with the base units of the font
// actually used, so that no text is clipped whichever font stands in for it.
class DialogUnits {
public:
    // Sets the font on dialog and takes the base units from it.
    void Apply(QWidget& dialog);
    // A rectangle of the template, in dialog units, as pixels of the dialog.
    QRect Rect(int x, int y, int width, int height) const;

private:
    int m_baseUnitX = 1;
    int m_baseUnitY = 1;
};

} // namespace kp
