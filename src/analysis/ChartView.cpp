/*
 * Moves and scales the visible window over the readings and temperatures of a log, rewriting its
 * integer ends in place. The zoom commands share scaleTime for the time axis, and the overall ones
 * also scale the temperature axis. Each command starts from the truncated ends the last one left,
 * so zooming in and out again need not restore the same window.
 */
#include "analysis/ChartView.h"

#include "analysis/ChartLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr double kZoomIn = 0.7;
constexpr double kZoomOut = 1.4285714285714286; // 1 / 0.7

// The centre of the time window, as the unsigned mean of both ends.
unsigned int middle(const ChartView& v) {
    return (static_cast<unsigned int>(v.firstIndex) + v.endIndex) / 2;
}

// The time window scaled around its centre; widening stops at both ends of the log.
void scaleTime(ChartView& v, double factor, bool keepInside, std::size_t count) {
    // Both ends are cut toward zero: 100..200 widened by 1/0.7 has centre 150 and half span 71.4,
    // which gives 78..221.
    const double mid = middle(v);
    const double half = v.span() * factor * 0.5;
    const int first = static_cast<int>(mid - half);
    const int end = static_cast<int>(mid + half);
    // Widening can pass either end of the log and is clamped. Narrowing cannot, so count is
    // ignored there and the callers pass 0.
    if (keepInside) {
        v.firstIndex = std::max(0, first);
        v.endIndex = static_cast<unsigned int>(std::min(static_cast<std::int64_t>(count), std::int64_t{end}));
    } else {
        v.firstIndex = first;
        v.endIndex = static_cast<unsigned int>(end);
    }
}

bool wholeLog(const ChartView& v, std::size_t count) {
    return v.firstIndex == 0 && v.endIndex == count;
}

} // namespace

bool ChartView::lateralReduction(std::size_t count) {
    if (wholeLog(*this, count))
        return false;
    scaleTime(*this, kZoomOut, true, count);
    return true;
}

bool ChartView::lateralMagnification() {
    // The span is tested before scaling: 0..11 still narrows, with centre 5 and half span 3.85, to
    // 1..8.
    if (span() <= 10)
        return false;
    scaleTime(*this, kZoomIn, false, 0);
    return true;
}

// The temperature window's span and centre, in 64 bits: its ends may lie anywhere in the int range.
std::int64_t ChartView::temperatureSpan() const {
    return std::int64_t{axisTop} - axisBottom;
}

bool ChartView::overallMagnification() {
    const std::int64_t tspan = temperatureSpan();
    if (tspan <= 2)
        return false;
    scaleTime(*this, kZoomIn, false, 0);
    // Centre and span are taken before axisTop is overwritten, otherwise the bottom would follow
    // the new top. A window of 2..8 has centre 5 and half span 2.1, so its ends become 7.1 and 2.9
    // before conversion.
    const double midT = static_cast<double>((std::int64_t{axisTop} + axisBottom) / 2);
    axisTop = truncateToInt(midT + static_cast<double>(tspan) * kZoomIn * 0.5);
    axisBottom = truncateToInt(midT - static_cast<double>(tspan) * kZoomIn * 0.5);
    return true;
}

bool ChartView::overallReduction(std::size_t count) {
    if (wholeLog(*this, count) && axisTop == fullTop && axisBottom == fullBottom)
        return false;
    scaleTime(*this, kZoomOut, true, count);
    const double tspan = static_cast<double>(temperatureSpan());
    const double midT = static_cast<double>((std::int64_t{axisTop} + axisBottom) / 2);
    const double top = std::trunc(midT + tspan * kZoomOut * 0.5);
    const double bottom = std::trunc(midT - tspan * kZoomOut * 0.5);
    // Each end is limited on its own, so at the edge of the full range the window grows on the
    // other side only.
    axisBottom = truncateToInt(std::max(fullBottom, bottom));
    axisTop = truncateToInt(std::min(fullTop, top));
    return true;
}

bool ChartView::leftShift(std::size_t count) {
    if (endIndex == count)
        return false;
    const std::int64_t d = span() / 10;
    firstIndex = static_cast<int>(std::max<std::int64_t>(0, firstIndex + d));
    endIndex = static_cast<unsigned int>(std::min<std::int64_t>(static_cast<std::int64_t>(count), endIndex + d));
    return true;
}

bool ChartView::rightShift(std::size_t count) {
    if (firstIndex == 0)
        return false;
    const std::int64_t d = span() / 10;
    firstIndex = static_cast<int>(std::max<std::int64_t>(0, firstIndex - d));
    endIndex = static_cast<unsigned int>(std::min<std::int64_t>(static_cast<std::int64_t>(count), endIndex - d));
    return true;
}

void ChartView::restore(std::size_t count) {
    firstIndex = 0;
    endIndex = static_cast<unsigned int>(count);
    axisTop = truncateToInt(fullTop);
    axisBottom = truncateToInt(fullBottom);
}

void ChartView::drag(int startX, int startY, int x, int y, const PlotRect& plot, std::size_t count) {
    x = std::clamp(x, plot.left, plot.right);
    y = std::clamp(y, plot.top, plot.bottom);
    const std::int64_t w = std::max(1, plot.width());
    const std::int64_t h = std::max(1, plot.height());
    // The chart follows the pointer: with 200 readings across 400 pixels, a drag 40 pixels to the
    // right gives -20, towards earlier readings. Page y grows downwards, so the temperature
    // difference is taken the other way round.
    std::int64_t di = (std::int64_t{startX} - x) * span() / w;
    std::int64_t dt = (std::int64_t{y} - startY) * temperatureSpan() / h;

    // The shift is limited, not the resulting ends, so both ends move by the same amount and the
    // span survives at the edge of the log.
    di = std::min<std::int64_t>(di, static_cast<std::int64_t>(count) - endIndex);
    di = std::max<std::int64_t>(di, -std::int64_t{firstIndex});
    dt = std::min<std::int64_t>(dt, std::int64_t{truncateToInt(fullTop)} - axisTop);
    dt = std::max<std::int64_t>(dt, truncateToInt(fullBottom - axisBottom));

    firstIndex = static_cast<int>(firstIndex + di);
    endIndex = static_cast<unsigned int>(endIndex + di);
    axisTop = truncateToInt(static_cast<double>(axisTop + dt));
    axisBottom = truncateToInt(static_cast<double>(axisBottom + dt));
}
