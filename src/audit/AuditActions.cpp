/*
 * Writes audit records for saved downloads, exports and failures, with the error text as the
 * return value. The functions gather their facts and pass them to auditRecord, which appends them
 * to the trail of the data root. Exports hash the file on disk first, so they have to be called
 * after its writer has finished; if the file cannot be hashed, the reason comes back and no record
 * is appended.
 */
#include "audit/AuditActions.h"

#include "logdata/DownloadFingerprint.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

namespace {

// Shared by the report and CSV exports: adds the absolute path, the file's hash and the download's
// hash and serial to the caller's facts, which come in by value so that they can be extended here.
QString writtenFile(const char* action, QJsonObject facts, const QString& path, const LoggerImage& download) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QString hex;
    QString error;
    if (!fileSha256(absolute, &hex, &error))
        return error;
    facts.insert(QStringLiteral("path"), absolute);
    facts.insert(QStringLiteral("sha256"), hex);
    facts.insert(QStringLiteral("download"), downloadSha256(download));
    facts.insert(QStringLiteral("serial"), serialNumberText(decodeField(download, Field::serialNumber)));
    return auditRecord(action, facts);
}

} // namespace

AuditTrail programAuditTrail() {
    return AuditTrail(dataRoot(), QCoreApplication::applicationName());
}

QString auditRecord(const char* action, const QJsonObject& facts) {
    QString error;
    if (programAuditTrail().append(QString::fromLatin1(action), facts, &error))
        return QString();
    // Callers take an empty text for success, so a failure that brings no reason needs this one.
    return error.isEmpty() ? QStringLiteral("the audit trail could not be written") : error;
}

QString auditDownloadSaved(const QString& path, const LoggerImage& image, const QString& serialText, int readings,
                           const QString& check) {
    // Stores the bare file name, under which checkAuditTrail looks up the files in Data/. The hash
    // is taken from the image in memory, so a file on disk that differs from it shows up there as
    // a mismatch.
    return auditRecord(kAuditDownloadSaved, QJsonObject{
                                             {QStringLiteral("serial"), serialText},
                                             {QStringLiteral("file"), QFileInfo(path).fileName()},
                                             {QStringLiteral("sha256"), downloadSha256(image)},
                                             {QStringLiteral("readings"), readings},
                                             {QStringLiteral("check"), check},
                                         });
}

QString auditReportExported(const QString& format, const QString& path, const LoggerImage& download) {
    return writtenFile(kAuditReportExported, QJsonObject{{QStringLiteral("format"), format}}, path, download);
}

QString auditJourneyReportExported(const QString& path, const QString& batch, const QString& journey,
                                   const QStringList& downloads) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QString hex;
    QString error;
    if (!fileSha256(absolute, &hex, &error))
        return error;
    // Shares its action with the other reports; the format tells them apart. A journey has a list
    // of downloads, so writtenFile, which takes a single one, does not fit.
    return auditRecord(kAuditReportExported, QJsonObject{
                                                 {QStringLiteral("format"), QStringLiteral("journey-pdf")},
                                                 {QStringLiteral("path"), absolute},
                                                 {QStringLiteral("sha256"), hex},
                                                 {QStringLiteral("batch"), batch},
                                                 {QStringLiteral("journey"), journey},
                                                 {QStringLiteral("downloads"), QJsonArray::fromStringList(downloads)},
                                             });
}

QString auditCsvExported(const QString& path, const LoggerImage& download) {
    return writtenFile(kAuditCsvExported, QJsonObject(), path, download);
}

QString auditFailed(const QString& operation, const QString& error, const QString& path) {
    QJsonObject facts{{QStringLiteral("operation"), operation}, {QStringLiteral("error"), error}};
    // An empty path leaves the field out of the record.
    if (!path.isEmpty())
        facts.insert(QStringLiteral("path"), QFileInfo(path).absoluteFilePath());
    return auditRecord(kAuditFailed, facts);
}
