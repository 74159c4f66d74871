#include "archive/ArchiveHistoryQuery.h"

#include <QDateTime>

namespace History {

bool archiveQueryKind(int kind) {
    return kind != QueryStopTime && kind != QueryDeliveryDate;
}

ArchiveQuery archiveQuery(int kind, std::int64_t t0, std::int64_t t1, const QString& text) {
    ArchiveQuery query;
    const QString trimmed = text.trimmed();
    switch (kind) {
    case QueryStartTime:
        query.from = QDateTime::fromSecsSinceEpoch(t0, Qt::UTC);
        query.to = QDateTime::fromSecsSinceEpoch(t1, Qt::UTC);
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

} // namespace History
