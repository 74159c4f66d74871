#pragma once

#include "logdata/ProductList.h"
#include "logdata/ResistanceTable.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// One download as the archive stores it, worked out from its 16384 bytes as olvix-cli analyze does.
struct ArchiveRecord {
    QByteArray bytes;              // the 16384 bytes
    QString sha256;                // key: downloadSha256 of the bytes
    QString serial;                // serial text, e.g. "00A6707E"
    QDateTime startTime, stopTime; // UTC instants (timestamptz)
    QString deliveryCompany, receivingCompany, transportCompany, transportNumber;
    std::optional<QDate> deliveryDate;
    std::optional<double> lowerLimit, upperLimit; // degrees C, unknown when the tables are damaged
    int readings = 0;
    std::optional<double> minimum, maximum, mean, mkt; // degrees C
    qint64 secondsAbove = 0, secondsBelow = 0;
    bool alarmSingle = false, alarmCumulative = false; // the two alarm rules of analyze
    QString check;                                     // "PASS", "FAIL" or "unknown"
    QString site, user;                                // host name and login name of the pusher
    QDateTime savedAt;                                 // when the download was saved (the .bin's modification time)
    QStringList batches; // the batch numbers its product list names, as archiveBatchKey files them
};

// How the archive files a batch number: trimmed and case-folded, so that two numbers a case-insensitive
// comparison of trimmed texts takes for equal get the same key.
QString archiveBatchKey(const QString& batchNumber);
// The distinct keys of the non-empty batch numbers of the list, in list order.
QStringList archiveBatchKeys(const ProductList& products);

// False with "<path>: <reason>" when the file is not a whole download.
bool archiveRecordFromFile(const QString& path, const ReferenceTables& refs, ArchiveRecord& record, QString* error);

// The same from bytes already read (the outbox keeps them); `path` names them in messages, `savedAt`
// is when they were saved.
bool archiveRecordFromBytes(const QByteArray& bytes, const QString& path, const QDateTime& savedAt,
                            const ReferenceTables& refs, ArchiveRecord& record, QString* error);
