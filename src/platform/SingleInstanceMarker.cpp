#include "platform/SingleInstanceMarker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace {

struct SocketAddress {
    sockaddr_un address{};
    socklen_t length = 0;
};

// An abstract-namespace address: sun_path starts with a zero byte, the name follows without a
// terminator, and the address length counts exactly the bytes used.
SocketAddress abstractAddress(const QString& name) {
    SocketAddress a;
    a.address.sun_family = AF_UNIX;
    const QByteArray bytes = name.toUtf8();
    const std::size_t room = sizeof(a.address.sun_path) - 1;
    const std::size_t length = std::min(static_cast<std::size_t>(bytes.size()), room);
    std::memcpy(a.address.sun_path + 1, bytes.constData(), length);
    a.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
    return a;
}

// A socket file's address; the path was checked to fit with its terminator.
SocketAddress fileAddress(const QString& path) {
    SocketAddress a;
    a.address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    std::memcpy(a.address.sun_path, bytes.constData(),
                std::min(static_cast<std::size_t>(bytes.size()), sizeof(a.address.sun_path) - 1));
    a.length = static_cast<socklen_t>(sizeof(a.address));
    return a;
}

enum class Holder { Nobody, ThisUser, OtherUser };

struct Probe {
    Holder holder = Holder::Nobody;
    uid_t uid = 0;
    pid_t pid = 0;
};

// Who listens at the address. A listener that does not take the connection (its queue is full) cannot
// be asked who it is: it is not taken for ours, since anyone can fill their own queue.
Probe probe(const SocketAddress& a) {
    Probe result;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return result;
    int connected;
    do {
        connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&a.address), a.length);
    } while (connected != 0 && errno == EINTR);
    if (connected == 0) {
        // The credentials of a connected peer are those of the process that listened.
        ucred peer{};
        socklen_t size = sizeof(peer);
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0) {
            result.holder = peer.uid == ::geteuid() ? Holder::ThisUser : Holder::OtherUser;
            result.uid = peer.uid;
            result.pid = peer.pid;
        } else {
            result.holder = Holder::OtherUser;
        }
    }
    ::close(fd);
    return result;
}

constexpr char kRunsAlready[] = "the program runs already";

QString errorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

QString SingleInstanceMarker::defaultName() {
    const QString fromEnv = qEnvironmentVariable("OLVIX_INSTANCE_NAME");
    return fromEnv.isEmpty() ? nameForUser(::getuid()) : fromEnv;
}

QString SingleInstanceMarker::nameForUser(uid_t uid) {
    return QStringLiteral("Olvix_Temperature_Record_v1.0-%1").arg(uid);
}

QString SingleInstanceMarker::defaultRuntimeDirectory() {
    return qEnvironmentVariable("XDG_RUNTIME_DIR");
}

bool SingleInstanceMarker::isPrivateDirectory(const QString& path, QString* why) {
    const auto fail = [why](const QString& text) {
        if (why != nullptr)
            *why = text;
        return false;
    };
    if (path.isEmpty())
        return fail(QStringLiteral("no runtime folder is set"));
    if (!QDir::isAbsolutePath(path))
        return fail(QStringLiteral("the runtime folder %1 is not an absolute path").arg(path));
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return fail(QStringLiteral("the runtime folder %1 cannot be used: %2").arg(path, errorText(errno)));
    if (!S_ISDIR(info.st_mode))
        return fail(QStringLiteral("the runtime folder %1 is not a folder").arg(path));
    if (info.st_uid != ::geteuid())
        return fail(QStringLiteral("the runtime folder %1 belongs to user %2").arg(path).arg(info.st_uid));
    if ((info.st_mode & 077) != 0)
        return fail(QStringLiteral("the runtime folder %1 is open to other users (mode %2)")
                        .arg(path)
                        .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0')));
    return true;
}

SingleInstanceMarker::SingleInstanceMarker(QString name, QString runtimeDirectory)
    : m_name(std::move(name)), m_runtimeDirectory(std::move(runtimeDirectory)) {}

SingleInstanceMarker::~SingleInstanceMarker() {
    release();
}

QString SingleInstanceMarker::socketPath() const {
    if (!isPrivateDirectory(m_runtimeDirectory))
        return QString();
    QString file = m_name;
    file.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QString path = QDir(m_runtimeDirectory).filePath(file);
    // The path and its terminator must fit the socket address.
    if (QFile::encodeName(path).size() >= static_cast<qsizetype>(sizeof(sockaddr_un::sun_path)))
        return QString();
    return path;
}

QStringList SingleInstanceMarker::abstractNames() const {
    QStringList names{m_name};
    for (int i = 2; i <= kAbstractNameCount; ++i)
        names << QStringLiteral("%1-%2").arg(m_name).arg(i);
    return names;
}

bool SingleInstanceMarker::isRunning() const {
    const QString path = socketPath();
    if (!path.isEmpty() && probe(fileAddress(path)).holder == Holder::ThisUser)
        return true;
    const QStringList names = abstractNames();
    return std::any_of(names.begin(), names.end(),
                       [](const QString& name) { return probe(abstractAddress(name)).holder == Holder::ThisUser; });
}

bool SingleInstanceMarker::acquire() {
    if (m_fd >= 0)
        return true;
    m_error.clear();
    const QString path = socketPath();
    if (!path.isEmpty())
        return acquireFile(path);
    return acquireAbstract();
}

bool SingleInstanceMarker::acquireFile(const QString& path) {
    const QByteArray file = QFile::encodeName(path);
    // Two programs starting together must not both find the file dead and replace each other's: the
    // check and the replacement happen under a lock on a file beside it.
    const QByteArray lockName = file + ".lock";
    const int lock = ::open(lockName.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    bool running = false;
    bool held = false;
    if (lock < 0) {
        m_error = QStringLiteral("%1 cannot be opened: %2").arg(QFile::decodeName(lockName), errorText(errno));
    } else {
        while (::flock(lock, LOCK_EX) != 0 && errno == EINTR) {
        }
        running = isRunning();
        const Probe there = running ? Probe() : probe(fileAddress(path));
        if (there.holder == Holder::OtherUser) {
            // Only an administrator can listen in this folder; the file stays theirs.
            m_error = QStringLiteral("%1 is held by user %2").arg(path).arg(there.uid);
        } else if (!running) {
            // Nobody listens there: a file that a crashed program left behind, or none at all.
            ::unlink(file.constData());
            const SocketAddress address = fileAddress(path);
            held = listenOn(&address.address, address.length);
            if (held) {
                struct stat info {};
                if (::stat(file.constData(), &info) == 0) {
                    m_boundDevice = info.st_dev;
                    m_boundInode = info.st_ino;
                }
                m_boundPath = path;
                m_location = path;
            } else {
                m_error = QStringLiteral("%1 cannot be made: %2").arg(path, m_error);
            }
        }
        ::close(lock);
    }
    if (running) {
        m_error = QLatin1String(kRunsAlready);
        return false;
    }
    if (held)
        return true;
    // The file cannot be had: the abstract names still serve.
    const QString fileError = m_error;
    if (acquireAbstract())
        return true;
    if (m_error != QLatin1String(kRunsAlready))
        m_error = fileError + QStringLiteral("; ") + m_error;
    return false;
}

bool SingleInstanceMarker::acquireAbstract() {
    if (isRunning()) {
        m_error = QLatin1String(kRunsAlready);
        return false;
    }
    QStringList taken;
    for (const QString& name : abstractNames()) {
        const SocketAddress address = abstractAddress(name);
        if (listenOn(&address.address, address.length)) {
            m_location = QLatin1Char('@') + name;
            m_error.clear();
            return true;
        }
        // Taken: by our own program starting at this very moment, or by someone else.
        const Probe holder = probe(address);
        if (holder.holder == Holder::ThisUser) {
            m_error = QLatin1String(kRunsAlready);
            return false;
        }
        taken << (holder.holder == Holder::OtherUser
                      ? QStringLiteral("@%1 (user %2, process %3)").arg(name).arg(holder.uid).arg(holder.pid)
                      : QStringLiteral("@%1 (%2)").arg(name, m_error));
    }
    m_error = QStringLiteral("every marker name is held by someone else: %1").arg(taken.join(QStringLiteral(", ")));
    return false;
}

bool SingleInstanceMarker::listenOn(const void* address, unsigned length) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        m_error = errorText(errno);
        return false;
    }
    // A long queue: checks that arrive while the program is busy wait in it until they are accepted.
    if (::bind(fd, static_cast<const sockaddr*>(address), static_cast<socklen_t>(length)) != 0 ||
        ::listen(fd, SOMAXCONN) != 0) {
        m_error = errorText(errno);
        ::close(fd);
        return false;
    }
    m_fd = fd;
    // The notifier needs the event loop of the thread it lives in.
    if (QCoreApplication::instance() != nullptr && QThread::currentThread()->eventDispatcher() != nullptr) {
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { acceptPending(); });
    }
    return true;
}

void SingleInstanceMarker::release() {
    m_notifier.reset();
    if (m_fd < 0)
        return;
    if (!m_boundPath.isEmpty()) {
        // Removed only while it is still the file this marker made.
        const QByteArray file = QFile::encodeName(m_boundPath);
        struct stat info {};
        if (::lstat(file.constData(), &info) == 0 && info.st_dev == m_boundDevice && info.st_ino == m_boundInode)
            ::unlink(file.constData());
        m_boundPath.clear();
    }
    ::close(m_fd);
    m_fd = -1;
    m_location.clear();
}

void SingleInstanceMarker::acceptPending() {
    for (;;) {
        const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            break;
        ::close(client);
    }
}
