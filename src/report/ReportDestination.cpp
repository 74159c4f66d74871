/*
 * Turns a serial text, or failing that the clock, into a file name, which the path function then
 * puts behind the Data folder.
 */
#include "report/ReportDestination.h"

#include "platform/Paths.h"

QString defaultReportFileName(const QString& serialNumberText, const QString& extension, const QDateTime& now) {
    if (!serialNumberText.isEmpty())
        return serialNumberText + QLatin1Char('.') + extension;
    const QDateTime local = now.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    // Numbers are not zero-padded, so names do not sort by time; two calls within one second give
    // the same name.
    return QStringLiteral("%1_%2_%3_%4_%5_%6.%7")
        .arg(d.year())
        .arg(d.month())
        .arg(d.day())
        .arg(t.hour())
        .arg(t.minute())
        .arg(t.second())
        .arg(extension);
}

QString defaultReportPath(const QString& serialNumberText, const QString& extension, const QDateTime& now) {
    ensureDataRoot();
    const QString name = defaultReportFileName(serialNumberText, extension, now);
    // No outcome is checked here: the path is returned either way.
    EnsureFolder(dataFolder());
    return dataFolder() + QLatin1Char('/') + name;
}
