/*
 * Writes bytes into an anonymous memory file and names it by its descriptor, so path() is of use
 * only after a write() that succeeded.
 */
#include "report/InMemoryFile.h"

#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

InMemoryFile::~InMemoryFile() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool InMemoryFile::write(const char* label, const QByteArray& bytes, QString* error) {
    const auto fail = [error](int code) {
        if (error != nullptr)
            *error = QString::fromLocal8Bit(std::strerror(code));
        return false;
    };
    m_fd = ::memfd_create(label, MFD_CLOEXEC);
    if (m_fd < 0)
        return fail(errno);
    const char* data = bytes.constData();
    std::size_t left = static_cast<std::size_t>(bytes.size());
    while (left > 0) {
        // A write may take fewer bytes than it was given; the pointer and the remainder move by
        // what it took until nothing is left.
        const ssize_t n = ::write(m_fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(n < 0 ? errno : EIO);
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

QString InMemoryFile::path() const {
    return QStringLiteral("/proc/self/fd/%1").arg(m_fd);
}
