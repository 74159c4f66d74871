/*
 * Runs the device end of a virtual HID device: puts a listening socket into the virtual directory
 * and passes reports over the connections made to it. The listening descriptor tells the state, -1
 * meaning unplugged; plug() sets it after the socket has its final name. Accepted descriptors are
 * not kept here, so the caller must close them.
 */
#include "platform/VirtualHidDevice.h"

#include "platform/PosixIo.h"
#include "platform/VirtualHid.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

VirtualHidDevice::~VirtualHidDevice() {
    unplug();
}

bool VirtualHidDevice::plug(const QString& directory, const QString& name, QString* error) {
    auto fail = [error](const QString& message) {
        if (error != nullptr)
            *error = message;
        return false;
    };
    unplug();
    if (!ensureVirtualHidDirectory(directory))
        return fail(QStringLiteral("cannot use the virtual device directory %1").arg(directory));

    const QString finalPath = directory + QLatin1Char('/') + name;
    const QString hiddenPath = directory + QStringLiteral("/.") + name + QStringLiteral(".setup");
    const QByteArray finalNative = QFile::encodeName(finalPath);
    const QByteArray hiddenNative = QFile::encodeName(hiddenPath);
    sockaddr_un address;
    // On Linux sun_path has 108 bytes, so with its ending zero the final path may have at most
    // 107; the hidden path is 7 bytes longer.
    if (!fillUnixAddress(hiddenNative.constData(), address) || finalNative.size() >= int(sizeof address.sun_path))
        return fail(QStringLiteral("the socket path %1 is too long").arg(finalPath));

    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return fail(QStringLiteral("socket: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    ::unlink(hiddenNative.constData());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0 ||
        ::rename(hiddenNative.constData(), finalNative.constData()) != 0) {
        // errno is saved first, as close() and unlink() may overwrite it.
        const int e = errno;
        ::close(fd);
        ::unlink(hiddenNative.constData());
        return fail(QStringLiteral("cannot create %1: %2").arg(finalPath, QString::fromLocal8Bit(std::strerror(e))));
    }
    m_listenFd = fd;
    m_path = finalPath;
    return true;
}

void VirtualHidDevice::unplug() {
    if (m_listenFd < 0)
        return;
    ::unlink(QFile::encodeName(m_path).constData());
    ::close(m_listenFd);
    // m_path is left as it is, so path() still gives the old socket path after unplugging.
    m_listenFd = -1;
}

int VirtualHidDevice::acceptConnection() {
    if (m_listenFd < 0)
        return -1;
    int fd;
    do {
        fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int VirtualHidDevice::receiveReport(int fd, HidReport& report) {
    std::uint8_t buffer[kHidReportSize];
    ssize_t n;
    do {
        n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return -1;
    if (n == 0)
        return 0;
    // A message may be shorter than a report: after one of 10 bytes, bytes 10 to 64 are zero and
    // nothing of the previous report remains.
    report.fill(0);
    std::copy_n(buffer, n, report.begin());
    return 1;
}

bool VirtualHidDevice::sendReport(int fd, const HidReport& report) {
    return sendBytes(fd, report.data(), static_cast<int>(report.size()));
}

bool VirtualHidDevice::sendBytes(int fd, const std::uint8_t* data, int size) {
    for (;;) {
        const ssize_t n = ::send(fd, data, static_cast<std::size_t>(size), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n == static_cast<ssize_t>(size))
            return true;
        // The rest of a message cannot follow later, as it would arrive as a message of its own,
        // so a short count is a failure.
        if (n >= 0)
            return false;
        if (errno == EINTR)
            continue;
        // A full queue is waited for, up to 5000 ms at a time; a wait that ends without room gives
        // false.
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || waitWritable(fd, 5000) != 0)
            return false;
    }
}
