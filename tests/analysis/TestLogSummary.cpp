/*
 * Checks the figures computed from a logger's readings and the exact texts that present them. A
 * test builds a LogData, either from ready temperatures through logWith() or from raw codes,
 * passes it to ComputeLogSummary() and compares the summary's fields and then its formatted text.
 * The texts are compared with their tabs, padding and full-width colons, so a change in layout
 * fails here as well. Times are shown in the process's local zone, which initTestCase() sets to
 * UTC.
 */
#include "TestSupport.h"
#include "analysis/LogSummary.h"

#include <QtTest>

namespace {

// Fills in samples only, each with its alarm state for the given limits and its index from 0. The
// parameters keep their defaults, so a test that looks at times must set them itself.
LogData logWith(const std::vector<double>& temperatures, double lower, double upper) {
    LogData log;
    int i = 0;
    for (double t : temperatures)
        log.samples.push_back({t, ClassifyAlarmState(t, lower, upper), i++});
    return log;
}

} // namespace

class TestLogSummary : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::setTimeZone("UTC"); }

    void emptyLog() {
        LogData log;
        log.parameters.programmingTime = 1530619509;
        log.parameters.startOffsetSeconds = 600;
        log.parameters.logIntervalSeconds = 300;
        const LogSummary s = ComputeLogSummary(log);
        // With no readings the search for the extremes never moves from its starting values, so
        // highest is below lowest. hasTemperatures() has to be asked before either is shown.
        QCOMPARE(s.highestTemperature, -30.0);
        QCOMPARE(s.lowestTemperature, 70.0);
        QCOMPARE(s.averageTemperature, 0.0);
        QCOMPARE(s.dataPoints, 0);
        // Programming time plus start offset: 1530619509 + 600 = 1530620109, which is 12:15:09
        // UTC. With no data points the stop time equals the start.
        QCOMPARE(s.startTime, qint64(1530620109));
        QCOMPARE(s.stopTime, s.startTime);
        // No reading lies outside the limits, so an empty log passes.
        QVERIFY(s.checkPassed);
        QCOMPARE(FormatCheckResult(s), QStringLiteral(u"Check Result\uFF1APASS"));
        // The starting values of the search are no readings: nothing is shown for them.
        QVERIFY(!s.hasTemperatures());
        QCOMPARE(FormatLoggingSummary(s),
                 QStringLiteral(u"Highest Temperature\uFF1A--\t\tAverage Temperature\uFF1A--  \tStart Time\uFF1A"
                                u"2018-07-03 12:15:09\r\nLowest Temperature\uFF1A--\t\tData Points\uFF1A0\t\t\t"
                                u"Stop Time\uFF1A2018-07-03 12:15:09\r\n"));
    }

    // Readings that could not be converted (damaged reference tables): they are counted and timed, but
    // no temperature, limit or check result is given.
    void untrustedTable() {
        LogData log;
        log.parameters.programmingTime = 1530619509;
        log.parameters.startOffsetSeconds = 600;
        log.parameters.logIntervalSeconds = 300;
        log.parameters.serialNumber = 0x00A6707E;
        // Forty codes of 500 followed by zeros give 40 data points, so the zeros are not counted
        // as readings.
        log.codes.fill(0);
        std::fill(log.codes.begin(), log.codes.begin() + 40, std::uint16_t(500));
        ResistanceTable untrusted;
        untrusted.usable = false;
        const LogSummary s = ComputeLogSummary(log, untrusted);
        QVERIFY(!s.temperaturesTrusted);
        QVERIFY(!s.hasTemperatures());
        QCOMPARE(s.dataPoints, 40);
        // Timing needs only the count and the interval, 40 * 300 = 12000 seconds, so it holds even
        // when no code can be converted.
        QCOMPARE(s.stopTime - s.startTime, qint64(40 * 300));
        QCOMPARE(FormatCheckResult(s), QStringLiteral(u"Check Result\uFF1A--"));
        const QString summary = FormatLoggingSummary(s);
        QVERIFY2(summary.startsWith(QStringLiteral(u"Highest Temperature\uFF1A--\t\tAverage Temperature\uFF1A--")),
                 qPrintable(summary));
        QVERIFY(summary.contains(QStringLiteral(u"Lowest Temperature\uFF1A--\t\tData Points\uFF1A40\t")));
        // Limits passed as std::nullopt are printed as two dashes instead of a temperature.
        const QString device =
            FormatDeviceInformation(log.parameters, QStringLiteral("00A6707E"), std::nullopt, std::nullopt);
        QVERIFY2(device.contains(QStringLiteral(u"Upper Limit Alarm\uFF1A--\t")), qPrintable(device));
        QVERIFY(device.contains(QStringLiteral(u"Lower Limit Alarm\uFF1A--\t")));
        // The same log through a sound table gives its figures.
        ResistanceTable sound;
        QVERIFY(ComputeLogSummary(log, sound).temperaturesTrusted);
    }

    void check_data() {
        QTest::addColumn<std::vector<double>>("temperatures");
        QTest::addColumn<bool>("passed");
        // The limits themselves are allowed: 2.0 and 8.0 pass, while 1.9 and 8.1 fail.
        QTest::newRow("at both limits") << std::vector<double>{2.0, 5.0, 8.0} << true;
        QTest::newRow("0.1 above upper") << std::vector<double>{5.0, 8.1, 5.0} << false;
        QTest::newRow("0.1 below lower") << std::vector<double>{1.9} << false;
        std::vector<double> many(5000, 5.0);
        many[2500] = 9.0; // one reading, shorter than any alarm delay
        QTest::newRow("one out of thousands") << many << false;
    }

    void check() {
        QFETCH(std::vector<double>, temperatures);
        QFETCH(bool, passed);
        const LogSummary s = ComputeLogSummary(logWith(temperatures, 2.0, 8.0));
        QCOMPARE(s.checkPassed, passed);
        QCOMPARE(FormatCheckResult(s),
                 passed ? QStringLiteral(u"Check Result\uFF1APASS") : QStringLiteral(u"Check Result\uFF1AFAIL"));
    }

    void loggingSummaryText_data() {
        QTest::addColumn<QByteArray>("zone");
        // Qt Test turns a plain string literal in a row into a QString, so the literals below fit
        // these columns; the zone column needs an explicit QByteArray.
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("stop");
        // 100 readings at 300 s, the first at 10:00:00 local time: the stop time is 18:20:00.
        QTest::newRow("UTC") << QByteArray("UTC") << "2018-07-03 10:00:00"
                             << "2018-07-03 18:20:00";
        // Berlin is two hours ahead of UTC in July. Only the shown text moves, the computed
        // seconds are the same in both rows.
        QTest::newRow("Berlin") << QByteArray("Europe/Berlin") << "2018-07-03 12:00:00"
                                << "2018-07-03 20:20:00";
    }

    void loggingSummaryText() {
        QFETCH(QByteArray, zone);
        QFETCH(QString, start);
        QFETCH(QString, stop);
        TestSupport::setTimeZone(zone.constData());
        // 97 readings of 4.1 with 4.0, 4.3 and -12.25 add up to 393.75, so the average is 3.9375
        // and is shown as 3.9.
        std::vector<double> temperatures(100, 4.1);
        temperatures[0] = 4.0;
        temperatures[1] = 4.3;
        temperatures[2] = -12.25;
        LogData log = logWith(temperatures, 2.0, 8.0);
        log.parameters.programmingTime = 1530612000 - 600; // 2018-07-03 10:00:00 UTC minus the offset
        log.parameters.startOffsetSeconds = 600;
        log.parameters.logIntervalSeconds = 300;
        const LogSummary s = ComputeLogSummary(log);
        QCOMPARE(s.dataPoints, 100);
        // The stop time is one interval after the last reading: reading 100 is taken at 18:15:00
        // and the log ends at 18:20:00.
        QCOMPARE(s.stopTime - s.startTime, qint64(100 * 300));
        QCOMPARE(s.highestTemperature, 4.3);
        QCOMPARE(s.lowestTemperature, -12.25);
        // Temperatures are padded to five characters with one decimal. -12.25 lies exactly halfway
        // between two results and is expected as -12.2, not -12.3.
        const QString expected =
            QStringLiteral(u"Highest Temperature\uFF1A  4.3\u2103\t\tAverage Temperature\uFF1A  3.9\u2103  \t"
                           u"Start Time\uFF1A") +
            start +
            QStringLiteral(u"\r\nLowest Temperature\uFF1A-12.2\u2103\t\tData Points\uFF1A100\t\t\t"
                           u"Stop Time\uFF1A") +
            stop + QStringLiteral("\r\n");
        QCOMPARE(FormatLoggingSummary(s), expected);
        // The zone is shared by the whole process, so it goes back to what initTestCase() set.
        TestSupport::setTimeZone("UTC");
    }

    void averageKeepsFullPrecision() {
        const LogSummary s = ComputeLogSummary(logWith({4.0, 4.1, 4.3}, 2.0, 8.0));
        // The mean is 4.1333..., and a value already rounded to 4.1 would fail this compare.
        // Rounding belongs to the text alone.
        QCOMPARE(s.averageTemperature, (4.0 + 4.1 + 4.3) / 3);
        QVERIFY(FormatLoggingSummary(s).contains(QStringLiteral(u"Average Temperature\uFF1A  4.1\u2103")));
    }

    void deviceInformation_data() {
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("startDelay");
        QTest::addColumn<int>("alarmDelayCount");
        QTest::addColumn<QString>("startDelayText");
        QTest::addColumn<QString>("intervalText");
        QTest::addColumn<QString>("alarmDelayText");
        QTest::addColumn<QString>("cycleText");
        // The alarm delay is the count times the interval: 20 * 30 s = 10min. The log cycle is the
        // time 8640 readings take: at 30 s that is 259200 s, or 3day. An interval under a minute
        // is given in sec, the others in min.
        QTest::newRow("30 s") << 30 << 1200 << 20 << "20min"
                              << "30sec"
                              << "10min"
                              << "3day";
        QTest::newRow("60 s") << 60 << 0 << 1 << "0min"
                              << "1min"
                              << "1min"
                              << "6day";
        QTest::newRow("300 s") << 300 << 300 << 2 << "5min"
                               << "5min"
                               << "10min"
                               << "30day";
        QTest::newRow("1800 s") << 1800 << 1800 << 0 << "30min"
                                << "30min"
                                << "0min"
                                << "180day";
    }

    void deviceInformation() {
        QFETCH(int, interval);
        QFETCH(int, startDelay);
        QFETCH(int, alarmDelayCount);
        QFETCH(QString, startDelayText);
        QFETCH(QString, intervalText);
        QFETCH(QString, alarmDelayText);
        QFETCH(QString, cycleText);
        LoggerParameters p;
        p.logIntervalSeconds = static_cast<std::uint16_t>(interval);
        p.startDelaySeconds = static_cast<std::uint16_t>(startDelay);
        p.alarmDelayCount = static_cast<std::uint8_t>(alarmDelayCount);
        const QString expected =
            QStringLiteral(u"Device S/N\uFF1A0012ABCD\t\t\t\t\t\t\tShutdown Mode\uFF1AManual Button\r\n"
                           u"Upper Limit Alarm\uFF1A8.0\u2103\t\t\tStart Delay\uFF1A") +
            startDelayText + QStringLiteral(u"\t\t\tLog Interval\uFF1A") + intervalText +
            QStringLiteral(u"\r\nLower Limit Alarm\uFF1A-2.0\u2103\t\t\tAlarm Delay\uFF1A") + alarmDelayText +
            QStringLiteral(u"\t\tLog Cycle\uFF1A") + cycleText + QStringLiteral("\r\n");
        // The lower limit is passed before the upper one, although the text prints the upper limit
        // first.
        QCOMPARE(FormatDeviceInformation(p, QStringLiteral("0012ABCD"), -2.0, 8.0), expected);
    }
};

QTEST_GUILESS_MAIN(TestLogSummary)
#include "TestLogSummary.moc"
