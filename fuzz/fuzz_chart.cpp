// The chart model: a log of fuzzed readings and limits (also far outside what a logger records), then
// a fuzzed sequence of the page's commands and drags. Properties after every step: the window stays
// inside the log, every point and limit line lies in the plot, the points are the window's readings
// plus one on each side, and the grid lines are bounded by the pixels they can fill.

#include "FuzzInput.h"
#include "analysis/ChartLayout.h"

#include <cmath>

namespace {

constexpr int kW = kChartPlot.right - kChartPlot.left;
constexpr int kH = kChartPlot.bottom - kChartPlot.top;

double fuzzedTemperature(FuzzInput& in) {
    const std::uint8_t kind = in.take<std::uint8_t>();
    if (kind < 200)
        return -30.0 + 0.1 * (in.take<std::uint16_t>() % 1001); // what a logger gives
    return in.take<double>();                                   // anything at all
}

void checkLayout(const ChartView& view, std::size_t count) {
    FUZZ_CHECK(view.firstIndex >= 0);
    FUZZ_CHECK(static_cast<unsigned>(view.firstIndex) <= view.endIndex);
    FUZZ_CHECK(view.endIndex <= count);
    for (const ChartPoint& p : view.points)
        FUZZ_CHECK(p.x >= 0 && p.x <= kW && p.y >= 0 && p.y <= kH);
    const std::size_t expected = view.span() + (view.firstIndex > 0 ? 1 : 0) + (view.endIndex < count ? 1 : 0);
    FUZZ_CHECK(view.points.size() == expected);
    FUZZ_CHECK(view.ticks.size() <= static_cast<std::size_t>(kH) + 2);
    for (const ChartTick& t : view.ticks)
        FUZZ_CHECK(std::isfinite(t.value));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const std::size_t count = in.take<std::uint16_t>() % 9000;
    std::vector<TemperatureSample> samples(count);
    double highest = -30.0;
    double lowest = 70.0;
    const std::size_t distinct = 1 + in.take<std::uint8_t>();
    std::vector<double> values(distinct);
    for (double& v : values)
        v = fuzzedTemperature(in);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i].index = static_cast<std::int32_t>(i);
        samples[i].temperature = values[i % distinct];
        highest = std::max(highest, samples[i].temperature);
        lowest = std::min(lowest, samples[i].temperature);
    }
    LogSummary summary;
    summary.highestTemperature = highest;
    summary.lowestTemperature = lowest;
    const double lower = fuzzedTemperature(in);
    const double upper = fuzzedTemperature(in);

    ChartView view;
    ResetChartView(view, samples, summary, lower, upper, kW, kH);
    checkLayout(view, count);
    for (int step = 0; step < 64 && !in.empty(); ++step) {
        bool acted = true;
        switch (in.take<std::uint8_t>() % 8) {
        case 0:
            acted = view.lateralReduction(count);
            break;
        case 1:
            acted = view.lateralMagnification();
            break;
        case 2:
            acted = view.overallMagnification();
            break;
        case 3:
            acted = view.overallReduction(count);
            break;
        case 4:
            acted = view.leftShift(count);
            break;
        case 5:
            acted = view.rightShift(count);
            break;
        case 6:
            view.restore(count);
            break;
        default:
            view.drag(in.take<std::int16_t>(), in.take<std::int16_t>(), in.take<std::int16_t>(),
                      in.take<std::int16_t>(), kChartPlot, count);
            break;
        }
        if (acted)
            LayoutChart(view, samples, lower, upper, kW, kH);
        checkLayout(view, count);
    }
    return 0;
}
