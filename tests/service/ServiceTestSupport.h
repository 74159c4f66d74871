#pragma once

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QString>

// Shared by the service tests: the stand-in program (ProgramStandIn.cpp) and the records it leaves
// behind.
namespace ServiceTestSupport {

using TestSupport::binDir;

// Copies the stand-in into `folder` as `name` (the desktop program's name unless told otherwise).
inline bool placeStandIn(const QString& folder, const QString& name = QStringLiteral("Olvix")) {
    const QString target = folder + QLatin1Char('/') + name;
    return QDir().mkpath(folder) && QFile::copy(binDir() + QStringLiteral("/olvix-program-standin"), target) &&
           QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}

// The stand-ins that wrote a record into `records`, by process ID.
inline QStringList launchedPids(const QString& records) {
    QStringList pids;
    for (const QString& name : QDir(records).entryList({QStringLiteral("*.txt")}, QDir::Files))
        pids.append(name.chopped(4));
    return pids;
}

inline QMap<QString, QString> record(const QString& records, const QString& pid) {
    QMap<QString, QString> values;
    QFile file(records + QLatin1Char('/') + pid + QStringLiteral(".txt"));
    if (!file.open(QIODevice::ReadOnly))
        return values;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const qsizetype at = line.indexOf('=');
        if (at > 0)
            values.insert(QString::fromUtf8(line.left(at)), QString::fromUtf8(line.mid(at + 1)));
    }
    return values;
}

inline bool wasTerminated(const QString& records, const QString& pid) {
    return QFile::exists(records + QLatin1Char('/') + pid + QStringLiteral(".terminated"));
}

} // namespace ServiceTestSupport
