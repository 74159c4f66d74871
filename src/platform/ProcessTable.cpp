/*
 * Finds a process by walking the numbered folders under the root and returning the first that
 * passes the filters. Status is read first and discards dead processes and other users' ones; only
 * then are the two name checks tried. Nothing is cached, so each call sees the table as it is
 * then.
 */
#include "platform/ProcessTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>
#include <utility>

namespace {

struct ProcessStatus {
    bool alive = false;
    uid_t realUid = 0;
};

// "State:\tZ (zombie)" and "Uid:\t<real>\t<effective>\t<saved>\t<fs>" of /proc/PID/status.
std::optional<ProcessStatus> readStatus(const QString& folder) {
    QFile file(folder + QStringLiteral("/status"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::optional<QByteArray> state;
    std::optional<uid_t> uid;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("State:")) {
            state = line.mid(6).trimmed().left(1);
        } else if (line.startsWith("Uid:")) {
            // The fields are separated by tabs, which simplified() turns into single spaces:
            // "\t1000\t1001\t1001\t1001" gives "1000" first, the real ID.
            const QList<QByteArray> fields = line.mid(4).simplified().split(' ');
            bool ok = false;
            const qulonglong value = fields.value(0).toULongLong(&ok);
            if (ok && value <= static_cast<qulonglong>(static_cast<uid_t>(-1)))
                uid = static_cast<uid_t>(value);
        }
    }
    // Both lines must have been found, so a status cut short or with an unparsable ID never
    // matches.
    if (!state || !uid)
        return std::nullopt;
    return ProcessStatus{*state != "Z" && *state != "X" && *state != "x", *uid};
}

bool commIs(const QString& folder, const QString& name) {
    QFile file(folder + QStringLiteral("/comm"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray comm = file.readAll();
    // The kernel ends the name with a line feed, which would defeat the exact comparison.
    if (comm.endsWith('\n'))
        comm.chop(1);
    return comm == name.toUtf8();
}

bool executableIs(const QString& folder, const QString& name) {
    QString target = QFile::symLinkTarget(folder + QStringLiteral("/exe"));
    if (target.isEmpty())
        return false;
    const QString deleted = QStringLiteral(" (deleted)");
    if (target.endsWith(deleted))
        target.chop(deleted.size());
    // "/opt/x/app (deleted)" is "app" here; without a slash, lastIndexOf gives -1 and the whole
    // text is compared.
    return target.mid(target.lastIndexOf(QLatin1Char('/')) + 1) == name;
}

} // namespace

ProcessTable::ProcessTable(QString procRoot) : m_procRoot(std::move(procRoot)) {}

pid_t ProcessTable::findProgram(const QString& name, uid_t uid) const {
    if (name.isEmpty())
        return 0;
    const QStringList entries = QDir(m_procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        const int pid = entry.toInt(&numeric);
        // Skips folders such as "sys", which are not processes.
        if (!numeric || pid <= 0)
            continue;
        const QString folder = m_procRoot + QLatin1Char('/') + entry;
        // A process that ends between two reads simply gives no match.
        const std::optional<ProcessStatus> status = readStatus(folder);
        if (!status || !status->alive || status->realUid != uid)
            continue;
        // A name over 15 bytes cannot equal comm, so only the executable's file name can match it.
        if (commIs(folder, name) || executableIs(folder, name))
            return static_cast<pid_t>(pid);
    }
    return 0;
}
