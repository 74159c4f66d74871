#pragma once

#include "gui/pages/reports/ReportPage.h"

// The PDF report's page: its destination (".pdf") and its export, which renders the chart afresh
// (without the bitmap file) and writes the document.
class CDlgPdf : public ReportPage {
    Q_OBJECT

public:
    explicit CDlgPdf(QWidget* parent = nullptr);

protected:
    bool writeReport(CDlgGraph& graph, const ReportInput& input, QString* errorText) override;
    QString successText() const override { return QStringLiteral("PDF save success"); }
    QString failureText() const override { return QStringLiteral("PDF save FAILED"); }
};
