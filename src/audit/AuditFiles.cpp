/*
 * Finds the files of a data root and reads them. Year files and downloads come from the same
 * directory scan with a different name filter, and readAuditLines then takes the listed year
 * files, loads each one whole through readWholeFile and hands its lines to a callback. Lines come
 * in the order of the names passed in, so the sorting done by the scan is what puts the chain in
 * order. Nothing is kept between calls; listing fails with an errno value, reading with a text.
 */
#include "audit/AuditFiles.h"

#include "platform/FileNames.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Four digits and ".jsonl" make 10 characters; checking the length first keeps name + 4 inside the
// string. The fixed width also makes order by name the order by year.
bool isYearFileName(const char* name) {
    if (std::strlen(name) != 10 || std::strcmp(name + 4, ".jsonl") != 0)
        return false;
    for (int i = 0; i < 4; ++i) {
        if (name[i] < '0' || name[i] > '9')
            return false;
    }
    return true;
}

bool isDownloadName(const char* name) {
    const std::size_t length = std::strlen(name);
    // A file called just ".bin" is no download, and the ending is case-sensitive.
    return length > 4 && std::strcmp(name + length - 4, ".bin") == 0;
}

// The regular files of `folder` whose names `wanted` accepts, sorted.
int listFiles(const QString& folder, bool (*wanted)(const char*), QStringList& names) {
    names.clear();
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(encodeFileName(folder).constData()), &::closedir);
    if (!dir)
        return errno;
    const int dirFd = ::dirfd(dir.get());
    for (;;) {
        // readdir returns null both at the end and on failure; errno tells them apart, so it must
        // be zero before each call.
        errno = 0;
        const dirent* item = ::readdir(dir.get());
        if (item == nullptr) {
            if (errno != 0)
                return errno;
            break;
        }
        if (!wanted(item->d_name))
            continue;
        struct stat info {};
        // A symbolic link is judged as itself and so left out, even when it points to a regular
        // file. An entry that vanished since readdir is skipped, not reported as an error.
        if (::fstatat(dirFd, item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        names.append(decodeFileName(QByteArray(item->d_name)));
    }
    std::sort(names.begin(), names.end());
    return 0;
}

} // namespace

QString auditFolderOf(const QString& root) {
    return root + QStringLiteral("/audit");
}

int listAuditYearFiles(const QString& folder, QStringList& names) {
    return listFiles(folder, &isYearFileName, names);
}

// Expects a name that passed isYearFileName: "2026.jsonl" gives 2026, while a start that is no
// number gives 0.
int auditFileYear(const QString& name) {
    return name.left(4).toInt();
}

int listDownloads(const QString& dataFolder, QStringList& names) {
    return listFiles(dataFolder, &isDownloadName, names);
}

bool readWholeFile(const QString& path, QByteArray& bytes, QString* error) {
    const auto fail = [&](int code) {
        if (error != nullptr)
            *error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(code)));
        return false;
    };
    bytes.clear();
    // O_NONBLOCK keeps the open of a named pipe from waiting for a writer; the check on the open
    // descriptor then refuses it.
    const int fd = ::open(encodeFileName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return fail(errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        if (error != nullptr)
            *error = QStringLiteral("%1: not a regular file").arg(path);
        return false;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // Saved first, because close may change errno.
            const int code = errno;
            ::close(fd);
            return fail(code);
        }
        if (got == 0)
            break;
        bytes.append(buffer, got);
    }
    ::close(fd);
    return true;
}

QString auditChainStart() {
    return QString(64, QLatin1Char('0'));
}

bool readAuditLines(const QString& folder, const QStringList& names, const std::function<void(const AuditLine&)>& visit,
                    QString* error) {
    for (const QString& name : names) {
        QByteArray bytes;
        if (!readWholeFile(folder + QLatin1Char('/') + name, bytes, error))
            return false;
        // Made anew for each file, so numbers restart at 1. Within a file the same object is
        // reused, so a visitor must copy what it wants to keep.
        AuditLine line;
        line.file = QStringLiteral("audit/") + name;
        qsizetype start = 0;
        // "a\nb" gives "a" (ended) and "b" (not ended); "a\n" gives one line, and an empty file
        // none. Empty lines are visited and counted too.
        while (start < bytes.size()) {
            const qsizetype end = bytes.indexOf('\n', start);
            ++line.number;
            line.ended = end >= 0;
            line.bytes = bytes.mid(start, (end >= 0 ? end : bytes.size()) - start);
            visit(line);
            start = end >= 0 ? end + 1 : bytes.size();
        }
    }
    return true;
}
