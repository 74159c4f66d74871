/*
 * Converts logger parameters, summary values and dates into the numbers and texts that the reports
 * print or record. Most functions are plain formatters without shared state; reportDateStamp and
 * parseReportDateStamp form a pair, the second accepting the form that the first writes.
 */
#include "report/ReportInput.h"

#include "platform/NumberFormat.h"

#include <QRegularExpression>
#include <QTimeZone>

// Fractions are cut off: a start delay of 90 s gives 1 minute. The alarm delay is multiplied
// before it is divided, so 3 counts at 30 s give 90 / 60 = 1 and not 0.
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

ReportTemperatures reportTemperatures(const ParameterState& state, const LogSummary& summary) {
    const auto degrees = [](double value, bool known) {
        return known ? formatFixed(value, 1) + QStringLiteral(u"\u2103") : kUnknownValueText;
    };
    const bool limits = state.limitsKnown;
    const bool readings = summary.hasTemperatures();
    // The order must follow the members of ReportTemperatures. Limits and readings have separate
    // flags, so one group can print as unknown while the other has values.
    return {degrees(state.upperLimit, limits), degrees(state.lowerLimit, limits),
            degrees(summary.highestTemperature, readings), degrees(summary.averageTemperature, readings),
            degrees(summary.lowestTemperature, readings)};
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

QString reportKeywords(const QString& sha256) {
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    // Spaces separate the parts of the keywords, so a zone name containing one would be split by a
    // reader.
    if (zone.isEmpty() || zone.contains(' ') || !QTimeZone(zone).isValid())
        return sha256;
    return sha256 + QStringLiteral(" tz=") + QString::fromLatin1(zone);
}

QString reportMaker() {
    return QStringLiteral("Olvix " OLVIX_VERSION);
}

QString reportDateStamp(const QDateTime& reportDate) {
    const QDateTime local = reportDate.toLocalTime();
    // Qt writes an offset for a time with a fixed offset but not for plain local time. The
    // conversion keeps the instant: 14:00 one hour ahead of UTC ends in "T14:00:00+01:00", and an
    // offset of 0 is written as "Z".
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
}

QDateTime parseReportDateStamp(const QString& stamp) {
    // Only the exact form written: a date without its offset would name a local time, which may be two.
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(Z|[+-]\\d\\d:\\d\\d)$"));
    // Another form gives an invalid QDateTime, which the caller has to test for.
    if (!form.match(stamp).hasMatch())
        return QDateTime();
    return QDateTime::fromString(stamp, Qt::ISODate);
}

QString trailHeadLine(const QString& head) {
    return QStringLiteral("Audit trail head: ") + head;
}

QString fingerprintLine(const QString& sha256) {
    return QStringLiteral("Download SHA-256: ") + sha256;
}
