/*
 * Turns a history page search into an ArchiveQuery by filling only the filters its kind needs;
 * archiveQueryKind has to be asked first, since archiveQuery itself refuses no kind and would
 * return a query with just the range.
 */
#include "archive/ArchiveHistoryQuery.h"

#include <QDateTime>

namespace History {

bool archiveQueryKind(int kind) {
    return kind != QueryStopTime && kind != QueryDeliveryDate && kind != QueryBatchNumber;
}

ArchiveQuery archiveQuery(int kind, std::int64_t t0, std::int64_t t1, const QString& text, const QDateTime& now) {
    ArchiveQuery query;
    const QString trimmed = text.trimmed();
    // A start time search keeps its bounds even when t0 is not before t1; a text kind given 0 and
    // 0 takes the default start and leaves `to` invalid, so open.
    if (kind == QueryStartTime || t0 < t1) {
        query.from = QDateTime::fromSecsSinceEpoch(t0, Qt::UTC);
        query.to = QDateTime::fromSecsSinceEpoch(t1, Qt::UTC);
    } else {
        query.from = archiveDefaultFrom(now).toUTC();
    }
    switch (kind) {
    case QueryStartTime:
        break;
    case QueryDeviceSerial:
        query.serial = trimmed.left(8).toUpper();
        break;
    case QueryDeliveryCompany:
    case QueryReceivingCompany:
        query.company = trimmed;
        break;
    case QueryTransportNumber:
        query.transport = trimmed;
        break;
    default:
        break;
    }
    return query;
}

ArchiveQuery archiveDefaultListing(const QDateTime& now) {
    ArchiveQuery query;
    query.from = archiveDefaultFrom(now).toUTC();
    return query;
}

// The missing end is what tells: archiveQuery sets either both bounds or the start alone.
bool archiveDefaultRange(const ArchiveQuery& query) {
    return query.from.isValid() && !query.to.isValid();
}

} // namespace History
