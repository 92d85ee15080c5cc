#include "grid/CColorBar.h"

#include <QLayout>
#include <QLayoutItem>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace kp {

CColorBar::CColorBar(QWidget* parent)
    : QWidget(parent), m_frameTimer(this), m_snapshot(std::make_unique<GridSnapshot>()) {
    setMouseTracking(true);
    // The whole client area comes from one image; nothing needs erasing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_frameTimer.setSingleShot(true);
    // A coarse timer may fire up to 5 % early; the held-back frame must not come before its time.
    m_frameTimer.setTimerType(Qt::PreciseTimer);
    // Asks again rather than painting outright, so even a timer that fires early waits out the
    // rest.
    connect(&m_frameTimer, &QTimer::timeout, this, &CColorBar::RequestRepaint);
}

CColorBar::~CColorBar() {
    // After this no feeding thread reaches the widget: the listener is cleared under the
    // grid's lock, which every notification holds.
    SetChangeListener({});
}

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
    m_refreshing = enable;
    if (!enable) {
        SetChangeListener({});
        m_frameTimer.stop();
        return;
    }
    m_frameIntervalMs = std::max(periodMs, kMinFrameIntervalMs);
    SetChangeListener([this] {
        if (!m_wakePending.exchange(true))
            QMetaObject::invokeMethod(this, &CColorBar::OnModelChanged, Qt::QueuedConnection);
    });
    RequestRepaint();
}

void CColorBar::ShowResultStrip(bool show) {
    SetResultStripShown(show);
    update();
}

void CColorBar::OnModelChanged() {
    // Hidden, nothing is drawn and the flag stays set: the paint on showing takes the news.
    if (m_refreshing && isVisible())
        RequestRepaint();
}

bool CColorBar::PictureIsStale() const {
    return !m_hasPainted || ChangeCount() != m_paintedChange || m_image.size() != size();
}

void CColorBar::RequestRepaint() {
    if (m_frameTimer.isActive() || !PictureIsStale())
        return;
    const qint64 since = m_sinceFrame.isValid() ? m_sinceFrame.elapsed() : m_frameIntervalMs;
    if (since >= m_frameIntervalMs) {
        update();
    } else {
        m_frameTimer.start(static_cast<int>(m_frameIntervalMs - since));
    }
}

void CColorBar::paintEvent(QPaintEvent* /*event*/) {
    // Changes from here on wake the thread again; this frame shows all before it.
    m_wakePending = false;
    HitTest(width(), height());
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
    HitTest(width(), height());
    update();
}

void CColorBar::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    SetMousePosition(p.x(), p.y());
    // The selection follows the pointer without a timer polling it.
    HitTest(width(), height());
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
