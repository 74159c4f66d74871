#pragma once

#include <QString>
#include <QWidget>

// A report page: holds the destination of its report. Created hidden with the main window and never
// shown; the PDF and workbook pages differ in their file extension.
class ReportPage : public QWidget {
    Q_OBJECT

public:
    ReportPage(const QString& extension, QWidget* parent);

    // The default destination for the current log's serial text.
    void ResetDestination(const QString& serialNumberText);

    QString destinationPath;

private:
    QString m_extension;
};
