#pragma once

#include "audit/AuditTrail.h"
#include "logdata/LoggerImage.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

// The records the window and the command-line programs write for what they do, on the trail of the
// data root with the running program's name. Each returns why its record could not be written and
// synced ("<path>: <reason>"), or an empty string when it was.

// The trail of the data root, written as the running program (QCoreApplication's application name).
AuditTrail programAuditTrail();

// Any record: the action (one of the kAudit* names) and its facts.
QString auditRecord(const char* action, const QJsonObject& facts);

// A download kept in the Data folder: its file name, fingerprint, number of readings and check result
// ("PASS", "FAIL", or "unknown" when its temperatures cannot be trusted).
QString auditDownloadSaved(const QString& path, const LoggerImage& image, const QString& serialText, int readings,
                           const QString& check);

// A report ("pdf" or "excel") or the readings' CSV written to `path`: the fingerprint of the file as it
// now is and of the download it was made from. The file is hashed again from the disk, so the record
// names what was written, whatever the writer believed.
QString auditReportExported(const QString& format, const QString& path, const LoggerImage& download);
// A journey PDF of `batch` written to `path` (format "journey-pdf"): the fingerprint of the file as it
// now is (hashed again from the disk), the journey's fingerprint and its downloads' in leg order.
QString auditJourneyReportExported(const QString& path, const QString& batch, const QString& journey,
                                   const QStringList& downloads);
QString auditCsvExported(const QString& path, const LoggerImage& download);

// An action that failed: what was being done ("download save", "settings write", ...), and why.
QString auditFailed(const QString& operation, const QString& error, const QString& path = QString());
