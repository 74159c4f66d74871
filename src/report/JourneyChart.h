#pragma once

#include "analysis/Journey.h"
#include "report/ChartDrawing.h"

// The chart of a batch's journey, as the journey window and the journey PDF both show it: one time axis
// over every leg, each leg's readings as a curve in its own colour with that leg's alarm limits as
// dashed lines of the same colour over the leg's time, the gaps no logger covered shaded, a temperature
// axis with its labels and a legend naming each leg. Drawn into width x height pixels (y downwards).
// A journey without legs gives an empty frame with its axes.
ChartDrawing drawJourneyChart(const Journey& journey, int width, int height);

// The colour of leg `index` (0xRRGGBB), the same in the chart and in the lists that name the legs.
std::uint32_t journeyLegColour(int index);
