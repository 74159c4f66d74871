/*
 * Runs a report export in three layers. SaveReport checks that there are readings and turns the
 * outcome into a message box; exportAndRecord adds the audit record; exportReport checks the chart
 * page and the destination, then hands the gathered input to the subclass's writeReport. Failure
 * texts travel back up through the string pointers. The source and destinationPath must be set
 * before an export, as each layer reads them from the page.
 */
#include "gui/pages/reports/ReportPage.h"

#include "audit/AuditActions.h"
#include "gui/pages/table/CDlgTable.h"
#include "gui/pages/table/CLineColorList.h"
#include "gui/widgets/SelfClosingMessageBox.h"
#include "platform/DestinationCheck.h"
#include "report/ReportDestination.h"

#include <QTableWidgetItem>

ReportPage::ReportPage(const QString& extension, QWidget* parent) : QWidget(parent), m_extension(extension) {}

void ReportPage::ResetDestination(const QString& serialNumberText) {
    // The time is taken at this call, not at the export, which writes to destinationPath as it
    // then stands.
    destinationPath = defaultReportPath(serialNumberText, m_extension, QDateTime::currentDateTime());
}

ReportInput ReportPage::reportInput(const QDateTime& reportDate) const {
    ReportInput input;
    input.log = m_source.log;
    input.summary = m_source.summary;
    input.state = m_source.state;
    input.reportDate = reportDate;
    // The trail as it stands before the report's own record; a trail that cannot be read leaves the
    // report without a head, and the export's record then says what failed.
    if (m_trailHead)
        input.trailHead = *m_trailHead;
    else if (QString head; programAuditTrail().head(head))
        input.trailHead = head;
    if (m_source.table != nullptr) {
        const CLineColorList* list = m_source.table->list();
        // A column without a heading item adds an empty string, so that each heading keeps its
        // column's index.
        for (int c = 0; c < list->columnCount(); ++c) {
            const QTableWidgetItem* heading = list->horizontalHeaderItem(c);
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
    // This check comes before writeReport, so a refused destination is not touched; the reason for
    // the refusal becomes the error text.
    if (const QString refused =
            destinationDestroysSource(destinationPath, m_source.sourceFiles, m_source.downloadsFolder);
        !refused.isEmpty()) {
        if (errorText != nullptr)
            *errorText = refused;
        return false;
    }
    return writeReport(*m_source.graph, reportInput(reportDate), errorText);
}

bool ReportPage::exportAndRecord(const QDateTime& reportDate, QString* errorText, QString* auditError) {
    QString error;
    // The error is collected in a local string, so the audit record gets the reason even when the
    // caller passes no errorText.
    const bool written = exportReport(reportDate, &error);
    // The audit name differs from the file extension: a page made with "xls" is recorded as
    // "excel".
    const QString format = m_extension == QLatin1String("pdf") ? QStringLiteral("pdf") : QStringLiteral("excel");
    QString unrecorded;
    if (written && m_source.log != nullptr)
        unrecorded = auditReportExported(format, destinationPath, m_source.log->image);
    else if (!written)
        unrecorded =
            auditFailed(format + QStringLiteral(" report"), error.isEmpty() ? failureText() : error, destinationPath);
    // Both strings are assigned on success too, which clears any text the caller's variables held
    // before.
    if (errorText != nullptr)
        *errorText = error;
    if (auditError != nullptr)
        *auditError = unrecorded;
    return written;
}

void ReportPage::SaveReport() {
    QWidget* owner = window();
    if (m_source.log == nullptr || m_source.log->samples.empty()) {
        ProgramMessageBox::warning(owner, QStringLiteral("Please Insert Device"));
        return;
    }
    QString errorText;
    QString auditError;
    const bool written = exportAndRecord(QDateTime::currentDateTime(), &errorText, &auditError);
    // A report whose record is missing is told as written, with what the trail lacks.
    const QString unrecorded =
        auditError.isEmpty()
            ? QString()
            : QStringLiteral("\nIt is not in the audit trail: its record could not be written.\n") + auditError;
    // Only a report that was both written and recorded gets the plain info box. The unrecorded
    // text starts with its own line break, so it can follow the success text, the failure text or
    // the reason directly, and it adds nothing when empty.
    if (written && unrecorded.isEmpty())
        ProgramMessageBox::info(owner, successText());
    else if (written)
        ProgramMessageBox::error(owner, successText() + unrecorded);
    else if (errorText.isEmpty())
        ProgramMessageBox::error(owner, failureText() + unrecorded);
    else
        ProgramMessageBox::error(owner, failureText() + QLatin1Char('\n') + errorText + unrecorded);
}
