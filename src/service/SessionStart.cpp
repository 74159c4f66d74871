/*
 * Sorts the desktop session's variables into assignments and names to clear, then hands both to
 * the user's service manager and starts the unit. The sorting works only on the environment passed
 * in; run() feeds it this process's own and gives up before creating the manager when no display
 * is found.
 */
#include "service/SessionStart.h"

#include "platform/UserServiceManager.h"
#include "service/ServiceUnit.h"

SessionStart::EnvironmentChange SessionStart::environmentChange(const QProcessEnvironment& session) {
    EnvironmentChange change;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP",
                             "XDG_SESSION_DESKTOP"}) {
        const QString key = QLatin1String(name);
        const QString value = session.value(key);
        // An empty value counts as missing: "DISPLAY=" puts DISPLAY in unset, while ":0" puts
        // "DISPLAY=:0" in set.
        if (value.isEmpty())
            change.unset.append(key);
        else
            change.set.append(key + QLatin1Char('=') + value);
    }
    const QString bus = session.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    if (!bus.isEmpty())
        change.set.append(QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + bus);
    change.graphical = !session.value(QStringLiteral("DISPLAY")).isEmpty() ||
                       !session.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
    return change;
}

bool SessionStart::run(QString* error) {
    const EnvironmentChange change = environmentChange(QProcessEnvironment::systemEnvironment());
    if (!change.graphical) {
        *error = QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is set: this is not a graphical session");
        return false;
    }
    UserServiceManager manager;
    // The environment goes first because a process gets its environment at launch; if that call
    // fails, || skips the start.
    if (!manager.setEnvironment(change.unset, change.set) ||
        !manager.startUnit(ServiceUnit::unitName(), QStringLiteral("replace"))) {
        *error = manager.error().message;
        return false;
    }
    return true;
}
