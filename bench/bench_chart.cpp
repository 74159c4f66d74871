// Chart drawing with a full log (8772 readings): the layout, one paint of the chart as the page does it on
// every hover move, the whole page painted, and RenderChartImage with and without the bitmap file.
// Prints the median of repeated runs; the target for one paint is 8 ms.
//
//   bench_chart [runs]

#include "BenchTiming.h"
#include "logdata/TemperatureSample.h"
#include "views/CDlgGraph.h"
#include "views/ChartLayout.h"
#include "views/ChartPainter.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr double kLower = 2.0;
constexpr double kUpper = 8.0;

// A cold-chain trip of 8772 readings: slow swings between the limits, sensor noise, two excursions.
std::vector<TemperatureSample> fullLog() {
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 0.15);
    std::vector<TemperatureSample> samples;
    for (int i = 0; i < 8772; ++i) {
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

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("NIMBREL_ROOT"))
        qputenv("NIMBREL_ROOT", QByteArray("/tmp/olvix-bench-chart"));
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;

    const std::vector<TemperatureSample> samples = fullLog();
    LogData log;
    log.samples = samples;
    const LogSummary summary = ComputeLogSummary(log);
    LoggerParameters parameters;
    parameters.programmingTime = 1719835200;
    parameters.logIntervalSeconds = 300;

    ChartView view;
    ResetChartView(view, samples, summary, kLower, kUpper, kChartPlot.width(), kChartPlot.height());
    ChartScene scene;
    scene.view = &view;
    scene.samples = &samples;
    scene.parameters = parameters;
    scene.lowerLimit = kLower;
    scene.upperLimit = kUpper;
    scene.hoverActive = true;
    scene.hoverX = 400;
    scene.hoverY = 200;

    const double layout = medianMicroseconds(
        runs, [&] { LayoutChart(view, samples, kLower, kUpper, kChartPlot.width(), kChartPlot.height()); });
    int x = 0;
    const double paint = medianMicroseconds(runs, [&] {
        scene.hoverX = 100 + (x++ % 500); // the marker moves as with the mouse
        const QImage image = drawChart(scene, ChartTarget::Screen);
        if (image.isNull())
            std::abort();
    });

    CDlgGraph page;
    page.ResetChartView(samples, parameters, summary, kLower, kUpper);
    QImage target(page.size(), QImage::Format_RGB32);
    const double pagePaint = medianMicroseconds(runs, [&] { page.render(&target); });
    const double render = medianMicroseconds(runs, [&] { page.RenderChartImage(false); });
    const double renderFile = medianMicroseconds(runs, [&] { page.RenderChartImage(true); });

    std::printf("chart of %zu readings, median of %d runs (target for one paint: at most 8000 us)\n", samples.size(),
                runs);
    printFigure("LayoutChart", layout);
    printFigure("one paint of the chart, hover marker moving", paint);
    printFigure("whole page painted (background, chart, controls)", pagePaint);
    printFigure("RenderChartImage(false)", render);
    printFigure("RenderChartImage(true), graph.bmp written", renderFile);
    return 0;
}
