#pragma once

#include "platform/DeviceChangeEvent.h"
#include "service/ProgramLauncher.h"
#include "service/ProgramScope.h"

#include <QObject>
#include <QString>

#include <functional>

class DeviceChangeNotifier;

// The run phase of OlvixService: watches for the logger and starts the desktop program for the user
// at the screen when one is plugged in.
//
// An arrival is a hidraw device of the logger's vendor and product (the program's own matching,
// classifyDeviceChange). The program is not started when it already runs for this user: its
// single-instance marker is held, a copy started here still runs, or a process of this user is the
// program (a copy that has not taken its marker yet). Nor when this user's session is not the one
// at the screen. Otherwise the program in the service's own folder is started with the service's
// environment (which holds the session's DISPLAY, WAYLAND_DISPLAY, XAUTHORITY, XDG_RUNTIME_DIR and
// DBUS_SESSION_BUS_ADDRESS as the user's service manager passes them), in a scope of its own
// (ProgramScope) so that it outlives a restart of the service; without a user service manager it
// runs in the service's own group, which is said once.
//
// What it does is reported to the service manager (READY=1, STATUS=, STOPPING=1) and on standard
// error. stop() ends the copies started here; copies the user started are left alone.
class DeviceWatchService : public QObject {
    Q_OBJECT

public:
    enum class Arrival {
        Ignored,        // not the arrival of a logger
        ProgramRunning, // the program runs already
        NotAtScreen,    // this session is not the active one of its seat
        Launched,       // the program was started
        LaunchFailed,   // the program could not be started; the next arrival tries again
    };
    Q_ENUM(Arrival)

    struct Options {
        QString programPath;            // the desktop program's executable
        QString virtualDirectory;       // also watch virtual devices in this folder; empty: real devices only
        QString markerName;             // the program's single-instance marker
        std::function<bool()> atScreen; // whether this user's session is at the screen
        QString procRoot = QStringLiteral("/proc");
        // Puts a started copy into a scope of its own before it runs; none: it stays in the service's group.
        std::function<ProgramScope::Placement(pid_t, const QString& program)> placeInScope;
    };

    // The options of the installed service: the program "Olvix" beside this executable, the marker
    // of the program, virtual devices when OLVIX_VIRTUAL_HID=1, logind's view of the session, a scope
    // from the user's service manager.
    static Options defaultOptions();

    explicit DeviceWatchService(Options options, QObject* parent = nullptr);
    ~DeviceWatchService() override;

    // Starts watching and reports READY=1. False, with the reason in `error`, when no device watch
    // could be set up.
    bool start(QString* error);

    // Ends the copies of the program started here and reports STOPPING=1.
    void stop();

    // Handles one device event; returns what was done.
    Arrival onDeviceChanged(const DeviceChangeEvent& event);

    // Reaps the copies of the program that have ended (on SIGCHLD).
    void reapChildren();

    // Where the copy started as `pid` runs, for the status: its scope, or why it has none (that no
    // user service manager is there only the first time).
    QString placementText(pid_t pid, const ProgramScope::Placement& placement);

signals:
    void arrivalHandled(DeviceWatchService::Arrival arrival);

private:
    Arrival handleArrival(const QString& devicePath);
    // Why the program counts as running (for the status), or nothing when it does not.
    QString programRuns();

    Options m_options;
    QString m_programName;
    DeviceChangeNotifier* m_notifier = nullptr;
    ProgramLauncher m_launcher;
    bool m_toldNoUserManager = false;
};
