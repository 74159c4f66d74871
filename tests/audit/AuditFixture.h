#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QString>

// Small file helpers for the tests of the audit trail.
namespace AuditFixture {

inline QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() && file.flush();
}

// The lines of a year file without their line ends (a cut last line is the last item).
inline QByteArrayList lines(const QString& path) {
    QByteArray bytes = contents(path);
    if (bytes.endsWith('\n'))
        bytes.chop(1);
    return bytes.isEmpty() ? QByteArrayList() : bytes.split('\n');
}

inline QByteArray joined(const QByteArrayList& lines) {
    return lines.join('\n') + '\n';
}

// The name of the year file of `year`.
inline QString yearFile(int year) {
    return QStringLiteral("%1.jsonl").arg(year);
}

inline int thisYear() {
    return QDate::currentDate().year();
}

} // namespace AuditFixture
