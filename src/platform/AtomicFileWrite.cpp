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

// Links followed at most, as the kernel allows in one path.
constexpr int kMaxLinks = 40;

// Where a save to `path` goes: its symbolic links followed to the final name. `exists` tells whether
// that name exists (with `info` its status); a dangling link ends at the name it points to. Returns 0
// or an errno value.
int resolveTarget(QByteArray path, QByteArray& target, bool& exists, struct stat& info) {
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        if (::lstat(path.constData(), &info) != 0) {
            if (errno != ENOENT)
                return errno;
            target = path;
            exists = false;
            return 0;
        }
        if (!S_ISLNK(info.st_mode)) {
            target = path;
            exists = true;
            return 0;
        }
        QByteArray link(info.st_size > 0 ? info.st_size + 1 : 256, '\0');
        for (;;) {
            const ssize_t n = ::readlink(path.constData(), link.data(), static_cast<std::size_t>(link.size()));
            if (n < 0)
                return errno;
            if (n < link.size()) {
                link.truncate(n);
                break;
            }
            link.resize(link.size() * 2);
        }
        path = link.startsWith('/') ? link : folderOf(path) + '/' + link;
    }
    return ELOOP;
}

QString kindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO (named pipe)");
    if (S_ISCHR(mode))
        return QStringLiteral("a character device");
    if (S_ISBLK(mode))
        return QStringLiteral("a block device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISLNK(mode))
        return QStringLiteral("a symbolic link");
    return QStringLiteral("a special file");
}

} // namespace

QByteArray folderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
}

bool writeFileAtomically(const QString& path, const QByteArray& data, QString* why, bool syncToDisk) {
    const QByteArray named = encodeFileName(path);
    QByteArray target = named;
    // Every reason names the file that was to be written when it is not the one the caller named.
    const auto fail = [&](const QString& text) {
        if (why != nullptr)
            *why = target == named ? text : QStringLiteral("it leads to %1: %2").arg(decodeFileName(target), text);
        return false;
    };
    const auto failCode = [&](int code) { return fail(reason(code)); };
    if (named.isEmpty() || named.endsWith('/'))
        return failCode(EINVAL);

    bool exists = false;
    struct stat existing {};
    if (const int code = resolveTarget(named, target, exists, existing); code != 0)
        return failCode(code);
    const auto refuse = [&](mode_t kind) {
        if (why != nullptr)
            *why = target == named
                       ? QStringLiteral("it is %1, not a regular file: nothing was written").arg(kindOf(kind))
                       : QStringLiteral("it leads to %1, which is %2, not a regular file: nothing was written")
                             .arg(decodeFileName(target), kindOf(kind));
        return false;
    };
    if (exists && !S_ISREG(existing.st_mode))
        return refuse(existing.st_mode);
    const QByteArray folder = folderOf(target);

    QByteArray temporary = folder + '/' + kSaveFilePrefix + "XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return failCode(errno);

    int code = 0;
    bool ok = true;
    if (exists) {
        // The owner first: a change of owner clears the set-user-ID and set-group-ID bits that the mode
        // then sets again. Not every owner may be given away; the group alone may be.
        if (::fchown(fd, existing.st_uid, existing.st_gid) != 0)
            (void)::fchown(fd, static_cast<uid_t>(-1), existing.st_gid);
    }
    const mode_t mode = exists ? (existing.st_mode & 07777) : (0666 & ~currentUmask());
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
    // What was put there while the content was written is not replaced either.
    struct stat now {};
    if (ok && ::lstat(target.constData(), &now) == 0 && !S_ISREG(now.st_mode)) {
        ::unlink(temporary.constData());
        return refuse(now.st_mode);
    }
    if (ok && ::rename(temporary.constData(), target.constData()) != 0) {
        code = errno;
        ok = false;
    }
    if (!ok) {
        ::unlink(temporary.constData());
        return failCode(code);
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

QString saveTargetOf(const QString& path) {
    QByteArray target;
    bool exists = false;
    struct stat info {};
    if (resolveTarget(encodeFileName(path), target, exists, info) != 0)
        return path;
    return decodeFileName(target);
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
