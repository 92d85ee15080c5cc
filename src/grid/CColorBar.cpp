#include "grid/CColorBar.h"

#include <QLayout>
#include <QLayoutItem>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cstring>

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
    connect(&m_frameTimer, &QTimer::timeout, this, &CColorBar::OnFrameDue);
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
            QMetaObject::invokeMethod(this, "OnModelChanged", Qt::QueuedConnection);
    });
    RequestRepaint();
}

void CColorBar::ShowResultStrip(bool show) {
    m_model.SetResultStripShown(show);
    update();
}

void CColorBar::OnFrameDue() {
    // From here a change must post a wake-up of its own again; one that came since the frame
    // is taken now, by the timer's wake-up.
    m_wakePending = false;
    if (m_refreshing && isVisible())
        RequestRepaint();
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

// Copies the region of image (widget coordinates) into the image the painter paints on, when
// that is an image of the same pixel format reached by a whole-pixel offset - the window's
// backing store. The toolkit's own image drawing sets up clipping and blending for every
// rectangle, a large part of a frame when a hundred small rectangles changed. Returns false,
// having done nothing, for any other target (a grab, a scaled screen).
bool CopyStraight(QPainter& painter, const QImage& image, const QRegion& region) {
    QPaintEngine* engine = painter.paintEngine();
    if (engine == nullptr || engine->type() != QPaintEngine::Raster)
        return false;
    QPaintDevice* device = engine->paintDevice();
    if (device == nullptr || device->devType() != QInternal::Image)
        return false;
    auto* target = static_cast<QImage*>(device);
    const QTransform transform = painter.deviceTransform();
    // Every pixel of the picture is opaque, so its bytes are the same in either format.
    const bool sameBytes = target->format() == image.format() ||
                           (image.format() == QImage::Format_RGB32 &&
                            target->format() == QImage::Format_ARGB32_Premultiplied);
    if (!sameBytes || target->depth() != 32 || target->devicePixelRatio() != 1.0 ||
        transform.type() > QTransform::TxTranslate)
        return false;
    const QPoint offset(qRound(transform.dx()), qRound(transform.dy()));
    if (offset != QPointF(transform.dx(), transform.dy()))
        return false;
    // The system clip leaves out what lies under widgets painted above this one.
    QRegion area = region.translated(offset) & QRect(offset, image.size()) &
                   QRect(QPoint(0, 0), target->size());
    const QRegion clip = engine->systemClip();
    if (!clip.isEmpty())
        area &= clip;
    // The engine made the target its own when it began; writing here is what it would do.
    uchar* bits = target->bits();
    const qsizetype stride = target->bytesPerLine();
    for (const QRect& r : area) {
        const size_t bytes = static_cast<size_t>(r.width()) * 4;
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::memcpy(bits + y * stride + r.left() * 4,
                        image.constScanLine(y - offset.y()) + (r.left() - offset.x()) * 4, bytes);
    }
    return true;
}

} // namespace

QRegion CColorBar::RenderFrame() {
    // While the model keeps changing, the frame timer alone wakes the thread: changes from here
    // on post nothing, the timer's end looks for them, and only an idle frame slot lets the
    // next change post a wake-up again.
    m_wakePending = true;
    if (m_refreshing)
        m_frameTimer.start(m_frameIntervalMs);
    m_model.HitTest(width(), height());
    // Read the count first: a change that lands during the copy only costs one more frame.
    const uint64_t change = m_model.ChangeCount();
    m_model.Snapshot(*m_snapshot);
    m_flushRects = m_painter.PaintChanges(*m_snapshot, width(), height(), m_image);
    // Every rectangle of the region costs the toolkit and the display server a copy request,
    // and a region splits rectangles at every edge of every other: the changes go over as
    // bands of whole lines, the small gaps within a band filled in (measured on the 2 x 2 demo:
    // ~3,000 copy requests a frame as they came, ~150 banded, at about three times the pixels).
    m_flushRects = BandRects(m_flushRects, kFlushBandLines, kFlushJoinGap);
    m_flushQRects.clear();
    for (const GridRect& r : m_flushRects)
        m_flushQRects.emplace_back(r.left, r.top, r.Width(), r.Height());
    QRegion changed;
    changed.setRects(m_flushQRects.data(), static_cast<int>(m_flushQRects.size()));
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
    // The interval runs from when a frame reached the window: a paint the event loop delivered
    // late must not bring the next one closer to it.
    m_sinceFrame.restart();
    QPainter painter(this);
    if (CopyStraight(painter, m_image, event->region()))
        return;
    // Under a clip of many rectangles the toolkit hands any copy taller than about a hundred
    // lines to its thread pool, one wake-up of each of its threads per copy: strips stay below
    // that.
    constexpr int kStripLines = 64;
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
