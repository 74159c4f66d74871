#pragma once

#include <QDateTime>
#include <QString>

// The default file of a report: "<serial text>.<ext>" in the Data folder, or, before any log was
// read, a name from the local time of the reset ("2018_6_24_9_5_7.pdf"). Makes the data root and the
// Data folder when they are missing.
QString defaultReportPath(const QString& serialNumberText, const QString& extension, const QDateTime& now);
