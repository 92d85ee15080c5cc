#include "grid/CColorBar.h"

#include <QLayout>
#include <QLayoutItem>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace kp {

CColorBar::CColorBar(QWidget* parent)
    : QWidget(parent), m_snapshot(std::make_unique<GridSnapshot>()) {
    setMouseTracking(true);
    // The whole client area comes from one image; nothing needs erasing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_frameTimer.setSingleShot(true);
    // A coarse timer may fire up to 5 % early; the held-back frame must not come before its time.
    m_frameTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_refreshTimer, &QTimer::timeout, this, &CColorBar::OnTimer);
    // Asks again rather than painting outright, so even a timer that fires early waits out the rest.
    connect(&m_frameTimer, &QTimer::timeout, this, &CColorBar::RequestRepaint);
}

CColorBar::~CColorBar() = default;

void CColorBar::AttachToControl(int controlId, QWidget* parent) {
    if (m_attached != 0 || parent == nullptr)
        return;
    const QString name = QString::number(controlId);
    QWidget* placeholder = parent->findChild<QWidget*>(name);
    if (placeholder == nullptr || placeholder == this)
        return;

    QWidget* container = placeholder->parentWidget();
    const bool visible = !placeholder->isHidden();
    setParent(container);
    setGeometry(placeholder->geometry());
    setSizePolicy(placeholder->sizePolicy());
    setMinimumSize(placeholder->minimumSize());
    setMaximumSize(placeholder->maximumSize());
    if (container->layout() != nullptr)
        delete container->layout()->replaceWidget(placeholder, this);
    stackUnder(placeholder);
    placeholder->hide();
    // Owners find and move the control by its id afterwards; only the grid answers to it.
    placeholder->setObjectName(name + QStringLiteral("-placeholder"));
    setObjectName(name);
    setVisible(visible);

    m_controlId = controlId;
    m_attached = 1;
}

void CColorBar::SetRefreshTimer(int periodMs, bool enable) {
    if (!enable) {
        m_refreshTimer.stop();
        return;
    }
    m_refreshTimer.start(std::max(periodMs, kMinTickMs));
}

void CColorBar::ShowResultStrip(bool show) {
    SetResultStripShown(show);
    update();
}

void CColorBar::OnTimer() {
    Evaluate();
    HitTest(width(), height());
    if (PictureIsStale())
        RequestRepaint();
}

bool CColorBar::PictureIsStale() const {
    return !m_hasPainted || ChangeCount() != m_paintedChange || m_image.size() != size();
}

void CColorBar::RequestRepaint() {
    if (m_frameTimer.isActive())
        return;
    const qint64 since = m_sinceFrame.isValid() ? m_sinceFrame.elapsed() : kMinFrameIntervalMs;
    if (since >= kMinFrameIntervalMs) {
        update();
    } else {
        m_frameTimer.start(static_cast<int>(kMinFrameIntervalMs - since));
    }
}

void CColorBar::paintEvent(QPaintEvent* /*event*/) {
    if (PictureIsStale()) {
        // Read the count first: a change that lands during the copy only costs one more frame.
        const uint64_t change = ChangeCount();
        Snapshot(*m_snapshot);
        m_painter.Paint(*m_snapshot, width(), height(), m_image);
        m_paintedChange = change;
        m_hasPainted = true;
    }
    m_sinceFrame.restart();
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, m_image);
}

void CColorBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    update();
}

void CColorBar::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    SetMousePosition(p.x(), p.y());
}

void CColorBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    m_pressIsDoubleClick = false;
    // The owner's click handler reads the selection: make it the cell under this click even
    // when no move event came first (touch, a click right after a resize).
    const QPoint p = event->position().toPoint();
    SetMousePosition(p.x(), p.y());
    HitTest(width(), height());
}

void CColorBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // The second click of a double-click is not a click of its own.
    if (m_pressIsDoubleClick)
        return;
    if (rect().contains(event->position().toPoint()))
        emit clicked(m_controlId);
}

void CColorBar::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    m_pressIsDoubleClick = true;
    const QPoint p = event->position().toPoint();
    SetMousePosition(p.x(), p.y());
    // The channel of the last hit test, not one worked out again from this position.
    CycleSelectedChannelMask();
    update();
}

} // namespace kp
