#include "report/CDlgPdf.h"

#include "report/ReportDestination.h"

CDlgPdf::CDlgPdf(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CDlgPdf"));
}

void CDlgPdf::ResetDestination(const QString& serialNumberText)
{
    destinationPath = defaultReportPath(serialNumberText, QStringLiteral("pdf"), QDateTime::currentDateTime());
}
