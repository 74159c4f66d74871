#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One point of the curve: pixels relative to the plot's top-left corner, and the reading's alarm state.
struct ChartPoint {
    int x = 0;
    int y = 0;
    int alarmState = 0;
};

// A horizontal grid line and the temperature it stands for.
struct ChartTick {
    double value = 0.0;
    int x1 = 0;
    int y1 = 0;
    int x2 = 0;
    int y2 = 0;
};

struct ChartLine {
    int x1 = 0;
    int y1 = 0;
    int x2 = 0;
    int y2 = 0;
};

// The area of the page where the curve is drawn. Left and top are inside, right and bottom outside.
struct PlotRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    constexpr int width() const { return right - left; }
    constexpr int height() const { return bottom - top; }
    constexpr bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// The visible window of the chart over the readings of the current log, and its layout in pixels.
//
// The window is [firstIndex, endIndex) in readings and axisBottom..axisTop in whole degrees; after every
// operation 0 <= firstIndex <= endIndex <= count. The commands change the window only: each returns
// whether it acted, and the caller then lays the chart out again (LayoutChart) and repaints it. A
// command that does nothing returns false and must not cause a repaint.
struct ChartView {
    int firstIndex = 0;
    unsigned int endIndex = 0;
    int axisTop = 0;
    int axisBottom = 0;
    double fullTop = 0.0;
    double fullBottom = 0.0;
    std::vector<ChartPoint> points;
    std::vector<ChartTick> ticks;
    ChartLine upperLimitLine;
    ChartLine lowerLimitLine;

    // Widens the time window by 1/0.7 around its centre, kept inside the log.
    bool lateralReduction(std::size_t count);
    // Narrows the time window to 0.7 of its span around its centre; not below 11 readings.
    bool lateralMagnification();
    // Narrows time and temperature windows to 0.7 around their centres; stops at a temperature span
    // of 2 degrees, while the time window may shrink until it is empty.
    bool overallMagnification();
    // Widens both windows by 1/0.7, never beyond the whole log and fullBottom..fullTop.
    bool overallReduction(std::size_t count);
    // Moves the time window by a tenth of its span towards later readings.
    bool leftShift(std::size_t count);
    // Moves the time window by a tenth of its span towards earlier readings.
    bool rightShift(std::size_t count);
    // The whole log and the full temperature range.
    void restore(std::size_t count);
    // Moves the window by a drag on the plot from (startX, startY) to (x, y), page coordinates; the end
    // point is first clamped to the plot. The time window keeps its span and stays inside the log, the
    // temperature window stays inside the full range.
    void drag(int startX, int startY, int x, int y, const PlotRect& plot, std::size_t count);

    unsigned int span() const { return endIndex - static_cast<unsigned int>(firstIndex); }
    // axisTop - axisBottom, without overflow.
    std::int64_t temperatureSpan() const;
};
