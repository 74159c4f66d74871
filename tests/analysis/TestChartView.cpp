/*
 * Checks how the log chart turns a window of readings and a span of whole degrees into points,
 * ticks and limit lines, and how the view commands change that window. ResetChartView sets a view
 * to the whole log and lays it out. After that LayoutChart works from firstIndex, endIndex,
 * axisTop and axisBottom, so a test that changes these by hand lays the chart out again before it
 * reads points or ticks. The command tests need no readings: they fill in a view by hand and pass
 * the length of the log. The last test joins both halves on extreme values.
 */
#include "TripFixture.h"
#include "analysis/ChartLayout.h"
#include "analysis/ChartView.h"

#include <QtTest>

#include <functional>
#include <limits>

namespace {

// The pixel figures expected below are worked out for this plot size, so a change to kChartPlot
// means working them out again.
constexpr int W = kChartPlot.width();  // 773
constexpr int H = kChartPlot.height(); // 428

// Each value is computed from its index, so rounding errors do not add up along the ramp. With the
// defaults, 100 readings run from 3.0 to 3.99 and stay between the limits 2 and 8.
std::vector<double> ramp(int count, double from = 3.0, double step = 0.01) {
    std::vector<double> t;
    for (int i = 0; i < count; ++i)
        t.push_back(from + step * i);
    return t;
}

// Only the samples are filled in; the limits do not come from this log but go to ResetChartView
// separately.
LogSummary summaryOf(const std::vector<TemperatureSample>& samples) {
    LogData log;
    log.samples = samples;
    return ComputeLogSummary(log);
}

// The view comes back already laid out, so its points and ticks can be read at once.
ChartView resetView(const std::vector<TemperatureSample>& samples, double lower = 2.0, double upper = 8.0) {
    ChartView view;
    ResetChartView(view, samples, summaryOf(samples), lower, upper, W, H);
    return view;
}

// A window set by hand over `count` readings, with the temperature window of a full range 2.0 .. 25.7.
ChartView windowOf(int first, unsigned int end, int top = 25, int bottom = 2) {
    ChartView view;
    view.firstIndex = first;
    view.endIndex = end;
    view.axisTop = top;
    view.axisBottom = bottom;
    // Deliberately not a whole degree: the axis can only reach int(25.7) = 25, which lets the
    // tests tell the axis top from the full range.
    view.fullTop = 25.7;
    view.fullBottom = 2.0;
    return view;
}

} // namespace

class TestChartView : public QObject {
    Q_OBJECT

private slots:
    // The width is divided by the number of readings, not by the gaps between them: 773 / 100 =
    // 7.73 per reading. The last one therefore ends at 765, short of the right edge.
    void wholeLogSpreadsTheReadingsOverTheWidth() {
        const auto samples = samplesOf(ramp(100));
        const ChartView view = resetView(samples);
        QCOMPARE(view.firstIndex, 0);
        QCOMPARE(view.endIndex, 100u);
        QCOMPARE(view.points.size(), std::size_t(100)); // no reading after the window
        QCOMPARE(view.points[1].x, 7);                  // xStep = 7.73
        QCOMPARE(view.points[99].x, 765);               // int(99 * 7.73)
    }

    // A window also draws the reading before it and the one after it, so that the curve runs on to
    // both edges. endIndex is exclusive: 10 to 50 holds 40 readings, and reading 50 is already the
    // neighbour. It would fall at int(41 * 19.325) = 792, hence the clamp to 773.
    void windowInsideTheLogTakesItsNeighbours() {
        const auto samples = samplesOf(ramp(100));
        ChartView view = resetView(samples);
        view.firstIndex = 10;
        view.endIndex = 50;
        LayoutChart(view, samples, 2.0, 8.0, W, H);
        QCOMPARE(view.points.size(), std::size_t(42)); // readings 9 to 50
        QCOMPARE(view.points.front().x, 0);            // reading 9 at the left edge
        QCOMPARE(view.points[1].x, 19);                // reading 10 one step in: int(773 / 40)
        QCOMPARE(view.points.back().x, W);             // reading 50 clamped to the right edge
    }

    void fullRangeWidensToTheLimitsAndTicksFollowTheRules() {
        // Highest 25.7, lowest 2.3, limits 2 and 8.
        std::vector<double> t = ramp(50, 2.3, 0.1);
        // The ramp ends at 7.2, so this one reading alone lifts the top of the range above the
        // upper limit.
        t.push_back(25.7);
        const ChartView view = resetView(samplesOf(t));
        QCOMPARE(view.fullTop, 25.7);
        // The lower limit 2.0 wins over the lowest reading 2.3, while at the top the reading 25.7
        // wins over the limit 8.
        QCOMPARE(view.fullBottom, 2.0);
        QCOMPARE(view.axisTop, 25);
        QCOMPARE(view.axisBottom, 2);

        // Margin 4: the drawn range is -2 .. 29; step int(3.1) = 3, first tick int(29 / 3) * 3.
        QList<double> values;
        for (const ChartTick& tick : view.ticks) {
            values << tick.value;
            QCOMPARE(tick.x1, 0);
            QCOMPARE(tick.x2, W);
            QCOMPARE(tick.y1, tick.y2);
            QCOMPARE(tick.y1, static_cast<int>(H - (tick.value + 4 - 2) * (H / 31.0)));
        }
        // The next tick, -3, would lie below the drawn bottom of -2, so the list ends at 0.
        QCOMPARE(values, (QList<double>{27, 24, 21, 18, 15, 12, 9, 6, 3, 0}));

        // The limit lines start 2 px in, unlike the ticks, which start at 0. With 428 / 31 = 13.8
        // px per degree the lower limit falls at y 372 and the upper one at 289.
        QCOMPARE(view.lowerLimitLine.x1, 2);
        QCOMPARE(view.lowerLimitLine.x2, W);
        QCOMPARE(view.lowerLimitLine.y1, static_cast<int>(H - (2.0 + 4 - 2) * (H / 31.0)));
        QCOMPARE(view.upperLimitLine.y1, static_cast<int>(H - (8.0 + 4 - 2) * (H / 31.0)));
    }

    void narrowRangeTicksEveryHalfDegree() {
        const auto samples = samplesOf({3.0, 4.0});
        ChartView view = resetView(samples);
        // The limits 2 and 8 would keep the axis at 8 .. 2, so the narrow range has to be set by
        // hand.
        view.axisTop = 5;
        view.axisBottom = 2;
        LayoutChart(view, samples, 2.0, 8.0, W, H);
        QList<double> values;
        for (const ChartTick& tick : view.ticks)
            values << tick.value;
        // In this range the ticks start at the axis top itself, not in the margin above it, and
        // stop before the axis bottom: 2.0 gets no tick.
        QCOMPARE(values, (QList<double>{5.0, 4.5, 4.0, 3.5, 3.0, 2.5}));
        // Margin 1 for the mapping: 5 degrees over the height.
        QCOMPARE(view.ticks.front().y1, static_cast<int>(H - (5.0 + 1 - 2) * (H / 5.0)));
    }

    void negativeTopStartsTheTicksAboveIt() {
        const auto samples = samplesOf({-25.0, -10.0}, -30.0, 0.0);
        ChartView view = resetView(samples, -30.0, -8.0);
        // Axis -8 .. -30: f = 4, g = -4, h = -34, step 3, first tick int(-4 / 3) * 3 = -3.
        QCOMPARE(view.axisTop, -8);
        QCOMPARE(view.axisBottom, -30);
        // The cast to int cuts towards zero, so for a negative top the first tick lands above the
        // drawn top of -4 rather than below it.
        QCOMPARE(view.ticks.front().value, -3.0);
        // One step further, -36 would be below the drawn bottom of -34.
        QCOMPARE(view.ticks.back().value, -33.0);
    }

    void pointsAreClampedToThePlot() {
        const auto samples = samplesOf({-20.0, 5.0, 40.0});
        ChartView view = resetView(samples, -20.0, 40.0);
        view.axisTop = 6;
        view.axisBottom = 4;
        LayoutChart(view, samples, -20.0, 40.0, W, H);
        // y grows downwards: a reading far below the axis sits on the bottom edge H, one far above
        // it on 0.
        QCOMPARE(view.points[0].y, H);
        QCOMPARE(view.points[2].y, 0);
        QCOMPARE(view.points[1].y, 214); // 428 - (5 + 1 - 4) * 107
    }

    // With no readings to widen it, the full range is just the two limits, and the window 0 to 0
    // has no neighbours to draw.
    void emptyLogShowsTheLimitsOnly() {
        const std::vector<TemperatureSample> none;
        const ChartView view = resetView(none, 2.0, 8.0);
        QCOMPARE(view.fullTop, 8.0);
        QCOMPARE(view.fullBottom, 2.0);
        QCOMPARE(view.endIndex, 0u);
        QVERIFY(view.points.empty());
    }

    // Here the log has readings but the window has none. The single point is reading 0, the
    // neighbour after the window. A step of width divided by span would have no value for a span
    // of 0, so the x of this point matters.
    void emptyWindowLeavesOnePointAtTheLeftEdge() {
        const auto samples = samplesOf(ramp(20));
        ChartView view = resetView(samples);
        view.endIndex = 0;
        LayoutChart(view, samples, 2.0, 8.0, W, H);
        QCOMPARE(view.points.size(), std::size_t(1));
        QCOMPARE(view.points[0].x, 0);
    }

    // The new ends are the middle minus and plus half of 70 % of the span, cut to whole numbers: 5
    // - 3.85 = 1.15 gives 1, and 5 + 3.85 = 8.85 gives 8.
    void lateralMagnificationNeedsMoreThanTenReadings_data() {
        QTest::addColumn<unsigned int>("end");
        QTest::addColumn<bool>("acts");
        QTest::addColumn<int>("newFirst");
        QTest::addColumn<unsigned int>("newEnd");
        QTest::newRow("10 readings") << 10u << false << 0 << 10u;
        // mid 5, half 11 * 0.7 * 0.5 = 3.85
        QTest::newRow("11 readings") << 11u << true << 1 << 8u;
    }

    void lateralMagnificationNeedsMoreThanTenReadings() {
        QFETCH(unsigned int, end);
        QFETCH(bool, acts);
        QFETCH(int, newFirst);
        QFETCH(unsigned int, newEnd);
        ChartView view = windowOf(0, end);
        QCOMPARE(view.lateralMagnification(), acts);
        QCOMPARE(view.firstIndex, newFirst);
        QCOMPARE(view.endIndex, newEnd);
        // A lateral command changes only the readings shown, never the temperature axis.
        QCOMPARE(view.axisTop, 25);
    }

    // The axis of 100 degrees is wide enough for all six presses to act, so the two views differ
    // only in where their five readings lie. At the start of the log the window shrinks to
    // nothing; further in, at least one reading remains.
    void overallMagnificationEmptiesTheWindowAtTheStartOnly() {
        ChartView atStart = windowOf(0, 5, 70, -30);
        ChartView inMiddle = windowOf(50, 55, 70, -30);
        for (int press = 0; press < 6; ++press) {
            QVERIFY(atStart.overallMagnification());
            QVERIFY(inMiddle.overallMagnification());
            QVERIFY(inMiddle.span() >= 1);
        }
        QCOMPARE(atStart.firstIndex, 0);
        QCOMPARE(atStart.endIndex, 0u);

        // Only Restore widens it again: Lateral Reduction from an empty window stays empty.
        atStart.lateralReduction(100);
        // The new half width is computed from the old span, and a span of 0 stays 0 however often
        // it is divided by 0.7.
        QCOMPARE(atStart.span(), 0u);
        atStart.restore(100);
        QCOMPARE(atStart.firstIndex, 0);
        QCOMPARE(atStart.endIndex, 100u);
        // The axis was set to 70 .. -30, but Restore takes it from the full range 25.7 .. 2.0, cut
        // to whole degrees.
        QCOMPARE(atStart.axisTop, 25);
        QCOMPARE(atStart.axisBottom, 2);
    }

    void overallMagnificationStopsAtTwoDegrees() {
        ChartView view = windowOf(0, 100, 10, 2);
        int presses = 0;
        // The cap of 100 presses ends the loop even if the command should never refuse.
        while (presses < 100 && view.overallMagnification())
            ++presses;
        QVERIFY(presses > 0);
        QVERIFY(view.axisTop - view.axisBottom <= 2);
        // A refused press must leave the readings window alone as well, not only the axis.
        const ChartView before = view;
        QVERIFY(!view.overallMagnification());
        QCOMPARE(view.firstIndex, before.firstIndex);
        QCOMPARE(view.endIndex, before.endIndex);
    }

    void overallReductionNeverLeavesTheFullRange() {
        ChartView view = windowOf(0, 100);
        for (int i = 0; i < 4; ++i)
            view.overallMagnification();
        QVERIFY(view.axisTop - view.axisBottom < 23);
        // Twenty reductions are more than four magnifications call for, so the later ones push
        // against the full range and show that nothing passes it on the way.
        for (int i = 0; i < 20; ++i) {
            view.overallReduction(100);
            QVERIFY(view.axisTop <= view.fullTop);
            QVERIFY(view.axisBottom >= view.fullBottom);
            QVERIFY(view.endIndex <= 100u);
        }
        QCOMPARE(view.firstIndex, 0);
        QCOMPARE(view.endIndex, 100u);
        QCOMPARE(view.axisTop, 25);
        QCOMPARE(view.axisBottom, 2);

        // With whole degrees as the full range, the whole view is a state where it does nothing.
        ChartView whole = windowOf(0, 100);
        // The axis top 25 now equals the full top. With the 25.7 from windowOf it would remain
        // below it.
        whole.fullTop = 25.0;
        QVERIFY(!whole.overallReduction(100));
    }

    // An end that would leave the log is cut off there, and the other end does not make up for it.
    // From 0 to 20 the middle is 10, so -4.29 becomes 0 and 24.29 becomes 24: a span of 24, where
    // the middle row gets 29.
    void lateralReductionStaysInsideTheLog_data() {
        QTest::addColumn<int>("first");
        QTest::addColumn<unsigned int>("end");
        QTest::addColumn<bool>("acts");
        QTest::addColumn<int>("newFirst");
        QTest::addColumn<unsigned int>("newEnd");
        QTest::newRow("whole log") << 0 << 100u << false << 0 << 100u;
        // mid 50, half 20 / 0.7 / 2 = 14.29
        QTest::newRow("middle") << 40 << 60u << true << 35 << 64u;
        QTest::newRow("at the start") << 0 << 20u << true << 0 << 24u;
        QTest::newRow("at the end") << 80 << 100u << true << 75 << 100u;
    }

    void lateralReductionStaysInsideTheLog() {
        QFETCH(int, first);
        QFETCH(unsigned int, end);
        QFETCH(bool, acts);
        QFETCH(int, newFirst);
        QFETCH(unsigned int, newEnd);
        ChartView view = windowOf(first, end);
        QCOMPARE(view.lateralReduction(100), acts);
        QCOMPARE(view.firstIndex, newFirst);
        QCOMPARE(view.endIndex, newEnd);
    }

    // Left Shift goes to later readings, as when the curve is pulled to the left. Spans of 40 and
    // 48 both move by 4 readings. At an end only one side is cut: 50 to 98 becomes 54 to 100, so
    // the span drops from 48 to 46.
    void shiftsStopAtTheEndsWithoutKeepingTheSpan_data() {
        QTest::addColumn<bool>("towardsLater");
        QTest::addColumn<int>("first");
        QTest::addColumn<unsigned int>("end");
        QTest::addColumn<bool>("acts");
        QTest::addColumn<int>("newFirst");
        QTest::addColumn<unsigned int>("newEnd");
        QTest::newRow("left shift at the end") << true << 60 << 100u << false << 60 << 100u;
        QTest::newRow("left shift") << true << 20 << 60u << true << 24 << 64u;
        QTest::newRow("left shift meets the end") << true << 50 << 98u << true << 54 << 100u;
        QTest::newRow("right shift at the start") << false << 0 << 40u << false << 0 << 40u;
        QTest::newRow("right shift meets the start") << false << 2 << 50u << true << 0 << 46u;
    }

    void shiftsStopAtTheEndsWithoutKeepingTheSpan() {
        QFETCH(bool, towardsLater);
        QFETCH(int, first);
        QFETCH(unsigned int, end);
        QFETCH(bool, acts);
        QFETCH(int, newFirst);
        QFETCH(unsigned int, newEnd);
        ChartView view = windowOf(first, end);
        QCOMPARE(towardsLater ? view.leftShift(100) : view.rightShift(100), acts);
        QCOMPARE(view.firstIndex, newFirst);
        QCOMPARE(view.endIndex, newEnd);
    }

    // The distance counts in readings as pixels * 40 / 773, cut to a whole number: 300 px is 15.5,
    // so 15. Since the window keeps its 40 readings, 60 is the last possible first index; 50 + 15
    // stops there.
    void dragKeepsTheSpanInsideTheLog_data() {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("startX");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("newFirst");
        // Window of 40 readings over a plot 773 wide; 100 readings in all.
        QTest::newRow("left by 300 px: 15 readings later") << 20 << 400 << 100 << 35;
        QTest::newRow("past the last reading") << 50 << 400 << 100 << 60;
        QTest::newRow("past the first reading") << 5 << 100 << 800 << 0;
        QTest::newRow("end point beyond the plot is clamped") << 20 << 819 << 5000 << 20;
        QTest::newRow("from the right edge to the left one") << 20 << 819 << -300 << 60;
    }

    void dragKeepsTheSpanInsideTheLog() {
        QFETCH(int, first);
        QFETCH(int, startX);
        QFETCH(int, x);
        QFETCH(int, newFirst);
        ChartView view = windowOf(first, static_cast<unsigned int>(first + 40));
        // The same y at both ends keeps the temperature axis out of this test.
        view.drag(startX, 300, x, 300, kChartPlot, 100);
        QCOMPARE(view.firstIndex, newFirst);
        // Unlike the shifts, a drag that meets an end of the log stops the whole window instead of
        // shortening it.
        QCOMPARE(view.span(), 40u);
        QCOMPARE(view.axisTop, 25);
    }

    void dragUpAndDownStaysInsideTheFullRange() {
        ChartView view = windowOf(0, 100, 15, 10);
        // Downwards shows higher temperatures: 400 px of 428 over 5 degrees is 4 degrees.
        view.drag(400, 200, 400, 600, kChartPlot, 100);
        QCOMPARE(view.axisTop, 19);
        QCOMPARE(view.axisBottom, 14);
        // Repeated until the axis meets the top of the full range; both ends then stop together,
        // so the five degrees shown are kept.
        for (int i = 0; i < 3; ++i)
            view.drag(400, 181, 400, 5000, kChartPlot, 100);
        QCOMPARE(view.axisTop, 25); // int(fullTop)
        QCOMPARE(view.axisBottom, 20);
        for (int i = 0; i < 6; ++i)
            view.drag(400, 608, 400, -100, kChartPlot, 100);
        QCOMPARE(view.axisBottom, 2); // int(fullBottom)
        QCOMPARE(view.axisTop, 7);
    }

    // Readings far outside what a logger records (a broken log or table): the layout and every
    // command stay defined, the points stay in the plot and the grid stays a handful of lines (these
    // windows once overflowed int and grew the tick list without end).
    void extremeValuesStayBounded_data() {
        // These rows cover values beyond int, values without a number, and, in the last row, ends
        // that each fit into int while their distance of 4.2e9 does not.
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::newRow("both ends of int") << -3.0e9 << 3.0e9;
        QTest::newRow("huge positive") << 1.0e300 << 1.0e308;
        QTest::newRow("infinities") << -std::numeric_limits<double>::infinity()
                                    << std::numeric_limits<double>::infinity();
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << 5.0;
        QTest::newRow("wide but ordinary") << -2.1e9 << 2.1e9;
    }

    void extremeValuesStayBounded() {
        QFETCH(double, low);
        QFETCH(double, high);
        std::vector<TemperatureSample> samples(50);
        for (int i = 0; i < 50; ++i)
            samples[static_cast<std::size_t>(i)] = {i % 2 ? high : low, 0, i};
        // Filled in by hand, so that the extremes reach ResetChartView exactly as the row gives
        // them, NaN included.
        LogSummary summary;
        summary.highestTemperature = high;
        summary.lowestTemperature = low;
        ChartView view;
        ResetChartView(view, samples, summary, low, high, W, H);
        // A failed QVERIFY leaves only this lambda: the test is marked as failed but the rounds go
        // on. The bound on the ticks amounts to one line per pixel row.
        const auto check = [&] {
            QVERIFY(view.ticks.size() <= std::size_t(H) + 1);
            for (const ChartPoint& p : view.points)
                QVERIFY(p.x >= 0 && p.x <= W && p.y >= 0 && p.y <= H);
            QVERIFY(view.firstIndex >= 0 && unsigned(view.firstIndex) <= view.endIndex && view.endIndex <= 50);
        };
        check();
        // Several rounds, so that commands also start from the states the others leave behind.
        for (int round = 0; round < 3; ++round) {
            for (const auto& command : std::vector<std::function<bool()>>{
                     [&] { return view.overallMagnification(); }, [&] { return view.overallReduction(50); },
                     [&] { return view.lateralMagnification(); }, [&] { return view.lateralReduction(50); },
                     [&] {
                         view.drag(400, 181, 100, 5000, kChartPlot, 50);
                         return true;
                     },
                     [&] {
                         view.restore(50);
                         return true;
                     }}) {
                // A command that returns false has changed nothing to draw. The drag and restore
                // wrappers return true, so the layout follows them every time.
                if (command())
                    LayoutChart(view, samples, low, high, W, H);
                check();
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestChartView)
#include "TestChartView.moc"
