#include "grid/CColorBar.h"

#include <QLayout>
#include <QLayoutItem>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <span>

namespace kp {

CColorBar::CColorBar(GridModel& model, QWidget* parent)
    : QWidget(parent), m_model(model), m_frameTimer(this),
      m_snapshot(std::make_unique<GridSnapshot>()) {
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
    m_model.SetChangeListener({});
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
        m_model.SetChangeListener({});
        m_frameTimer.stop();
        return;
    }
    m_frameIntervalMs = std::max(periodMs, kMinFrameIntervalMs);
    m_model.SetChangeListener([this] {
        if (!m_wakePending.exchange(true))
            QMetaObject::invokeMethod(this, &CColorBar::OnModelChanged, Qt::QueuedConnection);
    });
    RequestRepaint();
}

void CColorBar::ShowResultStrip(bool show) {
    m_model.SetResultStripShown(show);
    update();
}

void CColorBar::OnModelChanged() {
    // Hidden, nothing is drawn and the flag stays set: the paint on showing takes the news.
    if (m_refreshing && isVisible())
        RequestRepaint();
}

bool CColorBar::PictureIsStale() const {
    return !m_hasPainted || m_model.ChangeCount() != m_paintedChange || m_image.size() != size();
}

void CColorBar::RequestRepaint() {
    if (m_frameTimer.isActive() || (!PictureIsStale() && m_owed.isEmpty()))
        return;
    const qint64 since = m_sinceFrame.isValid() ? m_sinceFrame.elapsed() : m_frameIntervalMs;
    if (since >= m_frameIntervalMs) {
        // Only what changed goes to the toolkit, and from there to the screen.
        QRegion changed = m_owed;
        m_owed = QRegion();
        if (PictureIsStale())
            changed += RenderFrame();
        if (!changed.isEmpty())
            update(changed);
    } else {
        m_frameTimer.start(static_cast<int>(m_frameIntervalMs - since));
    }
}

namespace {

// The union of many small rectangles, joined pairwise: adding them one by one to a region
// costs the region's whole size each time.
QRegion RegionOf(std::span<const GridRect> rects) {
    if (rects.size() == 1) {
        const GridRect& r = rects.front();
        return QRegion(r.left, r.top, r.Width(), r.Height());
    }
    if (rects.empty())
        return {};
    const size_t half = rects.size() / 2;
    return RegionOf(rects.first(half)).united(RegionOf(rects.subspan(half)));
}

} // namespace

QRegion CColorBar::RenderFrame() {
    // Changes from here on wake the thread again; this frame shows all before it.
    m_wakePending = false;
    m_model.HitTest(width(), height());
    // Read the count first: a change that lands during the copy only costs one more frame.
    const uint64_t change = m_model.ChangeCount();
    m_model.Snapshot(*m_snapshot);
    m_flushRects = m_painter.PaintChanges(*m_snapshot, width(), height(), m_image);
    // Each rectangle of the region costs the toolkit and the display server a copy request of
    // its own; copying pixels nobody changed costs too. Join cheaply first, and more boldly
    // only while the rectangles stay many (measured on the 1 x 1 and 2 x 2 demos: 4 K pixels
    // suits the one's few tall changes, 32 K the other's hundreds of small ones).
    constexpr size_t kFewRects = 128;
    constexpr int64_t kMaxJoinPixels = 256 * 1024;
    for (int64_t join = 4 * 1024; join <= kMaxJoinPixels; join *= 8) {
        CoalesceRects(m_flushRects, 0, join);
        if (m_flushRects.size() <= kFewRects)
            break;
    }
    const QRegion changed = RegionOf(m_flushRects);
    m_paintedChange = change;
    m_hasPainted = true;
    m_sinceFrame.restart();
    return changed;
}

void CColorBar::paintEvent(QPaintEvent* event) {
    if (PictureIsStale()) {
        // Parts that changed outside this event's area reach the screen with the next frame.
        m_owed += RenderFrame() - event->region();
        if (!m_owed.isEmpty())
            RequestRepaint();
    }
    if (m_image.isNull())
        return;
    // The image keeps the whole picture; the screen gets only the part asked for. Under a
    // clip of many rectangles the toolkit hands any copy taller than about a hundred lines to
    // its thread pool, one wake-up of each of its threads per copy: strips stay below that.
    constexpr int kStripLines = 64;
    QPainter painter(this);
    for (const QRect& r : event->region()) {
        for (int y = r.top(); y <= r.bottom(); y += kStripLines) {
            const QRect strip(r.left(), y, r.width(), std::min(kStripLines, r.bottom() + 1 - y));
            painter.drawImage(strip.topLeft(), m_image, strip);
        }
    }
}

void CColorBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_model.HitTest(width(), height());
    update();
}

void CColorBar::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    m_model.SetMousePosition(p.x(), p.y());
    // The selection follows the pointer without a timer polling it.
    m_model.HitTest(width(), height());
}

void CColorBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    m_pressIsDoubleClick = false;
    // The owner's click handler reads the selection: make it the cell under this click even
    // when no move event came first (touch, a click right after a resize).
    const QPoint p = event->position().toPoint();
    m_model.SetMousePosition(p.x(), p.y());
    m_model.HitTest(width(), height());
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
    m_model.SetMousePosition(p.x(), p.y());
    // The channel of the last hit test, not one worked out again from this position.
    m_model.CycleSelectedChannelMask();
    update();
}

} // namespace kp
