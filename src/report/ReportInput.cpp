#include "report/ReportInput.h"

ReportSettings reportSettings(const LoggerParameters& p) {
    ReportSettings s;
    const int interval = p.logIntervalSeconds;
    s.startDelayMinutes = p.startDelaySeconds / 60;
    s.logIntervalInSeconds = interval <= 30;
    s.logIntervalValue = s.logIntervalInSeconds ? interval : interval / 60;
    s.alarmDelayMinutes = p.alarmDelayCount * interval / 60;
    s.logCycleDays = interval / 10;
    return s;
}

QString reportDateText(const QDateTime& reportDate) {
    return reportDate.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString readingTimeText(const LoggerParameters& parameters, std::int64_t index) {
    return formatLocalTime(sampleTime(parameters, index));
}

QString validUntilText(std::uint32_t validUntil) {
    return QDateTime::fromSecsSinceEpoch(validUntil, Qt::LocalTime).toString(QStringLiteral("yyyy-MM-dd"));
}
