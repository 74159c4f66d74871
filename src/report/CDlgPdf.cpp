#include "report/CDlgPdf.h"

#include "report/ChartRecorder.h"
#include "report/PdfReport.h"
#include "views/CDlgGraph.h"

CDlgPdf::CDlgPdf(QWidget* parent) : ReportPage(QStringLiteral("pdf"), parent) {
    setObjectName(QStringLiteral("CDlgPdf"));
}

bool CDlgPdf::writeReport(CDlgGraph& graph, const ReportInput& input, QString* errorText) {
    graph.RenderChartImage(false);
    // The chart goes into the document as paths and text, drawn by the same painter as the picture.
    const ChartDrawing chart = recordReportChart(graph.reportScene());
    return WritePdfReport(destinationPath, input, graph.chartPixels(), errorText, &chart);
}
