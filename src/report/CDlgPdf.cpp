#include "report/CDlgPdf.h"

#include "report/PdfReport.h"
#include "views/CDlgGraph.h"

CDlgPdf::CDlgPdf(QWidget* parent) : ReportPage(QStringLiteral("pdf"), parent) {
    setObjectName(QStringLiteral("CDlgPdf"));
}

bool CDlgPdf::writeReport(CDlgGraph& graph, const ReportInput& input, QString* errorText) {
    graph.RenderChartImage(false);
    return WritePdfReport(destinationPath, input, graph.chartPixels(), errorText);
}
