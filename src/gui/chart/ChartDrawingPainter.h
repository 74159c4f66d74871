#pragma once

#include "report/ChartDrawing.h"

class QPainter;

// Paints a chart kept as drawing steps (lines, filled rectangles, texts) with the painter, in the
// drawing's pixels: the same drawing the PDF report draws as paths.
void paintChartDrawing(QPainter& painter, const ChartDrawing& drawing);
