#include "gui/pages/chart/CDlgGraph.h"
#include "gui/widgets/PageFont.h"

#include "analysis/ChartLayout.h"
#include "analysis/ReadingsCsv.h"
#include "audit/AuditActions.h"
#include "gui/chart/ChartBitmap.h"
#include "gui/chart/ChartPainter.h"
#include "gui/widgets/Bitmaps.h"
#include "gui/widgets/CxSkinButton.h"
#include "gui/widgets/SelfClosingMessageBox.h"
#include "logdata/BinFile.h"
#include "platform/Paths.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

#include <cstring>

namespace {

constexpr int kPageWidth = 860;
constexpr int kPageHeight = 700;
const QRect kChartControl(10, 160, 840, 480); // control 1012
constexpr int kSummaryLineHeight = 17;

// The summary texts break lines with "\r\n"; the edit takes "\n".
QString editText(QString text) {
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// The texts mix Latin letters with the fullwidth colon and the degree sign of a CJK face, whose taller
// lines would not fit: every line gets the height of the Latin face.
void setSummaryText(QPlainTextEdit* edit, const QString& text) {
    edit->setPlainText(editText(text));
    QTextCursor cursor(edit->document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(kSummaryLineHeight, QTextBlockFormat::FixedHeight);
    cursor.mergeBlockFormat(format);
}

QPlainTextEdit* makeSummaryEdit(QWidget* parent, const char* name, const QRect& geometry) {
    auto* edit = new QPlainTextEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setReadOnly(true);
    edit->setFrameShape(QFrame::NoFrame);
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setTextInteractionFlags(Qt::TextSelectableByMouse);
    edit->setFont(pageFont());
    // Columns of the texts are set with tabs, eight average characters apart.
    edit->setTabStopDistance(QFontMetricsF(edit->font()).averageCharWidth() * 8);
    edit->document()->setDocumentMargin(2);
    edit->setGeometry(geometry);
    return edit;
}

QLabel* makeCaption(QWidget* parent, const char* name, const QString& text, const QRect& geometry) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    QFont font = pageFont();
    font.setBold(true);
    label->setFont(font);
    label->setGeometry(geometry);
    return label;
}

} // namespace

CDlgGraph::CDlgGraph(QWidget* parent)
    : QWidget(parent), m_chartPixels(kChartPixelsSize, 0xFF),
      m_chartImagePath(dataFolder() + QLatin1Char('/') + QLatin1String(kChartImageFileName)) {
    // The folders of the chart picture are made once here; a failure is only felt when the file is written.
    ensureDataFolder();

    setObjectName(QStringLiteral("CDlgGraph"));
    setMouseTracking(true);
    resize(kPageWidth, kPageHeight);

    // The chart control only marks the chart's place: the page paints the chart there, and the mouse
    // reaches the page through it.
    m_chartArea = new QWidget(this);
    m_chartArea->setObjectName(QStringLiteral("chartArea"));
    m_chartArea->setGeometry(kChartControl);
    m_chartArea->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_plot =
        PlotRect{kChartControl.left() + 36, kChartControl.top() + 21, kChartControl.left() + kChartControl.width() - 31,
                 kChartControl.top() + kChartControl.height() - 31};

    m_checkResult = new QLabel(QStringLiteral(u"Check Result\uFF1A"), this);
    m_checkResult->setObjectName(QStringLiteral("checkResult"));
    m_checkResult->hide();
    // The captions name the texts under them for screen readers.
    QLabel* deviceCaption = makeCaption(this, "deviceInformationCaption", QStringLiteral(u"Device Information\uFF1A"),
                                        QRect(20, 12, 300, 18));
    m_deviceInformation = makeSummaryEdit(this, "deviceInformation", QRect(20, 30, 820, 56));
    deviceCaption->setBuddy(m_deviceInformation);
    QLabel* summaryCaption =
        makeCaption(this, "loggingSummaryCaption", QStringLiteral(u"Logging Summary\uFF1A"), QRect(20, 88, 300, 18));
    m_loggingSummary = makeSummaryEdit(this, "loggingSummary", QRect(20, 106, 820, 40));
    summaryCaption->setBuddy(m_loggingSummary);

    addButton("lateralReduction", QStringLiteral("Lateral Reduction"), 166, 167, QPoint(270, 645),
              &CDlgGraph::lateralReduction);
    addButton("lateralMagnification", QStringLiteral("Lateral Magnification"), 160, 161, QPoint(350, 645),
              &CDlgGraph::lateralMagnification);
    addButton("overallMagnification", QStringLiteral("Overall Magnification"), 168, 169, QPoint(430, 645),
              &CDlgGraph::overallMagnification);
    addButton("overallReduction", QStringLiteral("Overall Reduction"), 170, 171, QPoint(510, 645),
              &CDlgGraph::overallReduction);
    // Shifting is done by dragging: these two are made but never shown.
    addButton("leftShift", QStringLiteral("Left Shift"), 162, 163, QPoint(270, 645), &CDlgGraph::leftShift)->hide();
    addButton("rightShift", QStringLiteral("Right Shift"), 164, 165, QPoint(350, 645), &CDlgGraph::rightShift)->hide();
    addButton("restore", QStringLiteral("Restore"), 174, 173, QPoint(590, 645), &CDlgGraph::restoreView);

    relayout();
}

CDlgGraph::~CDlgGraph() = default;

CxSkinButton* CDlgGraph::addButton(const char* name, const QString& tooltip, int normalBitmap, int pressedBitmap,
                                   const QPoint& position, void (CDlgGraph::*command)()) {
    auto* button = new CxSkinButton(CxSkinButton::PushButton, this);
    button->setObjectName(QLatin1String(name));
    // Hover, disabled and focus show the normal picture.
    const QPixmap normal = loadBitmap(normalBitmap);
    button->applySkin(normal, loadBitmap(pressedBitmap), normal, normal, normal, false);
    button->setTooltipText(tooltip);
    button->setGeometry(QRect(position, QSize(51, 51)));
    connect(button, &QAbstractButton::clicked, this, command);
    return button;
}

void CDlgGraph::ResetChartView(const std::vector<TemperatureSample>& samples, const LoggerParameters& parameters,
                               const LogSummary& summary, double lowerLimit, double upperLimit) {
    m_samples = samples;
    m_parameters = parameters;
    m_lowerLimit = lowerLimit;
    m_upperLimit = upperLimit;
    ::ResetChartView(m_view, m_samples, summary, lowerLimit, upperLimit, m_plot.width(), m_plot.height());
    chartChanged();
}

void CDlgGraph::SetSummaryTexts(const QString& checkResult, const QString& deviceInformation,
                                const QString& loggingSummary) {
    m_checkResult->setText(checkResult);
    setSummaryText(m_deviceInformation, deviceInformation);
    setSummaryText(m_loggingSummary, loggingSummary);
    update();
}

void CDlgGraph::relayout() {
    LayoutChart(m_view, m_samples, m_lowerLimit, m_upperLimit, m_plot.width(), m_plot.height());
}

void CDlgGraph::afterCommand(bool acted) {
    if (!acted)
        return;
    relayout();
    chartChanged();
}

void CDlgGraph::chartChanged() {
    m_chartBaseValid = false;
    m_composedValid = false;
    update();
}

const QImage& CDlgGraph::chartImage() {
    const ChartScene current = scene();
    // Drawn at the screen's pixel ratio (a scale factor of 2 gets twice the pixels each way), so that the
    // chart is as sharp as the text beside it instead of a 1x picture blown up.
    const qreal ratio = devicePixelRatioF();
    if (!m_chartBaseValid || m_chartBase.devicePixelRatio() != ratio) {
        const QSize size(m_plot.width() + 65, m_plot.height() + 50);
        m_chartBase = QImage((QSizeF(size) * ratio).toSize(), QImage::Format_RGB32);
        m_chartBase.setDevicePixelRatio(ratio);
        QPainter painter(&m_chartBase);
        paintChartBase(painter, current, ChartTarget::Screen);
        m_chartBaseValid = true;
        m_composedValid = false;
    }
    if (m_composedValid && m_composedHover == m_hoverActive &&
        (!m_hoverActive || (m_composedHoverX == m_hoverX && m_composedHoverY == m_hoverY)))
        return m_chartComposed;
    // The overlay goes over a copy of the base in the same kind of image, so the pixels are those of one
    // drawing of the whole chart.
    if (m_chartComposed.size() != m_chartBase.size() || m_chartComposed.format() != m_chartBase.format())
        m_chartComposed = QImage(m_chartBase.size(), m_chartBase.format());
    m_chartComposed.setDevicePixelRatio(m_chartBase.devicePixelRatio());
    std::memcpy(m_chartComposed.bits(), m_chartBase.constBits(), static_cast<std::size_t>(m_chartBase.sizeInBytes()));
    QPainter painter(&m_chartComposed);
    paintChartOverlay(painter, current, ChartTarget::Screen);
    m_composedValid = true;
    m_composedHover = m_hoverActive;
    m_composedHoverX = m_hoverX;
    m_composedHoverY = m_hoverY;
    return m_chartComposed;
}

void CDlgGraph::lateralReduction() {
    afterCommand(m_view.lateralReduction(m_samples.size()));
}

void CDlgGraph::lateralMagnification() {
    afterCommand(m_view.lateralMagnification());
}

void CDlgGraph::overallMagnification() {
    afterCommand(m_view.overallMagnification());
}

void CDlgGraph::overallReduction() {
    afterCommand(m_view.overallReduction(m_samples.size()));
}

void CDlgGraph::leftShift() {
    afterCommand(m_view.leftShift(m_samples.size()));
}

void CDlgGraph::rightShift() {
    afterCommand(m_view.rightShift(m_samples.size()));
}

void CDlgGraph::restoreView() {
    m_view.restore(m_samples.size());
    afterCommand(true);
}

QString CDlgGraph::defaultCsvFileName() const {
    QString name = binFileName(serialNumberText(m_parameters.serialNumber), startTime(m_parameters));
    name.chop(4); // ".bin"
    return name + QStringLiteral(".csv");
}

void CDlgGraph::exportCsv() {
    QFileDialog dialog(this, QStringLiteral("Export CSV"));
    dialog.setObjectName(QStringLiteral("exportCsvDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({QStringLiteral("CSV files (*.csv)"), QStringLiteral("All files (*)")});
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    ensureDataFolder();
    dialog.setDirectory(dataFolder());
    dialog.selectFile(defaultCsvFileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    exportCsvTo(dialog.selectedFiles().constFirst());
}

bool CDlgGraph::exportCsvTo(const QString& path) {
    QString error;
    if (writeReadingsCsv(path, m_samples, m_parameters, error)) {
        const QString auditError = m_download ? auditCsvExported(path, *m_download) : QString();
        if (!auditError.isEmpty())
            ProgramMessageBox::error(window(),
                                     QStringLiteral("The readings were exported to %1, but the export is not "
                                                    "in the audit trail: its record could not be written.\n%2")
                                         .arg(QDir::toNativeSeparators(path), auditError));
        return true;
    }
    const QString auditError = auditFailed(QStringLiteral("csv export"), error, path);
    ProgramMessageBox::error(window(), QStringLiteral("The readings could not be exported to %1:\n%2%3")
                                           .arg(QDir::toNativeSeparators(path), error,
                                                auditError.isEmpty() ? QString()
                                                                     : QStringLiteral("\nThe audit trail could not be "
                                                                                      "written either: ") +
                                                                           auditError));
    return false;
}

void CDlgGraph::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("chartMenu"));
    QAction* exportAction = menu.addAction(QStringLiteral("Export CSV..."), this, &CDlgGraph::exportCsv);
    exportAction->setObjectName(QStringLiteral("exportCsvAction"));
    // Nothing to export before a log with readings is shown.
    exportAction->setEnabled(!m_samples.empty());
    if (!actions().isEmpty()) {
        menu.addSeparator();
        menu.addActions(actions());
    }
    menu.exec(event->globalPos());
}

ChartScene CDlgGraph::scene() const {
    ChartScene scene;
    scene.view = &m_view;
    scene.samples = &m_samples;
    scene.parameters = m_parameters;
    scene.lowerLimit = m_lowerLimit;
    scene.upperLimit = m_upperLimit;
    scene.plotWidth = m_plot.width();
    scene.plotHeight = m_plot.height();
    scene.hoverActive = m_hoverActive;
    scene.hoverX = m_hoverX - m_plot.left;
    scene.hoverY = m_hoverY - m_plot.top;
    return scene;
}

void CDlgGraph::RenderChartImage(bool writeBitmapFile) {
    const QImage image = drawReportImage(scene());
    if (writeBitmapFile && ensureDataFolder())
        saveBitmapFile(image, m_chartImagePath);
    copyChartPixels(image, m_chartPixels);
}

void CDlgGraph::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    if (!m_background.paint(painter, rect()))
        painter.fillRect(rect(), palette().window());
    // The chart is copied in one piece from its own image, so the hover marker follows the mouse without
    // flicker; a mouse move draws only the marker, its readout and the limit lines again.
    painter.drawImage(m_plot.left - kChartImageLeft, m_plot.top - kChartImageTop, chartImage());
}

void CDlgGraph::setHover(bool active, int x, int y) {
    m_hoverActive = active;
    if (active) {
        m_hoverX = x;
        m_hoverY = y;
    }
    update(QRect(m_plot.left, m_plot.top, m_plot.width(), m_plot.height()));
}

void CDlgGraph::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging)
        return;
    const QPoint p = event->position().toPoint();
    setHover(m_plot.contains(p.x(), p.y()), p.x(), p.y());
}

void CDlgGraph::leaveEvent(QEvent* /*event*/) {
    // The mouse left the page or went onto one of its controls: the readout would otherwise stay on the
    // chart and go into report images.
    if (m_hoverActive && !m_dragging)
        setHover(false, 0, 0);
}

void CDlgGraph::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (event->button() != Qt::LeftButton || !m_plot.contains(p.x(), p.y())) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_dragStartX = p.x();
    m_dragStartY = p.y();
    m_hoverActive = false;
    m_dragging = true;
    update();
}

void CDlgGraph::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    // A release outside the page does not end the drag; the next release on the page does.
    if (event->button() != Qt::LeftButton || !m_dragging || !rect().contains(p)) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_dragging = false;
    m_view.drag(m_dragStartX, m_dragStartY, p.x(), p.y(), m_plot, m_samples.size());
    relayout();
    chartChanged();
}
