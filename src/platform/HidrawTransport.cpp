/*
 * Carries 65-byte reports over one file descriptor that the object owns, with -1 meaning closed.
 * Opening first releases what was held, reading waits with poll before it touches the device, and
 * failed system calls come back as codes from errorFromErrno.
 */
#include "platform/HidrawTransport.h"

#include "platform/DeviceError.h"
#include "platform/PosixIo.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

HidrawTransport::~HidrawTransport() {
    close();
}

std::uint32_t HidrawTransport::open(const QString& path) {
    close();
    if (path.isEmpty())
        return DeviceError::kPathNotFound;
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return errorFromErrno(errno);
    // Set only after success, so a failed open leaves the transport closed.
    m_fd = fd;
    return DeviceError::kSuccess;
}

void HidrawTransport::close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

std::uint32_t HidrawTransport::writeReport(const HidReport& report) {
    if (m_fd < 0)
        return DeviceError::kInvalidParameter;
    ssize_t n;
    // A signal can interrupt the call before any byte is transferred; only then is it repeated.
    do {
        n = ::write(m_fd, report.data(), report.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return errorFromErrno(errno);
    return n == static_cast<ssize_t>(report.size()) ? DeviceError::kSuccess : DeviceError::kWriteFault;
}

std::uint32_t HidrawTransport::readReport(HidReport& report, int timeoutMs) {
    if (m_fd < 0)
        return DeviceError::kInvalidParameter;
    // Ready can also mean an error or hang-up, which the read below then reports.
    const std::uint32_t ready = waitReadable(m_fd, timeoutMs);
    if (ready != DeviceError::kSuccess)
        return ready;
    // Room for the largest HID report, so that an overlong report is seen whole and not cut to fit.
    std::uint8_t payload[4096];
    ssize_t n;
    do {
        n = ::read(m_fd, payload, sizeof payload);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return errorFromErrno(errno);
    if (n == 0)
        return DeviceError::kDeviceNotConnected;
    // Checked before report is written to, so a wrong length leaves the caller's data as it was.
    if (n != kHidReportSize - 1)
        return DeviceError::kBadLength;
    report[0] = 0; // the logger's reports are unnumbered: hidraw gives the payload alone
    std::copy_n(payload, n, report.begin() + 1);
    return DeviceError::kSuccess;
}
