#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

// One line of the audit trail (the format is described in AuditTrail.h): the fields in the order they
// are written, so that the lines read as the same record everywhere.
struct AuditRecord {
    QString time;
    QString user;
    QString host;
    QString program;
    QString version;
    QString action;
    QJsonObject facts;
    QString prev;

    // The line without its line end: one compact JSON object, no raw control character in it.
    QByteArray toLine() const;

    // Takes a line (without its line end). False when it is not a JSON object with every field of the
    // right kind (prev 64 hexadecimal digits, time with its offset), and then the record is undefined.
    bool parse(const QByteArray& line);

    // The time as a point in time (invalid when the text is not one).
    QDateTime when() const;
};

// A local time as the trail writes it: "yyyy-MM-ddTHH:mm:ss.zzz+hh:mm".
QString auditTimeText(const QDateTime& localTime);
