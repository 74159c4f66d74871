#include "gui/pages/reports/CDlgPdf.h"

#include "gui/pages/chart/CDlgGraph.h"
#include "report/PdfReport.h"

CDlgPdf::CDlgPdf(QWidget* parent) : ReportPage(QStringLiteral("pdf"), parent) {
    setObjectName(QStringLiteral("CDlgPdf"));
}

bool CDlgPdf::writeReport(CDlgGraph& graph, const ReportInput& input, QString* errorText) {
    graph.RenderChartImage(false);
    return WritePdfReport(destinationPath, input, graph.chartPixels(), errorText);
}
