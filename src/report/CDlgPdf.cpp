#include "report/CDlgPdf.h"

#include "report/PdfReport.h"
#include "views/CDlgGraph.h"

CDlgPdf::CDlgPdf(QWidget* parent) : ReportPage(QStringLiteral("pdf"), parent) {
    setObjectName(QStringLiteral("CDlgPdf"));
}

bool CDlgPdf::exportReport(const QDateTime& reportDate, QString* errorText) {
    CDlgGraph* graph = source().graph;
    if (graph == nullptr) {
        if (errorText != nullptr)
            *errorText = QStringLiteral("no chart page");
        return false;
    }
    graph->RenderChartImage(false);
    return WritePdfReport(destinationPath, reportInput(reportDate), graph->chartPixels(), errorText);
}
