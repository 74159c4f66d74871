#pragma once

#include "audit/AuditFiles.h"
#include "audit/AuditRecord.h"

#include <QList>
#include <QString>
#include <QStringList>

// The records of a data root's audit trail in order, for tests that check what an action recorded.
// A line that does not parse gives a record with the action "(damaged)".
inline QList<AuditRecord> auditRecordsOf(const QString& root) {
    QList<AuditRecord> records;
    const QString folder = auditFolderOf(root);
    QStringList names;
    if (listAuditYearFiles(folder, names) != 0)
        return records;
    readAuditLines(
        folder, names,
        [&](const AuditLine& line) {
            AuditRecord record;
            if (!record.parse(line.bytes))
                record.action = QStringLiteral("(damaged)");
            records.append(record);
        },
        nullptr);
    return records;
}

// The actions of the records, in order.
inline QStringList auditActionsOf(const QString& root) {
    QStringList actions;
    for (const AuditRecord& record : auditRecordsOf(root))
        actions.append(record.action);
    return actions;
}
