// The two reports of a full log (8772 readings, ten products) as Save PDF and Save Excel make them:
// the chart rendered by the chart page, then the document written and renamed into place. Prints the
// median time from the log in memory to the closed file; the target for each is 1 s.
//
//   bench_reports [runs] [folder]

#include "BenchTiming.h"
#include "analysis/LogSummary.h"
#include "gui/chart/ChartRecorder.h"
#include "gui/pages/chart/CDlgGraph.h"
#include "gui/pages/reports/CDlgExcel.h"
#include "gui/pages/reports/CDlgPdf.h"
#include "gui/pages/table/CDlgTable.h"
#include "report/PdfReport.h"
#include "report/ReportFixture.h"
#include "platform/LocalTimeText.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

int main(int argc, char** argv) {
    readSystemTimeZoneOnce(); // as the programs do
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("NIMBREL_ROOT"))
        qputenv("NIMBREL_ROOT", QByteArray("/tmp/olvix-bench-reports"));
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("/tmp/olvix-bench-reports");
    QDir().mkpath(folder);

    // The tests' report fixture (settings, transport texts, ten products) with a day-and-night curve and
    // one long excursion above the upper limit as its readings.
    const auto fixture = reportFixture(0, 10);
    LogData& log = fixture->log;
    const ParameterState& state = fixture->state;
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 0.15);
    for (int i = 0; i < 8772; ++i) {
        double t = 5.0 + 2.0 * std::sin(i / 350.0) + noise(rng) + (i > 3000 && i < 3150 ? 5.0 : 0.0);
        t = std::round(t * 10.0) / 10.0;
        log.samples.push_back(TemperatureSample{t, ClassifyAlarmState(t, state.lowerLimit, state.upperLimit), i});
    }
    const LogSummary summary = ComputeLogSummary(log);

    CDlgGraph graph;
    CDlgTable table(nullptr, QDateTime::currentDateTime());
    graph.ResetChartView(log.samples, log.parameters, summary, state.lowerLimit, state.upperLimit);
    const ReportSource source{&log, &summary, &state, &graph, &table, {}, {}};
    CDlgPdf pdf;
    CDlgExcel excel;
    pdf.setSource(source);
    excel.setSource(source);
    pdf.destinationPath = folder + QStringLiteral("/bench.pdf");
    excel.destinationPath = folder + QStringLiteral("/bench.xls");

    bool ok = true;
    const double pdfTime =
        medianMicroseconds(runs, [&] { ok &= pdf.exportReport(QDateTime::currentDateTime(), nullptr); });
    const double excelTime =
        medianMicroseconds(runs, [&] { ok &= excel.exportReport(QDateTime::currentDateTime(), nullptr); });
    // Its parts: the chart recorded as drawing steps, and the document with the chart as those steps or
    // as the 840 x 480 picture.
    ChartDrawing chart;
    const double recordTime = medianMicroseconds(runs, [&] { chart = recordReportChart(graph.reportScene()); });
    ReportInput input{&log, &summary, &state, QDateTime::currentDateTime(), table.columnHeadings(), {}};
    const QString partPath = folder + QStringLiteral("/part.pdf");
    const double pathsTime =
        medianMicroseconds(runs, [&] { ok &= WritePdfReport(partPath, input, graph.chartPixels(), nullptr, &chart); });
    const double pictureTime =
        medianMicroseconds(runs, [&] { ok &= WritePdfReport(partPath, input, graph.chartPixels(), nullptr); });
    std::printf("full log: 8772 readings, 10 products, %d runs, files in %s\n", runs, qPrintable(folder));
    printFigure("PDF report (chart, 164 pages, saved and renamed)", pdfTime);
    printFigure("  chart recorded as paths and text", recordTime);
    printFigure("  document with the chart as paths", pathsTime);
    printFigure("  document with the chart as a picture", pictureTime);
    printFigure("workbook (chart bitmap, 8772 rows, saved and renamed)", excelTime);
    std::printf("sizes: %lld bytes PDF, %lld bytes workbook\n", QFileInfo(pdf.destinationPath).size(),
                QFileInfo(excel.destinationPath).size());
    if (!ok) {
        std::fputs("a report was not written\n", stderr);
        return 1;
    }
    return 0;
}
