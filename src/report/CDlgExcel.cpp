/*
 * Renders the chart first, then writes the workbook to the page's destination.
 */
#include "report/CDlgExcel.h"

#include "report/ExcelReport.h"
#include "views/CDlgGraph.h"

CDlgExcel::CDlgExcel(QWidget* parent) : ReportPage(QStringLiteral("xls"), parent) {
    setObjectName(QStringLiteral("CDlgExcel"));
}

bool CDlgExcel::writeReport(CDlgGraph& graph, const ReportInput& input, QString* errorText) {
    graph.RenderChartImage(true);
    // Zero means the workbook was saved; -1 becomes false, with the reason in errorText.
    return WriteExcelReport(destinationPath, input, graph.chartImagePath(), errorText) == 0;
}
