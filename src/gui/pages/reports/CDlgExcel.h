#pragma once

#include "gui/pages/reports/ReportPage.h"

// The workbook report's page: its destination (".xls") and its export, which renders the chart afresh,
// makes its bitmap in memory and writes the workbook.
class CDlgExcel : public ReportPage {
    Q_OBJECT

public:
    explicit CDlgExcel(QWidget* parent = nullptr);

protected:
    bool writeReport(CDlgGraph& graph, const ReportInput& input, QString* errorText) override;
    QString successText() const override { return QStringLiteral("Excel Export Success"); }
    QString failureText() const override { return QStringLiteral("Excel Export FAILED"); }
};
