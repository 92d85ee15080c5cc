#pragma once

#include "grid/GridModel.h"
#include "grid/GridPainter.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace kp {

// The result grid on screen. It takes the place of its owner's placeholder widget (the child
// whose objectName is the control id), evaluates the model on every refresh tick whether or
// not it is visible, and repaints only when the picture changed, at most at display rate.
class CColorBar : public QWidget, public GridModel {
    Q_OBJECT

public:
    // Repaints are at least this far apart. Bars that move at 25 frames a second read as
    // continuous, and every full-screen frame costs the line PC a copy of the whole picture.
    static constexpr int kMinFrameIntervalMs = 40;
    // The evaluation tick is never faster than this: a station renews each unit every few
    // milliseconds, and a 1 ms timer wakes the user-interface thread a thousand times a second.
    static constexpr int kMinTickMs = 5;

    explicit CColorBar(QWidget* parent = nullptr);
    ~CColorBar() override;

    // Takes over the child of parent named with the decimal controlId: same parent, place and
    // size, and that name; the placeholder is hidden. Does nothing once attached.
    void AttachToControl(int controlId, QWidget* parent);
    bool IsAttached() const { return m_attached != 0; }
    int ControlId() const { return m_controlId; }

    // Each tick evaluates the model and follows the pointer; enable false stops the ticks.
    void SetRefreshTimer(int periodMs, bool enable);

    void ShowResultStrip(bool show);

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
    void OnTimer();
    void RequestRepaint();
    bool PictureIsStale() const;

    int32_t m_attached = 0;
    int m_controlId = 0;
    QTimer m_refreshTimer;
    QTimer m_frameTimer; // holds back a repaint that comes too soon after the last one
    QElapsedTimer m_sinceFrame;
    GridPainter m_painter;
    std::unique_ptr<GridSnapshot> m_snapshot; // large; reused by every paint
    QImage m_image;
    uint64_t m_paintedChange = 0;
    bool m_hasPainted = false;
    bool m_pressIsDoubleClick = false;
};

} // namespace kp
