/*
 * Shows the parameter page as a widget over a stretched background bitmap. The page's values and
 * lock live in m_state; the methods here pass it the logger image, add the current time where it
 * is needed, and schedule a repaint. The reference tables are loaded once, in the constructor, and
 * the error text is kept in m_tableError.
 */
#include "config/CDlgParameters.h"

#include "config/ReferenceTableFile.h"
#include "platform/Paths.h"
#include "widgets/Bitmaps.h"

#include <QDateTime>
#include <QPainter>

CDlgParameters::CDlgParameters(int checkWpEnable, QWidget* parent)
    : QWidget(parent), m_checkWpEnable(checkWpEnable), m_tables(std::make_unique<ReferenceTables>()),
      m_background(loadBitmap(172)) {
    setObjectName(QStringLiteral("CDlgParameters"));
    m_tableError = LoadReferenceTables(programDir(), *m_tables);
    m_state.ClearPageFields();
    m_state.deliveryDatePicker = QDateTime::currentSecsSinceEpoch();
    // Set after ClearPageFields, so the initial lock stands whatever the clearing resets.
    if (m_checkWpEnable == 1)
        m_state.locked = true;
}

void CDlgParameters::ShowParameters(const LoggerImage& image, const ResistanceTable& calibrated, bool deviceConnected) {
    ApplyWriteProtection(deviceConnected, static_cast<std::uint8_t>(decodeField(image, Field::writeProtectFlag)));
    m_state.ShowParameters(image, calibrated, QDateTime::currentSecsSinceEpoch());
    update();
}

void CDlgParameters::ShowLimits(const LoggerImage& image, const ResistanceTable& calibrated) {
    m_state.ShowLimits(image, calibrated);
    update();
}

void CDlgParameters::ClearPageFields() {
    m_state.ClearPageFields();
    update();
}

// Schedules no repaint itself; ShowParameters calls it first and updates once the fields are
// filled.
void CDlgParameters::ApplyWriteProtection(bool deviceConnected, std::uint8_t writeProtectFlag) {
    m_state.ApplyWriteProtection(m_checkWpEnable, deviceConnected, writeProtectFlag);
}

void CDlgParameters::ShowTransportInfo(const LoggerImage& image) {
    m_state.ShowTransportInfo(image, QDateTime::currentSecsSinceEpoch());
    update();
}

void CDlgParameters::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_background.isNull()) {
        painter.fillRect(rect(), QColor(240, 243, 247));
        return;
    }
    // The smooth scaling runs only when the widget's size has changed: repaints at 800x600 reuse
    // the 800x600 copy. Ignoring the aspect ratio makes the copy match size() exactly; a
    // ratio-keeping copy could differ from it and be rescaled at each paint.
    if (m_scaledBackground.size() != size())
        m_scaledBackground = m_background.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    painter.drawPixmap(0, 0, m_scaledBackground);
}
