#include "report/ReportPage.h"

#include "report/ReportDestination.h"

ReportPage::ReportPage(const QString& extension, QWidget* parent) : QWidget(parent), m_extension(extension) {}

void ReportPage::ResetDestination(const QString& serialNumberText) {
    destinationPath = defaultReportPath(serialNumberText, m_extension, QDateTime::currentDateTime());
}
