#include "grid/CColorBar.h"
#include "GridTestSupport.h"
#include "grid/GridGeometry.h"
#include "grid/GridPainter.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

using namespace kp;
using kp::test::App;
using kp::test::CellData;

namespace {

// Runs the event loop for ms milliseconds, so that every timer falling due meanwhile fires
// (a short QTest::qWait may sleep through them).
void Spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Counts the paint events a widget receives, from outside the widget, and when each came.
class PaintCounter : public QObject {
public:
    PaintCounter() { clock.start(); }

    void Reset() {
        paints = 0;
        at.clear();
    }

    // The shortest time between two paint events seen since the last Reset, in milliseconds.
    qint64 ShortestGap() const {
        qint64 shortest = std::numeric_limits<qint64>::max();
        for (size_t i = 1; i < at.size(); ++i)
            shortest = std::min(shortest, at[i] - at[i - 1]);
        return shortest;
    }

    int paints = 0;
    std::vector<qint64> at;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            at.push_back(clock.elapsed());
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QElapsedTimer clock;
};

// An owner window with placeholder "1000" at (10, 20), 300 x 200, and the grid over it.
class ColorBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        owner = std::make_unique<QWidget>();
        owner->resize(400, 300);
        placeholder = new QWidget(owner.get());
        placeholder->setObjectName(QStringLiteral("1000"));
        placeholder->setGeometry(10, 20, 300, 200);
        grid = std::make_unique<CColorBar>(model);
    }

    // Attaches a 1 x 1 grid of uniform cells, shows the owner and starts the ticks.
    void ShowOneCell(uint8_t mask = 0) {
        grid->AttachToControl(1000, owner.get());
        model.SetColumnCount(1);
        model.SetRowCount(1);
        CellData::Uniform(1000, mask).FeedInto(model, 0, 0);
        grid->SetRefreshTimer(1, true);
        owner->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(owner.get()));
    }

    QWindow* Window() const { return owner->windowHandle(); }
    QPoint InWindow(int x, int y) const { return grid->mapTo(owner.get(), QPoint(x, y)); }

    // Moves the real pointer over the grid and lets at least one refresh tick follow it.
    void MoveTo(int x, int y) {
        QTest::mouseMove(Window(), InWindow(x, y));
        Spin(15);
    }

    GridModel model;                // outlives the widget that draws it
    std::unique_ptr<QWidget> owner; // declared first: the grid, its member, goes first
    QWidget* placeholder = nullptr;
    std::unique_ptr<CColorBar> grid;
};

TEST_F(ColorBarTest, AttachTakesThePlaceholdersPlaceAndName) {
    grid->AttachToControl(1000, owner.get());
    ASSERT_TRUE(grid->IsAttached());
    EXPECT_EQ(grid->parentWidget(), owner.get());
    EXPECT_EQ(grid->geometry(), QRect(10, 20, 300, 200));
    EXPECT_TRUE(placeholder->isHidden());
    EXPECT_FALSE(grid->isHidden());
    EXPECT_EQ(owner->findChild<QWidget*>(QStringLiteral("1000")), grid.get());

    // A second call, even for another control, changes nothing.
    auto* other = new QWidget(owner.get());
    other->setObjectName(QStringLiteral("1018"));
    other->setGeometry(0, 0, 50, 50);
    grid->AttachToControl(1018, owner.get());
    EXPECT_EQ(grid->ControlId(), 1000);
    EXPECT_EQ(grid->objectName(), QStringLiteral("1000"));
    EXPECT_EQ(grid->geometry(), QRect(10, 20, 300, 200));
    EXPECT_FALSE(other->isHidden());
}

TEST_F(ColorBarTest, AttachWithoutSuchControlStaysDetached) {
    grid->AttachToControl(1018, owner.get());
    EXPECT_FALSE(grid->IsAttached());
    EXPECT_EQ(grid->parentWidget(), nullptr);
    grid->AttachToControl(1000, nullptr);
    EXPECT_FALSE(grid->IsAttached());
    // The failed tries do not use up the one attach.
    grid->AttachToControl(1000, owner.get());
    EXPECT_TRUE(grid->IsAttached());
}

TEST_F(ColorBarTest, AttachTakesThePlaceholdersPlaceInALayout) {
    auto dialog = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(dialog.get());
    auto* inner = new QWidget(dialog.get());
    inner->setObjectName(QStringLiteral("1018"));
    inner->setMinimumSize(375, 125);
    layout->addWidget(new QWidget(dialog.get()));
    layout->addWidget(inner);
    GridModel baselineModel;
    CColorBar baseline(baselineModel);
    baseline.AttachToControl(1018, dialog.get());
    ASSERT_TRUE(baseline.IsAttached());
    EXPECT_EQ(layout->indexOf(&baseline), 1);
    EXPECT_EQ(layout->indexOf(inner), -1);
    EXPECT_EQ(baseline.minimumSize(), QSize(375, 125));
    EXPECT_EQ(dialog->findChild<QWidget*>(QStringLiteral("1018")), &baseline);
    baseline.setParent(nullptr); // the grid is its owner's member and leaves first
}

TEST_F(ColorBarTest, PointerSelectsCellAndChannel) {
    ShowOneCell();
    // Channel boxes of a 300 x 200 cell: 0 spans x 2..8, 1 spans 11..17 (edges excluded).
    struct Step {
        int x;
        int channel;
    };
    const Step steps[] = {{5, 0}, {8, 0}, {11, 0}, {12, 1}, {9, 1}, {17, 1}, {16, 1}, {4, 0}};
    for (const Step& s : steps) {
        MoveTo(s.x, 100);
        EXPECT_EQ(model.GetSelectedChannel(), s.channel) << "x " << s.x;
        EXPECT_EQ(model.GetSelectedColumn(), 0);
        EXPECT_EQ(model.GetSelectedRow(), 0);
    }
    const GridGeometry g(300, 200, 1, 1, true);
    for (int k = 0; k < kGridChannels; ++k) {
        MoveTo(g.ChannelBox(0, 0, k).left + 1, 50);
        EXPECT_EQ(model.GetSelectedChannel(), k);
    }
    // The last pixel column divides to column 1; the selection stays inside the shape.
    MoveTo(299, 199);
    EXPECT_EQ(model.GetSelectedColumn(), 0);
    EXPECT_EQ(model.GetSelectedRow(), 0);

    model.SetColumnCount(2);
    model.SetRowCount(2);
    MoveTo(200, 150);
    EXPECT_EQ(model.GetSelectedColumn(), 1);
    EXPECT_EQ(model.GetSelectedRow(), 1);
}

TEST_F(ColorBarTest, DoubleClickStepsTheChannelOnOffShownOn) {
    ShowOneCell();
    // Channel 3 spans x 30..36; its column at y 100 lies below the top of a bar at 1000.
    const int x = 33;
    MoveTo(x, 100);
    ASSERT_EQ(model.GetSelectedChannel(), 3);
    struct Step {
        uint8_t mask;
        QRgb pixel; // at (33, 100) on screen afterwards
    };
    const Step steps[] = {{1, 0}, {2, qRgb(100, 100, 100)}, {0, qRgb(150, 150, 255)}};
    for (const Step& s : steps) {
        QTest::mouseDClick(Window(), Qt::LeftButton, {}, InWindow(x, 100));
        EXPECT_EQ(model.GetChannelMask(0, 0, 3), s.mask);
        const QRgb shown = grid->grab().toImage().pixel(x, 100) | 0xff000000u;
        if (s.mask == 1) {
            EXPECT_TRUE(shown == qRgb(255, 255, 255) || shown == qRgb(155, 155, 155))
                << std::hex << shown;
        } else {
            EXPECT_EQ(shown, s.pixel) << std::hex << shown;
        }
    }
    // Only channel 3 changed.
    for (int k = 0; k < kGridChannels; ++k) {
        if (k != 3) {
            EXPECT_EQ(model.GetChannelMask(0, 0, k), 0) << k;
        }
    }
}

TEST_F(ColorBarTest, DoubleClickLeavesOtherModesAlone) {
    ShowOneCell(7);
    MoveTo(33, 100);
    const uint64_t before = model.ChangeCount();
    QTest::mouseDClick(Window(), Qt::LeftButton, {}, InWindow(33, 100));
    EXPECT_EQ(model.GetChannelMask(0, 0, 3), 7);
    EXPECT_GT(model.ChangeCount(), before); // still repainted
}

TEST_F(ColorBarTest, SingleClickReachesTheOwnerWithTheCellUnderIt) {
    ShowOneCell();
    model.SetColumnCount(2);
    model.SetRowCount(2);
    std::vector<std::pair<int, int>> picks; // control id, page
    QObject::connect(grid.get(), &CColorBar::clicked, owner.get(), [&](int id) {
        picks.emplace_back(id, model.GetSelectedRow() * model.GetColumnCount() +
                                   model.GetSelectedColumn());
    });
    MoveTo(200, 150);
    QTest::mouseClick(Window(), Qt::LeftButton, {}, InWindow(200, 150));
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_EQ(picks[0], std::make_pair(1000, 3));

    // A double-click is one click, then the double-click; the right button is no click.
    MoveTo(20, 20);
    QTest::mouseDClick(Window(), Qt::LeftButton, {}, InWindow(20, 20));
    QTest::mouseClick(Window(), Qt::RightButton, {}, InWindow(20, 20));
    ASSERT_EQ(picks.size(), 2u);
    EXPECT_EQ(picks[1], std::make_pair(1000, 0));
}

// Counts every event that reaches the grid or an object of its own (its frame timer).
class GridEventCounter : public QObject {
public:
    explicit GridEventCounter(QObject* grid) : m_grid(grid) {}
    int events = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_grid || watched->parent() == m_grid) {
            const QEvent::Type t = event->type();
            if (t == QEvent::Paint || t == QEvent::MetaCall || t == QEvent::Timer ||
                t == QEvent::UpdateRequest)
                ++events;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QObject* m_grid;
};

TEST_F(ColorBarTest, AnIdleGridNeitherPaintsNorWakesTheThread) {
    ShowOneCell();
    Spin(100);
    GridEventCounter counter(grid.get());
    App().installEventFilter(&counter);
    Spin(1000);
    EXPECT_EQ(counter.events, 0);

    // One change wakes it once and paints once; the count then stays.
    CellData::Uniform(1200).FeedInto(model, 0, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return counter.events > 0; }, 2000));
    Spin(200);
    const int afterChange = counter.events;
    Spin(300);
    EXPECT_EQ(counter.events, afterChange);
    App().removeEventFilter(&counter);
}

TEST_F(ColorBarTest, ManyChangesBetweenFramesCostOneWakeUp) {
    ShowOneCell();
    Spin(100);
    // A thousand samples fed from another thread, with the thread held off until all are in.
    std::thread feeder([&] {
        for (int32_t i = 0; i < 1000; ++i)
            CellData::Uniform(600 + i % 800).FeedInto(model, 0, 0);
    });
    feeder.join();
    int metaCalls = 0;
    class MetaCallCounter : public QObject {
    public:
        explicit MetaCallCounter(int& n) : m_n(n) {}

    protected:
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::MetaCall)
                ++m_n;
            return false;
        }

    private:
        int& m_n;
    } metaCounter(metaCalls);
    grid->installEventFilter(&metaCounter);
    Spin(200);
    EXPECT_EQ(metaCalls, 1);
}

TEST_F(ColorBarTest, PaintShowsTheModelAtTheCurrentSize) {
    ShowOneCell();
    model.SetColumnCount(2);
    CellData failing = CellData::Uniform();
    failing.live[0] = 1600;
    failing.FeedInto(model, 1, 0);
    CellData::Uniform().FeedInto(model, 0, 0);
    Spin(30);

    auto expected = [&] {
        GridPainter painter;
        auto snapshot = std::make_unique<GridSnapshot>();
        model.Snapshot(*snapshot);
        QImage image;
        painter.Paint(*snapshot, grid->width(), grid->height(), image);
        return image;
    };
    EXPECT_EQ(grid->grab().toImage().convertToFormat(QImage::Format_RGB32), expected());

    // The owner moves and sizes control 1000 by name; the next paint and hit test follow.
    owner->findChild<QWidget*>(QStringLiteral("1000"))->resize(360, 240);
    const QImage resized = grid->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(resized.size(), QSize(360, 240));
    EXPECT_EQ(resized, expected());
    EXPECT_EQ(resized.pixel(359, 120), qRgb(100, 100, 100)); // right frame line
    MoveTo(200, 100);
    EXPECT_EQ(model.GetSelectedColumn(), 1); // 200 / 179.5, where the old width gave 0
    MoveTo(170, 100);
    EXPECT_EQ(model.GetSelectedColumn(), 0);

    grid->ShowResultStrip(false);
    EXPECT_FALSE(model.IsResultStripShown());
    EXPECT_EQ(grid->grab().toImage().convertToFormat(QImage::Format_RGB32), expected());
}

TEST_F(ColorBarTest, RepaintsOnlyOnChangeAndAtMostAtDisplayRate) {
    ShowOneCell();
    PaintCounter counter;
    grid->installEventFilter(&counter);
    Spin(100);

    // Nothing changes: the ticks go on, the picture stays; also with every channel off,
    // where each tick finds all (zero) judged channels marked.
    for (const uint8_t mask : {0, 1}) {
        CellData::Uniform(1000, mask).FeedInto(model, 0, 0);
        Spin(50);
        counter.Reset();
        Spin(300);
        EXPECT_EQ(counter.paints, 0) << "mask " << int{mask};
    }

    // A value changing every millisecond for 500 ms: the bars keep moving, and no two frames
    // come closer than the frame interval (1 ms off for the millisecond clock here).
    CellData data = CellData::Uniform();
    QElapsedTimer clock;
    clock.start();
    QTimer feeder;
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        data.live[0] = 1000 + static_cast<int32_t>(clock.elapsed() % 200);
        model.SetCellLiveValues(0, 0, data.live.data());
    });
    counter.Reset();
    feeder.start(1);
    Spin(500);
    feeder.stop();
    const qint64 elapsed = clock.elapsed();
    EXPECT_GE(counter.paints, 2);
    EXPECT_GE(counter.ShortestGap(), CColorBar::kMinFrameIntervalMs - 1);
    EXPECT_LE(counter.paints, elapsed / CColorBar::kMinFrameIntervalMs + 2);
}

TEST_F(ColorBarTest, FedFromAnotherThreadWhilePainting) {
    ShowOneCell();
    model.SetColumnCount(2);
    model.SetRowCount(2);
    std::atomic<bool> stop{false};
    // The acquisition thread's pattern: whole cells, each channel set to one value per step.
    std::thread feeder([&] {
        for (int32_t step = 0; !stop.load(); ++step) {
            for (int cell = 0; cell < 4; ++cell) {
                CellData::Uniform(400 + step % 1200).FeedInto(model, cell % 2, cell / 2);
            }
        }
    });
    PaintCounter counter;
    grid->installEventFilter(&counter);
    // Frames keep coming while the feed runs, however slowly this machine paints them.
    EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints > 3; }, 20000));
    stop = true;
    feeder.join();

    // Once the feed stops, the next frame shows exactly the model's last state.
    Spin(40);
    auto snapshot = std::make_unique<GridSnapshot>();
    model.Snapshot(*snapshot);
    GridPainter painter;
    QImage expected;
    painter.Paint(*snapshot, grid->width(), grid->height(), expected);
    EXPECT_EQ(grid->grab().toImage().convertToFormat(QImage::Format_RGB32), expected);
}

// What reaches the window itself (its backing store, as the screen shows it), not a grab: the
// grid copies its frames there itself, straight into the window's image.
TEST_F(ColorBarTest, TheWindowShowsEachFrameAsAFullRepaintWouldAndLeavesWidgetsAboveAlone) {
    ShowOneCell();
    model.SetColumnCount(2);
    model.SetRowCount(2);
    // A widget over the grid's top right corner, painted above it.
    auto* cover = new QWidget(owner.get());
    cover->setAutoFillBackground(true);
    QPalette palette = cover->palette();
    palette.setColor(QPalette::Window, QColor(1, 2, 3));
    cover->setPalette(palette);
    cover->setGeometry(grid->geometry().right() - 39, grid->geometry().top(), 40, 30);
    cover->show();
    cover->raise();

    const QRect gridInWindow(grid->mapTo(owner.get(), QPoint(0, 0)), grid->size());
    const QRect coverInGrid = cover->geometry().translated(-grid->geometry().topLeft());
    uint32_t seed = 7;
    for (int frame = 0; frame < 8; ++frame) {
        // A few channels of one cell move, as between two frames of a live board.
        const int cell = frame % 4;
        CellData data = CellData::Uniform();
        for (size_t k = 0; k < 32; k += 5) {
            seed = seed * 1664525u + 1013904223u;
            data.live[k] = 300 + static_cast<int32_t>(seed >> 21) % 1500;
        }
        data.FeedInto(model, cell % 2, cell / 2);
        Spin(2 * CColorBar::kMinFrameIntervalMs);

        auto snapshot = std::make_unique<GridSnapshot>();
        model.Snapshot(*snapshot);
        GridPainter painter;
        QImage expected;
        painter.Paint(*snapshot, grid->width(), grid->height(), expected);
        const QImage shown = owner->screen()
                                 ->grabWindow(owner->winId())
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(shown.isNull());
        const QImage gridPart = shown.copy(gridInWindow);
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x) {
                const QRgb want = coverInGrid.contains(x, y) ? qRgb(1, 2, 3) : expected.pixel(x, y);
                ASSERT_EQ(gridPart.pixel(x, y), want)
                    << "frame " << frame << " at (" << x << ", " << y << ")";
            }
    }
}

} // namespace
