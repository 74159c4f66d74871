#pragma once

#include "config/ParameterState.h"
#include "logdata/ResistanceTable.h"

#include <QPixmap>
#include <QWidget>

#include <memory>

// The parameter page (860 x 700). It is the program's working copy of the current logger's settings
// (state()), which the chart, table, reports and file naming read. Constructing it loads the three
// reference tables from reftable/ beside the program.
class CDlgParameters : public QWidget {
    Q_OBJECT

public:
    explicit CDlgParameters(int checkWpEnable, QWidget* parent = nullptr);

    ParameterState& state() { return m_state; }
    const ParameterState& state() const { return m_state; }
    const ReferenceTables& referenceTables() const { return *m_tables; }
    // What is wrong with the reference table files, one line per file; empty when all three are sound.
    const QString& referenceTableError() const { return m_tableError; }

    // Fills the page from the image; the lock rule first, with the main window's connection state.
    void ShowParameters(const LoggerImage& image, const ResistanceTable& calibrated, bool deviceConnected);
    void ShowLimits(const LoggerImage& image, const ResistanceTable& calibrated);
    void ClearPageFields();
    void ApplyWriteProtection(bool deviceConnected, std::uint8_t writeProtectFlag);
    // The shipment information of a template: delivery date, the four transport texts and the products.
    void ShowTransportInfo(const LoggerImage& image);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_checkWpEnable;
    ParameterState m_state;
    std::unique_ptr<ReferenceTables> m_tables;
    QString m_tableError;
    QPixmap m_background;
    QPixmap m_scaledBackground;
};
