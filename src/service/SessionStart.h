#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// "OlvixService /session": what the autostart entry runs when a desktop session starts. Sessions that
// never reach graphical-session.target (their desktop does not run under systemd) get the service
// this way: the session's display is handed to the user's service manager, then the unit is started.
// In a session that started the unit through the target, the environment is the one already handed
// over and the start finds the unit running: nothing changes.
class SessionStart {
public:
    // The change of the service manager's environment: the session's display variables are set, the
    // ones this session lacks are unset (a display of an earlier session must not stay behind), the
    // session bus address is set when the session has one (and never unset).
    struct EnvironmentChange {
        QStringList unset;
        QStringList set;        // "NAME=value"
        bool graphical = false; // DISPLAY or WAYLAND_DISPLAY is there
    };

    static EnvironmentChange environmentChange(const QProcessEnvironment& session);

    // Hands this process's environment to the user's service manager and starts the unit, without
    // waiting for it. False, with what failed in `error`, when this is no graphical session or the
    // manager cannot be reached or refuses.
    static bool run(QString* error);
};
