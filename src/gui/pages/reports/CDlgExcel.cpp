#include "gui/pages/reports/CDlgExcel.h"

#include "gui/chart/ChartBitmap.h"
#include "gui/pages/chart/CDlgGraph.h"
#include "report/ExcelReport.h"

#include <QImage>

CDlgExcel::CDlgExcel(QWidget* parent) : ReportPage(QStringLiteral("xls"), parent) {
    setObjectName(QStringLiteral("CDlgExcel"));
}

bool CDlgExcel::writeReport(CDlgGraph& graph, const ReportInput& input, QString* errorText) {
    // The picture goes to the workbook from memory: no bitmap file is left behind by a kill.
    graph.RenderChartImage(false);
    const QImage chart(graph.chartPixels().data(), kChartControlWidth, kChartControlHeight, kChartControlWidth * 3,
                       QImage::Format_BGR888);
    return WriteExcelReport(destinationPath, input, encodeBitmapFile(chart), errorText) == 0;
}
