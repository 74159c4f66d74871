#include "gui/chart/ChartDrawingPainter.h"
#include "report/JourneyChart.h"

#include "TestSupport.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

// The journey chart as the window paints it: each leg's curve in its colour only over that leg's time,
// at the height of its temperatures, and the gap no logger covered shaded.
class TestJourneyChart : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::setTimeZone("UTC"); }
    void legsAndGapWhereTheyBelong();
    void noLegsGivesAFrame();
};

namespace {

constexpr std::int64_t kT0 = 1760000000;

JourneyLeg leg(const char* serial, std::int64_t start, const std::vector<double>& temperatures) {
    JourneyLeg l;
    l.source = QString::fromLatin1(serial) + QStringLiteral(".bin");
    l.serial = QString::fromLatin1(serial);
    l.lowerLimit = 2;
    l.upperLimit = 8;
    l.intervalSeconds = 600;
    for (std::size_t i = 0; i < temperatures.size(); ++i)
        l.readings.push_back({start + std::int64_t(i) * 600, temperatures[i], temperatures[i] > 8 ? 1 : 0});
    return l;
}

QImage paint(const ChartDrawing& d) {
    QImage image(d.width, d.height, QImage::Format_RGB32);
    image.fill(Qt::magenta); // nothing left unpainted may look like a chart colour
    QPainter painter(&image);
    paintChartDrawing(painter, d);
    return image;
}

// Within a few steps of the colour in each channel: the middle of an antialiased line.
bool near(QRgb pixel, std::uint32_t rgb) {
    return std::abs(qRed(pixel) - int(rgb >> 16)) <= 60 && std::abs(qGreen(pixel) - int((rgb >> 8) & 0xFF)) <= 60 &&
           std::abs(qBlue(pixel) - int(rgb & 0xFF)) <= 60;
}

// The columns (x) where a pixel of this colour is, and the rows it lies between.
struct Extent {
    int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
};
Extent extentOf(const QImage& image, std::uint32_t rgb, int fromRow = 0) {
    Extent e;
    for (int y = fromRow; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (near(image.pixel(x, y), rgb)) {
                e.left = std::min(e.left, x);
                e.right = std::max(e.right, x);
                e.top = std::min(e.top, y);
                e.bottom = std::max(e.bottom, y);
            }
    return e;
}

} // namespace

void TestJourneyChart::legsAndGapWhereTheyBelong() {
    // Leg 1 runs 10 h cold (4 degC), then 5 h no logger, leg 2 runs 10 h warm (12 degC, above its limit).
    std::vector<JourneyLeg> legs = {leg("00000001", kT0, std::vector<double>(60, 4.0)),
                                    leg("00000002", kT0 + 15 * 3600, std::vector<double>(60, 12.0))};
    const Journey j = buildJourney(QStringLiteral("B-1"), std::move(legs), 3600);
    QCOMPARE(j.gaps.size(), std::size_t(1));
    const ChartDrawing d = drawJourneyChart(j, 840, 480);
    const QImage image = paint(d);
    if (qEnvironmentVariableIsSet("OLVIX_JOURNEY_CHART_PNG"))
        image.save(qEnvironmentVariable("OLVIX_JOURNEY_CHART_PNG"));

    // Below the legend: the curves and dashed limits in the plot only.
    const int plotTop = 40;
    const Extent first = extentOf(image, journeyLegColour(0), plotTop);
    const Extent second = extentOf(image, journeyLegColour(1), plotTop);
    // The gap: the columns shaded over most of the plot's height.
    Extent gap;
    for (int x = 0; x < image.width(); ++x) {
        int shaded = 0;
        for (int y = plotTop; y < image.height(); ++y)
            shaded += (image.pixel(x, y) & 0xFFFFFF) == 0xE2E2E2;
        if (shaded > image.height() / 2) {
            gap.left = std::min(gap.left, x);
            gap.right = std::max(gap.right, x);
        }
    }
    QVERIFY2(first.right >= 0 && second.right >= 0 && gap.right >= 0,
             qPrintable(QStringLiteral("%1 %2 %3").arg(first.right).arg(second.right).arg(gap.right)));
    // In time order, the gap between them: 10 h, 5 h and 10 h over the plot's width.
    QVERIFY2(first.right < gap.left + 3 && gap.right < second.left + 3,
             qPrintable(QStringLiteral("%1 %2 %3 %4").arg(first.right).arg(gap.left).arg(gap.right).arg(second.left)));
    const double gapShare = double(gap.right - gap.left) / double(second.right - first.left);
    QVERIFY2(std::fabs(gapShare - 0.2) < 0.02, qPrintable(QString::number(gapShare)));
    // The warm leg's curve stands higher than the cold one's: its lowest pixel is above the cold leg's
    // curve (the cold leg's limits reach 8 degC, so compare the curves' rows at their middle).
    const auto curveRow = [&](std::uint32_t rgb, int x) {
        for (int y = plotTop; y < image.height(); ++y)
            if (near(image.pixel(x, y), rgb))
                return y;
        return -1;
    };
    const int coldRow = curveRow(journeyLegColour(0), (first.left + first.right) / 2);
    const int warmRow = curveRow(journeyLegColour(1), (second.left + second.right) / 2);
    QVERIFY2(coldRow > 0 && warmRow > 0 && warmRow < coldRow, qPrintable(QStringLiteral("%1 %2").arg(warmRow).arg(coldRow)));
    // The legend names both legs.
    QStringList texts;
    for (const ChartDrawing::Step& s : d.steps)
        if (s.kind == ChartDrawing::Step::Kind::Text)
            texts << s.text;
    QVERIFY(texts.contains(QStringLiteral("1 00000001")) && texts.contains(QStringLiteral("2 00000002")));
    QVERIFY(texts.contains(QStringLiteral("12")) || texts.contains(QStringLiteral("14")));
}

void TestJourneyChart::noLegsGivesAFrame() {
    const Journey j = buildJourney(QStringLiteral("NONE"), {}, 3600);
    const ChartDrawing d = drawJourneyChart(j, 600, 300);
    QCOMPARE(d.width, 600);
    QVERIFY(!d.isEmpty());
    const QImage image = paint(d);
    QCOMPARE(extentOf(image, 0x000000).right > 500, true); // the frame
    QCOMPARE(extentOf(image, journeyLegColour(0)).right, -1);
}

QTEST_MAIN(TestJourneyChart)
#include "TestJourneyChart.moc"
