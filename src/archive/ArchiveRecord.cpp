/*
 * Turns the bytes of one saved download into the record the archive files. archiveRecordFromFile
 * reads the file, then hands its bytes and modification time to archiveRecordFromBytes, which
 * decodes them, runs the cold chain analysis and copies the results over. The record is first
 * written after the size check, so a refused download leaves the caller's record as it was.
 */
#include "archive/ArchiveRecord.h"

#include "analysis/ColdChainAnalysis.h"
#include "analysis/DownloadDecoder.h"
#include "logdata/BinFile.h"
#include "logdata/DownloadFingerprint.h"
#include "platform/UserIdentity.h"

#include <QFileInfo>

#include <cstring>
#include <memory>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace {

// Returns false so that a caller can set the message and leave in one statement; a null error
// drops the message.
bool fail(QString* error, const QString& text) {
    if (error)
        *error = text;
    return false;
}

} // namespace

QString archiveBatchKey(const QString& batchNumber) {
    return batchNumber.trimmed().toCaseFolded();
}

QStringList archiveBatchKeys(const ProductList& products) {
    QStringList keys;
    for (const ProductInfo& product : products.entries()) {
        const QString key = archiveBatchKey(product.batchNumber);
        // The batch numbers " Ab1 " and "AB1" both become "ab1" and are listed once; a blank one
        // becomes empty and is skipped.
        if (!key.isEmpty() && !keys.contains(key))
            keys.append(key);
    }
    return keys;
}

bool archiveRecordFromBytes(const QByteArray& bytes, const QString& path, const QDateTime& savedAt,
                            const ReferenceTables& refs, ArchiveRecord& record, QString* error) {
    // The memcpy below takes kImageSize bytes unchecked, so a shorter array would be read past its
    // end.
    if (bytes.size() != kImageSize)
        return fail(error, QStringLiteral("%1: not a saved download: %2 bytes instead of %3")
                               .arg(path)
                               .arg(bytes.size())
                               .arg(kImageSize));
    auto d = std::make_unique<DecodedDownload>();
    std::memcpy(d->log.image.data(), bytes.constData(), kImageSize);
    decodeDownload(*d, refs, true);
    const ColdChainAnalysis a = AnalyzeColdChain(d->log, d->summary, d->lowerLimit, d->upperLimit);

    record = ArchiveRecord();
    record.bytes = bytes;
    record.sha256 = downloadSha256(d->log.image);
    record.serial = d->serialText;
    record.startTime = QDateTime::fromSecsSinceEpoch(a.startTime, Qt::UTC);
    record.stopTime = QDateTime::fromSecsSinceEpoch(a.stopTime, Qt::UTC);
    const TransportInfo& t = d->log.transport;
    record.deliveryCompany = t.deliveryCompany;
    record.receivingCompany = t.receivingCompany;
    record.transportCompany = t.transportCompany;
    record.transportNumber = t.transportNumber;
    // Zero leaves the date unset; other values give the calendar day in the local time zone,
    // unlike the UTC start and stop.
    if (t.deliveryDate != 0)
        record.deliveryDate = QDateTime::fromSecsSinceEpoch(t.deliveryDate, Qt::LocalTime).date();
    record.readings = a.readings;
    // Without trusted tables nothing that depends on a temperature or a limit is known.
    if (a.temperaturesTrusted) {
        record.lowerLimit = a.lowerLimit;
        record.upperLimit = a.upperLimit;
        record.secondsAbove = a.secondsAboveUpper;
        record.secondsBelow = a.secondsBelowLower;
        record.alarmSingle = a.alarmConsecutive;
        record.alarmCumulative = a.alarmCumulative;
        // Without readings there is no minimum, maximum or mean, so these stay unset although the
        // limits are known.
        if (a.readings > 0) {
            record.minimum = a.minimum;
            record.maximum = a.maximum;
            record.mean = a.mean;
            record.mkt = a.meanKineticTemperature;
        }
    }
    // FAIL is kept for a check on temperatures marked as trusted; otherwise the text is "unknown",
    // whatever checkPassed says.
    record.check = d->summary.temperaturesTrusted
                       ? (d->summary.checkPassed ? QStringLiteral("PASS") : QStringLiteral("FAIL"))
                       : QStringLiteral("unknown");
    // Host and login are those of the process building the record, which need not be those at the
    // time of saving.
    record.site = currentHostName();
    record.user = currentLoginName();
    record.savedAt = savedAt.toUTC();
    record.batches = archiveBatchKeys(d->products);
    return true;
}

bool archiveRecordFromFile(const QString& path, const ReferenceTables& refs, ArchiveRecord& record, QString* error) {
    const QFileInfo info(path);
    if (!info.exists())
        return fail(error, QStringLiteral("%1: no such file").arg(path));
    LoggerImage image;
    qint64 size = -1;
    switch (readBinFile(path, image, &size)) {
    case BinFileRead::Complete:
        break;
    case BinFileRead::WrongSize:
        return fail(
            error,
            QStringLiteral("%1: not a saved download: %2 bytes instead of %3").arg(path).arg(size).arg(kImageSize));
    case BinFileRead::NotReadable:
        return fail(error, QStringLiteral("%1: cannot be read").arg(path));
    }
    const QByteArray bytes(reinterpret_cast<const char*>(image.data()), kImageSize);
    return archiveRecordFromBytes(bytes, path, info.lastModified(), refs, record, error);
}
