#pragma once

#include "analysis/ChartView.h"
#include "analysis/LogSummary.h"
#include "gui/chart/ChartPainter.h"
#include "gui/widgets/PageBackground.h"
#include "logdata/LoggerImage.h"
#include "logdata/TemperatureSample.h"

#include <QPixmap>
#include <QWidget>

#include <cstdint>
#include <vector>

class CxSkinButton;
class QLabel;
class QPlainTextEdit;

// The chart page (860 x 700): the device information and logging summary at the top, below them the
// temperature curve of the current log with both alarm limits, zoom buttons under the chart, a readout
// of the reading under the mouse, and dragging to move the visible window. The same drawing is rendered
// off-screen for the reports.
//
// The main window feeds the page; the page never reaches the logger. After a log becomes current, in
// the order of the refresh:
//   1. ResetChartView(samples, parameters, summary, lowerLimit, upperLimit)   (step 3)
//   2. SetSummaryTexts(check, deviceInformation, loggingSummary)                (step 5)
// and both reports call RenderChartImage(false) and read chartPixels() (the workbook's bitmap is made
// from them in memory, so no picture file is left behind).
class CDlgGraph : public QWidget {
    Q_OBJECT
public:
    explicit CDlgGraph(QWidget* parent = nullptr);
    ~CDlgGraph() override;

    // A new current log: keeps a copy of the readings, the times of the log and the alarm limits (whole
    // degrees), resets the window to the whole log and its full temperature range, lays the chart out and
    // repaints. `summary` gives the highest and lowest reading. A limit that is not known (NaN, the
    // reference tables cannot be trusted) draws no line and no value.
    void ResetChartView(const std::vector<TemperatureSample>& samples, const LoggerParameters& parameters,
                        const LogSummary& summary, double lowerLimit, double upperLimit);

    // The download the readings come from (owned by the main window), which a CSV export names in the
    // audit trail; null: exports are not recorded.
    void SetDownload(const LoggerImage* download) { m_download = download; }

    // Check result (hidden control 1020), device information (1023) and logging summary (1024), the texts
    // of FormatCheckResult, FormatDeviceInformation and FormatLoggingSummary; repaints the page.
    void SetSummaryTexts(const QString& checkResult, const QString& deviceInformation, const QString& loggingSummary);

    // Draws the chart as the reports show it into an 840 x 480 image, copies it into chartPixels() and,
    // when writeBitmapFile is true, also writes it to chartImagePath() as a 24-bit bitmap (a file that
    // cannot be written is skipped without a message).
    void RenderChartImage(bool writeBitmapFile);

    // 840 x 480 x 4 bytes, all 0xFF until the first RenderChartImage; then the first 840 x 480 x 3 bytes
    // hold the report image, rows top-down, blue, green, red.
    const std::vector<std::uint8_t>& chartPixels() const { return m_chartPixels; }
    // What the report image is drawn from: the current view, readings, limits and hover marker.
    ChartScene reportScene() const { return scene(); }
    // graph.bmp in the Data folder.
    QString chartImagePath() const { return m_chartImagePath; }

    const ChartView& chartView() const { return m_view; }
    // The area of the page where the curve is drawn.
    PlotRect plotRect() const { return m_plot; }
    bool hoverActive() const { return m_hoverActive; }
    bool dragging() const { return m_dragging; }

    // "Export CSV...": asks where to save the readings of the current log as CSV (in the Data folder
    // under the download's name by default) and saves them there.
    void exportCsv();
    // Saves the readings of the current log as CSV at `path`. A failure is shown in the program's Error
    // box, naming the file and the reason, and leaves no file of that name behind.
    bool exportCsvTo(const QString& path);
    // The file name the save dialog proposes: the download's serial text and start time, ".csv".
    QString defaultCsvFileName() const;

    // The button commands; each that acts lays the chart out again and repaints.
    void lateralReduction();
    void lateralMagnification();
    void overallMagnification();
    void overallReduction();
    void leftShift();
    void rightShift();
    void restoreView();

protected:
    // The page's menu: "Export CSV...", then the actions the owner added to the page (addAction).
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    CxSkinButton* addButton(const char* name, const QString& tooltip, int normalBitmap, int pressedBitmap,
                            const QPoint& position, void (CDlgGraph::*command)());
    void afterCommand(bool acted);
    void relayout();
    // The view, the readings or the limits changed: the kept drawing of the chart goes, and the chart
    // is repainted.
    void chartChanged();
    // The chart as the page shows it: the kept base drawing, drawn again only after chartChanged, with
    // the hover marker and the limit lines drawn over a copy of it.
    const QImage& chartImage();
    ChartScene scene() const;
    void setHover(bool active, int x, int y);

    PlotRect m_plot;
    ChartView m_view;
    std::vector<TemperatureSample> m_samples;
    LoggerParameters m_parameters;
    const LoggerImage* m_download = nullptr;
    double m_lowerLimit = 0.0;
    double m_upperLimit = 0.0;

    std::vector<std::uint8_t> m_chartPixels;
    bool m_hoverActive = false;
    int m_hoverX = 0;
    int m_hoverY = 0;
    bool m_dragging = false;
    int m_dragStartX = 0;
    int m_dragStartY = 0;
    QString m_chartImagePath;

    QImage m_chartBase; // everything below the hover marker and the limit lines
    bool m_chartBaseValid = false;
    QImage m_chartComposed; // the base with the overlay for the hover state below
    bool m_composedValid = false;
    bool m_composedHover = false;
    int m_composedHoverX = 0;
    int m_composedHoverY = 0;

    PageBackground m_background{159};
    QWidget* m_chartArea = nullptr;
    QLabel* m_checkResult = nullptr;
    QPlainTextEdit* m_deviceInformation = nullptr;
    QPlainTextEdit* m_loggingSummary = nullptr;
};
