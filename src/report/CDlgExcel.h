#pragma once

#include "report/ReportPage.h"

// Holder of the workbook report's destination (".xls").
class CDlgExcel : public ReportPage {
    Q_OBJECT

public:
    explicit CDlgExcel(QWidget* parent = nullptr);
};
