#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

struct sd_bus;

// The calling user's service manager (systemd --user), asked over D-Bus (sd-bus).
//
// connect() tries the manager's private socket ($XDG_RUNTIME_DIR/systemd/private, which needs no bus
// daemon and whose peer must be this user or root), then the user's session bus. Every call returns
// false on failure and leaves what failed in error(); nothing is retried.
class UserServiceManager {
public:
    // What went wrong. `connected` tells a manager that could not be reached from one that answered
    // with an error; `name` is the D-Bus error name when there is one.
    struct Error {
        bool connected = false;
        QString name;
        QString message;
    };

    // One property of a transient unit: a QString is sent as "s", a bool as "b", a QList<uint> as "au".
    struct Property {
        QString name;
        QVariant value;
    };

    UserServiceManager();
    ~UserServiceManager();
    UserServiceManager(const UserServiceManager&) = delete;
    UserServiceManager& operator=(const UserServiceManager&) = delete;

    bool connect();
    bool isConnected() const { return m_bus != nullptr; }

    // StartTransientUnit(unit, mode, properties, no auxiliary units), then waits up to `timeoutMs`
    // until the start job has ended; true only when it ended "done".
    bool startTransientUnit(const QString& unit, const QString& mode, const QList<Property>& properties, int timeoutMs);

    // UnsetAndSetEnvironment: the manager's environment for the units it starts from now on.
    bool setEnvironment(const QStringList& unset, const QStringList& assignments);

    // StartUnit(unit, mode), without waiting for the start job.
    bool startUnit(const QString& unit, const QString& mode);

    const Error& error() const { return m_error; }

    // A path as a D-Bus address value: every byte outside [A-Za-z0-9_/.-] as %XX.
    static QByteArray addressEscaped(const QByteArray& path);

private:
    bool fail(int code, const QString& what, const QString& name = QString());
    // A refused call: the manager's own words when it gave some, else the error number's.
    bool failCall(int result, const QString& name, const QString& text, const QString& what);

    sd_bus* m_bus = nullptr;
    Error m_error;
};
