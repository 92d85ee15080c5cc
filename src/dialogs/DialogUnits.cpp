#include "dialogs/DialogUnits.h"

#include <QFont>
#include <QFontMetrics>
#include <QString>
#include <QWidget>

#include <algorithm>

namespace kp {

namespace {

// Windows' MulDiv: the product over the divisor, rounded half away from zero.
int MulDiv(int value, int numerator, int denominator) {
    const long long p = static_cast<long long>(value) * numerator;
    return static_cast<int>((p >= 0 ? p + denominator / 2 : p - denominator / 2) / denominator);
}

} // namespace

void DialogUnits::Apply(QWidget& dialog) {
    QFont dialogFont(QStringLiteral("宋体"));
    dialogFont.setPointSize(9);
    dialog.setFont(dialogFont);

    // Dialog base units from the font actually used, as Windows derives them.
    const QFontMetrics metrics(dialog.font());
    const int alphabet = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    m_baseUnitX = std::max(1, (alphabet / 26 + 1) / 2);
    m_baseUnitY = std::max(1, metrics.height());
}

int DialogUnits::X(int units) const {
    return MulDiv(units, m_baseUnitX, 4);
}

int DialogUnits::Y(int units) const {
    return MulDiv(units, m_baseUnitY, 8);
}

} // namespace kp
