#pragma once

#include "report/ReportPage.h"

// Holder of the PDF report's destination (".pdf").
class CDlgPdf : public ReportPage {
    Q_OBJECT

public:
    explicit CDlgPdf(QWidget* parent = nullptr);
};
