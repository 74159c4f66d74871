#pragma once

#include <QString>
#include <QWidget>

// Holder of the PDF report's destination. Created hidden with the main window and never shown.
class CDlgPdf : public QWidget {
    Q_OBJECT

public:
    explicit CDlgPdf(QWidget* parent = nullptr);

    // The default destination for the current log's serial text.
    void ResetDestination(const QString& serialNumberText);

    QString destinationPath;
};
