/*
 * Draws charts from made-up logs into images and checks single pixels, colour counts or whole
 * pictures. The tests build a Chart, which keeps readings, view and scene together, then change
 * the scene or view as the case needs and lay the points out again when positions depend on the
 * change. After that they call drawChart for the screen or the report; the overdraw test paints
 * the curve's segments itself. Black and red identify the curve, red and blue the limit lines, and
 * another blue the hover marker, so a test has to keep other items of its colour out of the area
 * it counts.
 */
#include "analysis/ChartLayout.h"
#include "analysis/TripFixture.h"
#include "gui/chart/ChartPainter.h"

#include <QPainter>
#include <QtTest>

#include <cmath>
#include <random>

namespace {

// The image is W + 65 by H + 50 pixels: 35 columns left of the plot and 30 right of it, 20 rows
// above and 30 below. Plot point (x, y) is therefore image pixel (x + 35, y + 20), and the frame's
// last column and row are W + 34 and H + 19.
constexpr int W = kChartPlot.width();
constexpr int H = kChartPlot.height();

// A chart of the given readings, laid out over the whole log.
struct Chart {
    // scene holds pointers to samples and view of the same object, so a Chart has to stay where it
    // was built. The scene of a copy would still point into the source object.
    std::vector<TemperatureSample> samples;
    ChartView view;
    ChartScene scene;

    // The limits go to samplesOf together with the readings, and again to the view and the scene.
    // Changing the scene's limits afterwards leaves the samples as they were built, which the
    // segment colour test relies on.
    Chart(const std::vector<double>& temperatures, double lower, double upper)
        : samples(samplesOf(temperatures, lower, upper)) {
        LogData log;
        log.samples = samples;
        ResetChartView(view, samples, ComputeLogSummary(log), lower, upper, W, H);
        scene.view = &view;
        scene.samples = &samples;
        scene.parameters.programmingTime = 1700000000;
        scene.parameters.logIntervalSeconds = 300;
        scene.lowerLimit = lower;
        scene.upperLimit = upper;
    }

    // Has to run after a test changes the axis, the zoom or the scene's limits by hand and before
    // it draws or reads view.points; otherwise the positions still belong to the earlier state.
    void relayout() { LayoutChart(view, samples, scene.lowerLimit, scene.upperLimit, W, H); }
};

// Counts the pixels of exactly this colour, so antialiased shades do not match. The masks drop the
// alpha byte, and the area is cut to the image first: a part outside adds nothing, and an area
// wholly outside gives 0.
int countColour(const QImage& image, const QRect& area, QRgb colour) {
    int n = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF) ? 1 : 0;
    }
    return n;
}

} // namespace

class TestChartPainter : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::setTimeZone("UTC"); }

    void imageHasThePlotAtItsOffset() {
        Chart chart({5.0, 5.0}, 2.0, 8.0);
        const QImage image = drawChart(chart.scene, ChartTarget::Screen);
        QCOMPARE(image.size(), QSize(W + 65, H + 50));
        // The frame: one black pixel line from (35, 20) to (W + 34, H + 19).
        QCOMPARE(image.pixel(35, 200) & 0xFFFFFF, 0u);
        QCOMPARE(image.pixel(W + 34, 200) & 0xFFFFFF, 0u);
        QCOMPARE(image.pixel(300, H + 19) & 0xFFFFFF, 0u);
        // Column 34 is directly left of the frame, so a frame that is shifted left or is thicker
        // on its outer side fails here.
        QCOMPARE(image.pixel(34, 200) & 0xFFFFFF, 0xFFFFFFu);
    }

    void emptyLogShowsFrameAndLegendOnly() {
        Chart chart({}, 2.0, 8.0);
        const QImage image = drawChart(chart.scene, ChartTarget::Screen);
        // Leaves out the one pixel frame on all four sides. Requiring white for the whole rest
        // rules out limit lines as well as a curve, although the limits 2 and 8 are set.
        const QRect plotInside(36, 21, W - 2, H - 2);
        QCOMPARE(countColour(image, plotInside, qRgb(255, 255, 255)), plotInside.width() * plotInside.height());
        QVERIFY(countColour(image, QRect(259, 7, 17, 7), qRgb(255, 0, 0)) > 50); // the legend swatch
    }

    void segmentTakesTheColourOfItsEndPoint() {
        // Readings 2 and 3 lie above the upper limit; points at x 0, 154, 309, 463, 618.
        Chart chart({5.0, 5.0, 9.0, 9.0, 5.0}, 2.0, 8.0);
        // The upper limit line is red like the segments counted below and would add red to the
        // columns. The samples were built with the limits 2 and 8, so the 9.0 readings are still
        // expected in red although the scene's limit is now 100.
        chart.scene.lowerLimit = -100.0; // keep both limit lines off the plot
        chart.scene.upperLimit = 100.0;
        chart.relayout();
        const QImage image = drawChart(chart.scene, ChartTarget::Screen);
        // One pixel wide strip through the inside of the plot. It starts at row 21 and is H - 2
        // high, so the black frame is not counted as part of the curve.
        const auto column = [&](int plotX) { return QRect(plotX + kChartImageLeft, 21, 1, H - 2); };
        const QRgb red = qRgb(255, 0, 0);
        const QRgb black = qRgb(0, 0, 0);
        // The columns lie halfway between neighbouring points, where only one segment passes: 77
        // is the middle of 0 and 154, 231 that of 154 and 309. Sampling at a point itself could
        // meet the colours of both segments.
        QCOMPARE(countColour(image, column(77), red), 0); // 0 -> 1: ends at a normal point
        QVERIFY(countColour(image, column(77), black) > 0);
        QVERIFY(countColour(image, column(231), red) > 0); // 1 -> 2: ends above the limit
        QCOMPARE(countColour(image, column(231), black), 0);
        QVERIFY(countColour(image, column(386), red) > 0); // 2 -> 3
        QCOMPARE(countColour(image, column(540), red), 0); // 3 -> 4: back to normal
        QVERIFY(countColour(image, column(540), black) > 0);
    }

    void reportSkipsPointsOnTheTopAndBottomEdges() {
        // Reading 1 lies far below the temperature window and is clamped to the bottom edge.
        Chart chart({5.0, -20.0, 5.0}, -25.0, 60.0);
        // The window is narrowed to 4 to 6 degrees so that -20.0 falls below it, while the limits
        // -25 and 60 keep the reading within range and its segments black.
        chart.view.axisTop = 6;
        chart.view.axisBottom = 4;
        chart.relayout();
        QCOMPARE(chart.view.points[1].y, H);
        // Image row H + 10 is plot row H - 10, ten rows above the bottom edge. Both segments cross
        // it on the way to and from the clamped point, so black there means they were drawn. The
        // first and last columns are left out because the frame is black too.
        const QRect row(kChartImageLeft + 1, H + 10, W - 2, 1);
        const QRgb black = qRgb(0, 0, 0);
        QVERIFY(countColour(drawChart(chart.scene, ChartTarget::Screen), row, black) > 0);
        QCOMPARE(countColour(drawChart(chart.scene, ChartTarget::Report), row, black), 0);
    }

    void hoverBoxFlipsNearTheRightAndBottomEdges_data() {
        QTest::addColumn<int>("rx");
        QTest::addColumn<int>("ry");
        QTest::addColumn<bool>("report");
        QTest::addColumn<QRect>("box"); // image coordinates
        QTest::addColumn<bool>("rightAligned");
        // Takes right and bottom as exclusive, while QRect's two-point constructor includes its
        // bottom right corner, hence the - 1.
        const auto box = [](int left, int right, int top, int bottom) {
            return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
        };
        // Unflipped, the box starts at rx + 37 and ry + 35 and is 98 by 70: the mouse at (300,
        // 100) gives columns 337 to 435 and rows 135 to 205.
        QTest::newRow("middle") << 300 << 100 << false << box(337, 435, 135, 205) << false;
        QTest::newRow("151 px from the right") << W - 151 << 100 << false << box(W - 114, W - 16, 135, 205) << false;
        // From 150 pixels before the right edge the box ends at the marker's column instead: rx +
        // 35 = W - 115, and 98 less is W - 213. One pixel further left, in the row above, it still
        // stands on the right.
        QTest::newRow("150 px from the right") << W - 150 << 100 << false << box(W - 213, W - 115, 135, 205) << true;
        QTest::newRow("86 px above the bottom") << 300 << H - 86 << false << box(337, 435, H - 51, H + 19) << false;
        // From 85 pixels above the bottom the box is 50 high and ends at the mouse's row: ry + 20
        // = H - 65, with its top at H - 115.
        QTest::newRow("85 px above the bottom") << 300 << H - 85 << false << box(337, 435, H - 115, H - 65) << false;
        QTest::newRow("corner") << W - 20 << H - 20 << false << box(W - 83, W + 15, H - 50, H) << true;
        // The report does not flip its box, which is 148 wide there and runs past the image's
        // edge.
        QTest::newRow("report, corner") << W - 20 << H - 20 << true << box(W + 17, W + 165, H + 15, H + 85) << false;
    }

    void hoverBoxFlipsNearTheRightAndBottomEdges() {
        QFETCH(int, rx);
        QFETCH(int, ry);
        QFETCH(bool, report);
        QFETCH(QRect, box);
        QFETCH(bool, rightAligned);
        Chart chart(std::vector<double>(100, 5.0), 2.0, 8.0);
        const ChartTarget target = report ? ChartTarget::Report : ChartTarget::Screen;
        const QImage plain = drawChart(chart.scene, target);
        chart.scene.hoverActive = true;
        chart.scene.hoverX = rx;
        chart.scene.hoverY = ry;
        const QImage hovered = drawChart(chart.scene, target);

        // Everything the hover adds, apart from the marker's own column, lies in the text box.
        QRect changed;
        for (int y = 0; y < plain.height(); ++y) {
            for (int x = 0; x < plain.width(); ++x) {
                if (x != rx + kChartImageLeft && plain.pixel(x, y) != hovered.pixel(x, y))
                    changed |= QRect(x, y, 1, 1);
            }
        }
        // Differences can only be seen on the image, so the box is cut to it. In the report's
        // corner case 48 of 148 columns and 35 of 70 rows remain, still enough for the minimum
        // size below.
        const QRect expected = box.intersected(plain.rect());
        QVERIFY2(expected.contains(changed), qPrintable(QStringLiteral("text at %1,%2 %3x%4")
                                                            .arg(changed.x())
                                                            .arg(changed.y())
                                                            .arg(changed.width())
                                                            .arg(changed.height())));
        // Without a minimum size, a few stray pixels inside the box could pass for the readout.
        QVERIFY(changed.width() > 40 && changed.height() > 20);
        if (rightAligned)
            QVERIFY(changed.right() >= expected.right() - 2);
        else
            QVERIFY(changed.left() <= expected.left() + 2);
        // The marker: a dotted blue line over the plot's height.
        QVERIFY(countColour(hovered, QRect(rx + kChartImageLeft, 20, 1, H), qRgb(64, 64, 228)) > H / 4);
    }

    // Rows drawn over later are left out of the curve's lines; the pixels are those of drawing every
    // segment in order, on logs that put many lines into one pixel column and on ordinary ones.
    void curveWithoutOverdrawHasTheSamePixels_data() {
        QTest::addColumn<std::vector<double>>("temperatures");
        QTest::addColumn<int>("zoomSteps");
        QTest::addColumn<bool>("report");
        std::vector<double> alternating, jumping, smooth, flat, spikes;
        std::mt19937 rng(11);
        std::uniform_int_distribution<int> tenths(0, 40);
        for (int i = 0; i < 8772; ++i) {
            // Values above, below and within the limits 2 and 8 take turns, so segments of both
            // colours overlap in a crowded column and their drawing order shows in the pixels.
            alternating.push_back(i % 7 == 6 ? 5.0 : (i % 2 == 0 ? 12.5 : -3.5));
            // Swings between 9.0 to 13.0 and -5.0 to -1.0, so neighbouring lines cover different
            // rows. The fixed seed gives the generator the same sequence on each run.
            jumping.push_back(i % 2 == 0 ? 9.0 + tenths(rng) / 10.0 : -1.0 - tenths(rng) / 10.0);
            smooth.push_back(std::round((5.0 + 2.0 * std::sin(i / 350.0)) * 10.0) / 10.0);
            flat.push_back(4.0);
            spikes.push_back(i % 97 == 0 ? 30.0 : 4.0 + (i % 3) * 0.1);
        }
        for (bool report : {false, true}) {
            const char* target = report ? "report" : "screen";
            QTest::addRow("alternating, %s", target) << alternating << 0 << report;
            QTest::addRow("jumping, %s", target) << jumping << 0 << report;
            QTest::addRow("jumping, zoomed, %s", target) << jumping << 3 << report;
            QTest::addRow("smooth, %s", target) << smooth << 0 << report;
            QTest::addRow("flat, %s", target) << flat << 0 << report;
            QTest::addRow("spikes, zoomed into the curve, %s", target) << spikes << 2 << report;
            QTest::addRow("few readings, %s", target) << std::vector<double>{5.0, 9.0, 1.0} << 0 << report;
        }
    }

    void curveWithoutOverdrawHasTheSamePixels() {
        QFETCH(std::vector<double>, temperatures);
        QFETCH(int, zoomSteps);
        QFETCH(bool, report);
        Chart chart(temperatures, 2.0, 8.0);
        // Zooming changes the range that is shown; the relayout after the loop brings the points
        // in line with it before the segments are taken from the scene.
        for (int i = 0; i < zoomSteps; ++i)
            chart.view.overallMagnification();
        chart.relayout();
        const std::vector<ChartSegment> all =
            curveSegments(chart.scene, report ? ChartTarget::Report : ChartTarget::Screen);
        const std::vector<ChartSegment> visible = visibleCurveSegments(all);
        // Both lists go through the same painter settings, so a difference between the images can
        // come only from the segments left out or their order.
        const auto draw = [](const std::vector<ChartSegment>& segments) {
            QImage image(W + 65, H + 50, QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setClipRect(image.rect(), Qt::IntersectClip);
            for (const ChartSegment& s : segments) {
                painter.setPen(QPen(s.red ? Qt::red : Qt::black, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
                painter.drawLine(s.from, s.to);
            }
            return image;
        };
        QCOMPARE(draw(visible), draw(all));
        // Lines are sure to be dropped only where many differing ones share a column. Comparing
        // the first and third reading leaves out flat, smooth (5.0 and 5.0 after rounding) and
        // alternating (12.5 twice), so the count is checked on the unzoomed jumping logs.
        if (temperatures.size() > 1000 && zoomSteps == 0 && temperatures[0] != temperatures[2])
            QVERIFY(visible.size() < all.size()); // the crowded columns lose lines
    }

    void limitOnThePlotEdgeIsNotDrawn_data() {
        QTest::addColumn<double>("lower");
        QTest::addColumn<double>("upper");
        QTest::addColumn<bool>("lowerDrawn");
        QTest::addColumn<bool>("upperDrawn");
        // Axis 25 .. 2 with margin 4: -2 maps to y = H, 29 to y = 0.
        QTest::newRow("both on the edges") << -2.0 << 29.0 << false << false;
        QTest::newRow("both outside") << -5.0 << 40.0 << false << false;
        QTest::newRow("both inside") << 3.0 << 20.0 << true << true;
        QTest::newRow("lower inside, upper on the edge") << 3.0 << 29.0 << true << false;
    }

    void limitOnThePlotEdgeIsNotDrawn() {
        QFETCH(double, lower);
        QFETCH(double, upper);
        QFETCH(bool, lowerDrawn);
        QFETCH(bool, upperDrawn);
        // All readings are 10.0 and within each row's limits, so the curve stays black and red or
        // blue below the legend can come only from a limit line.
        Chart chart(std::vector<double>(50, 10.0), lower, upper);
        chart.view.axisTop = 25;
        chart.view.axisBottom = 2;
        chart.relayout();
        const QImage image = drawChart(chart.scene, ChartTarget::Screen);

        // Starts below the legend, whose red swatch would otherwise count as an upper limit line.
        const QRect belowLegend(0, 20, image.width(), image.height() - 20);
        QCOMPARE(countColour(image, belowLegend, qRgb(255, 0, 0)) > 0, upperDrawn);
        QCOMPARE(countColour(image, belowLegend, qRgb(0, 0, 255)) > 0, lowerDrawn);
        // Their value labels stand right of the plot.
        const QRect labels(W + 37, 20, 28, H - 5);
        // One label is enough to make some pixel in this strip differ from white; which limit it
        // belongs to is settled by the two colour checks above.
        QCOMPARE(countColour(image, labels, qRgb(255, 255, 255)) < labels.width() * labels.height(),
                 lowerDrawn || upperDrawn);
    }
};

// Creates the application object that drawing text needs. The moc file has to be included after
// the class because Q_OBJECT is used in a .cpp file.
QTEST_MAIN(TestChartPainter)
#include "TestChartPainter.moc"
