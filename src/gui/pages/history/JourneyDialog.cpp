/*
 * Shows the journey of one batch as a verdict line, a chart and a read-only text of figures, and
 * saves it as a PDF on request. The constructor takes over the journey and the list of left-out
 * downloads and builds the widgets from its own members. The chart widget refers to that same
 * journey and draws from it again when its size changes. The save button asks for a path and hands
 * it to savePdf(), which refuses while the left-out list has entries and otherwise passes the
 * journey to the report writer.
 */
#include "gui/pages/history/JourneyDialog.h"

#include "analysis/JourneyText.h"
#include "gui/chart/ChartDrawingPainter.h"
#include "gui/widgets/SelfClosingMessageBox.h"
#include "report/JourneyChart.h"
#include "report/JourneyReportSave.h"

#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The journey chart, drawn again at the widget's size.
class JourneyChartWidget : public QWidget {
public:
    // Keeps a reference, not a copy, so the journey passed in must outlive the painting; the
    // dialog passes its member m_journey.
    JourneyChartWidget(const Journey& journey, QWidget* parent) : QWidget(parent), m_journey(journey) {
        setMinimumSize(560, 320);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setFocusPolicy(Qt::NoFocus);
    }
    QSize sizeHint() const override { return {840, 480}; }

protected:
    void paintEvent(QPaintEvent*) override {
        // Drawn again only when the size changed: a repaint of a long journey then walks no reading.
        if (m_drawing.width != width() || m_drawing.height != height())
            m_drawing = drawJourneyChart(m_journey, width(), height());
        QPainter painter(this);
        paintChartDrawing(painter, m_drawing);
    }

private:
    const Journey& m_journey;
    // The last drawing, with the width and height it was made for; paintEvent() compares these to
    // decide whether it can be used again.
    ChartDrawing m_drawing;
};

} // namespace

// The body reads m_journey and m_leftOut because their arguments have been moved from by then;
// notes is not moved and is read directly.
JourneyDialog::JourneyDialog(Journey journey, QStringList leftOut, QStringList notes, QWidget* parent)
    : QDialog(parent), m_journey(std::move(journey)), m_leftOut(std::move(leftOut)) {
    setObjectName(QStringLiteral("journeyDialog"));
    setWindowTitle(QStringLiteral("Journey of batch %1").arg(m_journey.batch));
    auto* layout = new QVBoxLayout(this);

    m_verdict = new QLabel(this);
    m_verdict->setObjectName(QStringLiteral("journeyVerdict"));
    const QString verdict = m_journey.passed ? QStringLiteral("PASS") : QStringLiteral("FAIL");
    // The call of arg() with three values fills the places in one pass, so a batch that itself
    // contains "%2" is shown as it is.
    m_verdict->setText(QStringLiteral("Batch %1: %2 leg(s), %3").arg(m_journey.batch, QString::number(m_journey.legs.size()), verdict));
    QFont big = m_verdict->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    m_verdict->setFont(big);
    QPalette palette = m_verdict->palette();
    palette.setColor(QPalette::WindowText, m_journey.passed ? QColor(0x1B, 0x5E, 0x20) : QColor(0xB7, 0x1C, 0x1C));
    m_verdict->setPalette(palette);
    layout->addWidget(m_verdict);

    auto* chart = new JourneyChartWidget(m_journey, this);
    chart->setObjectName(QStringLiteral("journeyChart"));
    chart->setAccessibleName(QStringLiteral("Journey chart"));
    chart->setAccessibleDescription(m_verdict->text());
    layout->addWidget(chart, 3);

    m_figures = new QPlainTextEdit(this);
    m_figures->setObjectName(QStringLiteral("journeyFigures"));
    m_figures->setAccessibleName(QStringLiteral("Journey figures"));
    m_figures->setReadOnly(true);
    m_figures->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Tab moves on to the buttons instead of being typed.
    m_figures->setTabChangesFocus(true);
    QString text;
    for (const QString& line : m_leftOut + notes)
        text += line + QLatin1Char('\n');
    text += journeyText(m_journey);
    m_figures->setPlainText(text);
    layout->addWidget(m_figures, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_saveButton = new QPushButton(QStringLiteral("Save PDF..."), this);
    m_saveButton->setObjectName(QStringLiteral("journeySavePdfButton"));
    // With auto-default left on, this button would take Return over from "Close" while it has the
    // focus.
    m_saveButton->setAutoDefault(false);
    connect(m_saveButton, &QPushButton::clicked, this, &JourneyDialog::onSavePdf);
    buttons->addWidget(m_saveButton);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("journeyCloseButton"));
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    resize(900, 760);
}

QString JourneyDialog::figuresText() const {
    return m_figures->toPlainText();
}

QString JourneyDialog::suggestedName() const {
    // Only letters, digits, '-' and '_' of the batch go into the name, so that it names a file here.
    QString name;
    // Batch "A/12 b" gives "journey_A_12_b.pdf", and an empty batch gives "journey_.pdf". The test
    // against 128 is needed because isLetterOrNumber() also accepts letters outside ASCII.
    for (const QChar c : m_journey.batch)
        name += (c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('-') ? c : QLatin1Char('_');
    return QStringLiteral("journey_%1.pdf").arg(name);
}

// `error` must point to a string, as it is written without a test. With a download left out the
// report writer is not called, so nothing is written at `path`.
bool JourneyDialog::savePdf(const QString& path, QString* error) const {
    if (!m_leftOut.isEmpty()) {
        *error = QStringLiteral("%1: not written: %2 download(s) of the batch could not be read, so the journey is "
                                "not whole (see the lines above its figures)")
                     .arg(path)
                     .arg(m_leftOut.size());
        return false;
    }
    return saveJourneyReport(path, m_journey, QDateTime::currentDateTime(), error);
}

void JourneyDialog::onSavePdf() {
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save the journey as PDF"),
                                                      suggestedName(),
                                                      QStringLiteral("PDF (*.pdf)"));
    // An empty path means that the user cancelled, which is no failure and gets no message.
    if (path.isEmpty())
        return;
    QString error;
    if (savePdf(path, &error))
        ProgramMessageBox::info(this, QStringLiteral("The journey was saved as %1").arg(path));
    else
        ProgramMessageBox::error(this, QStringLiteral("The journey could not be saved: %1").arg(error));
}
