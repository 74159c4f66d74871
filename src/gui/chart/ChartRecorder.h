#pragma once

#include "gui/chart/ChartPainter.h"
#include "report/ChartDrawing.h"

// The chart as the reports show it (the drawing of drawReportImage: the report chart on a black
// 840 x 480 picture at (1, 1)), recorded step by step instead of into pixels: the same painter code
// draws it, through a paint device that keeps each line, filled rectangle and text it is given.
ChartDrawing recordReportChart(const ChartScene& scene);
