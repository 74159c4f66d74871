#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <sys/types.h>
#include <vector>

// Starts the desktop program as a child of this process and looks after the copies it started.
//
// A copy is started without a shell (fork and exec): the executable is named by its full path and gets no arguments
// beyond its own name, standard input from /dev/null, standard output and error inherited (the
// journal, under the service manager), no blocked or ignored signals, a process group of its own.
// Children are reaped by reapExited() (call it whenever SIGCHLD arrives), so no zombie stays behind.
class ProgramLauncher {
public:
    ProgramLauncher() = default;
    ~ProgramLauncher();
    ProgramLauncher(const ProgramLauncher&) = delete;
    ProgramLauncher& operator=(const ProgramLauncher&) = delete;

    // Starts `program` with the environment `environment` ("NAME=value" entries). Returns the
    // process ID, or -1 with the reason in `error` (the program cannot be run, for one).
    //
    // `beforeStart`, when given, is called with the new process's ID while that process still waits:
    // it runs the program only once `beforeStart` has returned (to be moved into a scope of its own
    // first, for one).
    pid_t launch(const QString& program, const QStringList& environment, QString* error,
                 const std::function<void(pid_t)>& beforeStart = {});

    // Reaps every child that has ended.
    void reapExited();

    // A child started here that still runs (ended ones are reaped first), or 0.
    pid_t runningChild();

    // Ends every child that still runs: SIGTERM, then SIGKILL after `graceMs` milliseconds; reaps them.
    void terminateAll(int graceMs);

    // The environment for the program: this process's own, without what the service manager gives
    // only to the service itself (its notification socket, watchdog and socket-activation variables).
    // Without a session bus address it names the session's bus at $XDG_RUNTIME_DIR/bus when that is
    // a socket of this user's, so the program never has to launch a bus of its own.
    static QStringList programEnvironment();

private:
    std::vector<pid_t> m_children;
};
