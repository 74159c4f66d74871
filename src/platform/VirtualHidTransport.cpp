/*
 * Carries reports between the host side and a virtual device over one connected socket. open()
 * must succeed before writeReport() or readReport(), which otherwise return kInvalidParameter. The
 * descriptor is non-blocking, so waiting is done apart from the socket calls: by short sleeps
 * while connecting, by waitWritable() and waitReadable() for reports. A failed report call leaves
 * the connection open until close().
 */
#include "platform/VirtualHidTransport.h"

#include "platform/DeviceError.h"
#include "platform/PosixIo.h"

#include "platform/FileNames.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {
constexpr int kWriteTimeoutMs = 5000;
}

VirtualHidTransport::~VirtualHidTransport() {
    close();
}

std::uint32_t VirtualHidTransport::open(const QString& path) {
    return open(path, kConnectTimeoutMs);
}

std::uint32_t VirtualHidTransport::open(const QString& path, int connectTimeoutMs) {
    // An earlier connection is dropped first, so a failed open leaves the transport closed.
    close();
    if (path.isEmpty())
        return DeviceError::kPathNotFound;
    sockaddr_un address;
    if (!fillUnixAddress(encodeFileName(path).constData(), address))
        return DeviceError::kPathNotFound;
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return errorFromErrno(errno);
    // A Unix socket connects at once or, when its owner's queue is full, fails with EAGAIN: retry
    // briefly, never wait without end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(connectTimeoutMs);
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            break;
        const int error = errno;
        if (error == EINTR)
            continue;
        // The deadline is checked after an attempt, so even a timeout of 0 tries once; the default
        // of 1000 ms allows about 100 tries, 10 ms apart.
        if (error == EAGAIN && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        ::close(fd);
        return error == EAGAIN ? DeviceError::kTimeout : errorFromErrno(error);
    }
    m_fd = fd;
    return DeviceError::kSuccess;
}

void VirtualHidTransport::close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

std::uint32_t VirtualHidTransport::writeReport(const HidReport& report) {
    if (m_fd < 0)
        return DeviceError::kInvalidParameter;
    for (;;) {
        // MSG_NOSIGNAL makes a write to a closed connection fail with EPIPE instead of raising
        // SIGPIPE, which would by default end the process.
        const ssize_t n = ::send(m_fd, report.data(), report.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n == static_cast<ssize_t>(report.size()))
            return DeviceError::kSuccess;
        if (n >= 0)
            return DeviceError::kWriteFault;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return errorFromErrno(errno);
        const std::uint32_t ready = waitWritable(m_fd, kWriteTimeoutMs);
        if (ready != DeviceError::kSuccess)
            return ready;
    }
}

std::uint32_t VirtualHidTransport::readReport(HidReport& report, int timeoutMs) {
    if (m_fd < 0)
        return DeviceError::kInvalidParameter;
    for (;;) {
        const std::uint32_t ready = waitReadable(m_fd, timeoutMs);
        if (ready != DeviceError::kSuccess)
            return ready;
        std::uint8_t buffer[kHidReportSize];
        // MSG_TRUNC gives the message's real length, so that an overlong one is seen as such.
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT | MSG_TRUNC);
        if (n < 0) {
            // The socket can be reported ready and still give no message: with timeoutMs 0 that
            // ends the call, otherwise the wait starts again with the full timeout.
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
                if (timeoutMs == 0)
                    return DeviceError::kTimeout;
                continue;
            }
            return errorFromErrno(errno);
        }
        if (n == 0)
            return DeviceError::kDeviceNotConnected; // the device was unplugged
        // A message of 70 bytes gives n = 70 although the buffer holds 65; it is refused, as a
        // short one is, and `report` stays unchanged.
        if (n != kHidReportSize)
            return DeviceError::kBadLength;
        std::copy_n(buffer, kHidReportSize, report.begin());
        return DeviceError::kSuccess;
    }
}
