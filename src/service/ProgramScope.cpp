/*
 * Asks the user's service manager for a transient scope around one process and sorts the outcome
 * into three results. place() derives the unit name and the properties from the same process ID,
 * makes one request and, when that fails, lets failureKind() tell a missing manager from a
 * refusal. No state is kept between calls.
 */
#include "service/ProgramScope.h"

#include <QFileInfo>

QString ProgramScope::unitName(pid_t pid) {
    return QStringLiteral("app-olvix-%1.scope").arg(pid);
}

QString ProgramScope::slice() {
    return QStringLiteral("app.slice");
}

QString ProgramScope::mode() {
    return QStringLiteral("fail");
}

QList<UserServiceManager::Property> ProgramScope::properties(pid_t pid, const QString& program) {
    return {
        {QStringLiteral("Description"),
         QStringLiteral("%1, started by OlvixService when a logger was plugged in").arg(QFileInfo(program).fileName())},
        {QStringLiteral("PIDs"), QVariant::fromValue(QList<uint>{static_cast<uint>(pid)})},
        {QStringLiteral("Slice"), slice()},
        {QStringLiteral("CollectMode"), QStringLiteral("inactive-or-failed")},
    };
}

ProgramScope::Result ProgramScope::failureKind(const UserServiceManager::Error& error) {
    if (!error.connected)
        return Result::NoUserManager;
    // A session bus that no service manager serves (a session that runs its own bus daemon).
    for (const char* name : {"org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.DBus.Error.NameHasNoOwner",
                             "org.freedesktop.DBus.Error.NoServer", "org.freedesktop.DBus.Error.Disconnected"})
        if (error.name == QLatin1String(name))
            return Result::NoUserManager;
    // Every other error name counts as a refusal by a manager that was reached, for example
    // org.freedesktop.DBus.Error.AccessDenied.
    return Result::Refused;
}

ProgramScope::Placement ProgramScope::place(pid_t pid, const QString& program) {
    Placement placement;
    placement.unit = unitName(pid);
    UserServiceManager manager;
    if (manager.startTransientUnit(placement.unit, mode(), properties(pid, program), kTimeoutMs)) {
        placement.result = Result::InScope;
        return placement;
    }
    // The unit name stays set on failure too, so success shows in the result, not in a non-empty
    // unit.
    placement.result = failureKind(manager.error());
    placement.reason = manager.error().message;
    return placement;
}
