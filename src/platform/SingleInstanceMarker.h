#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <sys/types.h>

class QSocketNotifier;

// The marker that tells whether the desktop program runs: a Unix socket on which the running program
// listens. Its name is "Olvix_Temperature_Record_v1.0-<uid>", or $OLVIX_INSTANCE_NAME when set (tests,
// parallel runs). The program and OlvixService both make it through this class, so they always look
// in the same places.
//
// Where it lives: a socket file of that name in the user's runtime folder ($XDG_RUNTIME_DIR), which is
// trusted only when it is a folder of this user that nobody else may enter (mode 0700 or stricter, not
// a link). No other user can create a file there, so no one can take the marker away. Only without
// such a folder the marker is an abstract-namespace socket, a namespace that every user of the
// machine shares: there the program tries a few names in turn and skips any that another user holds.
//
// "Another instance runs" means a connect succeeds and the listener is this user (its peer
// credentials carry our user id). A listener of another user, who could bind any abstract name, never
// counts, nor does one that does not answer at all. The kernel drops an abstract name when its holder
// dies; a socket file that a crash left behind is found dead (nobody listens) and replaced.
class SingleInstanceMarker {
public:
    // The marker name: $OLVIX_INSTANCE_NAME when set and not empty, else nameForUser(getuid()).
    static QString defaultName();

    // "Olvix_Temperature_Record_v1.0-<uid>".
    static QString nameForUser(uid_t uid);

    // $XDG_RUNTIME_DIR (empty when unset).
    static QString defaultRuntimeDirectory();

    // True when the path is an absolute path of a folder (not a link to one) that belongs to this user
    // and gives no access to group or others. Otherwise false, and *why says what is wrong.
    static bool isPrivateDirectory(const QString& path, QString* why = nullptr);

    // How many abstract names are tried without a private runtime folder.
    static constexpr int kAbstractNameCount = 4;

    explicit SingleInstanceMarker(QString name = defaultName(), QString runtimeDirectory = defaultRuntimeDirectory());
    ~SingleInstanceMarker();
    SingleInstanceMarker(const SingleInstanceMarker&) = delete;
    SingleInstanceMarker& operator=(const SingleInstanceMarker&) = delete;

    const QString& name() const { return m_name; }

    // The socket file in the runtime folder; empty when that folder is not private (or the path does
    // not fit a socket address), and then the abstract names are used.
    QString socketPath() const;

    // The abstract names: the marker name, then the name followed by "-2", "-3", ...
    QStringList abstractNames() const;

    // True when a process of this user (this one included) holds the marker: in the socket file or
    // under any of the abstract names.
    bool isRunning() const;

    // Takes the marker and holds it until release() or destruction: the socket file when the runtime
    // folder is private, else the first abstract name that nobody holds. False when this user's
    // program holds it already (isRunning()), or when it cannot be taken; lastError() then says why.
    // Calling it again while held returns true.
    bool acquire();

    // Gives the marker up; nothing happens when it is not held.
    void release();

    bool isHeld() const { return m_fd >= 0; }

    // Where the marker is held: the socket file, or "@" and the abstract name. Empty when not held.
    const QString& location() const { return m_location; }

    // Why the last acquire() failed, in words; empty after a success.
    const QString& lastError() const { return m_error; }

private:
    bool acquireFile(const QString& path);
    bool acquireAbstract();
    bool listenOn(const void* address, unsigned length);
    void acceptPending();

    QString m_name;
    QString m_runtimeDirectory;
    QString m_location;
    QString m_error;
    int m_fd = -1;
    // The socket file this marker made (removed on release while it is still ours).
    QString m_boundPath;
    dev_t m_boundDevice = 0;
    ino_t m_boundInode = 0;
    // Closes the connections that isRunning() checks leave behind, so they do not pile up.
    std::unique_ptr<QSocketNotifier> m_notifier;
};
