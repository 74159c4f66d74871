#pragma once

#include <QDateTime>
#include <QString>

// The default file name of a report: "<serial text>.<ext>", or, before any log was read, a name from the
// local time `now` ("2018_6_24_9_5_7.pdf").
QString defaultReportFileName(const QString& serialNumberText, const QString& extension, const QDateTime& now);

// The default file of a report: its default file name in the Data folder. Makes the data root and the
// Data folder when they are missing.
QString defaultReportPath(const QString& serialNumberText, const QString& extension, const QDateTime& now);
