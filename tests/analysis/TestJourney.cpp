#include "analysis/Journey.h"

#include <QtTest>

#include <cmath>
#include <map>

namespace {

constexpr std::int64_t kT0 = 1760000000;

// A leg of readings one interval apart from `start`, between the limits 2 and 8 degC.
JourneyLeg leg(const char* source, std::int64_t start, int interval, const std::vector<double>& temperatures) {
    JourneyLeg l;
    l.source = QString::fromLatin1(source);
    l.lowerLimit = 2;
    l.upperLimit = 8;
    l.intervalSeconds = interval;
    for (std::size_t i = 0; i < temperatures.size(); ++i) {
        const double t = temperatures[i];
        l.readings.push_back({start + static_cast<std::int64_t>(i) * interval, t, t > 8 ? 1 : (t < 2 ? -1 : 0)});
    }
    return l;
}

// The same sums worked out second by second: for each second the readings that cover it, the one
// farthest beyond its limits decides above or below, the warmest one stands in the mean kinetic
// temperature, and a second no reading covers between the first and the last is part of a gap.
struct BySecond {
    std::int64_t above = 0, below = 0, covered = 0, gapSeconds = 0, overlapSeconds = 0;
    double largestDifference = 0;
    double mkt = 0;
};

BySecond bySecond(const std::vector<JourneyLeg>& legs) {
    BySecond r;
    if (legs.empty())
        return r;
    std::int64_t first = legs.front().startTime(), last = legs.front().stopTime();
    for (const JourneyLeg& l : legs) {
        first = std::min(first, l.startTime());
        last = std::max(last, l.stopTime());
    }
    double sum = 0;
    for (std::int64_t t = first; t < last; ++t) {
        std::vector<std::pair<double, double>> here; // temperature, how far beyond
        int worstState = 0;
        double worst = -1;
        for (const JourneyLeg& l : legs) {
            if (t < l.startTime() || t >= l.stopTime())
                continue;
            const JourneyReading& x = l.readings[static_cast<std::size_t>((t - l.startTime()) / l.intervalSeconds)];
            const double by = x.alarmState > 0 ? x.temperature - 8 : (x.alarmState < 0 ? 2 - x.temperature : -1);
            if (by > worst) {
                worst = by;
                worstState = x.alarmState;
            }
            here.push_back({x.temperature, by});
        }
        if (here.empty()) {
            ++r.gapSeconds;
            continue;
        }
        ++r.covered;
        r.above += worstState > 0;
        r.below += worstState < 0;
        double lo = here.front().first, hi = lo;
        for (const auto& h : here) {
            lo = std::min(lo, h.first);
            hi = std::max(hi, h.first);
        }
        sum += std::exp(-10000.0 / (hi + 273.15));
        if (here.size() > 1) {
            ++r.overlapSeconds;
            r.largestDifference = std::max(r.largestDifference, hi - lo);
        }
    }
    r.mkt = 10000.0 / -std::log(sum / r.covered) - 273.15;
    return r;
}

} // namespace

Q_DECLARE_METATYPE(std::vector<JourneyLeg>)

class TestJourney : public QObject {
    Q_OBJECT

private slots:
    void journeys_data() {
        QTest::addColumn<std::vector<JourneyLeg>>("legs");
        QTest::addColumn<int>("gaps");
        QTest::addColumn<int>("overlaps");
        QTest::addColumn<bool>("passed");
        QTest::addColumn<QString>("failure");
        // Three legs, each starting where the one before ends, given out of order.
        QTest::newRow("legs in sequence")
            << std::vector<JourneyLeg>{leg("b", kT0 + 600, 300, {5, 5.5}), leg("a", kT0, 300, {4, 4.5}),
                                       leg("c", kT0 + 1200, 60, {6, 6, 6, 7})}
            << 0 << 0 << true << QString();
        QTest::newRow("a gap of two hours")
            << std::vector<JourneyLeg>{leg("a", kT0, 600, {5, 5}), leg("b", kT0 + 1200 + 7200, 600, {5})} << 1 << 0
            << false << "a gap of 120 minutes, longer than 60";
        QTest::newRow("a gap within the limit")
            << std::vector<JourneyLeg>{leg("a", kT0, 600, {5, 5}), leg("b", kT0 + 1200 + 1800, 600, {5})} << 1 << 0
            << true << QString();
        // Two loggers in one truck: one sees the cargo warm above 8 degC, the other does not. The
        // warm one decides; the seconds are counted once.
        QTest::newRow("two loggers that disagree")
            << std::vector<JourneyLeg>{leg("warm", kT0, 300, {6, 9.5, 9.0, 6}), leg("cool", kT0 + 150, 300, {5, 5, 5})}
            << 0 << 1 << false << "leg warm: FAIL";
        // Both above at once: never counted twice.
        QTest::newRow("both above together")
            << std::vector<JourneyLeg>{leg("x", kT0, 60, {9, 9, 9}), leg("y", kT0 + 30, 60, {10, 10, 10})} << 0 << 1
            << false << "leg x: FAIL";
        QTest::newRow("a leg below the lower limit")
            << std::vector<JourneyLeg>{leg("a", kT0, 300, {5, 1.0, 5}), leg("b", kT0 + 900, 300, {5})} << 0 << 0
            << false << "leg a: FAIL";
        QTest::newRow("a batch found in no download")
            << std::vector<JourneyLeg>{} << 0 << 0 << false << "no download names batch B-1";
    }

    void journeys() {
        QFETCH(std::vector<JourneyLeg>, legs);
        QFETCH(int, gaps);
        QFETCH(int, overlaps);
        QFETCH(bool, passed);
        QFETCH(QString, failure);
        const Journey j = buildJourney(QStringLiteral("B-1"), legs, 3600);
        const BySecond expected = bySecond(legs);

        QCOMPARE(j.passed, passed);
        if (!failure.isEmpty())
            QVERIFY2(j.failures.contains(failure), qPrintable(j.failures.join(QStringLiteral("; "))));
        QCOMPARE(static_cast<int>(j.gaps.size()), gaps);
        QCOMPARE(static_cast<int>(j.overlaps.size()), overlaps);
        for (std::size_t i = 1; i < j.legs.size(); ++i)
            QVERIFY(j.legs[i - 1].startTime() <= j.legs[i].startTime());
        QCOMPARE(j.coveredSeconds, expected.covered);
        QCOMPARE(j.secondsAboveUpper, expected.above);
        QCOMPARE(j.secondsBelowLower, expected.below);
        std::int64_t gapSeconds = 0;
        for (const JourneyGap& g : j.gaps)
            gapSeconds += g.seconds;
        QCOMPARE(gapSeconds, expected.gapSeconds);
        std::int64_t overlapSeconds = 0;
        double largest = 0;
        for (const JourneyOverlap& o : j.overlaps) {
            overlapSeconds += o.seconds;
            largest = std::max(largest, o.largestDifference);
            QVERIFY(o.legs.size() >= 2);
        }
        QCOMPARE(overlapSeconds, expected.overlapSeconds);
        QCOMPARE(largest, expected.largestDifference);
        if (expected.covered > 0)
            QVERIFY2(std::fabs(j.meanKineticTemperature - expected.mkt) < 1e-9,
                     qPrintable(QStringLiteral("%1 against %2").arg(j.meanKineticTemperature).arg(expected.mkt)));
    }

    // A leg whose temperatures cannot be trusted covers nothing and fails the journey, whatever it shows.
    void untrustedLegFails() {
        JourneyLeg untrusted = leg("u", kT0, 300, {5, 5});
        untrusted.temperaturesTrusted = false;
        const Journey j = buildJourney(QStringLiteral("B"), {untrusted}, 3600);
        QVERIFY(!j.passed);
        QCOMPARE(j.coveredSeconds, 0);
        QVERIFY(j.failures.contains(QStringLiteral("leg u: its temperatures cannot be trusted")));
    }
};

QTEST_APPLESS_MAIN(TestJourney)
#include "TestJourney.moc"
