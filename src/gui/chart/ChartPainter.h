#pragma once

#include "analysis/ChartLayout.h"
#include "analysis/ChartView.h"
#include "logdata/LoggerImage.h"
#include "logdata/TemperatureSample.h"

#include <QImage>
#include <QPoint>

#include <vector>

class QPainter;

// Who the drawing is for. The report joins only points strictly inside the plot's height, and its hover
// box always stands to the right of and below the marker.
enum class ChartTarget { Screen, Report };

// Everything one drawing of the chart reads.
struct ChartScene {
    const ChartView* view = nullptr;
    const std::vector<TemperatureSample>* samples = nullptr;
    LoggerParameters parameters; // the times of the readings
    double lowerLimit = 0.0;
    double upperLimit = 0.0;
    int plotWidth = kChartPlot.width();   // W
    int plotHeight = kChartPlot.height(); // H
    bool hoverActive = false;
    int hoverX = 0; // mouse position relative to the plot's top-left corner
    int hoverY = 0;
};

// Offsets of the plot inside the chart image.
constexpr int kChartImageLeft = 35;
constexpr int kChartImageTop = 20;

// One line of the curve in chart image coordinates, red when it ends at a reading beyond a limit.
struct ChartSegment {
    QPoint from;
    QPoint to;
    bool red = false;
};

// The lines of the curve in drawing order, as the joining rule of the target gives them: each runs from
// the last point joined to the next point joined.
std::vector<ChartSegment> curveSegments(const ChartScene& scene, ChartTarget target);

// Lines that give the same pixels as drawing `segments` in order into an image, with less drawn twice: the
// rows of a vertical line that later vertical lines of its column draw over are left out (the line is cut
// into the pieces still seen, or dropped). A log whose readings jump across the plot puts a dozen long
// lines into each pixel column. Returns `segments` unchanged where the raster engine does not draw
// vertical lines as this expects.
std::vector<ChartSegment> visibleCurveSegments(const std::vector<ChartSegment>& segments);

// Draws the whole chart, the painter's origin at the top-left corner of a (W + 65) x (H + 50) area, the plot
// at (35, 20) to (W + 35, H + 20): frame, legend, axis titles and, when there are points, tick labels and
// grid, ten time labels, the curve, the hover marker with its readout, and the limit lines that lie strictly
// inside the plot. Nothing is drawn outside the area.
void paintChart(QPainter& painter, const ChartScene& scene, ChartTarget target);

// paintChart in two parts: the base (everything up to the curve) depends only on the readings, the window
// and the limits and can be kept; the overlay (hover marker and readout, then the limit lines and their
// labels over them) is drawn on top of it. Base then overlay gives exactly the pixels of paintChart.
void paintChartBase(QPainter& painter, const ChartScene& scene, ChartTarget target);
void paintChartOverlay(QPainter& painter, const ChartScene& scene, ChartTarget target);

// The chart drawn into a fresh image of (W + 65) x (H + 50) pixels.
QImage drawChart(const ChartScene& scene, ChartTarget target);

// The chart as the reports take it: a black 840 x 480 image (the chart control's size) with the report
// drawing at (1, 1).
QImage drawReportImage(const ChartScene& scene);
