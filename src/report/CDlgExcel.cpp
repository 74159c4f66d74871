#include "report/CDlgExcel.h"

CDlgExcel::CDlgExcel(QWidget* parent) : ReportPage(QStringLiteral("xls"), parent) {
    setObjectName(QStringLiteral("CDlgExcel"));
}
