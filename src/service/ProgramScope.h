#pragma once

#include "platform/UserServiceManager.h"

#include <QList>
#include <QString>

#include <sys/types.h>

// The scope of its own that a copy of the desktop program started by the service runs in.
//
// The user's service manager is asked to make a transient scope "app-olvix-<pid>.scope" in app.slice
// for the new process, as desktop launchers do for the applications they start. The program then
// does not live in the service's control group: a restart, a crash or a stop of the service leaves
// its window alone (on a stop the service still ends the copy it started, by its process ID). The
// process is moved before it runs the program (ProgramLauncher holds it until then), so nothing of
// the program ever runs in the service's group.
//
// Where no user service manager can be reached (no systemd, a bus without one), or where it refuses,
// the program runs without a scope of its own, as a plain child of the service.
class ProgramScope {
public:
    enum class Result {
        InScope,       // the process is in its scope
        NoUserManager, // there is no user service manager to ask
        Refused,       // the manager was reached but did not make the scope
    };

    struct Placement {
        Result result = Result::NoUserManager;
        QString unit;   // the scope's name
        QString reason; // why there is no scope, in words
    };

    static QString unitName(pid_t pid); // "app-olvix-<pid>.scope"
    static QString slice();             // "app.slice"
    static QString mode();              // "fail": a scope of that name must not exist yet

    // What the scope is made with: its description, the process, the slice, and that it is
    // collected however it ends (a scope never started again would otherwise stay listed as failed).
    static QList<UserServiceManager::Property> properties(pid_t pid, const QString& program);

    // Whether a failure means that nobody manages the user's services (said once) or that the manager
    // said no (said every time): no connection, or a bus on which no manager answers.
    static Result failureKind(const UserServiceManager::Error& error);

    // Asks the user's service manager for the scope and waits until the process is in it.
    static Placement place(pid_t pid, const QString& program);

    // How long place() waits for the manager, in milliseconds.
    static constexpr int kTimeoutMs = 15000;
};
