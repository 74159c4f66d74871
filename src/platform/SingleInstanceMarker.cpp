#include "platform/SingleInstanceMarker.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace {

// An abstract-namespace address: sun_path starts with a zero byte, the name follows without a
// terminator, and the address length counts exactly the bytes used.
socklen_t abstractAddress(const QString& name, sockaddr_un* address) {
    std::memset(address, 0, sizeof(*address));
    address->sun_family = AF_UNIX;
    const QByteArray bytes = name.toUtf8();
    const std::size_t room = sizeof(address->sun_path) - 1;
    const std::size_t length = std::min(static_cast<std::size_t>(bytes.size()), room);
    std::memcpy(address->sun_path + 1, bytes.constData(), length);
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

} // namespace

QString SingleInstanceMarker::defaultName() {
    const QString fromEnv = qEnvironmentVariable("OLVIX_INSTANCE_NAME");
    return fromEnv.isEmpty() ? nameForUser(::getuid()) : fromEnv;
}

QString SingleInstanceMarker::nameForUser(uid_t uid) {
    return QStringLiteral("Olvix_Temperature_Record_v1.0-%1").arg(uid);
}

SingleInstanceMarker::SingleInstanceMarker(QString name) : m_name(std::move(name)) {}

SingleInstanceMarker::~SingleInstanceMarker() {
    release();
}

bool SingleInstanceMarker::isRunning() const {
    sockaddr_un address;
    const socklen_t length = abstractAddress(m_name, &address);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    int result;
    do {
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length);
    } while (result != 0 && errno == EINTR);
    bool running = false;
    if (result == 0) {
        // The credentials of a connected peer are those of the process that listened.
        ucred peer{};
        socklen_t size = sizeof(peer);
        running = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
    } else {
        // EAGAIN: a holder listens but its queue of pending connections is full; its owner cannot be
        // asked, so it counts as running.
        running = errno == EAGAIN;
    }
    ::close(fd);
    return running;
}

bool SingleInstanceMarker::acquire() {
    if (m_fd >= 0)
        return true;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address;
    const socklen_t length = abstractAddress(m_name, &address);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || ::listen(fd, 16) != 0) {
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
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void SingleInstanceMarker::acceptPending() {
    for (;;) {
        const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            break;
        ::close(client);
    }
}
