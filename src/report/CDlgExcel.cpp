#include "report/CDlgExcel.h"

#include "report/ExcelReport.h"
#include "views/CDlgGraph.h"

CDlgExcel::CDlgExcel(QWidget* parent) : ReportPage(QStringLiteral("xls"), parent) {
    setObjectName(QStringLiteral("CDlgExcel"));
}

bool CDlgExcel::exportReport(const QDateTime& reportDate, QString* errorText) {
    CDlgGraph* graph = source().graph;
    if (graph == nullptr) {
        if (errorText != nullptr)
            *errorText = QStringLiteral("no chart page");
        return false;
    }
    graph->RenderChartImage(true);
    return WriteExcelReport(destinationPath, reportInput(reportDate), graph->chartImagePath(), errorText) == 0;
}
