#pragma once

#include <QString>

#include <memory>

class QSocketNotifier;

// The marker that tells whether the desktop program runs: an abstract-namespace Unix socket named
// "Olvix_Temperature_Record_v1.0" on which the running program listens. The name can be replaced
// through the environment variable OLVIX_INSTANCE_NAME (tests, parallel runs).
//
// "Another instance runs" means a connect to the name succeeds. The kernel drops the name when the
// holder closes it or dies, so a crashed program never blocks the next start. Binding the name is
// also the lock: of two programs starting together only one can acquire it.
class SingleInstanceMarker {
public:
    // The marker name: $OLVIX_INSTANCE_NAME when set and not empty, else the program's own name.
    static QString defaultName();

    explicit SingleInstanceMarker(QString name = defaultName());
    ~SingleInstanceMarker();
    SingleInstanceMarker(const SingleInstanceMarker&) = delete;
    SingleInstanceMarker& operator=(const SingleInstanceMarker&) = delete;

    const QString& name() const { return m_name; }

    // True when some process (this one included) holds the marker.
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
