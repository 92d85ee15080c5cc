#pragma once

#include "grid/GridModel.h"
#include "grid/GridPainter.h"

#include <QElapsedTimer>
#include <QImage>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <memory>
#include <vector>

namespace kp {

// The result grid on screen. It takes the place of its owner's placeholder widget (the child
// whose objectName is the control id) and only draws: the model's owner judges it. A change
// of the model wakes the user-interface thread once (never more than one wake-up pending),
// and the widget repaints only when the picture changed, at most at display rate.
class CColorBar : public QWidget {
    Q_OBJECT

public:
    // Repaints are at least this far apart. Bars that move at 25 frames a second read as
    // continuous, and every full-screen frame costs the line PC a copy of the whole picture.
    static constexpr int kMinFrameIntervalMs = 40;

    // Draws model, which its owner feeds and judges and which outlives the widget.
    explicit CColorBar(GridModel& model, QWidget* parent = nullptr);
    ~CColorBar() override;

    // Takes over the child of parent named with the decimal controlId: same parent, place and
    // size, and that name; the placeholder is hidden. Does nothing once attached.
    void AttachToControl(int controlId, QWidget* parent);
    bool IsAttached() const { return m_attached != 0; }
    int ControlId() const { return m_controlId; }

    // enable: repaint whenever the model changed, frames at least periodMs and never less
    // than kMinFrameIntervalMs apart; false: changes of the model are no longer shown.
    void SetRefreshTimer(int periodMs, bool enable);

    void ShowResultStrip(bool show);

    GridModel& Model() const { return m_model; }

signals:
    // A single click on the grid, as the placeholder control's clicked command.
    void clicked(int controlId);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // Invoked by name from the feeding thread: the queued call then carries nothing our own
    // code reads, which the thread checker cannot see ordered by Qt's uninstrumented queue.
    Q_INVOKABLE void OnModelChanged();
    void OnFrameDue();
    void RequestRepaint();
    // Brings the image up to the model; returns the part of it that changed.
    QRegion RenderFrame();
    bool PictureIsStale() const;

    GridModel& m_model;
    int32_t m_attached = 0;
    int m_controlId = 0;
    bool m_refreshing = false;
    int m_frameIntervalMs = kMinFrameIntervalMs;
    // Set by the first change after an idle frame slot, and by every frame, cleared when a frame
    // slot ends: a feed of hundreds of samples a second costs the user-interface thread one
    // wake-up per frame (the frame timer's).
    std::atomic<bool> m_wakePending{false};
    QTimer m_frameTimer; // holds back a repaint that comes too soon after the last one
    QElapsedTimer m_sinceFrame;
    GridPainter m_painter;
    std::unique_ptr<GridSnapshot> m_snapshot; // large; reused by every paint
    QImage m_image;
    // The changed part of the last frame, for the toolkit, in bands of this many lines with gaps
    // of up to this many columns filled in (tuned on the demos at 1920 x 1080).
    static constexpr int kFlushBandLines = 16;
    static constexpr int kFlushJoinGap = 64;
    std::vector<GridRect> m_flushRects;
    std::vector<QRect> m_flushQRects;
    QRegion m_owed; // rendered but not yet handed to the toolkit
    uint64_t m_paintedChange = 0;
    bool m_hasPainted = false;
    bool m_pressIsDoubleClick = false;
};

} // namespace kp
