#pragma once

#include "analysis/ChartView.h"
#include "analysis/LogSummary.h"
#include "logdata/TemperatureSample.h"

#include <vector>

// The plot of the chart page: control 1012 at (10, 160), 840 x 480, shrunk by 36 on the left, 21 at the
// top and 31 on the right and at the bottom.
constexpr PlotRect kChartPlot{46, 181, 819, 609};

// Truncates towards zero like a C conversion, but never overflows: NaN and values beyond the int range
// (a window without readings makes its x step infinite) become large finite numbers that the callers
// clamp or leave undrawn.
int truncateToInt(double value);

// A new current log: the full range is the highest and lowest reading, widened to the alarm limits when
// they lie outside; the window becomes the whole log and that range (truncated to whole degrees). Then
// lays the chart out.
void ResetChartView(ChartView& view, const std::vector<TemperatureSample>& samples, const LogSummary& summary,
                    double lowerLimit, double upperLimit, int plotWidth, int plotHeight);

// Recomputes points, ticks and both limit lines from the readings, the limits, the window and the plot
// size (W x H). A margin of a fifth of the temperature window (at least one degree) is added above and
// below; points are clamped to the plot, and the readings just before and after the window are included
// so the curve runs to both edges.
void LayoutChart(ChartView& view, const std::vector<TemperatureSample>& samples, double lowerLimit, double upperLimit,
                 int plotWidth, int plotHeight);
