/*
 * Checks the cold chain analysis of a log: mean kinetic temperature, time and excursions outside
 * the limits, and the two alarm rules. Most tests build a small log with logOf and run it through
 * analyze, which computes the summary first because the analysis takes both. Expected times are
 * counted from the programming time plus the start offset, one log interval per reading. The last
 * test compares the analysis with the alarm states of a decoded trip instead of figures worked out
 * by hand.
 */
#include "TestSupport.h"
#include "TripFixture.h"
#include "analysis/ColdChainAnalysis.h"

#include <QtTest>

namespace {

// The first reading is taken at kProgrammed + kOffset, so reading i has the time kProgrammed +
// kOffset + i * interval.
constexpr std::uint32_t kProgrammed = 1530626709; // 2018-07-03 14:05:09 UTC
constexpr std::uint32_t kOffset = 600;

// A log of the given readings between the limits 2 and 8 degC.
LogData logOf(const std::vector<double>& temperatures, int interval, int alarmDelayCount) {
    // The casts follow the field widths: an interval must fit into 16 bits and a delay count into
    // 8, so 255 is the longest delay a row can ask for.
    LogData log;
    log.parameters.programmingTime = kProgrammed;
    log.parameters.startOffsetSeconds = kOffset;
    log.parameters.logIntervalSeconds = static_cast<std::uint16_t>(interval);
    log.parameters.alarmDelayCount = static_cast<std::uint8_t>(alarmDelayCount);
    log.samples = samplesOf(temperatures, 2.0, 8.0);
    return log;
}

// The limits must stay the same as those logOf gives to its samples.
ColdChainAnalysis analyze(const LogData& log) {
    return AnalyzeColdChain(log, ComputeLogSummary(log), 2, 8);
}

} // namespace

class TestColdChainAnalysis : public QObject {
    Q_OBJECT

private slots:
    // Figures worked out by hand from the Haynes formula (deltaH / R = 10 000 K at the default energy).
    void meanKineticTemperature_data() {
        QTest::addColumn<std::vector<double>>("temperatures");
        QTest::addColumn<double>("energy");
        QTest::addColumn<double>("expected");
        // A constant temperature must come back unchanged, even when thousands of equal terms are
        // summed.
        QTest::newRow("constant 5") << std::vector<double>(8772, 5.0) << kDefaultActivationEnergy << 5.0;
        QTest::newRow("constant -20.3") << std::vector<double>(100, -20.3) << kDefaultActivationEnergy << -20.3;
        QTest::newRow("single reading 70") << std::vector<double>{70.0} << kDefaultActivationEnergy << 70.0;
        // 10000 / -ln((e^(-10000/273.15) + e^(-10000/313.15)) / 2) - 273.15
        QTest::newRow("0 and 40") << std::vector<double>{0.0, 40.0} << kDefaultActivationEnergy << 33.434307960835554;
        // A lower energy gives warm readings less weight, so the result moves from 33.4 towards
        // the plain mean of 20.
        QTest::newRow("0 and 40, 60 kJ/mol") << std::vector<double>{0.0, 40.0} << 60.0 << 31.287592840627383;
        // Both exponentials are below the smallest double here; the result is 313.15 / (1 + 313.15 ln 2 / a).
        QTest::newRow("0 and 40, 5000 kJ/mol") << std::vector<double>{40.0, 0.0} << 5000.0 << 39.88701143948293;
    }

    void meanKineticTemperature() {
        QFETCH(std::vector<double>, temperatures);
        QFETCH(double, energy);
        QFETCH(double, expected);
        // The :: is needed: inside the class the plain name means this test slot, which hides the
        // function under test.
        const double mkt = ::meanKineticTemperature(samplesOf(temperatures), energy);
        // 17 digits are enough to show a double exactly, so a failure reveals even the smallest
        // difference.
        QVERIFY2(std::fabs(mkt - expected) < 1e-9, qPrintable(QString::number(mkt, 'g', 17)));
    }

    void excursionsAndAlarms_data() {
        QTest::addColumn<std::vector<double>>("temperatures");
        QTest::addColumn<int>("alarmDelayCount");
        QTest::addColumn<QList<int>>("above"); // seconds, excursions, longest's first index, its seconds
        QTest::addColumn<QList<int>>("below");
        QTest::addColumn<bool>("consecutive");
        QTest::addColumn<bool>("cumulative");
        using V = std::vector<double>;
        // Readings are 300 s apart and each one outside the limits counts for a full interval. The
        // 300 s here equal the delay of 1 * 300 s and raise no alarm. The list 0, 0, -1, 0 stands
        // for a side without excursions.
        QTest::newRow("excursion at the first reading")
            << V{9.0, 5.0, 5.0, 5.0} << 1 << QList<int>{300, 1, 0, 300} << QList<int>{0, 0, -1, 0} << false << false;
        // No reading back inside the limits ends this excursion; the end of the log has to close
        // it.
        QTest::newRow("excursion at the last readings")
            << V{5.0, 5.0, 5.0, 1.9, 1.5} << 1 << QList<int>{0, 0, -1, 0} << QList<int>{600, 1, 3, 600} << true << true;
        QTest::newRow("alarm delay 0, one reading 0.1 above")
            << V{5.0, 8.1, 5.0} << 0 << QList<int>{300, 1, 1, 300} << QList<int>{0, 0, -1, 0} << true << true;
        // A reading exactly on a limit is still inside.
        QTest::newRow("alarm delay 0, readings on the limits")
            << V{2.0, 8.0, 5.0} << 0 << QList<int>{0, 0, -1, 0} << QList<int>{0, 0, -1, 0} << false << false;
        QTest::newRow("as long as the delay is not longer")
            << V{9.0, 9.0, 5.0} << 2 << QList<int>{600, 1, 0, 600} << QList<int>{0, 0, -1, 0} << false << false;
        // Time above and time below are added up for the cumulative alarm: 600 + 300 = 900 s is
        // longer than the delay of 600 s, though neither side is by itself. The longest single
        // excursion, 300 s, is not.
        QTest::newRow("cumulative only") << V{9.0, 5.0, 1.0, 5.0, 9.0} << 2 << QList<int>{600, 2, 0, 300}
                                         << QList<int>{300, 1, 2, 300} << false << true;
        // Crossing both limits between two readings must not join the two sides into one
        // excursion.
        QTest::newRow("above straight to below, two excursions")
            << V{9.0, 1.0} << 0 << QList<int>{300, 1, 0, 300} << QList<int>{300, 1, 1, 300} << true << true;
        // Seven readings above make 2100 s in three excursions. Those starting at 2 and at 6 both
        // last 900 s, and the earlier one is reported.
        QTest::newRow("the longest, the first of two as long")
            << V{9.0, 5.0, 9.0, 9.0, 9.0, 5.0, 9.0, 9.0, 9.0} << 2 << QList<int>{2100, 3, 2, 900}
            << QList<int>{0, 0, -1, 0} << true << true;
        QTest::newRow("all readings above") << V(8772, 8.1) << 255 << QList<int>{8772 * 300, 1, 0, 8772 * 300}
                                            << QList<int>{0, 0, -1, 0} << true << true;
    }

    void excursionsAndAlarms() {
        QFETCH(std::vector<double>, temperatures);
        QFETCH(int, alarmDelayCount);
        QFETCH(QList<int>, above);
        QFETCH(QList<int>, below);
        QFETCH(bool, consecutive);
        QFETCH(bool, cumulative);
        const LogData log = logOf(temperatures, 300, alarmDelayCount);
        const ColdChainAnalysis a = analyze(log);
        QCOMPARE(a.readings, int(temperatures.size()));
        QCOMPARE(a.alarmDelaySeconds, std::int64_t(alarmDelayCount) * 300);
        const auto check = [&](std::int64_t seconds, int excursions, const Excursion& longest, const QList<int>& want) {
            QCOMPARE(seconds, std::int64_t(want[0]));
            QCOMPARE(excursions, want[1]);
            QCOMPARE(longest.firstIndex, want[2]);
            QCOMPARE(longest.seconds, std::int64_t(want[3]));
            // Without an excursion there is no first reading, so its start time is left unchecked.
            if (want[2] >= 0)
                QCOMPARE(longest.startTime, std::int64_t(kProgrammed) + kOffset + want[2] * 300);
        };
        check(a.secondsAboveUpper, a.excursionsAbove, a.longestAbove, above);
        // A failed QCOMPARE returns only from the lambda, so the test itself has to stop here.
        if (QTest::currentTestFailed())
            return;
        check(a.secondsBelowLower, a.excursionsBelow, a.longestBelow, below);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(a.alarmConsecutive, consecutive);
        QCOMPARE(a.alarmCumulative, cumulative);
    }

    // The same readings an interval of 30 s apart: every duration scales, the alarm rules do not change.
    void intervalScalesDurations() {
        const std::vector<double> temperatures{9.0, 5.0, 1.0, 1.0, 5.0, 9.0};
        const ColdChainAnalysis a = analyze(logOf(temperatures, 30, 1));
        QCOMPARE(a.secondsAboveUpper, std::int64_t(60));
        // Readings 2 and 3 form one excursion of 60 s, longer than the delay of 30 s, so the
        // consecutive alarm is raised too.
        QCOMPARE(a.secondsBelowLower, std::int64_t(60));
        QCOMPARE(a.longestBelow.seconds, std::int64_t(60));
        QCOMPARE(a.longestBelow.startTime, std::int64_t(kProgrammed) + kOffset + 2 * 30);
        QCOMPARE(a.alarmDelaySeconds, std::int64_t(30));
        QVERIFY(a.alarmConsecutive);
        QVERIFY(a.alarmCumulative);
        // The stop time lies one interval after the last reading, which was taken at 5 * 30 s.
        QCOMPARE(a.stopTime, std::int64_t(kProgrammed) + kOffset + 6 * 30);
    }

    void emptyLog() {
        const ColdChainAnalysis a = analyze(logOf({}, 300, 0));
        QCOMPARE(a.readings, 0);
        QCOMPARE(a.startTime, std::int64_t(kProgrammed) + kOffset);
        QCOMPARE(a.stopTime, a.startTime);
        QCOMPARE(a.secondsAboveUpper + a.secondsBelowLower, std::int64_t(0));
        QCOMPARE(a.excursionsAbove + a.excursionsBelow, 0);
        QCOMPARE(a.longestAbove.firstIndex, -1);
        QCOMPARE(a.longestBelow.firstIndex, -1);
        // Even with a delay of 0 there is no alarm, because 0 s is not longer than 0 s.
        QVERIFY(!a.alarmConsecutive);
        QVERIFY(!a.alarmCumulative);
        // No readings give 0.0 rather than a division by their number.
        QCOMPARE(::meanKineticTemperature({}), 0.0);
    }

    // The simulated trip: the analysis counts exactly the readings the chart and table show in red.
    void agreesWithTheReadingsOfATrip() {
        const auto trip = decodedTrip(3);
        QVERIFY(trip->log.samples.size() > 500);
        const ColdChainAnalysis a = AnalyzeColdChain(trip->log, trip->summary, trip->lowerLimit, trip->upperLimit);
        int red = 0;
        for (const TemperatureSample& s : trip->log.samples)
            red += s.alarmState != 0;
        // Without a reading outside the limits the comparison below could hold with nothing
        // counted.
        QVERIFY(red > 0);
        // Dividing by the interval turns the seconds back into a number of readings.
        QCOMPARE((a.secondsAboveUpper + a.secondsBelowLower) / trip->log.parameters.logIntervalSeconds,
                 std::int64_t(red));
        QCOMPARE(a.minimum, trip->summary.lowestTemperature);
        QCOMPARE(a.maximum, trip->summary.highestTemperature);
        // Warm readings weigh more in the kinetic mean, so it lies between the plain mean and the
        // maximum: for 0 and 40 it is 33.4, not 20.
        QVERIFY(a.meanKineticTemperature >= a.mean && a.meanKineticTemperature <= a.maximum);
    }
};

QTEST_GUILESS_MAIN(TestColdChainAnalysis)
#include "TestColdChainAnalysis.moc"
