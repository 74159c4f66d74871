/*
 * Reduces a log to its summary figures and lays those out as the texts shown to the user. Both
 * ComputeLogSummary forms fill a LogSummary, and the formatting functions rely on its
 * temperaturesTrusted and dataPoints to decide whether a figure is shown or replaced by the
 * unknown text. Times stay in seconds since the epoch until they are formatted as local time.
 */
#include "analysis/LogSummary.h"

#include "platform/LocalTimeText.h"
#include "platform/NumberFormat.h"

#include <QDateTime>

// One loop gathers the sum, the extremes and the verdict; a single sample with a non-zero
// alarmState fails the check. The average of a log without samples is set to 0.0, which avoids
// dividing by zero.
LogSummary ComputeLogSummary(const LogData& log) {
    LogSummary s;
    double sum = 0.0;
    bool passed = true;
    for (const TemperatureSample& sample : log.samples) {
        sum += sample.temperature;
        if (sample.temperature > s.highestTemperature)
            s.highestTemperature = sample.temperature;
        if (sample.temperature < s.lowestTemperature)
            s.lowestTemperature = sample.temperature;
        if (sample.alarmState != 0)
            passed = false;
    }
    s.dataPoints = static_cast<int>(log.samples.size());
    s.averageTemperature = s.dataPoints > 0 ? sum / s.dataPoints : 0.0;
    s.startTime = startTime(log.parameters);
    s.stopTime = stopTime(log.parameters, s.dataPoints);
    s.checkPassed = passed;
    return s;
}

LogSummary ComputeLogSummary(const LogData& log, const ResistanceTable& calibrated) {
    if (calibrated.usable)
        return ComputeLogSummary(log);
    LogSummary s;
    // The readings are there, only their temperatures are not known.
    int count = 0;
    // The readings end at the first zero code, or at the end of the buffer when none is zero.
    // Codes 512, 498, 0 give a count of 2.
    while (count < kCodeBufferSize && log.codes[count] != 0)
        ++count;
    s.dataPoints = count;
    s.startTime = startTime(log.parameters);
    s.stopTime = stopTime(log.parameters, count);
    s.temperaturesTrusted = false;
    s.checkPassed = false;
    return s;
}

// Trust is tested first, since checkPassed says nothing about a log whose temperatures are
// unknown.
QString FormatCheckResult(const LogSummary& summary) {
    if (!summary.temperaturesTrusted)
        return QStringLiteral(u"Check Result\uFF1A") + kUnknownValueText;
    return summary.checkPassed ? QStringLiteral(u"Check Result\uFF1APASS") : QStringLiteral(u"Check Result\uFF1AFAIL");
}

namespace {

// A limit or temperature with its unit, or "--" without one.
QString degreesText(std::optional<double> value, int width) {
    return value ? formatFixed(*value, 1, width) + QStringLiteral(u"\u2103") : kUnknownValueText;
}

} // namespace

QString FormatDeviceInformation(const LoggerParameters& p, const QString& serialNumberText,
                                std::optional<double> lowerLimit, std::optional<double> upperLimit) {
    // Integer divisions cut the rest off: an interval of 90 s is shown as "1min", while one of 30
    // s stays "30sec".
    const int startDelayMinutes = p.startDelaySeconds / 60;
    const bool inSeconds = p.logIntervalSeconds < 60;
    const int interval = inSeconds ? p.logIntervalSeconds : p.logIntervalSeconds / 60;
    // Multiplied before it is divided: 3 counts of 30 s give 90 / 60 = 1 min, where dividing first
    // would give 0.
    const int alarmDelayMinutes = p.alarmDelayCount * p.logIntervalSeconds / 60;
    const int logCycleDays = p.logIntervalSeconds / 10;
    const QString colon = QStringLiteral(u"\uFF1A");
    return QStringLiteral("Device S/N") + colon + serialNumberText + QStringLiteral("\t\t\t\t\t\t\tShutdown Mode") +
           colon + QStringLiteral("Manual Button\r\nUpper Limit Alarm") + colon + degreesText(upperLimit, 0) +
           QStringLiteral("\t\t\tStart Delay") + colon + QString::asprintf("%dmin", startDelayMinutes) +
           QStringLiteral("\t\t\tLog Interval") + colon + QString::asprintf(inSeconds ? "%dsec" : "%dmin", interval) +
           QStringLiteral("\r\nLower Limit Alarm") + colon + degreesText(lowerLimit, 0) +
           QStringLiteral("\t\t\tAlarm Delay") + colon + QString::asprintf("%dmin", alarmDelayMinutes) +
           QStringLiteral("\t\tLog Cycle") + colon + QString::asprintf("%dday", logCycleDays) + QStringLiteral("\r\n");
}

QString FormatLoggingSummary(const LogSummary& s) {
    const QString colon = QStringLiteral(u"\uFF1A");
    const auto temperature = [&s](double value) {
        return degreesText(s.hasTemperatures() ? std::optional<double>(value) : std::nullopt, 5);
    };
    return QStringLiteral("Highest Temperature") + colon + temperature(s.highestTemperature) +
           QStringLiteral("\t\tAverage Temperature") + colon + temperature(s.averageTemperature) +
           QStringLiteral("  \tStart Time") + colon + formatLocalTime(s.startTime) +
           QStringLiteral("\r\nLowest Temperature") + colon + temperature(s.lowestTemperature) +
           QStringLiteral("\t\tData Points") + colon + QString::number(s.dataPoints) +
           QStringLiteral("\t\t\tStop Time") + colon + formatLocalTime(s.stopTime) + QStringLiteral("\r\n");
}

QString formatLocalTime(std::int64_t secondsSinceEpoch) {
    return localTimeText(secondsSinceEpoch);
}

// The quoted T is copied literally into the text, and the offset is asked for this very instant,
// not for the present moment.
QString formatIsoLocalTime(std::int64_t secondsSinceEpoch) {
    return QDateTime::fromSecsSinceEpoch(secondsSinceEpoch, Qt::LocalTime)
               .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) +
           utcOffsetText(secondsSinceEpoch);
}
