// Paint cost of the result grid at 1920 x 1080, a full frame and a frame where only live
// values changed, against the 16.7 ms of a 60 Hz frame; and the evaluation of the model.
#include "grid/CColorBar.h"
#include "grid/GridChanges.h"
#include "grid/GridFrame.h"
#include "grid/GridModel.h"
#include "grid/GridPainter.h"
#include "grid/raster/GlyphCache.h"
#include "reference/QtGridPainter.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <ctime>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

using namespace kp;

namespace {

void EnsureApp() {
    static QApplication* app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "grid_paint_bench";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    (void)app;
}

// Live-looking cells: every channel on, values scattered around the reference, some above
// the upper limit (FAIL, marks, green bars in FPC mode), some channels switched off.
void FillCells(GridSnapshot& snap, int columns, int rows, uint32_t seed) {
    snap.columns = columns;
    snap.rows = rows;
    snap.fpcTest = 1;
    snap.showResult = true;
    for (int i = 0; i < columns * rows; ++i) {
        GridCell& c = snap.cells[static_cast<size_t>(i)];
        c.rangeMax = 2000;
        c.rangeMin = 0;
        for (size_t k = 0; k < kGridChannels; ++k) {
            seed = seed * 1664525u + 1013904223u;
            c.thresholdHigh[k] = 1500;
            c.thresholdLow[k] = 500;
            c.refData[k] = 1000;
            c.liveValue[k] = 400 + static_cast<int32_t>(seed >> 22); // 400..1423, a few >1500 below
            if (k % 11 == 5)
                c.liveValue[k] += 700;
            c.mask[k] = k % 13 == 7 ? 1 : 0;
            c.passMark[k] = c.liveValue[k] > c.thresholdHigh[k] ? 1 : 0;
        }
        snap.results[static_cast<size_t>(i)] = JudgeCell(c);
    }
}

// The next frame of a running station: every live value moved by noise around where it was,
// as a board's readings do between two frames, and the cells judged again.
void MoveLiveValues(GridSnapshot& snap, uint32_t& seed) {
    for (int i = 0; i < snap.columns * snap.rows; ++i) {
        GridCell& c = snap.cells[static_cast<size_t>(i)];
        for (size_t k = 0; k < kGridChannels; ++k) {
            seed = seed * 1664525u + 1013904223u;
            c.liveValue[k] += static_cast<int32_t>(seed >> 27) - 16; // -16..15
        }
        snap.results[static_cast<size_t>(i)] = JudgeCell(c);
    }
}

void BM_GridPaint(benchmark::State& state) {
    EnsureApp();
    const auto columns = static_cast<int>(state.range(0));
    const auto rows = static_cast<int>(state.range(1));
    auto snap = std::make_unique<GridSnapshot>();
    kp::GridPainter painter;
    QImage image;
    uint32_t seed = 1;
    FillCells(*snap, columns, rows, seed);
    painter.Paint(*snap, 1920, 1080, image); // glyphs rendered once, as after the first frame
    for (auto _ : state) {
        state.PauseTiming();
        FillCells(*snap, columns, rows, ++seed); // new values every frame
        state.ResumeTiming();
        painter.Paint(*snap, 1920, 1080, image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_GridPaint)
    ->Args({1, 1})
    ->Args({2, 2})
    ->Args({10, 10})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

// A frame of the running station: only live values moved since the last frame (by noise
// around where they were, as a board's readings do between two frames), drawn by the
// incremental path into the image that holds the last frame.
void BM_GridPaintLiveValues(benchmark::State& state) {
    EnsureApp();
    const auto columns = static_cast<int>(state.range(0));
    const auto rows = static_cast<int>(state.range(1));
    auto snap = std::make_unique<GridSnapshot>();
    kp::GridPainter painter;
    QImage image;
    FillCells(*snap, columns, rows, 1);
    painter.PaintChanges(*snap, 1920, 1080, image);
    uint32_t seed = 1;
    double rects = 0.0;
    double pixels = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        MoveLiveValues(*snap, seed);
        state.ResumeTiming();
        const auto& changed = painter.PaintChanges(*snap, 1920, 1080, image);
        benchmark::DoNotOptimize(image.constBits());
        rects += static_cast<double>(changed.size());
        for (const GridRect& r : changed)
            pixels += static_cast<double>(r.Width()) * r.Height();
    }
    // How much of the frame the incremental path redrew, and in how many pieces.
    state.counters["rects"] = benchmark::Counter(rects, benchmark::Counter::kAvgIterations);
    state.counters["redrawn_%"] =
        benchmark::Counter(100.0 * pixels / (1920.0 * 1080.0), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_GridPaintLiveValues)
    ->Args({1, 1})
    ->Args({2, 2})
    ->Args({10, 10})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

// The same frames drawn by the plain QPainter reference (bench/reference), so the table can set
// the hand-written raster path beside the toolkit's own painter. Names: the grid's benchmark
// name followed by QtReference.
void BM_GridPaintQtReference(benchmark::State& state) {
    EnsureApp();
    const auto columns = static_cast<int>(state.range(0));
    const auto rows = static_cast<int>(state.range(1));
    auto snap = std::make_unique<GridSnapshot>();
    kp::reference::QtGridPainter painter;
    QImage image;
    uint32_t seed = 1;
    FillCells(*snap, columns, rows, seed);
    painter.Paint(*snap, 1920, 1080, image);
    for (auto _ : state) {
        state.PauseTiming();
        FillCells(*snap, columns, rows, ++seed);
        state.ResumeTiming();
        painter.Paint(*snap, 1920, 1080, image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_GridPaintQtReference)
    ->Args({2, 2})
    ->Args({10, 10})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

// The live-values frame of BM_GridPaintLiveValues drawn by the reference: the grid's own
// change tracking (GridChanges) chooses the rectangles, as for the grid's painter, and both
// the tracking and the drawing are timed, as they are there.
void BM_GridPaintLiveValuesQtReference(benchmark::State& state) {
    EnsureApp();
    const auto columns = static_cast<int>(state.range(0));
    const auto rows = static_cast<int>(state.range(1));
    auto snap = std::make_unique<GridSnapshot>();
    kp::reference::QtGridPainter painter;
    QImage image;
    FillCells(*snap, columns, rows, 1);
    painter.PaintChanges(*snap, 1920, 1080, image);
    uint32_t seed = 1;
    double rects = 0.0;
    double pixels = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        MoveLiveValues(*snap, seed);
        state.ResumeTiming();
        const auto& changed = painter.PaintChanges(*snap, 1920, 1080, image);
        benchmark::DoNotOptimize(image.constBits());
        rects += static_cast<double>(changed.size());
        for (const GridRect& r : changed)
            pixels += static_cast<double>(r.Width()) * r.Height();
    }
    state.counters["rects"] = benchmark::Counter(rects, benchmark::Counter::kAvgIterations);
    state.counters["redrawn_%"] =
        benchmark::Counter(100.0 * pixels / (1920.0 * 1080.0), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_GridPaintLiveValuesQtReference)
    ->Args({2, 2})
    ->Args({10, 10})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

// The change tracking alone on the same live-values frames: the part of both painters'
// incremental frame that is not drawing.
void BM_GridChangesTrack(benchmark::State& state) {
    EnsureApp();
    const auto columns = static_cast<int>(state.range(0));
    const auto rows = static_cast<int>(state.range(1));
    auto before = std::make_unique<GridSnapshot>();
    auto after = std::make_unique<GridSnapshot>();
    kp::GlyphCache glyphs;
    kp::GridChanges changes;
    FillCells(*after, columns, rows, 1);
    uint32_t seed = 1;
    for (auto _ : state) {
        state.PauseTiming();
        *before = *after;
        MoveLiveValues(*after, seed);
        state.ResumeTiming();
        const kp::GridFrame frame(
            kp::GridGeometry(1920, 1080, after->columns, after->rows, after->showResult), glyphs);
        benchmark::DoNotOptimize(changes.Track(*before, *after, frame).rects.data());
    }
}
BENCHMARK(BM_GridChangesTrack)
    ->Args({2, 2})
    ->Args({10, 10})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

// One evaluation as an acquisition step runs it, and a hit test: judgement, marks, clear.
void BM_GridTick(benchmark::State& state) {
    kp::GridModel model;
    const auto columns = static_cast<int>(state.range(0));
    model.SetColumnCount(columns);
    model.SetRowCount(columns);
    auto snap = std::make_unique<GridSnapshot>();
    FillCells(*snap, columns, columns, 7);
    for (int row = 0; row < columns; ++row) {
        for (int column = 0; column < columns; ++column) {
            const GridCell& c = snap->Cell(column, row);
            model.SetCellThresholdHigh(column, row, c.thresholdHigh.data());
            model.SetCellThresholdLow(column, row, c.thresholdLow.data());
            model.SetCellLiveValues(column, row, c.liveValue.data());
            model.SetCellMask(column, row, c.mask.data());
        }
    }
    model.SetMousePosition(700, 400);
    for (auto _ : state) {
        model.Evaluate();
        model.HitTest(1920, 1080);
    }
}
BENCHMARK(BM_GridTick)->Arg(2)->Arg(10)->Unit(benchmark::kMicrosecond);

// The copy the paint draws from, taken under the grid's lock.
void BM_GridSnapshot(benchmark::State& state) {
    kp::GridModel model;
    model.SetColumnCount(static_cast<int>(state.range(0)));
    model.SetRowCount(static_cast<int>(state.range(0)));
    auto snap = std::make_unique<GridSnapshot>();
    for (auto _ : state) {
        model.Snapshot(*snap);
        benchmark::DoNotOptimize(snap->cells.data());
    }
}
BENCHMARK(BM_GridSnapshot)->Arg(2)->Arg(10)->Unit(benchmark::kMicrosecond);

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

// The widget as the program runs it: frames at least arg 3 ms apart (the owners ask for 1) over
// a full-screen grid, with (arg 1 = 1) or without new live values every millisecond, shown
// (arg 2 = 1) or hidden. Reports the share of one core the UI thread spends and the
// repaints per second.
void BM_RefreshLoop(benchmark::State& state) {
    EnsureApp();
    const auto n = static_cast<int>(state.range(0));
    const bool changing = state.range(1) != 0;
    const bool shown = state.range(2) != 0;
    const auto period = static_cast<int>(state.range(3));
    QWidget owner;
    owner.resize(1920, 1080);
    auto* placeholder = new QWidget(&owner);
    placeholder->setObjectName(QStringLiteral("1000"));
    placeholder->setGeometry(0, 0, 1920, 1080);
    kp::GridModel model;
    kp::CColorBar grid(model);
    grid.AttachToControl(1000, &owner);
    model.SetColumnCount(n);
    model.SetRowCount(n);
    auto snap = std::make_unique<GridSnapshot>();
    FillCells(*snap, n, n, 3);
    for (int row = 0; row < n; ++row) {
        for (int column = 0; column < n; ++column) {
            const GridCell& c = snap->Cell(column, row);
            model.SetCellRange(column, row, 2000, 0);
            model.SetCellThresholdHigh(column, row, c.thresholdHigh.data());
            model.SetCellThresholdLow(column, row, c.thresholdLow.data());
            model.SetCellRefData(column, row, c.refData.data());
            model.SetCellMask(column, row, c.mask.data());
            model.SetCellLiveValues(column, row, c.liveValue.data());
        }
    }
    PaintCounter counter;
    grid.installEventFilter(&counter);
    uint32_t seed = 9;
    QTimer feeder;
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        FillCells(*snap, 1, 1, ++seed);
        model.SetCellLiveValues(0, 0, snap->cells[0].liveValue.data());
    });
    if (changing)
        feeder.start(1);
    grid.SetRefreshTimer(period, true);
    if (shown)
        owner.show();
    QEventLoop loop;
    double cpu = 0.0;
    double wall = 0.0;
    for (auto _ : state) {
        counter.paints = 0;
        const double cpu0 = ProcessCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        QTimer::singleShot(2000, &loop, &QEventLoop::quit);
        loop.exec();
        cpu += ProcessCpuSeconds() - cpu0;
        wall += static_cast<double>(clock.nsecsElapsed()) * 1e-9;
    }
    state.counters["cpu_%_of_core"] = 100.0 * cpu / wall;
    state.counters["paints_per_s"] = counter.paints / 2.0;
}
BENCHMARK(BM_RefreshLoop)
    ->Args({2, 0, 1, 1})
    ->Args({2, 0, 1, 4})
    ->Args({2, 0, 0, 1})
    ->Args({2, 1, 1, 1})
    ->Args({10, 1, 1, 1})
    ->Args({10, 1, 0, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
