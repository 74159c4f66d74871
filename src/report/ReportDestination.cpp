#include "report/ReportDestination.h"

#include "platform/Paths.h"

QString defaultReportPath(const QString& serialNumberText, const QString& extension, const QDateTime& now) {
    ensureDataRoot();
    QString name;
    if (!serialNumberText.isEmpty()) {
        name = serialNumberText + QLatin1Char('.') + extension;
    } else {
        const QDateTime local = now.toLocalTime();
        const QDate d = local.date();
        const QTime t = local.time();
        name = QStringLiteral("%1_%2_%3_%4_%5_%6.%7")
                   .arg(d.year())
                   .arg(d.month())
                   .arg(d.day())
                   .arg(t.hour())
                   .arg(t.minute())
                   .arg(t.second())
                   .arg(extension);
    }
    EnsureFolder(dataFolder());
    return dataFolder() + QLatin1Char('/') + name;
}
