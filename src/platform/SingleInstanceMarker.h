#pragma once

#include <QString>

#include <memory>
#include <sys/types.h>

class QSocketNotifier;

// The marker that tells whether the desktop program runs: an abstract-namespace Unix socket on which
// the running program listens. Abstract names are shared by every user of the machine, so the name
// is made per user: "Olvix_Temperature_Record_v1.0" followed by "-" and the user id. The program and
// OlvixService take it from defaultName(), so both always use the same one. The name can be replaced
// through the environment variable OLVIX_INSTANCE_NAME (tests, parallel runs).
//
// "Another instance runs" means a connect to the name succeeds and the listener belongs to this
// user (its peer credentials carry our user id); a listener of another user, who could bind any
// name, never counts. The kernel drops the name when the holder closes it or dies, so a crashed
// program never blocks the next start. Binding the name is also the lock: of two programs starting
// together only one can acquire it.
class SingleInstanceMarker {
public:
    // The marker name: $OLVIX_INSTANCE_NAME when set and not empty, else nameForUser(getuid()).
    static QString defaultName();

    // "Olvix_Temperature_Record_v1.0-<uid>".
    static QString nameForUser(uid_t uid);

    explicit SingleInstanceMarker(QString name = defaultName());
    ~SingleInstanceMarker();
    SingleInstanceMarker(const SingleInstanceMarker&) = delete;
    SingleInstanceMarker& operator=(const SingleInstanceMarker&) = delete;

    const QString& name() const { return m_name; }

    // True when some process of this user (this one included) holds the marker.
    bool isRunning() const;

    // Takes the marker and holds it until release() or destruction. False when another holder has
    // it already or the socket cannot be made. Calling it again while held returns true.
    bool acquire();

    // Gives the marker up; nothing happens when it is not held.
    void release();

    bool isHeld() const { return m_fd >= 0; }

private:
    void acceptPending();

    QString m_name;
    int m_fd = -1;
    // Closes the connections that isRunning() checks leave behind, so they do not pile up.
    std::unique_ptr<QSocketNotifier> m_notifier;
};
