#include "platform/AtomicFileWrite.h"

#include "platform/FileNames.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString reason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The process's file-creation mask, read without changing it (Linux 4.7 and later report it).
mode_t currentUmask() {
    std::unique_ptr<FILE, int (*)(FILE*)> status(std::fopen("/proc/self/status", "re"), &std::fclose);
    if (status) {
        char line[256];
        while (std::fgets(line, sizeof line, status.get()) != nullptr) {
            if (std::strncmp(line, "Umask:", 6) == 0)
                return static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8));
        }
    }
    return 022;
}

bool writeAll(int fd, const char* data, std::size_t size, int& error) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        if (n == 0) {
            error = EIO;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

bool writeFileAtomically(const QString& path, const QByteArray& data, QString* why, bool syncToDisk) {
    const auto fail = [&](int code) {
        if (why != nullptr)
            *why = reason(code);
        return false;
    };
    const QByteArray target = encodeFileName(path);
    if (target.isEmpty() || target.endsWith('/'))
        return fail(EINVAL);
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.left(slash);

    QByteArray temporary = folder + '/' + kSaveFilePrefix + "XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(errno);

    int code = 0;
    struct stat existing {};
    const mode_t mode = ::stat(target.constData(), &existing) == 0 && S_ISREG(existing.st_mode)
                            ? (existing.st_mode & 07777)
                            : (0666 & ~currentUmask());
    bool ok = true;
    if (::fchmod(fd, mode) != 0) {
        code = errno;
        ok = false;
    }
    ok = ok && writeAll(fd, data.constData(), static_cast<std::size_t>(data.size()), code);
    if (ok && syncToDisk && ::fsync(fd) != 0) {
        code = errno;
        ok = false;
    }
    // Some file systems report a failed write only when the file is closed.
    if (::close(fd) != 0 && ok) {
        code = errno;
        ok = false;
    }
    if (ok && ::rename(temporary.constData(), target.constData()) != 0) {
        code = errno;
        ok = false;
    }
    if (!ok) {
        ::unlink(temporary.constData());
        return fail(code);
    }
    if (syncToDisk) {
        // The rename itself reaches the disk with the folder.
        const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0) {
            ::fsync(dirFd);
            ::close(dirFd);
        }
    }
    return true;
}

int removeStaleSaveFiles(const QString& folder, int minimumAgeSeconds) {
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(encodeFileName(folder).constData()), &::closedir);
    if (!dir)
        return 0;
    const int dirFd = ::dirfd(dir.get());
    const std::size_t prefixLength = std::strlen(kSaveFilePrefix);
    const std::time_t now = std::time(nullptr);
    int removed = 0;
    while (const dirent* item = ::readdir(dir.get())) {
        if (std::strlen(item->d_name) != prefixLength + 6 ||
            std::strncmp(item->d_name, kSaveFilePrefix, prefixLength) != 0)
            continue;
        struct stat info {};
        if (::fstatat(dirFd, item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (now - info.st_mtime < minimumAgeSeconds)
            continue;
        if (::unlinkat(dirFd, item->d_name, 0) == 0)
            ++removed;
    }
    return removed;
}
