#include "gui/pages/reports/CDlgPdf.h"

#include "gui/chart/ChartRecorder.h"
#include "gui/pages/chart/CDlgGraph.h"
#include "report/PdfReport.h"

CDlgPdf::CDlgPdf(QWidget* parent) : ReportPage(QStringLiteral("pdf"), parent) {
    setObjectName(QStringLiteral("CDlgPdf"));
}

bool CDlgPdf::writeReport(CDlgGraph& graph, const ReportInput& input, QString* errorText) {
    graph.RenderChartImage(false);
    // The chart goes into the document as paths and text, drawn by the same painter as the picture.
    const ChartDrawing chart = recordReportChart(graph.reportScene());
    return WritePdfReport(destinationPath, input, graph.chartPixels(), errorText, &chart);
}
