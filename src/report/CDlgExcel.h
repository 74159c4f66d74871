#pragma once

#include "report/ReportPage.h"

// The workbook report's page: its destination (".xls") and its export, which renders the chart into
// its bitmap file and writes the workbook (which removes that file again).
class CDlgExcel : public ReportPage {
    Q_OBJECT

public:
    explicit CDlgExcel(QWidget* parent = nullptr);

    bool exportReport(const QDateTime& reportDate, QString* errorText) override;

protected:
    QString successText() const override { return QStringLiteral("Excel Export Success"); }
    QString failureText() const override { return QStringLiteral("Excel Export FAILED"); }
};
