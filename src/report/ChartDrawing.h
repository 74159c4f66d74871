#pragma once

#include <QLineF>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <vector>

// The chart as a list of drawing steps in the order they were painted, in pixels of the chart picture
// (840 x 480, y downwards): lines with their pen, filled rectangles and texts. The PDF report draws it
// as paths and text, so it prints and zooms sharp at any resolution and its labels can be searched.
struct ChartDrawing {
    struct Step {
        enum class Kind { Lines, Fill, Text };
        Kind kind = Kind::Lines;
        std::uint32_t rgb = 0;      // 0xRRGGBB: the pen's colour, a fill's colour, a text's colour
        double width = 1;           // a pen's width in pixels
        std::vector<double> dashes; // on, off, ... in pixels; empty for a solid line
        std::vector<QLineF> lines;  // Lines
        QRectF rect;                // Fill
        QPointF baseline;           // Text: where the text starts on its baseline
        double pixelSize = 0;       // Text: the font's size in pixels
        QString text;               // Text
    };

    int width = 0;
    int height = 0;
    std::vector<Step> steps;

    bool isEmpty() const { return steps.empty(); }
};
