/*
 * Runs the export of one report from its page. SaveReport checks that there are readings,
 * exportReport checks the chart and the destination, reportInput gathers the data, and writeReport
 * produces the file. Failures travel back as a bool and a text, which SaveReport shows in a
 * message box.
 */
#include "report/ReportPage.h"

#include "platform/DestinationCheck.h"
#include "report/ReportDestination.h"
#include "views/CDlgTable.h"
#include "views/CLineColorList.h"
#include "widgets/SelfClosingMessageBox.h"

#include <QTableWidgetItem>

ReportPage::ReportPage(const QString& extension, QWidget* parent) : QWidget(parent), m_extension(extension) {}

void ReportPage::ResetDestination(const QString& serialNumberText) {
    destinationPath = defaultReportPath(serialNumberText, m_extension, QDateTime::currentDateTime());
}

// The input borrows the pointers of m_source, so those objects must outlive its use.
ReportInput ReportPage::reportInput(const QDateTime& reportDate) const {
    ReportInput input;
    input.log = m_source.log;
    input.summary = m_source.summary;
    input.state = m_source.state;
    input.reportDate = reportDate;
    if (m_source.table != nullptr) {
        const CLineColorList* list = m_source.table->list();
        for (int c = 0; c < list->columnCount(); ++c) {
            const QTableWidgetItem* heading = list->horizontalHeaderItem(c);
            // A column without a heading item adds an empty text, which keeps the later headings
            // at their column numbers.
            input.readingHeadings.append(heading != nullptr ? heading->text() : QString());
        }
    }
    return input;
}

bool ReportPage::exportReport(const QDateTime& reportDate, QString* errorText) {
    if (m_source.graph == nullptr) {
        if (errorText != nullptr)
            *errorText = QStringLiteral("no chart page");
        return false;
    }
    // This test must stay ahead of writeReport: a non-empty text is the reason for refusing, and
    // the destination has not been touched yet.
    if (const QString refused =
            destinationDestroysSource(destinationPath, m_source.sourceFiles, m_source.downloadsFolder);
        !refused.isEmpty()) {
        if (errorText != nullptr)
            *errorText = refused;
        return false;
    }
    return writeReport(*m_source.graph, reportInput(reportDate), errorText);
}

void ReportPage::SaveReport() {
    QWidget* owner = window();
    // exportReport does not test the log itself, so a direct caller has to make sure that there is
    // one.
    if (m_source.log == nullptr || m_source.log->samples.empty()) {
        ProgramMessageBox::warning(owner, QStringLiteral("Please Insert Device"));
        return;
    }
    QString errorText;
    if (exportReport(QDateTime::currentDateTime(), &errorText))
        ProgramMessageBox::info(owner, successText());
    else if (errorText.isEmpty())
        ProgramMessageBox::error(owner, failureText());
    else
        ProgramMessageBox::error(owner, failureText() + QLatin1Char('\n') + errorText);
}
