// Chart drawing with a full log (8772 readings): the layout, what a mouse move over the chart costs on
// screen, one full paint of the chart on smooth data and on the worst case (every reading beyond one
// limit and the next beyond the other, so every segment crosses the plot), the whole page painted, and
// RenderChartImage with and without the bitmap file. Prints medians of repeated runs, each next to a
// floor measured in the same run.
//
//   bench_chart [runs]
//
// Targets: "hover repaint" at most 500 us, "full paint, worst case" at most 8000 us.

#include "BenchTiming.h"
#include "analysis/ChartLayout.h"
#include "gui/chart/ChartPainter.h"
#include "gui/pages/chart/CDlgGraph.h"
#include "logdata/TemperatureSample.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr double kLower = 2.0;
constexpr double kUpper = 8.0;
constexpr int kReadings = 8772;

// A cold-chain trip: slow swings between the limits, sensor noise, two excursions.
std::vector<TemperatureSample> smoothLog() {
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 0.15);
    std::vector<TemperatureSample> samples;
    for (int i = 0; i < kReadings; ++i) {
        double t = 5.0 + 2.0 * std::sin(i / 350.0) + noise(rng);
        if (i > 3000 && i < 3150)
            t += 5.0;
        if (i > 6100 && i < 6180)
            t -= 4.5;
        t = std::round(std::clamp(t, -30.0, 70.0) * 10.0) / 10.0;
        samples.push_back(TemperatureSample{t, ClassifyAlarmState(t, kLower, kUpper), i});
    }
    return samples;
}

// Every reading beyond a limit, alternately above the upper and below the lower one, with a normal
// reading every seventh so the pen changes colour too: every segment runs across both limit lines.
std::vector<TemperatureSample> worstLog() {
    std::vector<TemperatureSample> samples;
    for (int i = 0; i < kReadings; ++i) {
        const double t = i % 7 == 6 ? 5.0 : (i % 2 == 0 ? 12.5 : -3.5);
        samples.push_back(TemperatureSample{t, ClassifyAlarmState(t, kLower, kUpper), i});
    }
    return samples;
}

struct Chart {
    std::vector<TemperatureSample> samples;
    LogSummary summary;
    ChartView view;
    ChartScene scene;

    explicit Chart(std::vector<TemperatureSample> s) : samples(std::move(s)) {
        LogData log;
        log.samples = samples;
        summary = ComputeLogSummary(log);
        ResetChartView(view, samples, summary, kLower, kUpper, kChartPlot.width(), kChartPlot.height());
        scene.view = &view;
        scene.samples = &samples;
        scene.parameters.programmingTime = 1719835200;
        scene.parameters.logIntervalSeconds = 300;
        scene.lowerLimit = kLower;
        scene.upperLimit = kUpper;
    }
};

// A plain window of the page's size that repaints the same rectangle: what any repaint of that area
// costs, the floor under the page's hover repaint.
class PlainPage : public QWidget {
public:
    PlainPage() { resize(860, 700); }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.fillRect(event->rect(), QColor(233, 238, 243));
    }
};

// Median time of a mouse move over the widget followed by the repaint it asks for, as the event loop
// would deliver them: the move, then the posted update request that paints into the window's buffer.
template <typename Move> double repaintMicroseconds(int runs, QWidget& window, Move&& move) {
    return medianMicroseconds(runs, [&] {
        move();
        QCoreApplication::sendPostedEvents(&window, QEvent::UpdateRequest);
    });
}

void sendMouseMove(QWidget& widget, const QPoint& at) {
    QMouseEvent event(QEvent::MouseMove, at, widget.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &event);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("NIMBREL_ROOT"))
        qputenv("NIMBREL_ROOT", QByteArray("/tmp/olvix-bench-chart"));
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;

    Chart smooth(smoothLog());
    Chart worst(worstLog());
    Chart empty({});

    const double layout = medianMicroseconds(runs, [&] {
        LayoutChart(smooth.view, smooth.samples, kLower, kUpper, kChartPlot.width(), kChartPlot.height());
    });
    const auto fullPaint = [runs](Chart& chart) {
        return medianMicroseconds(runs, [&] {
            if (drawChart(chart.scene, ChartTarget::Screen).isNull())
                std::abort();
        });
    };
    const double paintEmpty = fullPaint(empty);
    const double paintSmooth = fullPaint(smooth);
    const double paintWorst = fullPaint(worst);

    // The page as a window of its own, the mouse moving along the plot as a user's would.
    const auto hoverRepaint = [runs](Chart& chart) {
        CDlgGraph page;
        page.ResetChartView(chart.samples, chart.scene.parameters, chart.summary, kLower, kUpper);
        page.show();
        QCoreApplication::processEvents();
        const PlotRect plot = page.plotRect();
        int step = 0;
        return repaintMicroseconds(runs, page, [&] {
            sendMouseMove(page, QPoint(plot.left + 20 + (step++ * 7) % (plot.width() - 40), plot.top + 150));
        });
    };
    const double hoverSmooth = hoverRepaint(smooth);
    const double hoverWorst = hoverRepaint(worst);
    PlainPage plain;
    plain.show();
    QCoreApplication::processEvents();
    const PlotRect plot = CDlgGraph().plotRect();
    const double hoverFloor = repaintMicroseconds(
        runs, plain, [&] { plain.update(QRect(plot.left, plot.top, plot.width(), plot.height())); });

    CDlgGraph page;
    page.ResetChartView(worst.samples, worst.scene.parameters, worst.summary, kLower, kUpper);
    QImage target(page.size(), QImage::Format_RGB32);
    const double pagePaint = medianMicroseconds(runs, [&] { page.render(&target); });
    const double render = medianMicroseconds(runs, [&] { page.RenderChartImage(false); });
    const double renderFile = medianMicroseconds(runs, [&] { page.RenderChartImage(true); });

    std::printf("chart of %d readings, median of %d runs\n", kReadings, runs);
    printFigure("LayoutChart", layout);
    printFigure("hover repaint, smooth log (target <= 500 us)", hoverSmooth);
    printFigure("hover repaint, worst case (target <= 500 us)", hoverWorst);
    printFigure("  floor: the same area of a plain window repainted", hoverFloor);
    printFigure("full paint, smooth log", paintSmooth);
    printFigure("full paint, worst case (target <= 8000 us)", paintWorst);
    printFigure("  floor: full paint of an empty log (frame, legend)", paintEmpty);
    printFigure("whole page painted, worst case", pagePaint);
    printFigure("RenderChartImage(false), worst case", render);
    printFigure("RenderChartImage(true), graph.bmp written", renderFile);
    return 0;
}
