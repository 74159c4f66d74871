/*
 * Reduces a log to its summary figures and turns those, with the logger's parameters, into the
 * text blocks shown to the user. ComputeLogSummary() fills the struct that FormatCheckResult() and
 * FormatLoggingSummary() read; FormatDeviceInformation() works from the parameters alone. Times
 * stay seconds since the epoch until the formatters convert them to local time.
 */
#include "views/LogSummary.h"

#include "platform/NumberFormat.h"

#include <QDateTime>

LogSummary ComputeLogSummary(const LogData& log) {
    LogSummary s;
    double sum = 0.0;
    bool passed = true;
    for (const TemperatureSample& sample : log.samples) {
        sum += sample.temperature;
        // Two separate tests, not an else-if: a first sample of 20.0 is both above the starting
        // -30.0 and below the starting 70.0, so it must set both figures.
        if (sample.temperature > s.highestTemperature)
            s.highestTemperature = sample.temperature;
        if (sample.temperature < s.lowestTemperature)
            s.lowestTemperature = sample.temperature;
        // One sample with a non-zero state, of either sign, fails the whole log, and no later
        // sample can undo it. A log without samples passes.
        if (sample.alarmState != 0)
            passed = false;
    }
    s.dataPoints = static_cast<int>(log.samples.size());
    // The test keeps an empty log from dividing zero by zero, which would give NaN.
    s.averageTemperature = s.dataPoints > 0 ? sum / s.dataPoints : 0.0;
    s.startTime = startTime(log.parameters);
    // Needs dataPoints, so the count has to be set before this.
    s.stopTime = stopTime(log.parameters, s.dataPoints);
    s.checkPassed = passed;
    return s;
}

QString FormatCheckResult(const LogSummary& summary) {
    return summary.checkPassed ? QStringLiteral(u"Check Result\uFF1APASS") : QStringLiteral(u"Check Result\uFF1AFAIL");
}

QString FormatDeviceInformation(const LoggerParameters& p, const QString& serialNumberText, double lowerLimit,
                                double upperLimit) {
    // Whole minutes with the rest dropped: 90 seconds shows as "1min".
    const int startDelayMinutes = p.startDelaySeconds / 60;
    const bool inSeconds = p.logIntervalSeconds < 60;
    // 30 shows as "30sec", 60 as "1min" and 300 as "5min".
    const int interval = inSeconds ? p.logIntervalSeconds : p.logIntervalSeconds / 60;
    // Multiplies before dividing, so that intervals under a minute still count: 4 samples at 30
    // seconds give 120 / 60 = 2 minutes, where 30 / 60 first would give 0.
    const int alarmDelayMinutes = p.alarmDelayCount * p.logIntervalSeconds / 60;
    const int logCycleDays = p.logIntervalSeconds / 10;
    const QString colon = QStringLiteral(u"\uFF1A");
    const QString degrees = QStringLiteral(u"\u2103");
    return QStringLiteral("Device S/N") + colon + serialNumberText + QStringLiteral("\t\t\t\t\t\t\tShutdown Mode") +
           colon + QStringLiteral("Manual Button\r\nUpper Limit Alarm") + colon + formatFixed(upperLimit, 1) + degrees +
           QStringLiteral("\t\t\tStart Delay") + colon + QString::asprintf("%dmin", startDelayMinutes) +
           QStringLiteral("\t\t\tLog Interval") + colon + QString::asprintf(inSeconds ? "%dsec" : "%dmin", interval) +
           QStringLiteral("\r\nLower Limit Alarm") + colon + formatFixed(lowerLimit, 1) + degrees +
           QStringLiteral("\t\t\tAlarm Delay") + colon + QString::asprintf("%dmin", alarmDelayMinutes) +
           QStringLiteral("\t\tLog Cycle") + colon + QString::asprintf("%dday", logCycleDays) + QStringLiteral("\r\n");
}

QString FormatLoggingSummary(const LogSummary& s) {
    const QString colon = QStringLiteral(u"\uFF1A");
    const QString degrees = QStringLiteral(u"\u2103");
    return QStringLiteral("Highest Temperature") + colon + formatFixed(s.highestTemperature, 1, 5) + degrees +
           QStringLiteral("\t\tAverage Temperature") + colon + formatFixed(s.averageTemperature, 1, 5) + degrees +
           QStringLiteral("  \tStart Time") + colon + formatLocalTime(s.startTime) +
           QStringLiteral("\r\nLowest Temperature") + colon + formatFixed(s.lowestTemperature, 1, 5) + degrees +
           QStringLiteral("\t\tData Points") + colon + QString::number(s.dataPoints) +
           QStringLiteral("\t\t\tStop Time") + colon + formatLocalTime(s.stopTime) + QStringLiteral("\r\n");
}

QString formatLocalTime(std::int64_t secondsSinceEpoch) {
    return QDateTime::fromSecsSinceEpoch(secondsSinceEpoch, Qt::LocalTime)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString formatIsoLocalTime(std::int64_t secondsSinceEpoch) {
    const QDateTime local = QDateTime::fromSecsSinceEpoch(secondsSinceEpoch, Qt::LocalTime);
    // The offset in force at that moment, so in a zone with daylight saving a summer and a winter
    // time can differ.
    const int offset = local.offsetFromUtc();
    // The sign is printed on its own and the digits come from the absolute value. For -12600
    // seconds this is 210 minutes, giving "-03:30"; dividing the negative number would put a
    // second minus sign in the minutes.
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) +
           QString::asprintf("%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
}
