#pragma once

#include "report/ReportInput.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class CDlgGraph;
class CDlgTable;

// What a report page reads at the moment of an export: the main window's current log and summary, the
// parameter page's working copy, the chart page (the picture) and the data table page (the headings of
// the readings table).
struct ReportSource {
    const LogData* log = nullptr;
    const LogSummary* summary = nullptr;
    const ParameterState* state = nullptr;
    CDlgGraph* graph = nullptr;
    CDlgTable* table = nullptr;
    // Files a report must never replace: the downloads it is made from, and every download (*.bin) kept
    // in downloadsFolder (empty: none).
    QStringList sourceFiles;
    QString downloadsFolder;
};

// A report page: holds the destination of its report and runs its export. Created hidden with the main
// window and never shown; the PDF and workbook pages differ in their file extension, their writer and
// their messages.
class ReportPage : public QWidget {
    Q_OBJECT

public:
    ReportPage(const QString& extension, QWidget* parent);

    // The default destination for the current log's serial text.
    void ResetDestination(const QString& serialNumberText);

    void setSource(const ReportSource& source) { m_source = source; }

    // The trail head the next reports record instead of the program's trail's own: a report is made
    // again exactly as it was when it is checked.
    void recordTrailHead(const QString& head) { m_trailHead = head; }

    // The export of the page, as the user starts it: "Please Insert Device" for a log without readings
    // (nothing is written), else the report to destinationPath and a message that says whether it was
    // written; a failure's box says under the page's failure text what failed ("<path>: <reason>"). The
    // message boxes are owned by the page's window.
    void SaveReport();

    // The report to destinationPath without any message; false with `errorText` when it was not written.
    // A destination that is one of the source's downloads is refused. The log must have readings.
    bool exportReport(const QDateTime& reportDate, QString* errorText);

    // exportReport, then its record in the audit trail: the report written (its path and fingerprint,
    // and the download's), or the failure. The record is synced before this returns; `auditError` gets
    // why it could not be written (empty when it was).
    bool exportAndRecord(const QDateTime& reportDate, QString* errorText, QString* auditError);

    QString destinationPath;

protected:
    ReportInput reportInput(const QDateTime& reportDate) const;
    // Renders the chart as the report needs it and writes the report.
    virtual bool writeReport(CDlgGraph& graph, const ReportInput& input, QString* errorText) = 0;
    virtual QString successText() const = 0;
    virtual QString failureText() const = 0;

private:
    QString m_extension;
    ReportSource m_source;
    std::optional<QString> m_trailHead;
};
