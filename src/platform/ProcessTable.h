#pragma once

#include <QString>

#include <sys/types.h>

// The processes of the machine, as /proc lists them: one folder per process ID with the files
// "comm" (the program name, at most 15 bytes), "status" (state and user IDs) and the link "exe"
// (the executable; readable only for one's own processes, " (deleted)" appended when the file
// was replaced after the start).
class ProcessTable {
public:
    explicit ProcessTable(QString procRoot = QStringLiteral("/proc"));

    // A live process of the user `uid` (its real user ID) that is the program `name`: its "comm" is
    // exactly `name`, or the file name of its executable is. Compared case-sensitively. Zombies
    // (ended but not yet reaped by their parent) do not count. Returns its process ID, or 0 when
    // there is none; a table that cannot be read counts as no process running.
    pid_t findProgram(const QString& name, uid_t uid) const;

    bool isProgramRunning(const QString& name, uid_t uid) const { return findProgram(name, uid) != 0; }

private:
    QString m_procRoot;
};
