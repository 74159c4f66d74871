/*
 * Turns a window of readings into pixel positions relative to the plot's top left corner.
 * ResetChartView sets the full range and the window for a new log, then hands over to LayoutChart,
 * which rebuilds points, ticks and limit lines from whatever window the view holds. After a change
 * to the window, LayoutChart has to run again, since the stored positions do not follow by
 * themselves.
 */
#include "analysis/ChartLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

int truncateToInt(double value) {
    constexpr double kLimit = 2.0e9;
    // Negated because every comparison with NaN is false: value <= -kLimit would let NaN through
    // to the cast, which is undefined for it.
    if (!(value > -kLimit)) // NaN as well
        return -static_cast<int>(kLimit);
    if (value > kLimit)
        return static_cast<int>(kLimit);
    return static_cast<int>(value);
}

void ResetChartView(ChartView& view, const std::vector<TemperatureSample>& samples, const LogSummary& summary,
                    double lowerLimit, double upperLimit, int plotWidth, int plotHeight) {
    view.fullTop = summary.highestTemperature;
    if (upperLimit > view.fullTop)
        view.fullTop = upperLimit;
    view.fullBottom = summary.lowestTemperature;
    if (lowerLimit < view.fullBottom)
        view.fullBottom = lowerLimit;
    view.firstIndex = 0;
    view.endIndex = static_cast<unsigned int>(samples.size());
    // Truncation can leave an extreme reading just outside the window (25.7 gives 25); the margin
    // of at least one degree in LayoutChart still covers it.
    view.axisTop = truncateToInt(view.fullTop);
    view.axisBottom = truncateToInt(view.fullBottom);
    LayoutChart(view, samples, lowerLimit, upperLimit, plotWidth, plotHeight);
}

void LayoutChart(ChartView& view, const std::vector<TemperatureSample>& samples, double lowerLimit, double upperLimit,
                 int plotWidth, int plotHeight) {
    const int w = plotWidth;
    const int h = plotHeight;
    // The window's ends may lie anywhere in the int range (a broken log, a long zoom): every sum and
    // difference of them is taken in 64 bits.
    const std::int64_t top = view.axisTop;
    const std::int64_t bottom = view.axisBottom;
    // Window 10 to 30 gives margin 4 and 28 degrees over the height; a flat window gets 1, so the
    // scale never divides by zero there.
    const std::int64_t margin = std::max<std::int64_t>(1, (top - bottom) / 5);
    const double xStep = static_cast<double>(w) / view.span();
    const double yScale = static_cast<double>(h) / static_cast<double>(top + 2 * margin - bottom);
    const auto yOf = [&](double v) { return truncateToInt(h - (v + static_cast<double>(margin - bottom)) * yScale); };

    view.lowerLimitLine = ChartLine{2, yOf(lowerLimit), w, yOf(lowerLimit)};
    view.upperLimitLine = ChartLine{2, yOf(upperLimit), w, yOf(upperLimit)};

    const std::size_t count = samples.size();
    const std::size_t end = std::min<std::size_t>(view.endIndex, count);
    const std::size_t s0 = view.firstIndex > 0 ? static_cast<std::size_t>(view.firstIndex) - 1 : 0;
    const std::size_t s1 = end < count ? end + 1 : end;
    view.points.clear();
    // A window starting past the log's end would make this unsigned difference wrap.
    if (s1 > s0)
        view.points.reserve(s1 - s0);
    for (std::size_t k = 0; s0 + k < s1; ++k) {
        const TemperatureSample& sample = samples[s0 + k];
        ChartPoint p;
        p.x = std::clamp(truncateToInt(static_cast<double>(k) * xStep), 0, w);
        p.y = std::clamp(yOf(sample.temperature), 0, h);
        p.alarmState = sample.alarmState;
        view.points.push_back(p);
    }

    view.ticks.clear();
    const std::int64_t f = (top - bottom) / 5;
    const std::int64_t g = top + f;
    const std::int64_t lowest = bottom - f;
    double step = static_cast<double>(g - lowest) / 10.0;
    // Window 10 to 30 spans 6 to 34 here: 2.8 becomes 2, giving lines at 34, 32 and so on down to
    // 8.
    step = step >= 1.0 ? std::trunc(step) : 0.5;
    // About ten lines; never more than the plot has pixel rows, whatever the numbers.
    const std::size_t maxTicks = static_cast<std::size_t>(std::max(h, 0)) + 1;
    for (double v = std::trunc(static_cast<double>(g) / step) * step;
         v > static_cast<double>(lowest) && view.ticks.size() < maxTicks; v -= step) {
        const int y = yOf(v);
        view.ticks.push_back(ChartTick{v, 0, y, w, y});
    }
}
