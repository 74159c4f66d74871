#include "report/CDlgExcel.h"

#include "report/ReportDestination.h"

CDlgExcel::CDlgExcel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CDlgExcel"));
}

void CDlgExcel::ResetDestination(const QString& serialNumberText)
{
    destinationPath = defaultReportPath(serialNumberText, QStringLiteral("xls"), QDateTime::currentDateTime());
}
