/*
 * Saves a journey PDF in a fixed order: the destination check, the audit trail's head, the PDF
 * itself and then its record in the trail. The head has to be read before the record is added, and
 * a refused destination ends the call before anything is written or recorded.
 */
#include "report/JourneyReportSave.h"

#include "audit/AuditActions.h"
#include "platform/DestinationCheck.h"
#include "platform/Paths.h"
#include "report/JourneyReport.h"

#include <QStringList>

bool saveJourneyReport(const QString& path, const Journey& journey, const QDateTime& reportDate, QString* error) {
    QStringList files;
    QStringList downloads;
    for (const JourneyLeg& leg : journey.legs) {
        // An archive source is a key, not a path, so it stays out of the destination check; its
        // fingerprint is recorded with the others.
        if (!leg.source.startsWith(QLatin1String("archive:")))
            files.append(leg.source);
        downloads.append(leg.sha256);
    }
    if (const QString refused = destinationDestroysSource(path, files, dataFolder()); !refused.isEmpty()) {
        *error = refused;
        return false;
    }
    JourneyReportInput input;
    input.journey = &journey;
    input.reportDate = reportDate;
    // The trail as it stands before the report's own record; a trail that cannot be read leaves the
    // report without a head, and its record then says what failed.
    if (QString head; programAuditTrail().head(head))
        input.trailHead = head;
    if (!WriteJourneyPdf(path, input, error)) {
        if (const QString unrecorded = auditFailed(QStringLiteral("journey report"), *error, path); !unrecorded.isEmpty())
            *error += QStringLiteral("\nThe failure is not in the audit trail: ") + unrecorded;
        return false;
    }
    // The PDF already stands at `path` here and is not removed when its record fails.
    if (const QString unrecorded =
            auditJourneyReportExported(path, journey.batch, journeyFingerprint(journey), downloads);
        !unrecorded.isEmpty()) {
        *error = QStringLiteral("%1 (written) is not in the audit trail: %2").arg(path, unrecorded);
        return false;
    }
    return true;
}
